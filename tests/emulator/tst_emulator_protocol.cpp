// The emulated device against the PC's own request builder: every request of the command table,
// the protocol's reference answers byte for byte, the measurement stream, the recording and the IPP
// cycle.
#include "AnsiCodec.h"
#include "DadoEmulator.h"
#include "EmulatorClient.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"
#include "Model_ObjectOptions.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace EmulatorTest;

namespace {

// The device clock is pinned here in tests that compare dates or recording states. It lies almost
// three minutes before the 14:10 start in recordingOptions, so a freshly programmed recording is
// first seen waiting.
const QDateTime kPcNow(QDate(2024, 3, 5), QTime(14, 7, 9));

// The patterns are read as UTF-8, so Cyrillic remarks can be written directly in the tables.
// roundTrip matches them against answers already converted from the ANSI code page to Unicode.
QStringList rx(std::initializer_list<const char*> patterns)
{
    QStringList list;
    for (const char* p : patterns)
        list.append(QString::fromUtf8(p));
    return list;
}

// Builds the fields of a 0x7F answer as fieldsOf(...).join(';') gives them. ackFields('4', 'K',
// 0x04) is the five bytes 4 ; K ; 0x04, so command, sub and status sit at indexes 0, 2 and 4,
// where roundTrip picks them out. The tests expect status 0x04 for accepted, 0x05 for a wrong CRC
// and 0x06 for refused.
QByteArray ackFields(char command, char sub, quint8 status)
{
    return QByteArray(1, command) + ';' + QByteArray(1, sub) + ';' + QByteArray(1, char(status));
}

// Several expected numbers hang on these values: 50 minutes at 500 ms make 6000 rows, and the
// remarks are 5 + 2 + 2 + 2 = 11 characters long. Changing a time, the period or a remark means
// recalculating the file sizes in recordingLifecycle and the padded remarks in roundTrip_data.
TObjectOptions recordingOptions()
{
    TObjectOptions o;
    o.setTimeStart(QDateTime(QDate(2024, 3, 5), QTime(14, 10)));
    o.setTimeEnd(QDateTime(QDate(2024, 3, 5), QTime(15, 0)));
    o.setPeriod(500);
    o.setWriteAKB(2);
    o.setLatitude(45.0);
    o.setLongitude(-90.0);
    o.setRemark0(QStringLiteral("Труба"));
    o.setRemark1(QStringLiteral("К1"));
    o.setRemark2(QStringLiteral("К2"));
    o.setRemark3(QStringLiteral("К3"));
    return o;
}

} // namespace

// Each test builds its own DadoEmulator and a Client bound to it, so settings, files and
// recordings do not carry over from one test or data row to the next. The client is declared after
// the emulator and is therefore destroyed before it.
class TestEmulatorProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row, so the two names must change together.
    void roundTrip_data();
    void roundTrip();
    void refusedSettings_data();
    void refusedSettings();
    void firmwareModeRestartsIntoBootloader();
    void workedAnswers();
    void requestFraming_data();
    void requestFraming();
    void measurementStream();
    void liveValuesDeterministicUnderSeed();
    void recordingLifecycle();
    void ippCycle();
    void ippCycleCancelledAndRecorderMode();
    void rawAdcFollowsAppliedValue();
    void remarkHoldingSeparator();
    void arbitraryRequestsAreSafe();
};

