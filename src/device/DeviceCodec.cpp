/*
 * Turns one framed answer of the device into stored state and a list of notifications. checkAnswer
 * runs first: it verifies the checksum, splits the text and finds the answer code.
 * AnswerCodec::apply then looks the code up in kRoutes, lets the route's parser write into the
 * TDeviceIR and takes a snapshot afterwards, so the notifications of that answer share the state
 * it produced. An answer that fails its check, has no code or has no route leaves the device state
 * untouched and gives an empty list.
 */
#include "DeviceCodec.h"

#include "AnsiCodec.h"
#include "Model_DeviceCommands.h"

namespace {

using Fields = QStringList;

// A parser that stores the answer and raises its notifications with empty texts.
template <void (TDeviceIR::*Parse)(const QStringList&)>
QString store(TDeviceIR& ir, quint16, const Fields& f, const QByteArray&, AnswerAck&)
{
    (ir.*Parse)(f);
    return QString();
}

QString recordParams(TDeviceIR& ir, quint16, const Fields& f, const QByteArray&, AnswerAck&)
{
    // The recording's start is part of the answer's state before anyone hears of it.
    ir.ParseRecordParams(f);
    ir.update([](TDeviceIRState& s) { s.FTimeDurationRecord = s.getRecordParamsDateTime(0); });
    return QString();
}

QString modeWork(TDeviceIR& ir, quint16, const Fields& f, const QByteArray&, AnswerAck&)
{
    ir.ParseModeWork(f);
    // Read back after parsing, so the text is the ordinal of the mode now stored.
    return QString::number(int(ir.read([](const TDeviceIRState& s) { return s.FModeWork; })));
}

QString tempDots(TDeviceIR& ir, quint16, const Fields& f, const QByteArray&, AnswerAck&)
{
    ir.ParseTempDots(f);
    return QStringLiteral("0");
}

QString measuringIPP(TDeviceIR& ir, quint16 id, const Fields& f, const QByteArray&, AnswerAck&)
{
    // Six answer letters share this parser; the notification id from the route tells it which one
    // is being stored.
    ir.ParseMeasuringIPP(f, id);
    return QString();
}

QString acknowledgement(TDeviceIR&, quint16, const Fields&, const QByteArray& frame, AnswerAck& ack)
{
    const bool accepted = TDeviceIR::ParseAnswerCommand(frame, ack.command, ack.subCommand);
    // The status sits at byte 8, so a frame of eight bytes or fewer leaves -1, which accepted()
    // does not take for success.
    ack.status = frame.size() > 8 ? int(quint8(frame.at(8))) : -1;
    return QStringLiteral("%1#%2#%3").arg(ack.command).arg(ack.subCommand).arg(accepted ? 1 : 0);
}

// The one table: answer code, the notifications it raises in order, and its parser.
// clang-format off
constexpr AnswerCodec::Route kRoutes[] = {
    {'0', {kNotifyDeviceInfo, 0}, store<&TDeviceIR::ParseDeviceInfo>},
    {'7', {kNotifyMeasuring, kNotifyMeasuringUI}, store<&TDeviceIR::ParseMeasuring>},
    {'9', {kNotifyAKBState, 0}, store<&TDeviceIR::ParseAKBState>},
    {'<', {kNotifyCurrentTime, 0}, store<&TDeviceIR::ParseCurrentTime>},
    {'=', {kNotifyTimeOutOFF, 0}, store<&TDeviceIR::ParseTimeOutOFF>},
    {'>', {kNotifyTimeRangeReg, 0}, store<&TDeviceIR::ParseTimeRangeReg>},
    {'C', {kNotifyTimeSource, 0}, store<&TDeviceIR::ParseTimeSource>},
    {'D', {kNotifyMemoryState, 0}, store<&TDeviceIR::ParseMemoryState>},
    {'E', {kNotifyRecordParams, 0}, recordParams},
    {'K', {kNotifyModeWork, 0}, modeWork},
    {'L', {kNotifyResistanceIPP, 0}, store<&TDeviceIR::ParseResistanceIPP>},
    {'M', {kNotifyTempDots, 0}, tempDots},
    {'P', {kNotifyIPP_P, 0}, measuringIPP},
    {'Q', {kNotifyIPP_Q, 0}, measuringIPP},
    {'R', {kNotifyIPP_R, 0}, measuringIPP},
    {'T', {kNotifyIPP_T, 0}, measuringIPP},
    {'S', {kNotifyIPP_S, 0}, measuringIPP},
    {'U', {kNotifyIPP_U, 0}, measuringIPP},
    {'W', {kNotifyApproximation, 0}, store<&TDeviceIR::ParserApproximationData>},
    {'p', {kNotifyButtonRecState, 0}, store<&TDeviceIR::ParseButtonRecDurationState>},
    {'q', {kNotifyButtonRecSec, 0}, store<&TDeviceIR::ParseButtonRecDurationSec>},
    {char(0x7F), {kNotifyAnswerCommand, 0}, acknowledgement},
};
// clang-format on

bool isIppCode(char code)
{
    // These answers make apply attach a copy of the IPP cycle; 'W' belongs here although its
    // parser takes no notification id.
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

} // namespace

CheckedAnswer checkAnswer(const QByteArray& frame)
{
    CheckedAnswer result;
    result.text = AnsiCodec::toUnicode(frame);
    const qsizetype lastSep = frame.lastIndexOf(';');
    // The guard matters when lastSep is 0: lastIndexOf would read a start of -1 as the last
    // character and search the whole frame again. With an ending of ;5A; and ETX the two
    // separators enclose 5A.
    const qsizetype crcSep = lastSep > 0 ? frame.lastIndexOf(';', lastSep - 1) : -1;
    if (crcSep < 0)
        return result;
    const QByteArray digits = frame.mid(crcSep + 1, lastSep - crcSep - 1);
    bool isHex = !digits.isEmpty();
    for (const char c : digits)
        isHex = isHex && std::isxdigit(static_cast<unsigned char>(c));
    // toUInt alone would also accept a plus sign, blanks or a 0x prefix, hence the digit test
    // before it; it clears isHex if the number overflows.
    const uint crc = isHex ? digits.toUInt(&isHex, 16) : 0;
    // The range test comes before the cast, since 15A would otherwise narrow to 5A and could pass.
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
    // The table is static, so the returned pointer stays valid; were a code listed twice, the
    // first row would win.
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
    const QString text = r->parse(ir, r->ids[0], answer.fields, frame, ack);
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
        // The list is still empty only for the first notification, so '7' gives its text to
        // kNotifyMeasuring and none to kNotifyMeasuringUI.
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
