#include "DeviceCodec.h"

#include "AnsiCodec.h"
#include "Model_DeviceCommands.h"

namespace {

// Answer code, then the notifications it raises in order. The parser for each code is in parse().
// clang-format off
constexpr AnswerCodec::Route kRoutes[] = {
    {'0', {kNotifyDeviceInfo, 0}},
    {'7', {kNotifyMeasuring, kNotifyMeasuringUI}},
    {'9', {kNotifyAKBState, 0}},
    {'<', {kNotifyCurrentTime, 0}},
    {'=', {kNotifyTimeOutOFF, 0}},
    {'>', {kNotifyTimeRangeReg, 0}},
    {'C', {kNotifyTimeSource, 0}},
    {'D', {kNotifyMemoryState, 0}},
    {'E', {kNotifyRecordParams, 0}},
    {'K', {kNotifyModeWork, 0}},
    {'L', {kNotifyResistanceIPP, 0}},
    {'M', {kNotifyTempDots, 0}},
    {'P', {kNotifyIPP_P, 0}},
    {'Q', {kNotifyIPP_Q, 0}},
    {'R', {kNotifyIPP_R, 0}},
    {'T', {kNotifyIPP_T, 0}},
    {'S', {kNotifyIPP_S, 0}},
    {'U', {kNotifyIPP_U, 0}},
    {'W', {kNotifyApproximation, 0}},
    {'p', {kNotifyButtonRecState, 0}},
    {'q', {kNotifyButtonRecSec, 0}},
    {char(0x7F), {kNotifyAnswerCommand, 0}},
};
// clang-format on

bool isIppCode(char code)
{
    switch (code) {
    case 'P':
    case 'Q':
    case 'R':
    case 'T':
    case 'S':
    case 'U':
    case 'W':
        return true;
    default:
        return false;
    }
}

// Stores one answer; returns the text of its first notification.
QString parse(TDeviceIR& ir, char code, quint16 id, const QStringList& data, const QByteArray& raw,
              AnswerAck& ack)
{
    switch (code) {
    case '0':
        ir.ParseDeviceInfo(data);
        break;
    case '7':
        ir.ParseMeasuring(data);
        break;
    case '9':
        ir.ParseAKBState(data);
        break;
    case '<':
        ir.ParseCurrentTime(data);
        break;
    case '=':
        ir.ParseTimeOutOFF(data);
        break;
    case '>':
        ir.ParseTimeRangeReg(data);
        break;
    case 'C':
        ir.ParseTimeSource(data);
        break;
    case 'D':
        ir.ParseMemoryState(data);
        break;
    case 'E':
        // The recording's start is part of the answer's state before anyone hears of it.
        ir.ParseRecordParams(data);
        ir.update([](TDeviceIRState& s) { s.FTimeDurationRecord = s.getRecordParamsDateTime(0); });
        break;
    case 'K':
        ir.ParseModeWork(data);
        return QString::number(int(ir.read([](const TDeviceIRState& s) { return s.FModeWork; })));
    case 'L':
        ir.ParseResistanceIPP(data);
        break;
    case 'M':
        ir.ParseTempDots(data);
        return QStringLiteral("0");
    case 'P':
    case 'Q':
    case 'R':
    case 'T':
    case 'S':
    case 'U':
        ir.ParseMeasuringIPP(data, id);
        break;
    case 'W':
        ir.ParserApproximationData(data);
        break;
    case 'p':
        ir.ParseButtonRecDurationState(data);
        break;
    case 'q':
        ir.ParseButtonRecDurationSec(data);
        break;
    case char(0x7F): {
        const bool accepted = TDeviceIR::ParseAnswerCommand(raw, ack.command, ack.subCommand);
        ack.status = raw.size() > 8 ? int(quint8(raw.at(8))) : -1;
        return QStringLiteral("%1#%2#%3").arg(ack.command).arg(ack.subCommand).arg(accepted ? 1 : 0);
    }
    default:
        break;
    }
    return QString();
}

} // namespace

CheckedAnswer checkAnswer(const QByteArray& frame)
{
    CheckedAnswer result;
    result.text = AnsiCodec::toUnicode(frame);
    const qsizetype lastSep = frame.lastIndexOf(';');
    const qsizetype crcSep = lastSep > 0 ? frame.lastIndexOf(';', lastSep - 1) : -1;
    if (crcSep < 0)
        return result;
    const QByteArray digits = frame.mid(crcSep + 1, lastSep - crcSep - 1);
    bool isHex = !digits.isEmpty();
    for (const char c : digits)
        isHex = isHex && std::isxdigit(static_cast<unsigned char>(c));
    const uint crc = isHex ? digits.toUInt(&isHex, 16) : 0;
    result.crcOk = isHex && crc <= 0x7F && TDeviceCommands::CheckCRC7(quint8(crc), frame, int(crcSep));
    if (!result.crcOk)
        return result;
    result.fields = TDeviceIR::splitAnswer(result.text);
    // The code is the first byte of field 1, taken from the bytes: 0x7F and other non-text codes
    // must not depend on the code page.
    if (result.fields.size() >= 2 && !result.fields.at(1).isEmpty()) {
        const qsizetype at = frame.indexOf(';');
        if (at >= 0 && at + 1 < frame.size() && frame.at(at + 1) != ';') {
            result.code = frame.at(at + 1);
            result.hasCode = true;
        }
    }
    return result;
}

namespace AnswerCodec {

const Route* route(char code)
{
    for (const Route& r : kRoutes) {
        if (r.code == code)
            return &r;
    }
    return nullptr;
}

QList<char> handledCodes()
{
    QList<char> codes;
    for (const Route& r : kRoutes)
        codes.append(r.code);
    return codes;
}

QList<DeviceNotification> apply(TDeviceIR& ir, const CheckedAnswer& answer, const QByteArray& frame)
{
    QList<DeviceNotification> out;
    if (!answer.crcOk || !answer.hasCode)
        return out;
    const Route* r = route(answer.code);
    if (!r)
        return out;
    AnswerAck ack;
    const QString text = parse(ir, answer.code, r->ids[0], answer.fields, frame, ack);
    auto state = std::make_shared<const TDeviceIRState>(ir.snapshot());
    std::shared_ptr<const TModeIPPData> ipp;
    if (isIppCode(answer.code))
        ipp = std::make_shared<const TModeIPPData>(ir.getModeIPP()->snapshot());
    const QString uiData = isMeasurement(answer.code) ? ir.U_I_DATA() : QString();
    for (const quint16 id : r->ids) {
        if (id == 0)
            continue;
        DeviceNotification n;
        n.id = id;
        n.text = out.isEmpty() ? text : QString();
        n.answerCode = answer.code;
        n.state = state;
        n.ipp = ipp;
        n.uiData = uiData;
        n.ack = ack;
        out.append(std::move(n));
    }
    return out;
}

} // namespace AnswerCodec