// One request of the command table, optionally preceded by a write: the write's acknowledgement
// (and any answer it brings), then the answer to the query, field by field (regular expressions on
// the ANSI text).
void TestEmulatorProtocol::roundTrip_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("setAck"); // expected ack fields of the write
    QTest::addColumn<QByteArray>("after");  // codes of further answers the write brings
    // An empty query means that the write itself brings the answer to be checked; roundTrip then
    // reads the next waiting answer instead of asking.
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<char>("code");
    QTest::addColumn<QStringList>("fields");

    TDeviceCommands c;
    const QByteArray none;
    // The eleven fields of a '7' answer: three readings with their range in brackets, the shunt,
    // six date and time fields from kPcNow and the recording state. The number of decimals follows
    // the range: three at 10, four at 1, five at 0.1.
    const QStringList live7 = rx({R"(-?\d+\.\d{3}\(10\))", R"(-?\d+\.\d{4}\(1\))", R"(-?\d+\.\d{5}\(0\.1\))",
                                  R"(0\.075)", "2024", "03", "05", "14", "07", "09", "log_off"});
    const auto query = [&](const char* name, const QByteArray& request, char code,
                           const QStringList& fields) {
        QTest::newRow(name) << none << none << none << request << code << fields;
    };
    // Leaves the "after" column empty, so it suits writes that bring nothing but their
    // acknowledgement before the query. A write that also sends an answer of its own needs a
    // hand-built row, like the one for setModeWork.
    const auto write = [&](const char* name, const QByteArray& set, const QByteArray& ack,
                           const QByteArray& request, char code, const QStringList& fields) {
        QTest::newRow(name) << set << ack << none << request << code << fields;
    };

    query("getVersion", c.getVersion(), '0', rx({"2417", "5", "24", R"(02\.10)"}));
    write("setSN", c.setSN(123, 5, 19), ackFields('4', '0', 0x04), c.getVersion(), '0',
          rx({"123", "5", "19", R"(02\.10)"}));
    query("getMeasuringVolt", c.getMeasuringVolt(), '7', live7);
    // With no query, the '7' answer has to arrive by itself after the acknowledgement: one
    // request, one measurement.
    write("getMeasuring once", c.getMeasuring(RES_NO_TRANS), ackFields('1', '0', 0x04), none, '7', live7);
    // The same pair (2, 0) gives range 100 on the first channel and range 0 on the second, so the
    // number's meaning depends on the channel. The 0.5 passed with the third option comes back as
    // the shunt field, in place of 0.075.
    write("setChangeChannelParam",
          c.setChangeChannelParam({TChannelOption(2, 0), TChannelOption(2, 0), TChannelOption(1, 0.5)}),
          ackFields('0', '3', 0x04), c.getMeasuringVolt(), '7',
          rx({R"(-?\d+\.\d{2}\(100\))", R"(0\.000\(0\))", R"(-?\d+\.\d{4}\(1\))", R"(0\.5)", "2024", "03",
              "05", "14", "07", "09", "log_off"}));
    query("getMeasuringADC", c.getMeasuringADC(), '8', rx({R"(\d{1,5})", R"(\d{1,5})", R"(\d{1,5})"}));
    query("getStoredADC 1", c.getStoredADC('1'), '1', rx({"32771", "10012", "9994"}));
    query("getStoredADC 2", c.getStoredADC('2'), '2', rx({"32760", "9987", "10006"}));
    query("getStoredADC 3", c.getStoredADC('3'), '3', rx({"32764", "10008", "9991"}));
    query("getStoredADC 4", c.getStoredADC('4'), '4', rx({"32772", "9996", "10014"}));
    query("getStoredADC 5", c.getStoredADC('5'), '5', rx({"32758", "10017", "9989"}));
    query("getStoredADC 6", c.getStoredADC('6'), '6', rx({"32766", "10002", "10009"}));
    query("getStoredADC H", c.getStoredADC('H'), 'H', rx({"32770", "32490", "32515"}));
    query("getStoredADC J", c.getStoredADC('J'), 'J', rx({"32779", "10021", "10003"}));
    // Expects the same three numbers as code '4' above, so a change to the stored values of '4'
    // has to be checked against this row too.
    query("getStoredADC V", c.getStoredADC('V'), 'V', rx({"32772", "9996", "10014"}));
    // Fractions are cut off towards zero, not rounded: 32700.9 becomes 32700 and -9950.7 becomes
    // -9950.
    write("setNewADC", c.setNewADC('5', 32700.9, 10050.2, -9950.7), ackFields('4', '5', 0x04),
          c.getStoredADC('5'), '5', rx({"32700", "10050", "-9950"}));
    query("getAKBState", c.getAKBState(), '9', rx({"U", "C", "E", R"(4\.12)", "96", R"(4\.98)", "26"}));
    // Switching the charge off changes two fields, the second from C to D and the third from E to
    // D; the voltages and percentages stay as they were.
    write("setChargeAKBFromUSB off", c.setChargeAKBFromUSB(false), ackFields('6', 'D', 0x04), c.getAKBState(),
          '9', rx({"U", "D", "D", R"(4\.12)", "96", R"(4\.98)", "26"}));
    query("getCurrentTime", c.getCurrentTime(), '<', rx({"2024", "03", "05", "14", "07", "09"}));
    write("setCurrentTime", c.setCurrentTime(QDateTime(QDate(2030, 6, 7), QTime(8, 9, 10))),
          ackFields('4', 'A', 0x04), c.getCurrentTime(), '<', rx({"2030", "06", "07", "08", "09", "10"}));
    query("getTimeOutOFF", c.getTimeOutOFF(), '=', rx({"600"}));
    write("setTimeOutOFF", c.setTimeOutOFF(1200), ackFields('4', 'B', 0x04), c.getTimeOutOFF(), '=',
          rx({"1200"}));
    query("getTimeRangeReg", c.getTimeRangeReg(), '>', rx({"1000"}));
    write("setTimeRangeReg", c.setTimeRangeReg(250), ackFields('4', 'C', 0x04), c.getTimeRangeReg(), '>',
          rx({"250"}));
    query("getTimeSource", c.getTimeSource(), 'C', rx({"0", "-12", "E"}));
    // The sub-command selects which trim is replaced. '?' writes the second field and turns the
    // source to I, while '>' in the next row writes the first field, leaves the default -12 alone
    // and keeps the source at E.
    write("setTimeSource internal", c.setTimeSource(-40, '?'), ackFields('4', '?', 0x04), c.getTimeSource(),
          'C', rx({"0", "-40", "I"}));
    write("setTimeSource external", c.setTimeSource(17, '>'), ackFields('4', '>', 0x04), c.getTimeSource(),
          'C', rx({"17", "-12", "E"}));
    // The second number is the free memory and agrees with the file list below: 12 + 5000 + 180000
    // + 3000000 + 2400 + 24567 = 3211979 bytes used, and 16777216 - 3211979 = 13565237. Adding or
    // resizing a default file changes both rows.
    query("getMemoryState", c.getMemoryState(), 'D', rx({"16777216", "13565237"}));
    write("getMemoryClear", c.getMemoryClear(), ackFields('5', '0', 0x04), c.getMemoryState(), 'D',
          rx({"16777216", "16777216"}));
    query("getListFiles", c.getListFiles(), '?',
          rx({R"(REC0001\.DADO:12)", R"(REC0002\.DADO:5000)", R"(REC0003\.DADO:180000)",
              R"(REC0004\.DADO:3000000)", R"(IPP0001\.PP2:2400)", R"(IPP0002\.PP2:24567)"}));
    // An empty memory still gets a '?' answer, one without any fields, rather than silence.
    write("getListFiles after clear", c.getMemoryClear(), ackFields('5', '0', 0x04), c.getListFiles(), '?',
          QStringList());
    // In these patterns a space followed by {31} means 31 spaces. Remarks come back padded to
    // fixed widths, 48 characters for the first and 22 for the other three: the first text has 17
    // characters and 17 + 31 = 48, the second has 9 and 9 + 13 = 22.
    query("getRecordingInfo", c.getRecordingInfo(), 'E',
          rx({"1705309200", "1000", "1705568400", "1330270675", "448788290", "Газопровод, КП-12 {31}",
              "Потенциал {13}", "Поляризация {11}", "Ток СКЗ {15}", "2"}));
    {
        const TObjectOptions o = recordingOptions();
        // The times are seconds since 1970 with the clock digits taken as UTC: 1709647800 is 14:10
        // and 1709650800 is 15:00, 3000 seconds later. The two coordinate fields are taken from
        // the options object, so the device must return exactly what the program encoded.
        write("StartStopRecording start", c.StartStopRecording(true, o), ackFields('8', '0', 0x04),
              c.getRecordingInfo(), 'E',
              QStringList{QStringLiteral("1709647800"), QStringLiteral("500"), QStringLiteral("1709650800"),
                          o.getTimesStr(5), o.getTimesStr(6), QStringLiteral("Труба {43}"),
                          QStringLiteral("К1 {20}"), QStringLiteral("К2 {20}"), QStringLiteral("К3 {20}"),
                          QStringLiteral("2")});
        // At 14:07:09 the start is still ahead, so the first ten fields are the usual ones and
        // just the last changes to log_aw.
        write("StartStopRecording waiting", c.StartStopRecording(true, o), ackFields('8', '0', 0x04),
              c.getMeasuringVolt(), '7', live7.mid(0, 10) + rx({"log_aw"}));
        // Stopping is acknowledged under command '7', starting under '8'. The stop is accepted
        // here although no recording is programmed.
        write("StartStopRecording stop", c.StartStopRecording(false), ackFields('7', '0', 0x04),
              c.getMeasuringVolt(), '7', live7);
    }
    query("getModeWork", c.getModeWork(), 'K', rx({"1"}));
    // A mode change brings a 'K' answer of its own after the acknowledgement. It is read through
    // the "after" column, because an unread one would upset the check that nothing more follows.
    QTest::newRow("setModeWork IPP") << c.setModeWork(4) << ackFields('4', 'K', 0x04) << QByteArray("K")
                                     << c.getModeWork() << 'K' << rx({"4"});
    query("getResistanceIPP", c.getResistanceIPP(), 'L', rx({"7"}));
    write("setResistanceIPP", c.setResistanceIPP(12), ackFields('4', 'L', 0x04), c.getResistanceIPP(), 'L',
          rx({"12"}));
    query("getTempDots", c.getTempDots(), 'M', rx({"50", "100", "200", "300", "500", "1000"}));
    // The answer has six places whatever number was set; unused ones are filled with 0.
    write("setIPPTempDots", c.setIPPTempDots({100, 200, 400}), ackFields('4', 'M', 0x04), c.getTempDots(),
          'M', rx({"100", "200", "400", "0", "0", "0"}));
    query("getApproximationData", c.getApproximationData(), 'W',
          rx({R"(\d+)", "6", R"(-0\.162500)", R"(77\.600000)"}));
    query("getDurationRecByButtonState", c.getDurationRecByButtonState(), 'p', rx({"0"}));
    write("setDurationRecByButtonState", c.setDurationRecByButtonState(true), ackFields('4', 'p', 0x04),
          c.getDurationRecByButtonState(), 'p', rx({"1"}));
    query("getDurationRecByButton", c.getDurationRecByButton(), 'q', rx({"3600"}));
    write("setDurationRecByButton", c.setDurationRecByButton(7200), ackFields('4', 'q', 0x04),
          c.getDurationRecByButton(), 'q', rx({"7200"}));
    // Without an open file the request is refused through a 0x7F answer with status 6, whereas the
    // cancel in the next row is accepted with status 4 even though no transfer is under way.
    query("getPacketNext without a file", c.getPacketNext(), char(0x7F),
          QStringList{QStringLiteral("3"), QStringLiteral("`"), QString(QChar(6))});
    query("getPacketCancel", c.getPacketCancel(), char(0x7F),
          QStringList{QStringLiteral("3"), QStringLiteral("b"), QString(QChar(4))});
    // Commands whose acknowledgement is all there is to see over USB.
    write("getMeasuring stop", c.getMeasuring(RES_NO_USB_TRANS), ackFields('1', '3', 0x04), c.getModeWork(),
          'K', rx({"1"}));
    write("getMeasuring Bluetooth", c.getMeasuring(RES_BL_TRANS), ackFields('1', '2', 0x04), c.getModeWork(),
          'K', rx({"1"}));
    write("getBluetoothRename", c.getBluetoothRename(), ackFields('@', '0', 0x04), c.getModeWork(), 'K',
          rx({"1"}));
    write("cancelMeasuringIPP", c.cancelMeasuringIPP(), ackFields('D', '0', 0x04), c.getModeWork(), 'K',
          rx({"1"}));
    write("setAmpereAfterIPPModeSet", c.setAmpereAfterIPPModeSet(), ackFields('E', '0', 0x04),
          c.getMeasuringADC(), '8', rx({R"(\d{1,5})", R"(\d{1,5})", R"(\d{1,5})"}));
    write("setVoltIPPWork", c.setVoltIPPWork(1), ackFields('F', '1', 0x04), c.getModeWork(), 'K', rx({"1"}));
    // The device starts in mode 1, where an IPP measurement is refused with 0x06. ippCycle
    // switches to mode 4 first for this reason.
    write("getMeasuringIPP in the recorder mode", c.getMeasuringIPP(), ackFields('B', '0', 0x06),
          c.getModeWork(), 'K', rx({"1"}));
}

