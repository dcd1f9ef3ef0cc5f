// The file link's bytes: the requests as sent, answer frames cut out of received bytes, the payload
// parsers, and the acceptance of file packets into one file's contents, down to the files on disk.
// Frames and packets are built here with a CRC-7 computed bit by bit, independent of the program's
// table.
#include "AnsiCodec.h"
#include "FileListSession.h"
#include "FileTransferProtocol.h"
#include "Model_DeviceCommands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// CRC-7, polynomial x^7 + x^3 + 1, start 0, most significant bit first.
quint8 crc7(const QByteArray& bytes)
{
    // The register holds seven bits, so the result stays within 0 to 127: at most two hex digits
    // in a text frame and one byte in a packet.
    quint8 crc = 0;
    for (const char ch : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = (quint8(ch) >> bit) & 1;
            const bool top = (crc >> 6) & 1;
            crc = quint8((crc << 1) & 0x7F);
            // 0x09 is the x^3 + 1 part of the polynomial. The x^7 term is the bit that the 0x7F
            // mask has just shifted out, which is why `top` must be read before the shift.
            if (in != top)
                crc ^= 0x09;
        }
    }
    return crc;
}

// Builds STX ; code ; payload ; CRC ; ETX. The CRC covers everything from STX through the
// separator after the payload.
QByteArray frame(char code, const QByteArray& payload)
{
    QByteArray f = QByteArray("\x02;") + code + ';' + payload + ';';
    // The CRC goes out as two upper-case hex digits, so a value such as 0x0C becomes "0C". That
    // fixes the tail at four bytes, which the damaged row in extractAnswer_data relies on to find
    // the first digit.
    return f + QByteArray::number(crc7(f), 16).toUpper().rightJustified(2, '0') + ";\x03";
}

// Builds a binary file packet: 02 60, a 4-byte number and a 2-byte length, both high byte first,
// then the data, a raw CRC byte and ETX. With n data bytes it is 10 + n long, so 100 bytes of data
// make 110. The length field limits n to 65535.
QByteArray packet(quint32 number, const QByteArray& data)
{
    QByteArray p("\x02\x60");
    for (int shift = 24; shift >= 0; shift -= 8)
        p += char((number >> shift) & 0xFF);
    p += char((data.size() >> 8) & 0xFF);
    p += char(data.size() & 0xFF);
    p += data;
    // Computed while `p` holds the header and the data but not yet the CRC, so a changed number or
    // length spoils the checksum as well as changed data does.
    p += char(crc7(p));
    return p + '\x03';
}

QByteArray bytesOf(int n, int seed)
{
    QByteArray b;
    // The seed shifts the starting value: seed 1 begins 7, 38, 69 and seed 2 begins 14, 45, 76.
    // Blocks built with different seeds therefore differ, and a swapped or doubled block shows up
    // in the contents.
    for (int i = 0; i < n; ++i)
        b += char((i * 31 + seed * 7) & 0xFF);
    return b;
}

using States = QList<TCommandoState>;
using Chunks = QList<QByteArray>;

} // namespace

// Needed for the states column: QVariant can carry a QList of this type once the element type is
// known to the meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(TCommandoState)

class TestFileTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before the other tests, and a failure here skips them. 0x75 is the standard check value
    // of this CRC for "123456789", so the helper is proved before frames and packets are built
    // with it.
    void initTestCase() { QCOMPARE(crc7("123456789"), quint8(0x75)); }

    void requestsByteForByte_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("expected");
        TDeviceCommands c;
        // Written out as fixed bytes, with no help from crc7: STX ; 3 ; ? ; 0C ; ETX. The CRC is
        // below 0x10, so the row also pins the leading zero.
        QTest::newRow("list") << c.getListFiles() << QByteArray::fromHex("023B333B3F3B30433B03");
        // Same layout as frame(), with a single argument character in place of the payload.
        const auto shortRequest = [](char command, char argument) -> QByteArray {
            QByteArray r = QByteArray("\x02;") + command + ';' + argument + ';';
            return r + QByteArray::number(crc7(r), 16).toUpper().rightJustified(2, '0') + ";\x03";
        };
        QTest::newRow("time") << c.getCurrentTime() << shortRequest('3', '<');
        QTest::newRow("next") << c.getPacketNext() << shortRequest('3', '`');
        QTest::newRow("previous") << c.getPacketPrevious() << shortRequest('3', 'a');
        QTest::newRow("cancel") << c.getPacketCancel() << shortRequest('3', 'b');
        QTest::newRow("no transmission") << c.getMeasuring(RES_NO_TRANS) << shortRequest('1', '0');
        QTest::newRow("no USB transmission") << c.getMeasuring(RES_NO_USB_TRANS) << shortRequest('1', '3');
        // The file name takes the place after the '@' argument and is covered by the CRC like the
        // rest of the request.
        QByteArray file("\x02;3;@;REC0001.DADO;");
        file += QByteArray::number(crc7(file), 16).toUpper().rightJustified(2, '0') + ";\x03";
        QTest::newRow("getFile") << c.getFile(QStringLiteral("REC0001.DADO")) << file;
        // A Cyrillic name goes out in the ANSI code page, one byte a character.
        QByteArray cyr = QByteArray("\x02;3;@;") + QByteArray::fromHex("C7E0EFE8F1FC") + ".PP2;";
        // The CRC is taken over the encoded name, here six bytes for six letters, so the encoding
        // has to happen before the checksum.
        cyr += QByteArray::number(crc7(cyr), 16).toUpper().rightJustified(2, '0') + ";\x03";
        QTest::newRow("getFile cp1251") << c.getFile(QStringLiteral("Запись.PP2")) << cyr;
    }
    void requestsByteForByte()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        // Compared as spaced hex so that a failure prints control bytes legibly.
        QCOMPARE(request.toHex(' '), expected.toHex(' '));
    }

    void extractAnswer_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QByteArray>("codes"); // codes of the frames handed out, in order
        QTest::addColumn<QByteArray>("lastPayload");
        QTest::addColumn<QByteArray>("left"); // what stays in the buffer
        const QByteArray time = frame('<', "2024;5;17;13;4;59");
        const QByteArray list = frame('?', "A.DADO:12;B.PP2:7");
        QByteArray badCrc = time;
        // Size minus 4 is the first CRC digit, ahead of the second digit, ';' and ETX. It is
        // swapped for another valid hex digit, so the frame fails on the comparison of checksums
        // and not on reading the number.
        badCrc[badCrc.size() - 4] = badCrc.at(badCrc.size() - 4) == '0' ? '1' : '0';
        QTest::newRow("whole") << Chunks{time} << QByteArray("<") << QByteArray("2024;5;17;13;4;59")
                               << QByteArray();
        QTest::newRow("noise before and after") << Chunks{"\x7Fxy" + list + "zz"} << QByteArray("?")
                                                << QByteArray("A.DADO:12;B.PP2:7") << QByteArray();
        // The cuts fall right after the code and between the two digits of the day 17, so neither
        // a field nor the frame is complete until the last piece arrives.
        QTest::newRow("in three pieces")
            << Chunks{time.left(3), time.mid(3, 9), time.mid(12)} << QByteArray("<")
            << QByteArray("2024;5;17;13;4;59") << QByteArray();
        QTest::newRow("two frames in one chunk") << Chunks{frame('1', "x") + list} << QByteArray("1?")
                                                 << QByteArray("A.DADO:12;B.PP2:7") << QByteArray();
        // A frame with a wrong CRC is consumed without being handed out, and the search goes on
        // behind it.
        QTest::newRow("bad CRC dropped, next found")
            << Chunks{badCrc + list} << QByteArray("?") << QByteArray("A.DADO:12;B.PP2:7") << QByteArray();
        // The first STX has no ETX of its own; the next ETX belongs to the list frame. Extraction
        // has to start again from the later STX, or the good frame would be lost along with the
        // torn one.
        QTest::newRow("cut-short frame then a whole one") << Chunks{time.left(10) + list} << QByteArray("?")
                                                          << QByteArray("A.DADO:12;B.PP2:7") << QByteArray();
        // The ETX must be looked for after the STX. Taking the stray one as the end of something
        // would throw away the frame's beginning before its second half comes.
        QTest::newRow("ETX before every STX, frame kept")
            << Chunks{"\x03" + time.left(5), time.mid(5)} << QByteArray("<")
            << QByteArray("2024;5;17;13;4;59") << QByteArray();
        // The literal is split because a hex escape takes as many hex digits as follow it: a, b
        // and c would otherwise be read as part of \x02.
        QTest::newRow("no separator") << Chunks{QByteArray("\x02"
                                                           "abc\x03")}
                                      << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("too short") << Chunks{"\x02;\x03"} << QByteArray() << QByteArray() << QByteArray();
        // The layout is right but the CRC field is not a number, so the frame is dropped and
        // nothing of it stays in the buffer.
        QTest::newRow("not hex") << Chunks{"\x02;<;1;ZZ;\x03"} << QByteArray() << QByteArray()
                                 << QByteArray();
        // Two separators stand side by side here. An empty payload is valid, and the codes column
        // is what tells this row from those where no frame came out.
        QTest::newRow("empty payload")
            << Chunks{frame('D', "")} << QByteArray("D") << QByteArray() << QByteArray();
        // Bytes before the STX can never become part of a frame and are dropped; the six from the
        // STX on wait for the rest.
        QTest::newRow("unfinished kept from its STX")
            << Chunks{"noise" + time.left(6)} << QByteArray() << QByteArray() << time.left(6);
        QTest::newRow("noise alone not kept")
            << Chunks{"noise;;"} << QByteArray() << QByteArray() << QByteArray();
    }
    void extractAnswer()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QByteArray, codes);
        QFETCH(QByteArray, lastPayload);
        QFETCH(QByteArray, left);
        // One buffer serves all chunks of a row: ExtractAnswer leaves the unfinished tail in it
        // and continues from there on the next call.
        QByteArray buffer;
        QByteArray got;
        QByteArray payload;
        for (const QByteArray& chunk : chunks) {
            for (const TAnswer& a : ExtractAnswer(buffer, chunk)) {
                got += a.code;
                payload = a.payload;
            }
        }
        QCOMPARE(got, codes);
        QCOMPARE(payload, lastPayload);
        QCOMPARE(buffer, left);
    }

    void answerBufferIsBounded()
    {
        QByteArray buffer;
        // Every chunk opens a frame and never closes it. Forty of them bring 40 * 65537 = 2621480
        // bytes without an ETX, so nothing can be handed out and the limit has to hold on its own.
        const QByteArray start = "\x02" + QByteArray(64 * 1024, 'x');
        for (int i = 0; i < 40; ++i)
            ExtractAnswer(buffer, start);
        QVERIFY(buffer.size() <= FileTransfer::MaxAnswerBuffer);
        // The bytes kept never hide a later frame.
        const QList<TAnswer> a = ExtractAnswer(buffer, frame('<', "2024;1;1;0;0;0"));
        QCOMPARE(a.size(), 1);
    }

    void parsers()
    {
        // The fields arrive as year, month, day, hour, minute, second and come out day first,
        // padded to two digits. "none" stands for no value, which is the result for an impossible
        // date such as 30 February, for hour 24 and for malformed text.
        QCOMPARE(TCommando::GetCurrentTime("2024;5;7;3;4;9").value_or("none"),
                 QString("07.05.2024 03:04:09"));
        QCOMPARE(TCommando::GetCurrentTime("2024;2;30;3;4;9").value_or("none"), QString("none"));
        QCOMPARE(TCommando::GetCurrentTime("2024;5;7;24;0;0").value_or("none"), QString("none"));
        QCOMPARE(TCommando::GetCurrentTime("x").value_or("none"), QString("none"));
        QCOMPARE(TCommando::GetCurrentTime("").value_or("none"), QString("none"));

        // Sorted without regard to case; other files dropped; a name with both extensions twice.
        QCOMPARE(TCommando::GetListFiles("rec2.dado:5;IPP1.PP2:3;notes.txt:1;Rec1.DADO:9;x.pp2.dado:4;;"),
                 QString("IPP1.PP2:3\r\nRec1.DADO:9\r\nrec2.dado:5\r\nx.pp2.dado:4\r\nx.pp2.dado:4"));
        // No names and no matching names give the same empty text, without a stray line break.
        QCOMPARE(TCommando::GetListFiles(""), QString());
        QCOMPARE(TCommando::GetListFiles("readme.txt:4"), QString());
        // Names arrive in the ANSI code page.
        QCOMPARE(TCommando::GetListFiles(QByteArray::fromHex("C7E0EFE8F1FC") + ".PP2:10"),
                 QString("Запись.PP2:10"));

        // The version is the fourth field; with fewer than four the result is empty.
        QCOMPARE(TCommando::GetVersion("a;b;c;1.2.3;e"), QString("1.2.3"));
        QCOMPARE(TCommando::GetVersion("a;b;c"), QString());
        // The value exceeds 32 bits, so a parser that went through a 32-bit integer would fail
        // here. Text that is not a number gives 0.
        QCOMPARE(TCommando::GetMemoryState("12345678901;7"), qint64(12345678901));
        QCOMPARE(TCommando::GetMemoryState("full;7"), qint64(0));
    }

    // One file of `size` bytes fed chunk by chunk: the state after every chunk and the contents.
    void acceptance_data()
    {
        // The size announced for the file. It decides when the download is done: a packet that
        // brings the stored bytes up to it gives tcsDone, an earlier one tcsNextPacket.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<States>("states");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("resyncs");
        using S = TCommandoState;
        const QByteArray a = bytesOf(100, 1), b = bytesOf(100, 2), c = bytesOf(30, 3);
        const QByteArray p0 = packet(0, a), p1 = packet(1, b), p2 = packet(2, c);
        QByteArray damaged = p1;
        // Size minus 2 is the CRC byte, just before ETX. One flipped bit leaves header, length and
        // data intact.
        damaged[damaged.size() - 2] = char(damaged.at(damaged.size() - 2) ^ 0x01);
        QByteArray noEtx = p1;
        // Here the CRC still matches and the closing byte alone is wrong, so the check for ETX is
        // tested by itself.
        noEtx[noEtx.size() - 1] = 'x';

        // The running total is 100, 200, 230 against a size of 230, so the third packet completes
        // the file.
        QTest::newRow("three packets")
            << qint64(230) << Chunks{p0, p1, p2} << States{S::tcsNextPacket, S::tcsNextPacket, S::tcsDone}
            << a + b + c << 0;
        QTest::newRow("size 0: first packet ends it")
            << qint64(0) << Chunks{packet(0, {})} << States{S::tcsDone} << QByteArray() << 0;
        // No data is not the end of the file: 0 of 100 bytes are stored, so the next packet is
        // still wanted.
        QTest::newRow("empty packet asks for more") << qint64(100) << Chunks{packet(0, {}), packet(1, a)}
                                                    << States{S::tcsNextPacket, S::tcsDone} << a << 0;
        // After p0, 30 bytes are missing and the packet brings 100. The first 30 are stored and
        // the other 70 dropped, so the contents never outgrow the announced size.
        QTest::newRow("last packet longer than the rest")
            << qint64(130) << Chunks{p0, packet(1, b)} << States{S::tcsNextPacket, S::tcsDone}
            << a + b.left(30) << 0;
        // Five bytes are less than the 8-byte header, hence tcsNotDetectedPacket. At 55 the header
        // is known but the packet needs 110, hence tcsUnknow. The last piece completes it.
        QTest::newRow("split in three")
            << qint64(100) << Chunks{p0.left(5), p0.mid(5, 50), p0.mid(55)}
            << States{S::tcsNotDetectedPacket, S::tcsUnknow, S::tcsDone} << a << 0;
        // The damaged packet stores nothing and does not count as received; otherwise the good
        // copy with the same number would be taken for a repeat and the file would never finish.
        QTest::newRow("bad CRC asks again")
            << qint64(200) << Chunks{p0, damaged, p1}
            << States{S::tcsNextPacket, S::tcsPreviousPacket, S::tcsDone} << a + b << 0;
        QTest::newRow("no ETX at its end asks again")
            << qint64(200) << Chunks{p0, noEtx, p1}
            << States{S::tcsNextPacket, S::tcsPreviousPacket, S::tcsDone} << a + b << 0;
        // The noise holds an STX, but not followed by 0x60, so it does not start a packet.
        // Skipping all five bytes counts as one resync.
        QTest::newRow("noise before a packet is skipped")
            << qint64(100) << Chunks{QByteArray("\x7F\x02;3;") + p0} << States{S::tcsDone} << a << 1;
        // Shaped like a text frame: it has both an STX and a 0x60, but not side by side. With no
        // packet start left in the buffer, the packet is asked for again.
        QTest::newRow("only noise asks again")
            << qint64(100) << Chunks{QByteArray("\x02;3;`;\x06;12;\x03"), p0}
            << States{S::tcsPreviousPacket, S::tcsDone} << a << 1;
        // A length field that does not fit: the ETX is not where it says, a real packet follows.
        QByteArray wrongLength = packet(0, a);
        // Offset 7 is the low byte of the length, changed from 100 to 5. The packet would then end
        // at offset 14, where ETX is expected but the seventh data byte, 0xC1, is found.
        wrongLength[7] = 5;
        QTest::newRow("wrong length resynchronises")
            << qint64(100) << Chunks{wrongLength.left(20) + p0} << States{S::tcsDone} << a << 1;
        QTest::newRow("repeated packet stores nothing")
            << qint64(200) << Chunks{p0, p0, p1} << States{S::tcsNextPacket, S::tcsUnknow, S::tcsDone}
            << a + b << 0;
        // The late packet is number 0 while the last accepted is 1, so checking for equality with
        // the last number would not be enough to reject it.
        QTest::newRow("older packet late stores nothing")
            << qint64(230) << Chunks{p0, p1, p0, p2}
            << States{S::tcsNextPacket, S::tcsNextPacket, S::tcsUnknow, S::tcsDone} << a + b + c << 0;
        // One chunk gives one state. The repeat behind the accepted packet must not hide the
        // request for the next one.
        QTest::newRow("packet and its repeat together")
            << qint64(200) << Chunks{p0 + p0, p1} << States{S::tcsNextPacket, S::tcsDone} << a + b << 0;
        // The largest length the field can state with only its header sent: nothing is accepted and
        // the buffer holds only what came.
        QTest::newRow("largest length, header only")
            << qint64(100) << Chunks{QByteArray("\x02\x60\0\0\0\0\xFF\xFF", 8)} << States{S::tcsUnknow}
            << QByteArray() << 0;
    }
    void acceptance()
    {
        QFETCH(qint64, size);
        QFETCH(Chunks, chunks);
        QFETCH(States, states);
        QFETCH(QByteArray, contents);
        QFETCH(int, resyncs);
        TFileDatas f(QStringLiteral("F.DADO"), size);
        f.DataInit();
        States got;
        for (const QByteArray& chunk : chunks)
            got << f.DataAddToFileBuffer(chunk);
        QCOMPARE(got, states);
        QCOMPARE(f.Contents(), contents);
        // Counts bytes stored, not received: in the row with the overlong last packet it is 130,
        // although 200 came in.
        QCOMPARE(f.countWrite(), qint64(contents.size()));
        QCOMPARE(f.resyncs(), resyncs);
    }

    // Packet numbers across the byte boundaries of their 4-byte big-endian field, each packet written
    // out byte for byte as the device sends it. Each number comes after the one below it: read as the
    // number it is, it is stored; read in another byte order or cut to 8, 16 or 24 bits it would come
    // out at or below its predecessor and be taken for a repeat, and the download would stand still.
    void packetNumbers_data()
    {
        QTest::addColumn<QByteArray>("previous"); // the number field of the packet before, as sent
        QTest::addColumn<QByteArray>("field");    // the number field under test, as sent
        QTest::addColumn<quint32>("number");
        const auto row = [](const char* name, const char* previous, const char* field, quint32 number) {
            QTest::newRow(name) << QByteArray::fromHex(previous) << QByteArray::fromHex(field) << number;
        };
        row("255", "000000FE", "000000FF", 255u);
        // Cut to 8 bits, 256 becomes 0 after 255; read low byte first, 00000100 is 65536 after
        // 0xFF000000. Both would look older than the packet before.
        row("256", "000000FF", "00000100", 256u);
        row("257", "00000100", "00000101", 257u);
        row("65535", "0000FFFE", "0000FFFF", 65535u);
        row("65536", "0000FFFF", "00010000", 65536u);
        row("0x00FFFFFF", "00FFFFFE", "00FFFFFF", 0x00FFFFFFu);
        row("0x01000000", "00FFFFFF", "01000000", 0x01000000u);
        // Read as a signed 32-bit number this would be negative and so fall below 7FFFFFFF.
        row("0x80000000 (top bit)", "7FFFFFFF", "80000000", 0x80000000u);
        row("0xFFFFFFFF (largest)", "FFFFFFFE", "FFFFFFFF", 0xFFFFFFFFu);
    }
    void packetNumbers()
    {
        QFETCH(QByteArray, previous);
        QFETCH(QByteArray, field);
        QFETCH(quint32, number);
        QCOMPARE(field.size(), 4);
        // Takes the number field as ready bytes instead of shifting it out as packet() does, so
        // the byte order under test comes from the table. The high length byte is fixed at 0,
        // which is enough for the three-byte data used here.
        const auto raw = [](const QByteArray& numberField, const QByteArray& data) -> QByteArray {
            QByteArray p = QByteArray("\x02\x60") + numberField;
            p += char(0);
            p += char(data.size());
            p += data;
            p += char(crc7(p));
            return p + '\x03';
        };
        using S = TCommandoState;
        // Nine bytes are three packets of three, so the first two must ask for more and the third
        // ends the file.
        TFileDatas f(QStringLiteral("F.DADO"), 9);
        f.DataInit();
        // Widened to qint64 so that -1 can stand for "no packet yet" beside the full unsigned
        // 32-bit range.
        const auto last = [&f] {
            return f.lastPacketNumber() ? qint64(*f.lastPacketNumber()) : qint64(-1);
        };
        // The first packet of a fresh file is accepted whatever its number; it need not be 0.
        QCOMPARE(f.DataAddToFileBuffer(raw(previous, "abc")), S::tcsNextPacket);
        QCOMPARE(f.DataAddToFileBuffer(raw(field, "def")), S::tcsNextPacket);
        QCOMPARE(last(), qint64(number));
        QCOMPARE(f.Contents(), QByteArray("abcdef"));
        // Late copies of either store nothing.
        QCOMPARE(f.DataAddToFileBuffer(raw(previous, "xyz")), S::tcsUnknow);
        QCOMPARE(f.DataAddToFileBuffer(raw(field, "xyz")), S::tcsUnknow);
        QCOMPARE(last(), qint64(number));
        // Nothing lies above the largest number: adding 1 would wrap to 0, an older packet. The
        // row stops at six of the nine bytes.
        if (number == 0xFFFFFFFFu) {
            QCOMPARE(f.Contents(), QByteArray("abcdef"));
            return;
        }
        QCOMPARE(f.DataAddToFileBuffer(packet(number + 1, "ghi")), S::tcsDone);
        QCOMPARE(last(), qint64(number) + 1);
        QCOMPARE(f.Contents(), QByteArray("abcdefghi"));
    }

    void dataInitStartsAfresh()
    {
        // The size is twice the packet's data, so accepting the whole packet gives tcsNextPacket
        // and not tcsDone.
        TFileDatas f(QStringLiteral("F.DADO"), 200);
        const QByteArray a = bytesOf(100, 1);
        QCOMPARE(f.DataAddToFileBuffer(packet(0, a).left(30)), TCommandoState::tcsUnknow);
        f.DataInit();
        // The half packet is gone, and packet 0 may come again after a restart.
        QCOMPARE(f.DataAddToFileBuffer(packet(0, a)), TCommandoState::tcsNextPacket);
        QCOMPARE(f.Contents(), a);
    }

    void statusTexts()
    {
        TFileDatas f(QStringLiteral("F.DADO"), 2048);
        QCOMPARE(f.Status(), QString());
        f.setFileState(TFileState::FileStateWaiting);
        QCOMPARE(f.Status(), QString(" • Подождите..."));
        f.setFileState(TFileState::FileStateAnalysis);
        QCOMPARE(f.Status(), QString(" • Анализ файла..."));
        f.setFileState(TFileState::FileStateCancel);
        QCOMPARE(f.Status(), QString(" • Выполняется отмена..."));
        f.setFileState(TFileState::FileStateDownloading);
        f.DataAddToFileBuffer(packet(0, bytesOf(1023, 1)));
        // 1023 of 2048 is 49.95 percent; the expected 49 shows that the figure is cut, not
        // rounded.
        QCOMPARE(f.Status(), QString(" • Загружено %1 (49%)").arg(TRDXBytes(1023)));
        // Cut short: the error text once, then offered for download again.
        f.setFileState(TFileState::FileStateLoaded);
        // Reading the status has a side effect here: it returns the error and sets the state back
        // to FileStateNone. The order of these three checks matters, since a second read gives an
        // empty text.
        QCOMPARE(f.Status(), QString(" • Ошибка загрузки файла"));
        QCOMPARE(f.FileState(), TFileState::FileStateNone);
        QCOMPARE(f.Status(), QString());
        // The state was reset but the contents were kept, so packet 1 adds its 1025 bytes to the
        // 1023 and reaches 2048.
        f.DataAddToFileBuffer(packet(1, bytesOf(1025, 2)));
        f.setFileState(TFileState::FileStateLoaded);
        QCOMPARE(f.Status(), QString(" • Файл загружен"));

        TFileDatas empty(QStringLiteral("E.DADO"), 0);
        empty.setFileState(TFileState::FileStateDownloading);
        // With a size of 0 there is no percentage to work out, so the status is the size text
        // alone.
        QCOMPARE(empty.Status(), TRDXBytes(0));
    }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "REC0001.DADO"
                               << "REC0001.DADO";
        QTest::newRow("cyrillic") << "Запись.PP2"
                                  << "Запись.PP2";
        // Everything up to the last separator is removed, for '/' and for the backslash alike, so
        // a name from the device cannot choose a folder.
        QTest::newRow("parent folder") << "../../etc/passwd"
                                       << "passwd";
        QTest::newRow("windows folder") << "C:\\Windows\\x.DADO"
                                        << "x.DADO";
        // When nothing usable is left, "file" takes its place, as it does for a trailing slash and
        // for an empty name.
        QTest::newRow("dots only") << ".."
                                   << "file";
        QTest::newRow("trailing slash") << "dir/"
                                        << "file";
        // Refused characters are removed, not replaced, and the colon does not cut off what stands
        // before it.
        QTest::newRow("refused characters") << "a<b>c:d\"e|f?g*h.DADO"
                                            << "abcdefgh.DADO";
        QTest::newRow("control characters") << QString("a\tb\nc\x01.PP2") << "abc.PP2";
        QTest::newRow("trailing dots and blanks") << " rec. . "
                                                  << "rec";
        // Windows reserves such names in any letter case and even with an extension, so an
        // underscore goes in front.
        QTest::newRow("device name") << "nul.DADO"
                                     << "_nul.DADO";
        QTest::newRow("COM port name") << "COM1"
                                       << "_COM1";
        QTest::newRow("empty") << ""
                               << "file";
    }
    void safeFileNames()
    {
        QFETCH(QString, device);
        QFETCH(QString, safe);
        QCOMPARE(TFileDatas::SafeFileName(device), safe);
    }

    void savedByteForByte()
    {
        // The target is a folder of its own inside a private one, so a name that climbs out of the
        // target lands where the test can see it, and nothing else on the machine can be there.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString target = root.filePath("target");
        QVERIFY(QDir().mkpath(target));
        const QDir dir(target);
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all += char(i);
        // Line ends and 0x1A are bytes that a text-mode write or read could change. They bring the
        // data to 261 bytes, 0x0105, which also puts a non-zero value in both length bytes of the
        // packet.
        all += "\r\n\n\r\x1A";
        TFileDatas f(QStringLiteral("../escape.DADO"), all.size());
        QCOMPARE(f.DataAddToFileBuffer(packet(0, all)), TCommandoState::tcsDone);
        // Into a folder: under the device's name made safe, replacing what was there.
        QFile old(dir.filePath("escape.DADO"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Longer than the 261 bytes to be saved, so overwriting without truncating would leave a
        // tail of 'o' behind.
        old.write(QByteArray(5000, 'o'));
        old.close();
        QString error;
        // With an empty second argument the first is a folder and the file goes under its own
        // name; below, the folder is empty and the second argument is the full path.
        QVERIFY2(f.SaveToFile(target, QString(), &error), qPrintable(error));
        QFile in(dir.filePath("escape.DADO"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), all);
        // Under a chosen name.
        QVERIFY(f.SaveToFile(QString(), dir.filePath("chosen.bin"), &error));
        QFile chosen(dir.filePath("chosen.bin"));
        QVERIFY(chosen.open(QIODevice::ReadOnly));
        QCOMPARE(chosen.readAll(), all);
        QCOMPARE(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"chosen.bin", "escape.DADO"}));
        // Nothing beside the target folder: no escaped file, no temporary file left behind.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"target"});
        QCOMPARE(f.PathInFolder(target), dir.filePath("escape.DADO"));
    }

    void saveFailureLeavesNothing()
    {
        QTemporaryDir dir;
        TFileDatas f(QStringLiteral("A.DADO"), 3);
        f.DataAddToFileBuffer(packet(0, "abc"));
        QString error;
        // The folder does not exist. Saving must fail without creating it, and the error has to
        // name the file; the listing afterwards shows that not even "missing" appeared.
        QVERIFY(!f.SaveToFile(dir.filePath("missing/folder"), QString(), &error));
        QVERIFY(error.contains("A.DADO"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void saveNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("saved");
        // The device's name decides the filter and the extension; the chosen path gets the
        // extension if it lacks it.
        QTest::newRow("recording, no extension") << "REC1.DADO"
                                                 << "/d/my"
                                                 << "ROZU «Zorivurid» (*.DADO)"
                                                 << "/d/my.DADO";
        // An extension typed in another letter case counts as present, so the path is not turned
        // into my.dado.DADO.
        QTest::newRow("recording, extension typed") << "REC1.DADO"
                                                    << "/d/my.dado"
                                                    << "ROZU «Zorivurid» (*.DADO)"
                                                    << "/d/my.dado";
        // The device's lower-case extension is recognised too, but the one added is always written
        // in upper case.
        QTest::newRow("IPP record") << "IPP1.pp2"
                                    << "/d/ipp"
                                    << "ROZU «Zorivurid» - ИПП (*.PP2)"
                                    << "/d/ipp.PP2";
        QTest::newRow("both: the first known wins") << "X.PP2.DADO"
                                                    << "/d/x"
                                                    << "ROZU «Zorivurid» (*.DADO)"
                                                    << "/d/x.DADO";
        // With no known extension on the device's name, the chosen path stays as it is.
        QTest::newRow("neither") << "notes.txt"
                                 << "/d/n"
                                 << "Все форматы (*.*)"
                                 << "/d/n";
    }
    void saveNames()
    {
        QFETCH(QString, device);
        QFETCH(QString, chosen);
        QFETCH(QString, filter);
        QFETCH(QString, saved);
        QCOMPARE(FileListSaving::filterFor(device), filter);
        QCOMPARE(FileListSaving::withExtension(chosen, device), saved);
    }

private:
    // Declared here so that statusTexts can call it; the definition follows the class, after the
    // include it needs.
    static QString TRDXBytes(quint64 n);
};

#include "ZIVAddons.h"

QString TestFileTransfer::TRDXBytes(quint64 n)
{
    // The expected size text comes from the program's own formatter, so statusTexts checks the
    // wording and the percentage but not how bytes are turned into units.
    return TRDX::ConvertBytesToMeasure(n, true);
}

// Runs the tests under QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
