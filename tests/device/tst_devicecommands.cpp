/*
 * Checks the byte packets that TDeviceCommands builds for a device, together with its CRC-7 and
 * its text decoding. Requests are compared with literal bytes, or taken apart by an independent
 * parser that returns the command byte, the fields and the CRC verdict. The checksum is judged
 * against a second, bitwise implementation, so an error in the lookup table cannot confirm itself.
 * Expected values depend on the time zone and code page that initTestCase sets or verifies before
 * the other tests run. Most cases are table driven: a _data slot builds the packets and
 * expectations, and the slot of the same name checks one row at a time.
 */
#include "AnsiCodec.h"
#include "Model_DeviceCommands.h"

#include <QRandomGenerator>
#include <QTest>

#include <ctime>

namespace {

// Bit-by-bit CRC-7/MMC, independent of the table.
quint8 referenceCrc7(const QByteArray& data)
{
    // The register holds seven bits and starts at zero, so empty input gives 0 and leading zero
    // bytes leave it unchanged.
    quint8 crc = 0;
    for (char c : data) {
        const auto byte = static_cast<quint8>(c);
        for (int bit = 7; bit >= 0; --bit) {
            // Message bits enter from the most significant end. The feedback bit combines the
            // incoming bit with bit 6, the top of the register, and has to be taken before the
            // shift discards bit 6. For the single byte 0x01 the first seven steps leave zero and
            // the last gives 0x09.
            const bool in = ((byte >> bit) & 1) ^ ((crc >> 6) & 1);
            crc = static_cast<quint8>((crc << 1) & 0x7F);
            if (in)
                crc ^= 0x09;
        }
    }
    return crc;
}

// Result of parse(). When framed is false the other members keep their defaults, so a test should
// check framed or crcValid before it trusts the command or fields.
struct ParsedPacket
{
    bool framed = false;
    bool crcValid = false;
    char command = 0;
    QList<QByteArray> fields; // between the command and the CRC; the sub-command is the first one
};

// Reads a request the way the device does: STX ';' C ';' fields... CRC ';' ETX.
ParsedPacket parse(const QByteArray& packet)
{
    ParsedPacket result;
    // Eight bytes is the shortest frame: STX, ';', command, ';', two CRC digits, ';', ETX. The
    // size test comes first because the at() calls after it need those positions to exist.
    if (packet.size() < 8 || packet.front() != '\x02' || packet.back() != '\x03' || packet.at(1) != ';' ||
        packet.at(3) != ';' || packet.at(packet.size() - 2) != ';')
        return result;
    // The last four bytes are two CRC digits, ';' and ETX. In an 8-byte packet crcAt is 4, and the
    // separator before the CRC is the same one that ends the command.
    const qsizetype crcAt = packet.size() - 4;
    if (packet.at(crcAt - 1) != ';')
        return result;
    const QByteArray digits = packet.mid(crcAt, 2);
    // Upper-case digits are required explicitly because toUInt() in base 16 would also accept
    // lower case.
    for (char d : digits) {
        if (!((d >= '0' && d <= '9') || (d >= 'A' && d <= 'F')))
            return result;
    }
    result.framed = true;
    result.command = packet.at(2);
    const quint8 crc = static_cast<quint8>(digits.toUInt(nullptr, 16));
    // The CRC covers everything from STX through the ';' before the digits. CheckCRC7 takes the
    // index of the last byte covered, while left() takes a count, hence crcAt - 1 in one and crcAt
    // in the other. With a 10-byte packet crcAt is 6 and both cover bytes 0 to 5.
    result.crcValid =
        TDeviceCommands::CheckCRC7(crc, packet, int(crcAt - 1)) && crc == referenceCrc7(packet.left(crcAt));
    const QByteArray body = packet.mid(4, crcAt - 4); // each field with its ';'
    // A command without fields has an empty body. Skipping it keeps the list empty, whereas
    // split() would return one empty field, and chopped(1) may not be called on an empty array.
    // Otherwise the final ';' is removed first, so "0;" yields one field rather than two.
    if (!body.isEmpty()) {
        result.fields = body.chopped(1).split(';');
    }
    return result;
}

// Spaced upper-case hex makes a failed comparison readable byte by byte.
QByteArray hexOf(const QByteArray& bytes)
{
    return bytes.toHex(' ').toUpper();
}

// Shared recording settings whose encoded form is written out in the expected packets below.
// Changing a value here means recomputing those bytes and their CRC.
TObjectOptions sampleRecording()
{
    TObjectOptions o;
    o.setTimeStart(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    o.setTimeEnd(QDateTime(QDate(2024, 3, 6), QTime(9, 30)));
    o.setPeriod(1000);
    o.setLatitude(55.75);
    o.setLongitude(37.62);
    o.setRemark0(QStringLiteral("Объект"));
    o.setRemark1(QStringLiteral("U1"));
    o.setRemark2(QStringLiteral("U2"));
    o.setRemark3(QStringLiteral("Ток"));
    o.setWriteAKB(2);
    return o;
}

// Builds three channel records from range indexes. The shunt goes into the third record, and the
// other two get 0.
QList<TChannelOption> channels(int r1, int r2, int r3, double shunt)
{
    return {TChannelOption(r1, 0), TChannelOption(r2, 0), TChannelOption(r3, shunt)};
}

} // namespace

// QtTest calls initTestCase first, then runs each _data slot ahead of its test. Packets are built
// while the rows are being filled, so a row holds finished bytes and the test body does not call
// the builder again. Tests create their own TDeviceCommands, which keeps remembered values from
// leaking between them.
class TestDeviceCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with a non-zero offset exposes any conversion to UTC in the time fields. tzset()
        // makes the C library pick up the changed variable.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        // The Cyrillic expectations are windows-1251 bytes, so with another code page the later
        // failures would be misleading.
        QCOMPARE(AnsiCodec::codePage(), QByteArray("windows-1251"));
    }

    // With a zero start value, table entry i is the CRC of the single byte i. That lets the
    // bitwise reference verify all 256 entries, in addition to the literal values at the start and
    // end.
    void crcTable()
    {
        const QByteArray start =
            QByteArray::fromHex("00 09 12 1B 24 2D 36 3F 48 41 5A 53 6C 65 7E 77 19 10 0B 02");
        for (int i = 0; i < start.size(); ++i)
            QCOMPARE(TDeviceCommands::CRC7Table[i], quint8(start.at(i)));
        QCOMPARE(TDeviceCommands::CRC7Table[255], quint8(0x79));
        for (int i = 0; i < 256; ++i) {
            QCOMPARE(TDeviceCommands::CRC7Table[i], referenceCrc7(QByteArray(1, char(i))));
        }
    }

    // The second argument is the index of the last byte covered, not a length: 8 covers the nine
    // characters of "123456789". A negative index covers nothing and gives 0, and one past the end
    // is cut back to the data.
    void crcValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 8 << 0x75;
        QTest::newRow("first bytes only") << QByteArray("123456789xyz") << 8 << 0x75;
        QTest::newRow("negative count") << QByteArray("123456789") << -1 << 0;
        QTest::newRow("far negative") << QByteArray("123") << -100 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0;
        QTest::newRow("count past the end is clamped") << QByteArray("123456789") << 1000 << 0x75;
        QTest::newRow("one byte") << QByteArray("\x01", 1) << 0 << 0x09;
        // These are the bytes of the getMemoryClear request up to its CRC, so 0x67 reappears as
        // the digits 36 37 in that worked example.
        QTest::newRow("short packet body") << QByteArray("\x02;5;") << 3 << 0x67;
    }

    void crcValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, n);
        QFETCH(int, crc);
        QCOMPARE(TDeviceCommands::CalcCRC7(data, n), quint8(crc));
        QVERIFY(TDeviceCommands::CheckCRC7(quint8(crc), data, n));
        // Flipping one bit of the right value shows that CheckCRC7 really compares and does not
        // accept everything.
        QVERIFY(!TDeviceCommands::CheckCRC7(quint8(crc ^ 1), data, n));
    }

    void crcMatchesBitwiseReference()
    {
        // The fixed seed makes the sequence repeatable, so a failing round can be reproduced. The
        // upper bound is exclusive, giving lengths from 1 to 299; every byte value can occur,
        // including those that are negative as signed char.
        QRandomGenerator rng(12345);
        for (int round = 0; round < 200; ++round) {
            QByteArray data(rng.bounded(1, 300), Qt::Uninitialized);
            for (char& c : data)
                c = char(rng.bounded(256));
            QCOMPARE(TDeviceCommands::CalcCRC7(data, int(data.size()) - 1), referenceCrc7(data));
        }
    }

    void workedExamples_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("hex");
        TDeviceCommands c;
        // Reads as STX ; 3 ; 0 ; 65 ; ETX, where 0x65 is the CRC of the first six bytes, sent as
        // two ASCII digits.
        QTest::newRow("getVersion") << c.getVersion() << QByteArray("02 3B 33 3B 30 3B 36 35 3B 03");
        QTest::newRow("getMemoryClear") << c.getMemoryClear() << QByteArray("02 3B 35 3B 36 37 3B 03");
        QTest::newRow("getMeasuring(RES_USB_TRANS)")
            << c.getMeasuring(RES_USB_TRANS) << QByteArray("02 3B 31 3B 31 3B 36 38 3B 03");
        QTest::newRow("StartStopRecording(false)")
            << c.StartStopRecording(false) << QByteArray("02 3B 37 3B 37 31 3B 03");
        QTest::newRow("setChargeAKBFromUSB(true)")
            << c.setChargeAKBFromUSB(true) << QByteArray("02 3B 36 3B 45 3B 36 42 3B 03");
        QTest::newRow("setTimeOutOFF(600)")
            << c.setTimeOutOFF(600) << QByteArray("02 3B 34 3B 42 3B 36 30 30 3B 35 34 3B 03");
        QTest::newRow("setSN(123, 5, 19)")
            << c.setSN(123, 5, 19) << QByteArray("02 3B 34 3B 30 3B 31 32 33 3B 35 3B 31 39 3B 30 31 3B 03");
        QTest::newRow("setChangeChannelParam 2 1 4 shunt 0.1")
            << c.setChangeChannelParam(channels(1, 0, 0, 0.1))
            << QByteArray("02 3B 30 3B 32 3B 31 3B 34 3B 31 30 30 30 3B 32 44 3B 03");
        QTest::newRow("getFile REC0001.DAT")
            << c.getFile(QStringLiteral("REC0001.DAT"))
            << QByteArray("02 3B 33 3B 40 3B 52 45 43 30 30 30 31 2E 44 41 54 3B 34 45 3B 03");
        QTest::newRow("setCurrentTime 2024-03-05 14:07:09")
            << c.setCurrentTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)))
            << QByteArray("02 3B 34 3B 41 3B 32 30 32 34 3B 30 33 3B 30 35 3B 31 34 3B 30 37 3B 30 39 3B 35 "
                          "37 3B 03");
        // Whole start packet: times as wall-clock seconds, period, position, the four fixed-width
        // remarks in windows-1251 and the battery flag last.
        const TObjectOptions rec = sampleRecording();
        // The start field is 1709647620, which is 2024-03-05 14:07 counted as if it were UTC, with
        // no Moscow offset taken off. The position fields equal 55.75 / 90 and 37.62 / 180 times
        // 2147483647, truncated: the first product is 1330246814.67 and is sent as 1330246814.
        QTest::newRow("StartStopRecording(true)")
            << c.StartStopRecording(true, &rec)
            << QByteArray("023B383B313730393634373632303B313730393731373430303B313030303B313333303234363831"
                          "343B3434383832343038323BCEE1FAE5EAF220202020202020202020202020202020202020202020"
                          "20202020202020202020202020202020202020203B55312020202020202020202020202020202020"
                          "2020203B553220202020202020202020202020202020202020203BD2EEEA20202020202020202020"
                          "2020202020202020203B323B30383B03");
        // Carries the position and the first two remarks from the same options, without times,
        // period or battery flag.
        QTest::newRow("setMeasuringIPP")
            << c.setMeasuringIPP(&rec)
            << QByteArray("023B433B313333303234363831343B3434383832343038323BCEE1FAE5EAF2202020202020202020"
                          "2020202020202020202020202020202020202020202020202020202020202020203B553120202020"
                          "202020202020202020202020202020203B36453B03");
    }

    void workedExamples()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, hex);
        // fromHex() skips characters that are not hex digits, so rows may be written with or
        // without spaces. Formatting both sides again through hexOf() removes the difference.
        QCOMPARE(hexOf(packet), hexOf(QByteArray::fromHex(hex)));
    }

    // Every request: command byte, fields (sub-command first), total length, valid CRC.
    void commandTable_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<char>("command");
        QTest::addColumn<QList<QByteArray>>("fields");

        TDeviceCommands c;
        // The lambda gives the braced field lists a parameter type, since a braced list cannot be
        // an operand of the << operator.
        const auto row = [](const char* name, const QByteArray& packet, char command,
                            QList<QByteArray> fields) {
            QTest::newRow(name) << packet << command << fields;
        };
        row("setChangeChannelParam", c.setChangeChannelParam(channels(2, 1, 3, 0.0075)), '0',
            {"3", "2", "5", "75"});
        row("getMeasuring RES_NO_TRANS", c.getMeasuring(RES_NO_TRANS), '1', {"0"});
        row("getMeasuring RES_USB_TRANS", c.getMeasuring(RES_USB_TRANS), '1', {"1"});
        row("getMeasuring RES_BL_TRANS", c.getMeasuring(RES_BL_TRANS), '1', {"2"});
        row("getMeasuring RES_NO_USB_TRANS", c.getMeasuring(RES_NO_USB_TRANS), '1', {"3"});
        row("getVersion", c.getVersion(), '3', {"0"});
        row("getMeasuringVolt", c.getMeasuringVolt(), '3', {"7"});
        row("getMeasuringADC", c.getMeasuringADC(), '3', {"8"});
        row("getAKBState", c.getAKBState(), '3', {"9"});
        row("getCurrentTime", c.getCurrentTime(), '3', {"<"});
        row("getTimeOutOFF", c.getTimeOutOFF(), '3', {"="});
        row("getTimeRangeReg", c.getTimeRangeReg(), '3', {">"});
        row("getListFiles", c.getListFiles(), '3', {"?"});
        // The file name is sent in windows-1251. The digit 1 is written as \x31 because a plain 1
        // after \xFC would be read as part of that escape.
        row("getFile", c.getFile(QStringLiteral("Запись1.DAT")), '3',
            {"@", "\xC7\xE0\xEF\xE8\xF1\xFC\x31.DAT"});
        row("getTimeSource", c.getTimeSource(), '3', {"C"});
        row("getMemoryState", c.getMemoryState(), '3', {"D"});
        row("getRecordingInfo", c.getRecordingInfo(), '3', {"E"});
        row("getModeWork", c.getModeWork(), '3', {"K"});
        row("getResistanceIPP", c.getResistanceIPP(), '3', {"L"});
        row("getTempDots", c.getTempDots(), '3', {"M"});
        row("getApproximationData", c.getApproximationData(), '3', {"W"});
        row("getPacketNext", c.getPacketNext(), '3', {"\x60"});
        row("getPacketPrevious", c.getPacketPrevious(), '3', {"a"});
        row("getPacketCancel", c.getPacketCancel(), '3', {"b"});
        row("getDurationRecByButtonState", c.getDurationRecByButtonState(), '3', {"p"});
        row("getDurationRecByButton", c.getDurationRecByButton(), '3', {"q"});
        row("getDump", c.getDump(), '3', {"\x99"});
        // The same nine codes serve for reading, under command 3, and for writing, under command
        // 4. The fractional coefficients show truncation: 1200.7 becomes 1200, -15.2 becomes -15
        // and 0.99 becomes 0.
        for (char code : QByteArray("123456HJV")) {
            row(qPrintable(QStringLiteral("getStoredADC %1").arg(code)), c.getStoredADC(code), '3',
                {QByteArray(1, code)});
            row(qPrintable(QStringLiteral("setNewADC %1").arg(code)), c.setNewADC(code, 1200.7, -15.2, 0.99),
                '4', {QByteArray(1, code), "1200", "-15", "0"});
        }
        row("setSN", c.setSN(7, 12, 0), '4', {"0", "7", "12", "0"});
        row("setTimeSource quartz", c.setTimeSource(-12, '>'), '4', {">", "-12"});
        row("setTimeSource RC", c.setTimeSource(255, '?'), '4', {"?", "255"});
        // A year below 1000 proves the padding: 987 is sent as 0987, and the other parts as two
        // digits.
        row("setCurrentTime", c.setCurrentTime(QDateTime(QDate(987, 1, 2), QTime(3, 4, 5))), '4',
            {"A", "0987", "01", "02", "03", "04", "05"});
        row("setTimeOutOFF", c.setTimeOutOFF(0), '4', {"B", "0"});
        row("setTimeRangeReg", c.setTimeRangeReg(60000), '4', {"C", "60000"});
        row("setModeWork 1", c.setModeWork(1), '4', {"K", "1"});
        row("setModeWork 4", c.setModeWork(4), '4', {"K", "4"});
        row("setResistanceIPP", c.setResistanceIPP(-3), '4', {"L", "-3"});
        row("setIPPTempDots", c.setIPPTempDots({10, 250, 1500}), '4', {"M", "10", "250", "1500"});
        row("setIPPTempDots empty", c.setIPPTempDots({}), '4', {"M"});
        row("setDurationRecByButtonState on", c.setDurationRecByButtonState(true), '4', {"p", "1"});
        row("setDurationRecByButtonState off", c.setDurationRecByButtonState(false), '4', {"p", "0"});
        // 8589934592 is 2 to the power 33, so the row fails if the duration is narrowed to 32 bits
        // on the way.
        row("setDurationRecByButton", c.setDurationRecByButton(8589934592LL), '4', {"q", "8589934592"});
        row("getMemoryClear", c.getMemoryClear(), '5', {});
        row("setChargeAKBFromUSB on", c.setChargeAKBFromUSB(true), '6', {"E"});
        row("setChargeAKBFromUSB off", c.setChargeAKBFromUSB(false), '6', {"D"});
        const TObjectOptions rec = sampleRecording();
        row("StartStopRecording stop", c.StartStopRecording(false, &rec), '7', {});
        row("StartStopRecording start", c.StartStopRecording(true, rec), '8',
            {"1709647620", "1709717400", "1000", "1330246814", "448824082", rec.getRemarksFill(0),
             rec.getRemarksFill(1), rec.getRemarksFill(2), rec.getRemarksFill(3), "2"});
        row("getBluetoothRename", c.getBluetoothRename(), '@', {});
        row("setFirmwareMode", c.setFirmwareMode(), 'A', {});
        row("getMeasuringIPP", c.getMeasuringIPP(), 'B', {});
        row("setMeasuringIPP", c.setMeasuringIPP(rec), 'C',
            {"1330246814", "448824082", rec.getRemarksFill(0), rec.getRemarksFill(1)});
        row("cancelMeasuringIPP", c.cancelMeasuringIPP(), 'D', {});
        row("setAmpereAfterIPPModeSet", c.setAmpereAfterIPPModeSet(), 'E', {});
        row("setVoltIPPWork 1", c.setVoltIPPWork(1), 'F', {"1"});
    }

    void commandTable()
    {
        QFETCH(QByteArray, packet);
        QFETCH(char, command);
        QFETCH(QList<QByteArray>, fields);

        const ParsedPacket parsed = parse(packet);
        QVERIFY2(parsed.framed, hexOf(packet).constData());
        QVERIFY(parsed.crcValid);
        QCOMPARE(parsed.command, command);
        QCOMPARE(parsed.fields, fields);
        // Eight frame bytes plus each field with its ';'. For getVersion that is 8 + 1 + 1 = 10.
        // The total catches stray bytes that the field comparison might not show.
        qsizetype expectedSize = 8;
        for (const QByteArray& field : fields)
            expectedSize += field.size() + 1;
        QCOMPARE(packet.size(), expectedSize);
        // The packet's own frame bytes appear only where the frame puts them.
        QCOMPARE(packet.count('\x02'), 1);
        QCOMPARE(packet.count('\x03'), 1);
    }

    // Codes depend on the channel as well as the range index: index 0 gives 1 on the first two
    // channels but 4 on the third, and index 2 gives 3 on the first but 0 on the others. The shunt
    // is sent in ten-thousandths, so 0.03 becomes 300.
    void channelPacket_data()
    {
        QTest::addColumn<QList<TChannelOption>>("options");
        QTest::addColumn<QByteArray>("codes");
        QTest::addColumn<QByteArray>("shunt");
        QTest::newRow("shunt 0") << channels(0, 0, 1, 0.0) << QByteArray("111") << QByteArray("0");
        QTest::newRow("shunt 0.1") << channels(0, 0, 1, 0.1) << QByteArray("111") << QByteArray("1000");
        QTest::newRow("all off") << channels(3, 2, 2, 0.0) << QByteArray("000") << QByteArray("0");
        // The first two records have a shunt of 0.5 and the third has 0, yet "0" is expected: the
        // value comes from the third record.
        QTest::newRow("channel 3 index 0 and 3")
            << QList<TChannelOption>{TChannelOption(2, 0.5), TChannelOption(3, 0.5), TChannelOption(0, 0.0)}
            << QByteArray("344") << QByteArray("0");
        QTest::newRow("channel 3 current")
            << channels(1, 1, 3, 0.03) << QByteArray("225") << QByteArray("300");
        QTest::newRow("extra records ignored")
            << (channels(0, 1, 0, 0.1) << TChannelOption(3, 9.9)) << QByteArray("124") << QByteArray("1000");
    }

    void channelPacket()
    {
        QFETCH(QList<TChannelOption>, options);
        QFETCH(QByteArray, codes);
        QFETCH(QByteArray, shunt);
        TDeviceCommands c;
        const QByteArray packet = c.setChangeChannelParam(options);
        // Four bytes of prefix, three codes with separators (6), then ';', two CRC digits, ';' and
        // ETX after the shunt (5) make 15. The codes therefore sit at offsets 4, 6 and 8, and the
        // shunt starts at 10.
        QCOMPARE(packet.size(), 15 + shunt.size());
        QCOMPARE(packet.at(4), codes.at(0));
        QCOMPARE(packet.at(6), codes.at(1));
        QCOMPARE(packet.at(8), codes.at(2));
        QCOMPARE(packet.mid(10, shunt.size()), shunt);
        QVERIFY(parse(packet).crcValid);
    }

    // Arguments that fit no request must give an empty array instead of a framed packet. Several
    // rows use codes that are valid elsewhere, such as '0' from setSN or '@' from getFile, to show
    // that the builders check their own set of codes.
    void requestsThatBuildNothing_data()
    {
        QTest::addColumn<QByteArray>("packet");
        TDeviceCommands c;
        QTest::newRow("setTimeSource unknown clock (1)") << c.setTimeSource(10, char(1));
        QTest::newRow("setTimeSource code of another write") << c.setTimeSource(10, '0');
        QTest::newRow("setNewADC not an ADC code") << c.setNewADC('0', 1, 2, 3);
        QTest::newRow("setNewADC clock code") << c.setNewADC('A', 1, 2, 3);
        QTest::newRow("getStoredADC not an ADC code") << c.getStoredADC('Z');
        QTest::newRow("getStoredADC file request code") << c.getStoredADC('@');
        QTest::newRow("channels: two records") << c.setChangeChannelParam(channels(0, 0, 0, 0).mid(0, 2));
        QTest::newRow("channels: none") << c.setChangeChannelParam({});
        QTest::newRow("start without options") << c.StartStopRecording(true, nullptr);
        QTest::newRow("IPP start without options") << c.setMeasuringIPP(nullptr);
    }

    void requestsThatBuildNothing()
    {
        QFETCH(QByteArray, packet);
        QVERIFY(packet.isEmpty());
    }

    // Covers both overloads: a null pointer is acceptable when stopping, and supplied options do
    // not change the bytes.
    void stopIgnoresOptions()
    {
        TDeviceCommands c;
        QCOMPARE(hexOf(c.StartStopRecording(false, nullptr)), QByteArray("02 3B 37 3B 37 31 3B 03"));
        const TObjectOptions rec = sampleRecording();
        QCOMPARE(hexOf(c.StartStopRecording(false, rec)), QByteArray("02 3B 37 3B 37 31 3B 03"));
    }

    // The normal count of 10 is two times, the period, two position values, four remarks and the
    // battery flag. Overlong remarks are cut to their width and so keep that count.
    void startRemarkFields_data()
    {
        QTest::addColumn<QString>("remark0");
        QTest::addColumn<QString>("remark1");
        QTest::addColumn<int>("fieldCount");
        QTest::newRow("empty remarks") << QString() << QString() << 10;
        QTest::newRow("long remarks cut") << QString(100, u'Щ') << QString(30, u'z') << 10;
        // Sent unchanged: the device then sees one field more.
        QTest::newRow("separator in remark") << QStringLiteral("Труба; км 5") << QString() << 11;
    }

    void startRemarkFields()
    {
        QFETCH(QString, remark0);
        QFETCH(QString, remark1);
        QFETCH(int, fieldCount);
        TObjectOptions o;
        o.setRemark0(remark0);
        o.setRemark1(remark1);
        TDeviceCommands c;
        const QByteArray packet = c.StartStopRecording(true, o);
        const ParsedPacket parsed = parse(packet);
        QVERIFY(parsed.crcValid);
        QCOMPARE(parsed.fields.size(), fieldCount);
        // Defaults: zero date-time for both times, period 0, position 0, battery flag 1.
        const QByteArray numbers = "-2209161600;-2209161600;0;0;0;";
        QCOMPARE(packet.mid(4, numbers.size()), numbers);
        const qsizetype remarksAt = 4 + numbers.size();
        // The first remark takes 48 bytes and its ';' one more, so the second starts 49 bytes
        // later and takes 22. Padding and cutting are applied to the encoded bytes.
        QCOMPARE(packet.mid(remarksAt, 48), o.getRemarksFill(0));
        QCOMPARE(packet.mid(remarksAt, 48), AnsiCodec::fromUnicode(remark0).leftJustified(48, ' ', true));
        QCOMPARE(packet.mid(remarksAt + 49, 22),
                 AnsiCodec::fromUnicode(remark1).leftJustified(22, ' ', true));
        // Frame 8, numbers 30, first remark with separator 49, three more of 23 each and "1;" 2,
        // which makes 158 bytes however long the remarks were.
        QCOMPARE(packet.size(), 8 + numbers.size() + 49 + 3 * 23 + 2);
        // Counting back from the end: ETX, ';', two CRC digits, then ";1;", so the flag's
        // separators start seven bytes from the end.
        QCOMPARE(packet.mid(packet.size() - 7, 3), QByteArray(";1;"));
    }

    // Midnight on 1970-01-01 must give 0 although Moscow was ahead of UTC then; a UTC conversion
    // would make it negative. Earlier times must keep their sign, for example one hour before is
    // -3600.
    void startTimesAroundEpoch_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("1970-01-01 00:00:00") << QDateTime(QDate(1970, 1, 1), QTime(0, 0)) << QByteArray("0");
        QTest::newRow("1969-12-31 23:00")
            << QDateTime(QDate(1969, 12, 31), QTime(23, 0)) << QByteArray("-3600");
        QTest::newRow("1950-06-01") << QDateTime(QDate(1950, 6, 1), QTime(0, 0)) << QByteArray("-618105600");
    }

    void startTimesAroundEpoch()
    {
        QFETCH(QDateTime, start);
        QFETCH(QByteArray, field);
        TObjectOptions o;
        o.setTimeStart(start);
        o.setTimeEnd(start);
        TDeviceCommands c;
        const ParsedPacket parsed = parse(c.StartStopRecording(true, o));
        QVERIFY(parsed.crcValid);
        // The start command has no sub-command, so the two times are fields 0 and 1.
        QCOMPARE(parsed.fields.at(0), field);
        QCOMPARE(parsed.fields.at(1), field);
    }

    void setCurrentTimeUsesTheClock()
    {
        TDeviceCommands c;
        const QDateTime before = QDateTime::currentDateTime();
        const ParsedPacket parsed = parse(c.setCurrentTime());
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(parsed.crcValid);
        QCOMPARE(parsed.fields.size(), 7);
        // Dropping the sub-command "A" leaves the six date and time parts, which are joined again
        // so that they can be parsed as one string.
        const QByteArray text = parsed.fields.mid(1).join(';');
        const QDateTime sent =
            QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy;MM;dd;HH;mm;ss"));
        QVERIFY(sent.isValid());
        // The packet has no milliseconds, so the lower bound is cut to the whole second. If before
        // is 12:00:00.700, the sent value may be 12:00:00.000 and is still correct.
        QVERIFY(sent >= before.addMSecs(-before.time().msec()) && sent <= after);
    }

    // Building a request also stores its argument, which the getters then return.
    void rememberedValues()
    {
        TDeviceCommands c;
        QVERIFY(!c.OnOffChargeFromUSB());
        QCOMPARE(c.DurationSec(), 0);
        QVERIFY(!c.TurnOnDurationRecByButton());
        c.setChargeAKBFromUSB(true);
        c.setDurationRecByButton(3600);
        c.setDurationRecByButtonState(true);
        QVERIFY(c.OnOffChargeFromUSB());
        QCOMPARE(c.DurationSec(), 3600);
        QVERIFY(c.TurnOnDurationRecByButton());
        // Changes the stored flag after the request had set it to true; feeding it back to the
        // builder must then give the "off" code D.
        c.setOnOffChargeFromUSB(false);
        QCOMPARE(parse(c.setChargeAKBFromUSB(c.OnOffChargeFromUSB())).fields, QList<QByteArray>{"D"});
    }

    // The fraction is dropped, so -0.7 becomes "0" without a minus sign. Converting 1e12 straight
    // to int is undefined in C++, so the last two rows require out-of-range values to stop at the
    // int limits.
    void adcCoefficientsTruncateTowardZero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("positive") << 12345.99 << QByteArray("12345");
        QTest::newRow("negative") << -12345.99 << QByteArray("-12345");
        QTest::newRow("small negative") << -0.7 << QByteArray("0");
        QTest::newRow("int max") << 2147483647.0 << QByteArray("2147483647");
        QTest::newRow("beyond int saturates") << 1e12 << QByteArray("2147483647");
        QTest::newRow("below int saturates") << -1e12 << QByteArray("-2147483648");
    }

    void adcCoefficientsTruncateTowardZero()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, field);
        TDeviceCommands c;
        // The value is passed as both the first and the third coefficient, so that the two
        // positions are held to the same conversion.
        const ParsedPacket parsed = parse(c.setNewADC('H', value, 1.0, value));
        QVERIFY(parsed.crcValid);
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro arguments at the commas inside the braces.
        QCOMPARE(parsed.fields, (QList<QByteArray>{"H", field, "1", field}));
    }

    void byteToString_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isAnsi");
        QTest::addColumn<QString>("text");
        QTest::newRow("ansi Cyrillic")
            << QByteArray("\xCA\xE0\xED\xE0\xEB 1") << true << QStringLiteral("Канал 1");
        // Low byte first: 1A 04 is U+041A, 30 04 is U+0430 and 3B 00 is ';'. The explicit size is
        // needed because the data contains a zero byte, where the constructor would otherwise
        // stop.
        QTest::newRow("utf-16le") << QByteArray("\x1A\x04\x30\x04\x3B\x00", 6) << false
                                  << QStringLiteral("Ка;");
        // The literal is split because B is a hex digit and would be absorbed into the \x00
        // escape. Three bytes hold one full code unit, and the leftover byte is ignored.
        QTest::newRow("utf-16le odd byte dropped") << QByteArray("A\x00"
                                                                 "B",
                                                                 3)
                                                   << false << QStringLiteral("A");
        // A zero code unit is an ordinary character here, not a terminator, so the result has
        // length one.
        QTest::newRow("utf-16le zero") << QByteArray("\x00\x00", 2) << false << QString(QChar(0));
        QTest::newRow("empty") << QByteArray() << true << QString();
    }

    void byteToString()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isAnsi);
        QFETCH(QString, text);
        QCOMPARE(TDeviceCommands::ByteToString(bytes, isAnsi), text);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include that follows
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "tst_devicecommands.moc"