// Runs one table row on a fresh device: the optional write, its acknowledgement, any further
// answers it brings, then the query. The order matters because the answers are read one after
// another as they arrived.
void TestEmulatorProtocol::roundTrip()
{
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, setAck);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, query);
    QFETCH(char, code);
    QFETCH(QStringList, fields);

    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    Client client(emulator);

    if (!set.isEmpty()) {
        client.send(set);
        const auto ack = client.nextAnswer();
        QVERIFY(ack);
        QVERIFY2(crcOk(*ack), ack->toHex(' '));
        QCOMPARE(codeOf(*ack), char(0x7F));
        QCOMPARE(fieldsOf(*ack).join(';'), setAck);
        // The program reads the acknowledgement on the raw bytes; the calibration scans for the status.
        int command = 0, sub = 0;
        // The parser must return true for status 0x04 and false for the refused row, and in both
        // cases still report the command and sub-command.
        QCOMPARE(TDeviceIR::ParseAnswerCommand(*ack, command, sub), setAck.at(4) == 0x04);
        QCOMPARE(command, int(quint8(setAck.at(0))));
        QCOMPARE(sub, int(quint8(setAck.at(2))));
        for (const char expected : after) {
            const auto extra = client.nextAnswer();
            QVERIFY(extra && crcOk(*extra));
            QCOMPARE(codeOf(*extra), expected);
        }
    }

    const auto answer = query.isEmpty() ? client.nextAnswer() : client.ask(query);
    QVERIFY(answer);
    QVERIFY2(crcOk(*answer), answer->toHex(' '));
    QCOMPARE(codeOf(*answer), code);
    const QList<QByteArray> got = fieldsOf(*answer);
    // The count is compared before the loop, and a mismatch ends the test here, so at(i) below
    // stays within both lists.
    QCOMPARE(got.size(), fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        const QString text = AnsiCodec::toUnicode(got.at(i));
        // The pattern must cover the whole field. Unanchored, the expected 600 would also accept
        // 1600.
        const QRegularExpression re(QRegularExpression::anchoredPattern(fields.at(i)));
        QVERIFY2(re.match(text).hasMatch(),
                 qPrintable(QStringLiteral("field %1: \"%2\" !~ %3").arg(i).arg(text, fields.at(i))));
    }
    QCOMPARE(client.takeAll(), QByteArray()); // nothing more
}

