// The device's answers as the link receives them: bytes cut into frames by AnswerFramer, each frame
// checked by checkAnswer() and stored by AnswerCodec::apply() into a TDeviceIR and its IPP model,
// then every reader of the resulting state.
//
// Input: byte 0 chooses how the rest is cut into pieces (0: one piece; otherwise piece lengths of
// 1..4 bytes in a pattern taken from its bits), the rest is what the device sent. Every frame is
// applied twice: as received, and with its CRC digits recomputed, so the parsers see the payloads
// that a CRC guess would otherwise keep from them.

#include "FuzzSupport.h"

#include "DeviceCodec.h"
#include "MainFormLogic.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"
#include "Model_ModeIPP.h"

#include <QList>
#include <QString>

#include <cmath>

namespace {

using fuzzing::check;

QList<QByteArray> framesInPieces(const QByteArray& stream, quint8 control, qsizetype maxBytes)
{
    AnswerFramer framer(maxBytes);
    QList<QByteArray> frames;
    qsizetype at = 0;
    int piece = 0;
    while (at < stream.size()) {
        qsizetype length = stream.size() - at;
        if (control != 0)
            length = qMin<qsizetype>(length, 1 + ((control >> (2 * (piece % 4))) & 3));
        const QByteArray chunk = stream.mid(at, length);
        const QList<QByteArray> got = framer.feed(chunk);
        frames += got;
        check(framer.pending() <= maxBytes, "a frame in progress grew past the framer's limit");
        at += length;
        ++piece;
    }
    return frames;
}

// Feeding that stops after every frame and hands the rest back, as a caller that pauses would.
QList<QByteArray> framesOneAtATime(const QByteArray& stream, qsizetype maxBytes)
{
    AnswerFramer framer(maxBytes);
    QList<QByteArray> frames;
    QByteArray rest = stream;
    while (!rest.isEmpty()) {
        const qsizetype taken = framer.feed(rest, [&frames](const QByteArray& f) {
            frames.append(f);
            return false;
        });
        check(taken > 0 && taken <= rest.size(), "the framer took no bytes or more than it was given");
        rest = rest.mid(taken);
    }
    return frames;
}

// The frame with the CRC digits between its last two ';' replaced by the right ones.
QByteArray withRightCrc(const QByteArray& frame)
{
    const qsizetype lastSep = frame.lastIndexOf(';');
    const qsizetype crcSep = lastSep > 0 ? frame.lastIndexOf(';', lastSep - 1) : -1;
    if (crcSep < 0)
        return {};
    const quint8 crc = TDeviceCommands::CalcCRC7(frame, int(crcSep));
    return frame.left(crcSep + 1) + QByteArray::number(crc, 16).toUpper().rightJustified(2, '0') +
           frame.mid(lastSep);
}

void readEverything(const TDeviceIR& ir)
{
    const TDeviceIRState s = ir.snapshot();
    for (const bool flag : {false, true}) {
        ir.GetNumberDevice(flag);
        ir.GetMonthYearDevice(flag);
        ir.GetFirmwareDevice(flag);
        ir.getMemoryFull(flag);
        ir.getMemoryFree(flag);
        ir.getMemoryAlloc(flag);
    }
    ir.GetPercentAKB(QString());
    ir.GetPercentAKB();
    ir.getVoltAKB();
    ir.getVoltPowerAKB();
    ir.getTempAKB();
    // Percentages as the device's counts give them: a free count above the full one reads over 100.
    ir.getMemoryFree();
    ir.getMemoryAlloc();
    for (int ch = -1; ch <= TDeviceIRState::ChannelCount; ++ch) {
        ir.getValueMeasure(ch);
        ir.getModeMeasure(ch);
        ir.getModeMeasureIndex(ch);
        for (const double shunt : {0.0, 0.075, ir.getShuntValue(), std::nan("")}) {
            ir.getModeMeasureStrFormat(ch, shunt);
            ir.getValueMeasureStrFormat(ch, shunt);
        }
    }
    ir.getLogState();
    ir.getLogStateRecord();
    ir.getDateTimeOnDevice();
    ir.getDateTimeOnDevice(10);
    ir.getDateTimeOnDeviceDT();
    s.deviceClock();
    for (int i = -1; i <= TDeviceIRState::RecordParamCount; ++i) {
        ir.getRecordParams(i);
        ir.getRecordParamsDateTime(i);
    }
    ir.getRTCType();
    ir.getRTCValue();
    ir.getRTCValueStr();
    ir.checkOldFirmwareDevice();
    ir.U_I_DATA();
    for (const QString& text : s.FRecordParams)
        TDeviceIRState::getPeriod(text);

    MainFormLogic::firmwareVersionCode(s.FFirmwareDevice);
    MainFormLogic::fileListRefusal(s);
    MainFormLogic::batteryHint(s);
    MainFormLogic::memoryHint(s);

    const TModeIPPData ipp = ir.getModeIPP()->snapshot();
    for (int code = 1185; code <= 1191; ++code) {
        ir.getMeasuringIPP(code, QStringLiteral("В"));
        ir.getMeasuringIPPDone(code);
    }
    for (int i = -1; i <= int(ipp.listValues.size()); ++i) {
        ipp.getUppNameByIndex(i);
        ipp.getUppValueByIndex(i, QStringLiteral("В"));
    }
    const int samples = int(qMin<qsizetype>(ipp.listData.size(), 64));
    for (int j = 0; j <= samples; ++j)
        ipp.approximation(j);
    ir.getIPPModeState();
}

void applyFrame(TDeviceIR& ir, const QByteArray& frame)
{
    const CheckedAnswer answer = checkAnswer(frame);
    const QList<DeviceNotification> notes = AnswerCodec::apply(ir, answer, frame);
    if (!answer.crcOk || !answer.hasCode)
        check(notes.isEmpty(), "an answer without a valid CRC or code raised a notification");
    const TDeviceIRState after = ir.snapshot();
    for (const DeviceNotification& n : notes) {
        check(n.state != nullptr && n.answerCode == answer.code, "a notification without its answer's state");
        check(*n.state == after, "a notification's state differs from the state its answer left");
    }
    // The connection frame's copy into the shared state carries every stored field.
    TDeviceIR shared;
    shared.copyStateFrom(ir);
    check(shared.snapshot() == after, "a copied state differs from its source");

    // The parsers the calibration and check windows call on the same fields.
    if (answer.crcOk) {
        ir.ParseMeasuringADC(answer.fields);
        ir.ParseMeasuringStoredADC(answer.fields);
        ir.ParseCurrentTime(answer.fields, 10);
    }
    int command = 0;
    int subCommand = 0;
    TDeviceIR::ParseAnswerCommand(frame, command, subCommand);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 control = data[0];
    const QByteArray stream = fuzzing::bytes(data + 1, size - 1);

    // However the bytes arrive, the same frames come out; a small limit drops the same long ones.
    const QList<QByteArray> frames = framesInPieces(stream, control, AnswerFramer::kMaxFrameBytes);
    check(frames == AnswerFramer().feed(stream), "frames depend on how the bytes were cut");
    check(frames == framesOneAtATime(stream, AnswerFramer::kMaxFrameBytes),
          "frames differ when feeding stops after each one");
    check(framesInPieces(stream, control, 16) == AnswerFramer(16).feed(stream),
          "frames under a small limit depend on how the bytes were cut");
    for (const QByteArray& f : frames) {
        check(f.size() >= 2 && f.front() == AnswerFramer::STX && f.back() == AnswerFramer::ETX,
              "a frame that does not run from STX to ETX");
        check(f.count(AnswerFramer::STX) == 1 && f.count(AnswerFramer::ETX) == 1,
              "a frame holding a second STX or ETX");
    }

    TDeviceIR ir;
    for (const QByteArray& f : frames) {
        applyFrame(ir, f);
        const QByteArray fixed = withRightCrc(f);
        if (!fixed.isEmpty()) {
            check(checkAnswer(fixed).crcOk, "a frame with its CRC recomputed fails the check");
            applyFrame(ir, fixed);
        }
        readEverything(ir);
    }
    return 0;
}