// Each row holds a write of command '4' with a value outside what the device takes, the
// sub-command expected in the refusal, and the query that would show a change if one had been
// made.
void TestEmulatorProtocol::refusedSettings_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<char>("sub");
    QTest::addColumn<QByteArray>("query");

    TDeviceCommands c;
    QTest::newRow("mode 7") << c.setModeWork(7) << 'K' << c.getModeWork();
    // Zero and 31 are refused on either side of the accepted values 7 and 12 used in
    // roundTrip_data.
    QTest::newRow("resistance 0") << c.setResistanceIPP(0) << 'L' << c.getResistanceIPP();
    QTest::newRow("resistance 31") << c.setResistanceIPP(31) << 'L' << c.getResistanceIPP();
    QTest::newRow("month 13") << c.setSN(1, 13, 20) << '0' << c.getVersion();
    // One more point than the six places of the time-point list.
    QTest::newRow("seven time points")
        << c.setIPPTempDots({50, 100, 150, 200, 250, 300, 350}) << 'M' << c.getTempDots();
    QTest::newRow("trim 300") << c.setTimeSource(300, '>') << '>' << c.getTimeSource();
    // Built by hand, since setCurrentTime takes a QDateTime, which cannot hold 30 February as a
    // valid date. Day and month are each in range by themselves, so the refusal needs a check of
    // the date as a whole.
    QTest::newRow("bad date") << packet(";4;A;2024;02;30;10;00;00;") << 'A' << c.getCurrentTime();
    QTest::newRow("text for a number") << packet(";4;B;ten;") << 'B' << c.getTimeOutOFF();
}

// A value the device cannot take is refused with status 0x06 and changes nothing.
void TestEmulatorProtocol::refusedSettings()
{
    QFETCH(QByteArray, set);
    QFETCH(char, sub);
    QFETCH(QByteArray, query);

    DadoEmulator emulator;
    // The pinned clock keeps the answer to getCurrentTime the same before and after, which the
    // final comparison of whole answers relies on.
    emulator.setClock([] { return kPcNow; });
    Client client(emulator);
    const auto before = client.ask(query);
    QVERIFY(before);
    const auto ack = client.ask(set);
    QVERIFY(ack);
    QVERIFY(crcOk(*ack));
    QCOMPARE(fieldsOf(*ack).join(';'), ackFields('4', sub, 0x06));
    int command = 0, code = 0;
    QVERIFY(!TDeviceIR::ParseAnswerCommand(*ack, command, code));
    QCOMPARE(client.ask(query), before);
}

// The firmware mode restarts the device into its bootloader: it leaves the link, answers no request,
// greets the next client with 0xFE and its version and takes pages.
void TestEmulatorProtocol::firmwareModeRestartsIntoBootloader()
{
    EmulatorOptions options;
    // An arbitrary value that is easy to recognise; it must come back as the argument of
    // restartRequested below.
    options.bootloader.restartMs = 123;
    DadoEmulator emulator(options);
    Client client(emulator);
    QSignalSpy restarts(&emulator, &DadoEmulator::restartRequested);
    TDeviceCommands c;
    client.send(c.setFirmwareMode());
    // The switch is not acknowledged: the device is already in the bootloader when send returns,
    // and nothing is waiting.
    QCOMPARE(client.takeAll(), QByteArray());
    QCOMPARE(emulator.runMode(), DadoEmulator::RunMode::Bootloader);
    QCOMPARE(restarts.size(), 1);
    QCOMPARE(restarts.at(0).at(0).toInt(), 123);
    client.send(c.getVersion());
    QCOMPARE(client.takeAll(), QByteArray());

    // The greeting is tied to a client opening the link, so this call has to come before the wait
    // for it.
    emulator.clientOpened();
    // The literal is split because a hex escape takes in every hex digit that follows; written in
    // one piece, the 1 of the version would be read as part of the escape.
    QTRY_COMPARE(client.received(), QByteArray("\xFE"
                                               "1.05"));
    client.takeAll();
    // One page of one: a wrong check byte is asked for again, the right one ends the write.
    const QByteArray page(128, '\x5A');
    client.send(QByteArray::fromHex("EF00000100") + '\x01' + '\xED' + page);
    QTRY_COMPARE(client.received(), QByteArray("\xFD"));
    client.takeAll();
    // The same page again, with just the check byte changed. The answer 0xFE is also the first
    // byte of the greeting, so the received bytes are cleared between the steps to keep the two
    // apart.
    client.send(QByteArray::fromHex("EF00000100") + '\x00' + '\xED' + page);
    QTRY_COMPARE(client.received(), QByteArray("\xFE"));
    client.takeAll();
    // Once the last page is accepted the device returns to the application by itself and answers
    // the version query again.
    QCOMPARE(emulator.runMode(), DadoEmulator::RunMode::Application);
    QVERIFY(client.ask(c.getVersion()));
}

// The protocol's reference answers, reproduced byte for byte from a device model set to the same
// values, and read back by the program's own parsers.
void TestEmulatorProtocol::workedAnswers()
{
    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    Client client(emulator);
    TDeviceCommands c;
    // A reference to the live model, so each assignment below shows up in the next answer without
    // any request being sent.
    DadoDeviceState& s = emulator.state();

    s.powerSource = 'A';
    s.chargeFromUsb = true;
    s.batteryVolts = 3.95;
    s.batteryPercent = 87;
    s.supplyVolts = 4.98;
    s.batteryTemperature = 25;
    const QByteArray battery = client.ask(c.getAKBState()).value_or(QByteArray());
    QCOMPARE(battery, QByteArray("\x02;9;A;D;E;3.95;87;4.98;25;5B;\x03"));
    TDeviceIR ir;
    ir.ParseAKBState(TDeviceIR::splitAnswer(battery));
    QCOMPARE(ir.snapshot().FSourcePower, TSourcePower::A);
    QCOMPARE(ir.snapshot().FAKBState, TAKBState::D);
    QCOMPARE(ir.snapshot().FUSBPower, TUSBPower::USB_E);
    QCOMPARE(ir.snapshot().FPercentAKB, QStringLiteral("87"));

    s.serialNumber = 123;
    s.productionMonth = 5;
    // The year travels as two digits, 24, and the program's parser turns it into 2024.
    s.productionYear = 24;
    s.firmware = "01.02";
    const QByteArray version = client.ask(c.getVersion()).value_or(QByteArray());
    QCOMPARE(version, QByteArray("\x02;0;123;5;24;01.02;54;\x03"));
    ir.ParseDeviceInfo(TDeviceIR::splitAnswer(version));
    QCOMPARE(ir.snapshot().FYearDevice, 2024);
    QCOMPARE(ir.snapshot().FFirmwareDevice, QStringLiteral("01.02"));

    // The first number of a channel is its range and the second its value. The sixth sets the
    // decimals: with -1 they follow the range, as in 0.01234 at 0.1 and -1.500 at 10, while 4 on
    // the third channel forces 0.0375 instead of five decimals.
    s.channels[0] = {0.1, 0.01234, 0, 1, 0, -1, {}};
    s.channels[1] = {10, -1.5, 0, 1, 0, -1, {}};
    s.channels[2] = {0.1, 0.0375, 0, 1, 0, 4, {}};
    s.shunt = 0.075;
    // The recording is put straight into the model. The pinned time 14:07:09 lies between start
    // and end and the recording is armed, so the answer ends in log_on.
    s.recording.start = 1709647000; // 2024-03-05 13:56:40, before the clock
    s.recording.end = 1709650800;
    s.recording.armed = true;
    const QByteArray measuring = client.ask(c.getMeasuringVolt()).value_or(QByteArray());
    QCOMPARE(
        measuring,
        QByteArray("\x02;7;0.01234(0.1);-1.500(10);0.0375(0.1);0.075;2024;03;05;14;07;09;log_on;62;\x03"));
    ir.ParseMeasuring(TDeviceIR::splitAnswer(measuring));
    QCOMPARE(ir.snapshot().FValueMeasure, QStringList({"0.01234", "-1.500", "0.0375"}));
    QCOMPARE(ir.snapshot().FModeMeasure, QStringList({"0.1", "10", "0.1"}));
    QCOMPARE(ir.U_I_DATA(), QStringLiteral("0.0375 (0.1)"));
    QVERIFY(ir.getLogState());
}

// Each row feeds the receiver a series of writes, cut up as a serial link might deliver them. The
// "dropped" column counts requests signalled as not ok, which is not the same as requests that go
// unanswered.
void TestEmulatorProtocol::requestFraming_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("codes"); // answer codes expected, in order
    QTest::addColumn<int>("dropped");      // requests cut out but dropped (framing or CRC)

    TDeviceCommands c;
    const QByteArray v = c.getVersion();
    const QByteArray t = c.getTimeOutOFF();
    QByteArray badCrc = v;
    // Index 6 is the first digit of the check field, after STX and the five characters ;3;0; so
    // command and sub-command stay readable for the refusal.
    badCrc[6] = '7';
    QTest::newRow("plain") << QList<QByteArray>{v} << QByteArray("0") << 0;
    // The length 10 is given explicitly because the second byte is zero and would otherwise end
    // the string.
    QTest::newRow("noise before STX")
        << QList<QByteArray>{QByteArray("\xFF\x00garbage;", 10) + v} << QByteArray("0") << 0;
    QTest::newRow("split over three writes")
        << QList<QByteArray>{v.left(3), v.mid(3, 4), v.mid(7)} << QByteArray("0") << 0;
    // A new STX discards the unfinished frame before it, and that frame is not counted as dropped.
    QTest::newRow("second STX restarts")
        << QList<QByteArray>{QByteArray("\x02;3;") + v} << QByteArray("0") << 0;
    QTest::newRow("two requests in one write") << QList<QByteArray>{v + t} << QByteArray("0=") << 0;
    QTest::newRow("wrong CRC") << QList<QByteArray>{badCrc} << QByteArray("\x7F") << 1;
    // Without an STX no frame ever begins, so nothing is answered or counted. The next row is a
    // complete frame with too little inside, which is counted but gets no answer.
    QTest::newRow("ETX alone") << QList<QByteArray>{QByteArray("\x03;3;0;65;\x03")} << QByteArray() << 0;
    QTest::newRow("too short") << QList<QByteArray>{QByteArray("\x02;\x03")} << QByteArray() << 1;
    // Well-formed requests that the device does not know count as received properly, hence 0
    // dropped, but stay unanswered.
    QTest::newRow("unknown command") << QList<QByteArray>{packet(";Z;")} << QByteArray() << 0;
    QTest::newRow("unknown query") << QList<QByteArray>{packet(";3;x;")} << QByteArray() << 0;
    // 100000 characters without an ETX must not block the receiver: the STX of the following
    // request starts afresh.
    QTest::newRow("endless frame, then a request")
        << QList<QByteArray>{QByteArray(1, '\x02') + QByteArray(100000, 'x'), v} << QByteArray("0") << 0;
}

void TestEmulatorProtocol::requestFraming()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, codes);
    QFETCH(int, dropped);

    DadoEmulator emulator;
    Client client(emulator);
    int bad = 0;
    connect(&emulator, &DadoEmulator::requestReceived, this,
            [&bad](const QByteArray&, bool ok) { bad += ok ? 0 : 1; });
    for (const QByteArray& piece : pieces)
        client.send(piece);
    QByteArray got;
    for (const QByteArray& answer : client.answers()) {
        QVERIFY(crcOk(answer));
        got.append(codeOf(answer));
    }
    QCOMPARE(got, codes);
    QCOMPARE(bad, dropped);
    // The row with a too short frame is left out here, since it is dropped without an answer.
    if (dropped > 0 && !codes.isEmpty()) {
        // A framed request with a wrong CRC is reported with status 0x05.
        const auto again = client.ask(pieces.first());
        QVERIFY(again);
        QCOMPARE(fieldsOf(*again).join(';'), ackFields('3', '0', 0x05));
    }
}

void TestEmulatorProtocol::measurementStream()
{
    EmulatorOptions options;
    options.timing.streamIntervalMs = 5;
    DadoEmulator emulator(options);
    Client client(emulator);
    TDeviceCommands c;

    client.send(c.getMeasuring(RES_USB_TRANS));
    QVERIFY(emulator.isStreaming());
    QList<QByteArray> stream;
    // Every retry appends the answers that arrived since the last one and then tests the total, so
    // none are lost between polls.
    QTRY_VERIFY_WITH_TIMEOUT((stream += client.answers(), stream.size() >= 5), 5000);
    QSet<QByteArray> values;
    for (const QByteArray& a : stream) {
        QVERIFY(crcOk(a));
        QCOMPARE(codeOf(a), '7');
        QCOMPARE(fieldsOf(a).size(), 11);
        // The first field is the reading of the first channel; collecting it in a set shows
        // whether it changes from one answer to the next.
        values.insert(fieldsOf(a).at(0));
    }
    QVERIFY2(values.size() > 1, "live values move");

    client.send(c.getMeasuring(RES_NO_USB_TRANS));
    QVERIFY(!emulator.isStreaming());
    // Clears the acknowledgement of the stop and any measurement sent before it. The 30 ms that
    // follow are six stream intervals, long enough for a stream still running to show itself.
    client.takeAll();
    QTest::qWait(30);
    QCOMPARE(client.received(), QByteArray());

    // A closed link stops the stream as well.
    client.send(c.getMeasuring(RES_USB_TRANS));
    emulator.linkClosed();
    QVERIFY(!emulator.isStreaming());
}

void TestEmulatorProtocol::liveValuesDeterministicUnderSeed()
{
    // Takes twenty measurements from a new emulator with the given seed. The clock is pinned, so
    // the time fields cannot make two series differ and the seed is the one thing that varies.
    const auto series = [](quint64 seed) {
        EmulatorOptions options;
        options.seed = seed;
        DadoEmulator emulator(options);
        emulator.setClock([] { return kPcNow; });
        Client client(emulator);
        TDeviceCommands c;
        QList<QByteArray> answers;
        for (int i = 0; i < 20; ++i)
            answers.append(client.ask(c.getMeasuringVolt()).value_or(QByteArray()));
        return answers;
    };
    const QList<QByteArray> a = series(7);
    QCOMPARE(series(7), a);
    // Also fails if the device gives no answers, because both series would then be twenty empty
    // entries and equal.
    QVERIFY(series(8) != a);

    // Realistic values: inside their ranges.
    for (const QByteArray& answer : a) {
        const QList<QByteArray> f = fieldsOf(answer);
        // The range in brackets is cut off before the conversion: -0.512(10) is read as -0.512.
        // The limits 10, 1 and 0.1 are the default ranges of the three channels.
        QVERIFY(std::abs(f.at(0).left(f.at(0).indexOf('(')).toDouble()) < 10);
        QVERIFY(std::abs(f.at(1).left(f.at(1).indexOf('(')).toDouble()) < 1);
        QVERIFY(std::abs(f.at(2).left(f.at(2).indexOf('(')).toDouble()) < 0.1);
    }
}

// A programmed recording waits, runs, and leaves a file of the size its parameters give.
void TestEmulatorProtocol::recordingLifecycle()
{
    QDateTime now = kPcNow;
    DadoEmulator emulator;
    // The clock reads the local variable by reference, so assigning to now moves the device's time
    // without any waiting.
    emulator.setClock([&now] { return now; });
    Client client(emulator);
    TDeviceCommands c;
    // Asks for a measurement and returns its eleventh field, the recording state. Waiting
    // acknowledgements are thrown away first so that they are not taken for the answer.
    const auto state = [&] {
        client.takeAll();
        const auto a = client.ask(c.getMeasuringVolt());
        return a ? fieldsOf(*a).value(10) : QByteArray();
    };
    const int filesBefore = int(emulator.files().size());

    client.send(c.StartStopRecording(true, recordingOptions())); // 14:10 .. 15:00, 500 ms
    QCOMPARE(state(), QByteArray("log_aw"));
    // The start second already counts as running and the end second as finished: exactly 14:10:00
    // gives log_on and exactly 15:00:00 gives log_off.
    now = QDateTime(QDate(2024, 3, 5), QTime(14, 10, 0));
    QCOMPARE(state(), QByteArray("log_on"));
    now = QDateTime(QDate(2024, 3, 5), QTime(15, 0, 0));
    QCOMPARE(state(), QByteArray("log_off"));
    QCOMPARE(emulator.files().size(), filesBefore + 1);
    const EmulatedFile recorded = emulator.files().constLast();
    // The default memory holds REC0001 to REC0004, so the new file takes the next number. The
    // later recording in this test becomes REC0006.
    QCOMPARE(recorded.name, QByteArray("REC0005.DADO"));
    // 497 + remark characters (5 + 2 + 2 + 2) + rows (3000 s / 0.5 s) * (1 + 7 * 3 channels + 5 battery)
    QCOMPARE(recorded.size, 497 + 11 + 6000 * (1 + 21 + 5));

    // The file is listed and can be read back like any other.
    client.takeAll();
    const auto list = client.ask(c.getListFiles());
    QVERIFY(list && fieldsOf(*list).contains("REC0005.DADO:" + QByteArray::number(recorded.size)));

    // Stopped while running: the file holds what was recorded until the stop.
    now = QDateTime(QDate(2024, 3, 5), QTime(14, 5, 0));
    client.send(c.StartStopRecording(true, recordingOptions()));
    QCOMPARE(state(), QByteArray("log_aw"));
    now = QDateTime(QDate(2024, 3, 5), QTime(14, 20, 0));
    client.send(c.StartStopRecording(false));
    QCOMPARE(state(), QByteArray("log_off"));
    QCOMPARE(emulator.files().constLast().name, QByteArray("REC0006.DADO"));
    // From 14:10 to 14:20 there are 600 seconds, which is 1200 rows at 500 ms. Each row has 1 + 21
    // + 5 = 27 bytes, so the file has 508 + 32400 = 32908 bytes.
    QCOMPARE(emulator.files().constLast().size, 497 + 11 + 1200 * 27);

    // The memory cannot be cleared while a recording is programmed.
    client.send(c.StartStopRecording(true, recordingOptions()));
    client.send(c.getMemoryClear());
    QVERIFY(!emulator.files().isEmpty());
}

// getMeasuringIPP in the IPP mode: P, Q, R, T, the sample series in several packets, the values at
// the time points; then the approximation and the recording of the cycle. The program's IPP model
// reads every answer.
void TestEmulatorProtocol::ippCycle()
{
    EmulatorOptions options;
    // Millisecond steps and no gap between packets shorten the cycle, while the number of samples
    // and their spacing in the data stay the same.
    options.timing.ippFirstStepMs = 1;
    options.timing.ippStepMs = 1;
    options.timing.ippSeriesGapMs = 0;
    DadoEmulator emulator(options);
    Client client(emulator);
    TDeviceCommands c;
    QVERIFY(client.ask(c.setModeWork(4)));
    // Removes the 'K' answer that follows the acknowledgement of the mode change, which would
    // otherwise head the list of codes.
    client.takeAll();

    client.send(c.getMeasuringIPP());
    QVERIFY(emulator.isIppRunning());
    QList<QByteArray> answers;
    // Answers are gathered over the retries until the 'U' answer, the last of the cycle, has
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(
        (answers += client.answers(), !answers.isEmpty() && codeOf(answers.last()) == 'U'), 10000);
    QVERIFY(!emulator.isIppRunning());

    QByteArray codes;
    for (const QByteArray& a : answers) {
        QVERIFY(crcOk(a));
        codes.append(codeOf(a));
    }
    // 300 samples before the switch-off, 1000 ms / 0.4 ms after it, 100 more; 250 per packet.
    const int samples = 300 + 2500 + 100;
    // Division rounding up: (2900 + 249) / 250 = 12, eleven full packets and one with the
    // remaining 150 samples.
    const int packets = (samples + 249) / 250;
    QCOMPARE(codes, QByteArray("PQRT") + QByteArray(packets, 'S') + "U");

    // Every answer of the cycle carries the same packet number, and the device clock at its end.
    const QByteArray number = fieldsOf(answers.first()).first();
    for (const QByteArray& a : answers) {
        const QList<QByteArray> f = fieldsOf(a);
        QCOMPARE(f.first(), number);
        // The last six fields are the date and time, so the year is sixth from the end however
        // many samples a packet holds.
        QCOMPARE(f.at(f.size() - 6).size(), 4); // year
    }
    QList<QByteArray> series;
    for (const QByteArray& a : answers) {
        if (codeOf(a) == 'S') {
            const QList<QByteArray> f = fieldsOf(a);
            // Skips the packet number in front and the six clock fields at the end, 7 fields in
            // all, and keeps the samples between them.
            series += f.mid(1, f.size() - 7);
        }
    }
    // The series opens with a marker giving the number of samples before the switch-off. It shifts
    // the samples by one, so sample n, counted from 1, is at index n and the size is one more than
    // the sample count.
    QCOMPARE(series.first(), QByteArray("[300]"));
    QCOMPARE(series.size() - 1, samples);
    // The potential jumps at the switch-off and then decays towards the polarisation potential.
    const double on = series.at(1 + 299).toDouble();
    const double after = series.at(1 + 301).toDouble();
    const double late = series.at(samples).toDouble();
    QVERIFY2(on < after && after < late && late < 0,
             qPrintable(QStringLiteral("%1 %2 %3").arg(on).arg(after).arg(late)));

    const QList<QByteArray> u = fieldsOf(answers.last());
    // Takes what follows the first bracket, so the label of the first time point is checked while
    // the measured value before it is left open.
    QCOMPARE(AnsiCodec::toUnicode(u.at(1)).section(QLatin1Char('('), 1), QStringLiteral("Uпп[50])"));

    // The program's model reads the cycle.
    TDeviceIR ir;
    // The program's parser expects a numeric id instead of the code letter: P, Q, R and T map by
    // position to 1185 to 1188, S to 1189 and U to 1190.
    const int ids[] = {1185, 1186, 1187, 1188};
    for (const QByteArray& a : answers) {
        const QStringList fields = TDeviceIR::splitAnswer(a);
        const char code = codeOf(a);
        const int id = code == 'S' ? 1189 : code == 'U' ? 1190 : ids[QByteArray("PQRT").indexOf(code)];
        ir.ParseMeasuringIPP(fields, id);
    }
    const auto approximation = client.ask(c.getApproximationData());
    QVERIFY(approximation && crcOk(*approximation));
    ir.ParserApproximationData(TDeviceIR::splitAnswer(*approximation));
    const std::shared_ptr<TModeIPP> model = ir.getModeIPP();
    // 300 is the switch-off marker from the start of the series, and the chart must hold the
    // samples without that marker.
    QCOMPARE(model->valuePP(), 300);
    QCOMPARE(model->valuePPError(), QString());
    QCOMPARE(model->getChartDataMeasuringIPP().size(), samples);
    QCOMPARE(model->getMeasuringIPP(1185, QStringLiteral(" В")), QStringLiteral("-1.523 В"));
    QCOMPARE(model->getMeasuringIPP(1187, QStringLiteral(" мА")), QStringLiteral("12.50 мА"));
    QVERIFY(model->getMeasuringIPPDone(1188));
    QCOMPARE(model->numberChart(), 6);
    for (int i = 0; i < 6; ++i) {
        const int dot = emulator.state().tempDots.at(i);
        QCOMPARE(model->getUppNameByIndex(i), QString::number(dot));
        // The time-point values lie on the approximated decay (half a millivolt of noise).
        const int j = 300 + dot * 10 / 4;
        // With A = -0.1625 and B = 77.6, for example, the 50 ms point at sample 425 comes to about
        // -1.020.
        const double expected = -std::exp(model->coefficientA() + model->coefficientB() / j);
        const double value = model->getUppValueByIndex(i, QString()).toDouble();
        QVERIFY2(std::abs(value - expected) < 0.001,
                 qPrintable(QStringLiteral("%1 vs %2").arg(value).arg(expected)));
    }

    // Recording the finished cycle: acknowledged, and a new IPP file appears.
    TObjectOptions o = recordingOptions();
    const auto ack = client.ask(c.setMeasuringIPP(o));
    QVERIFY(ack && crcOk(*ack));
    int command = 0, sub = 0;
    QVERIFY(TDeviceIR::ParseAnswerCommand(*ack, command, sub));
    QCOMPARE(command, int('C'));
    QCOMPARE(emulator.files().constLast().name, QByteArray("IPP0003.PP2"));
}

void TestEmulatorProtocol::ippCycleCancelledAndRecorderMode()
{
    EmulatorOptions options;
    // The first stage is due after 20 ms, which leaves time to cancel before anything is sent. The
    // 60 ms wait further down is three times as long, so a stage that survived the cancel would be
    // seen.
    options.timing.ippFirstStepMs = 20;
    options.timing.ippStepMs = 1;
    DadoEmulator emulator(options);
    Client client(emulator);
    TDeviceCommands c;

    // In the recorder mode the device does not measure IPP.
    client.send(c.getMeasuringIPP());
    QVERIFY(!emulator.isIppRunning());

    QVERIFY(client.ask(c.setModeWork(4)));
    client.send(c.getMeasuringIPP());
    QVERIFY(emulator.isIppRunning());
    client.send(c.cancelMeasuringIPP());
    QVERIFY(!emulator.isIppRunning());
    // Removes the acknowledgements and the mode answer, so the later check sees nothing but what
    // comes after the cancel.
    client.takeAll();
    QTest::qWait(60);
    QCOMPARE(client.received(), QByteArray()); // no stage of the cancelled cycle follows

    // Nothing measured: recording the cycle is refused.
    const auto ack = client.ask(c.setMeasuringIPP(recordingOptions()));
    QVERIFY(ack);
    int command = 0, sub = 0;
    QVERIFY(!TDeviceIR::ParseAnswerCommand(*ack, command, sub));
    QCOMPARE(command, int('C'));
}

// Raw ADC readings turn the applied value into counts through the hardware's true coefficients (not
// the stored ones), so that the calibration's own formula with the true ones gives the value back.
void TestEmulatorProtocol::rawAdcFollowsAppliedValue()
{
    DadoEmulator emulator;
    Client client(emulator);
    TDeviceCommands c;
    emulator.state().channels[1].range = 10; // channel 2, code '4'
    // The channel index counts from 0, so 1 is the second channel. The value 7.5 is three quarters
    // of the range 10 set above.
    emulator.setApplied(1, 7.5);
    QCOMPARE(emulator.adcCode(1), '4');
    const auto answer = client.ask(c.getMeasuringADC());
    QVERIFY(answer && crcOk(*answer));
    const int raw = fieldsOf(*answer).at(1).toInt();
    const std::array<qint32, 3> k = emulator.state().trueADC.value('4');
    // The first coefficient is the count at zero and the second the gain for positive values;
    // counts fall as the value rises. With a gain of 10000, for example, 7.5 of 10 is 7500 units
    // and lies 7500 * 26325 / 10000 = 19743.75 counts below zero.
    const double value = double(k[1]) * (k[0] - raw) / 26325.0; // calibrated units, 10000 = full scale
    QVERIFY2(std::abs(value / 10000.0 * 10.0 - 7.5) < 0.01, qPrintable(QString::number(raw)));
    const std::array<qint32, 3> stored = emulator.state().storedADC.value('4');
    const double storedValue = double(stored[1]) * (stored[0] - raw) / 26325.0;
    // The stored coefficients must miss the applied value by more than 0.03, three times the
    // tolerance allowed above; otherwise the test could not tell which set the device had used.
    QVERIFY2(std::abs(storedValue / 10000.0 * 10.0 - 7.5) > 0.03, qPrintable(QString::number(raw)));

    emulator.setApplied(1, -7.5);
    const int rawNegative = fieldsOf(client.ask(c.getMeasuringADC()).value_or(QByteArray())).value(1).toInt();
    // Negative values lie above the zero count and positive ones below it. A missing answer would
    // give 0 and fail here.
    QVERIFY(rawNegative > k[0] && raw < k[0]);
}

// A remark holding ';' reaches the device as extra fields; the fixed widths put it back together.
void TestEmulatorProtocol::remarkHoldingSeparator()
{
    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    Client client(emulator);
    TDeviceCommands c;
    TObjectOptions o = recordingOptions();
    // Two separators in the first remark and one in the third split four remarks into seven
    // fields.
    o.setRemark0(QStringLiteral("Труба; КП-3; вход"));
    o.setRemark2(QStringLiteral("a;b"));
    const auto ack = client.ask(c.StartStopRecording(true, o));
    QVERIFY(ack);
    QCOMPARE(fieldsOf(*ack).join(';'), ackFields('8', '0', 0x04));
    const EmulatedRecording& r = emulator.state().recording;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(r.remarks[i], o.getRemarksFill(i));
    // The battery flag comes after the remarks, so it is right only if the split pieces were
    // counted back correctly.
    QCOMPARE(r.batteryFlag, 2);
}

// Requests of every command with arbitrary fields, and raw noise: nothing crashes or runs away, and
// the device answers properly afterwards.
void TestEmulatorProtocol::arbitraryRequestsAreSafe()
{
    DadoEmulator emulator;
    emulator.setClock([] { return kPcNow; });
    Client client(emulator);
    // The fixed seed makes every run send the same requests, so a failure can be repeated.
    QRandomGenerator rng(20240305);
    const QByteArray commands("0123456789@ABCDEFZ");
    const auto randomField = [&rng] {
        switch (rng.bounded(4)) {
        case 0:
            // Shifting by a random number of bits spreads the numbers over all magnitudes and both
            // signs, from a few units up to the 64-bit limits.
            return QByteArray::number(qint64(rng.generate64()) >> rng.bounded(64));
        case 1:
            return QByteArray::number(rng.bounded(-100, 100));
        default: {
            QByteArray field;
            for (int i = rng.bounded(8); i > 0; --i) {
                char ch;
                do {
                    ch = char(rng.bounded(256));
                } while (ch == STX || ch == ETX || ch == ';');
                field += ch;
            }
            return field;
        }
        }
    };
    for (int i = 0; i < 5000; ++i) {
        const char command = commands.at(rng.bounded(commands.size()));
        QByteArray body = ';' + QByteArray(1, command) + ';';
        const int fields = rng.bounded(13);
        for (int k = 0; k < fields; ++k) {
            // About half of the first fields are a single printable character, so existing
            // sub-commands are hit often instead of nearly every request being turned away as
            // unknown.
            QByteArray f =
                k == 0 && rng.bounded(2) ? QByteArray(1, char(rng.bounded(0x20, 0x7F))) : randomField();
            if (command == '3' && k == 0 && f == "\x99")
                f = "0"; // the memory dump would keep the device busy for the rest of the test
            body += f + ';';
        }
        // packet() frames the body with a matching check field, so these requests get past the
        // framing and reach the command handling. The raw noise below exercises the receiver
        // instead.
        client.send(packet(body));
        if (emulator.runMode() == DadoEmulator::RunMode::Bootloader)
            emulator.setRunMode(DadoEmulator::RunMode::Application); // the firmware mode: back at once
        if (rng.bounded(8) == 0) {
            QByteArray noise;
            for (int n = rng.bounded(64); n > 0; --n)
                noise += char(rng.bounded(256));
            client.send(noise);
        }
        // Answers are thrown away in every round so that they do not pile up over the 5000
        // requests.
        client.takeAll();
    }
    QVERIFY(!emulator.isDumping());
    QVERIFY(emulator.memoryFree() >= 0);
    client.send(QByteArray(1, ETX)); // end any frame the noise left open
    client.takeAll();
    TDeviceCommands c;
    // A random request may have started the measurement stream; it is stopped and its output
    // cleared so that the next answer belongs to the version query.
    client.send(c.getMeasuring(RES_NO_USB_TRANS));
    client.takeAll();
    const auto version = client.ask(c.getVersion());
    QVERIFY(version && crcOk(*version));
    QCOMPARE(codeOf(*version), '0');
}

// Runs the tests with a QCoreApplication, without a GUI. The event loop it provides drives the
// timed steps during QTest::qWait and the QTRY macros.
QTEST_GUILESS_MAIN(TestEmulatorProtocol)
#include "tst_emulator_protocol.moc"
