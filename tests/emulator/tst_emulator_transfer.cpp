// Files and the memory dump through the emulated device, byte for byte, with and without faults on
// the line. The client here is a small one following the device's file protocol: getFile, status
// 0x07 (or 0x06: cancel and ask again), "next" for every packet, "previous" for a damaged or lost
// one, cancel at the end.
#include "DadoEmulator.h"
#include "EmulatorClient.h"
#include "Model_DeviceCommands.h"

#include <QTemporaryDir>
#include <QTest>

using namespace EmulatorTest;

// QTest::addColumn and QFETCH carry values in a QVariant, so both types must be declared as
// metatypes before filesByteForByte_data() can use them as columns.
Q_DECLARE_METATYPE(EmulatorFaults)
Q_DECLARE_METATYPE(EmulatorPacing)

namespace {

// Outcome of one FileClient::download(). The counters add up over all rounds, and a transfer that
// fails comes back with complete still false, so callers check that flag before they look at data.
struct Download
{
    QByteArray data;
    int repeats = 0;  // packets asked for again
    int refusals = 0; // 0x06 answers to getFile
    int lostAcks = 0; // status answers that never arrived intact
    bool complete = false;
};

// The client side of one file transfer. A lost packet or status answer is asked for again after
// `patienceMs` without bytes.
class FileClient
{
public:
    // patienceMs limits each wait for a status answer and each wait for a whole packet. Under
    // paced delivery a complete packet has to fit into it, or it is counted as lost and asked for
    // again.
    FileClient(DadoEmulator& emulator, int patienceMs = 150) : m_client(emulator), m_patience(patienceMs) {}

    // The status byte of the next intact 0x7F answer to the command argument `sub`, or -1.
    int status(char sub)
    {
        // Each pass hands nextAnswer the full patience again, so answers that are skipped lengthen
        // the total wait.
        while (auto a = m_client.nextAnswer(m_patience)) {
            if (!crcOk(*a))
                continue; // a damaged answer is dropped, as the program does
            // The fields are "3", the command argument and the status byte. Matching the argument
            // keeps a late answer to another command from being taken for this one.
            const QList<QByteArray> f = fieldsOf(*a);
            if (codeOf(*a) == char(0x7F) && f.size() == 3 && f.at(0) == "3" && f.at(1) == QByteArray(1, sub))
                return quint8(f.at(2).at(0));
        }
        return -1;
    }

    // Works in rounds. A round opens the file with getFile; a missing or refused answer leads to
    // another round, while an opened transfer is fetched to its end or given up. There is no
    // second try once packets have been requested.
    Download download(const QByteArray& name, qint64 size, int maxRounds = 50)
    {
        Download d;
        TDeviceCommands c;
        for (int round = 0; round < maxRounds && !d.complete; ++round) {
            // Leftovers of an earlier round must go first, or an old status could pass for the
            // answer to this getFile.
            m_client.takeAll();
            m_client.send(c.getFile(QString::fromLatin1(name)));
            const int st = status('@');
            if (st < 0) {
                ++d.lostAcks;
                continue;
            }
            if (st == 0x06) {
                ++d.refusals;
                // The refusal is followed by a cancel before the file is asked for again. If its
                // acknowledgement is lost, that is only counted; the next round starts either way.
                m_client.send(c.getPacketCancel());
                if (status('b') != 0x04)
                    ++d.lostAcks;
                continue;
            }
            if (st != 0x07)
                return d;
            d.data.clear();
            m_client.send(c.getPacketNext());
            QByteArray packet;
            // A device that keeps sending the wrong packets must not keep the test waiting.
            int budget = 100 + 4 * int(size / 100);
            // For 23456 bytes the budget is 100 + 4 * 234 = 1036 passes, while 24 intact packets
            // of 1000 bytes are enough. Repeats use up passes too.
            while (!d.complete && budget-- > 0) {
                // A packet is 8 header bytes, n data bytes, a CRC and ETX, hence n + 10. Bytes 6
                // and 7 hold n, high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000, so 1010
                // bytes are awaited. The size test comes first because the length bytes may not
                // have arrived yet.
                const bool arrived = QTest::qWaitFor(
                    [&] {
                        packet += m_client.takeAll();
                        return packet.size() >= 8 &&
                               quint8(packet.at(6)) * 256 + quint8(packet.at(7)) + 10 <= packet.size();
                    },
                    m_patience);
                if (!arrived) {
                    // A partial packet left here would stand in front of the repeat and shift its
                    // header.
                    packet.clear();
                    ++d.repeats;
                    // The device already counts the lost packet as sent, so "next" would leave a
                    // hole in the data. "previous" brings the same packet again.
                    m_client.send(c.getPacketPrevious());
                    continue;
                }
                const int n = quint8(packet.at(6)) * 256 + quint8(packet.at(7));
                // With n = 1000 the CRC is at index 1008 and ETX at 1009. A damaged length is
                // caught either way: too large and the wait above runs out, too small and the size
                // no longer equals n + 10. The size test also has to precede the indexed reads
                // after it.
                const bool intact = packet.at(0) == STX && packet.at(1) == 0x60 && packet.size() == n + 10 &&
                                    packet.at(n + 9) == ETX &&
                                    TDeviceCommands::CalcCRC7(packet, n + 7) == quint8(packet.at(n + 8));
                if (!intact) {
                    packet.clear();
                    ++d.repeats;
                    m_client.send(c.getPacketPrevious());
                    continue;
                }
                // Never takes more than the file still lacks: for 1001 bytes in packets of 1000,
                // the second packet adds one byte. An empty file is complete after its first
                // packet, since 0 bytes already equal its size.
                d.data += packet.mid(8, std::min<qint64>(n, size - d.data.size()));
                packet.clear();
                if (d.data.size() == size)
                    d.complete = true;
                else
                    m_client.send(c.getPacketNext());
            }
            if (!d.complete)
                return d;
            // complete is already set, so a lost acknowledgement here is counted without starting
            // another round.
            m_client.send(c.getPacketCancel());
            if (status('b') != 0x04)
                ++d.lostAcks;
        }
        return d;
    }

    // Tests that send their own requests must use this same client, because status() reads the
    // answers from it.
    Client& client() { return m_client; }

private:
    Client m_client;
    int m_patience;
};

// Sizes around the 1000-byte packet of filesByteForByte(): nothing, one byte, exactly one packet,
// one byte more, and 23 full packets plus 456 bytes.
const QList<EmulatedFile> kFiles{
    EmulatedFile::pattern("EMPTY.DADO", 0),     EmulatedFile::pattern("ONE.DADO", 1),
    EmulatedFile::pattern("EXACT.DADO", 1000),  EmulatedFile::pattern("PLUSONE.PP2", 1001),
    EmulatedFile::pattern("LONGER.PP2", 23456),
};

} // namespace

// Each test builds its own DadoEmulator inside this process, so fault settings and open transfers
// do not carry over.
class TestEmulatorTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filesByteForByte_data();
    void filesByteForByte();
    void refusedAndMissingFiles();
    void previousResendsTheSamePacket();
    void filesFromFolder();
    void defaultFilesAreDistinct();
    void memoryDump();
    void memoryDumpPaced();
    void memoryDumpCancelled();
};

void TestEmulatorTransfer::filesByteForByte_data()
{
    QTest::addColumn<EmulatorFaults>("faults");
    QTest::addColumn<EmulatorPacing>("pacing");

    // Each fault row starts again from this copy; without the reset, the fault of one row would
    // stay on in the next.
    const EmulatorFaults clean;
    QTest::newRow("clean line") << clean << EmulatorPacing::instant();
    EmulatorFaults f = clean;
    f.damagePacketEvery = 3;
    QTest::newRow("every third packet damaged") << f << EmulatorPacing::instant();
    f = clean;
    f.dropPacketEvery = 4;
    QTest::newRow("every fourth packet lost") << f << EmulatorPacing::instant();
    f = clean;
    f.splitInto = 3;
    QTest::newRow("answers in three pieces") << f << EmulatorPacing::instant();
    f = clean;
    // This row must end with no repeats, so the noise may not come before file packets: one that
    // does not begin with STX would be asked for again.
    f.noiseBytes = 7;
    QTest::newRow("noise before answers") << f << EmulatorPacing::instant();
    f = clean;
    // status() drops such an answer, so download() counts it as lost and sends getFile again.
    // Packets have to stay intact, as repeats must be 0 here.
    f.badCrcEvery = 2;
    QTest::newRow("every second status answer with a wrong CRC") << f << EmulatorPacing::instant();
    f = clean;
    f.refuseFiles = 2;
    QTest::newRow("first two requests refused") << f << EmulatorPacing::instant();
    f = clean;
    f.mergeAnswers = 2;
    QTest::newRow("answers merged") << f << EmulatorPacing::instant();
    QTest::newRow("USB full speed") << clean << EmulatorPacing::usbFullSpeed();
}

void TestEmulatorTransfer::filesByteForByte()
{
    QFETCH(EmulatorFaults, faults);
    QFETCH(EmulatorPacing, pacing);

    EmulatorOptions options;
    options.timing.filePacketBytes = 1000;
    options.faults = faults;
    options.pacing = pacing;
    DadoEmulator emulator(options);
    emulator.setFiles(kFiles);
    FileClient fc(emulator);

    int repeats = 0;
    int refusals = 0;
    for (const EmulatedFile& file : kFiles) {
        const Download d = fc.download(file.name, file.size);
        QVERIFY2(d.complete, file.name.constData());
        QCOMPARE(d.data.size(), file.size);
        QCOMPARE(d.data, emulator.fileContents(file.name));
        // Summed over all files, since a small file can pass without meeting a fault.
        repeats += d.repeats;
        refusals += d.refusals;
    }
    // The faults really happened.
    if (faults.damagePacketEvery > 0 || faults.dropPacketEvery > 0)
        QVERIFY(repeats > 0);
    else
        QCOMPARE(repeats, 0);
    QCOMPARE(refusals, faults.refuseFiles);
}

void TestEmulatorTransfer::refusedAndMissingFiles()
{
    EmulatorOptions options;
    // This file exists in kFiles, so its refusal comes from the fault setting. The client sees the
    // same 0x06 as for a name that is not there.
    options.faults.refuseNames = {QStringLiteral("ONE.DADO")};
    DadoEmulator emulator(options);
    emulator.setFiles(kFiles);
    FileClient fc(emulator);
    TDeviceCommands c;

    fc.client().send(c.getFile(QStringLiteral("ONE.DADO")));
    QCOMPARE(fc.status('@'), 0x06);
    fc.client().send(c.getFile(QStringLiteral("NOSUCH.DADO")));
    QCOMPARE(fc.status('@'), 0x06);
    // No transfer open: "next" is answered with a status, not a packet.
    fc.client().send(c.getPacketNext());
    QCOMPARE(fc.status('`'), 0x06);
    // A cancel is acknowledged with 0x04 even with no transfer open, and a good file can still be
    // opened afterwards.
    fc.client().send(c.getPacketCancel());
    QCOMPARE(fc.status('b'), 0x04);
    fc.client().send(c.getFile(QStringLiteral("EXACT.DADO")));
    QCOMPARE(fc.status('@'), 0x07);
}

void TestEmulatorTransfer::previousResendsTheSamePacket()
{
    EmulatorOptions options;
    // EXACT.DADO then makes ten packets, numbered 0 to 9.
    options.timing.filePacketBytes = 100;
    DadoEmulator emulator(options);
    emulator.setFiles(kFiles);
    Client client(emulator);
    TDeviceCommands c;
    QVERIFY(client.ask(c.getFile(QStringLiteral("EXACT.DADO"))));

    client.send(c.getPacketNext());
    // Nothing waits between send and takeAll, so the test depends on the default pacing delivering
    // the packet by then.
    const QByteArray first = client.takeAll();
    client.send(c.getPacketNext());
    const QByteArray second = client.takeAll();
    // "previous" repeats the packet sent last; it does not step back to the first one.
    client.send(c.getPacketPrevious());
    QCOMPARE(client.takeAll(), second);
    QCOMPARE(first.size(), 110);
    // The explicit lengths are needed, as a literal passed alone would end at its first zero byte.
    QCOMPARE(first.mid(2, 4), QByteArray("\0\0\0\0", 4)); // packet numbers, big-endian
    QCOMPARE(second.mid(2, 4), QByteArray("\0\0\0\1", 4));
    QCOMPARE(second.mid(6, 2), QByteArray("\0\x64", 2));
    QCOMPARE(second.mid(8, 100), emulator.fileContents("EXACT.DADO").mid(100, 100));

    // Past the end the packets are empty.
    for (int i = 2; i < 10; ++i) {
        // Two packets were read above and these are the other eight, so the request after the loop
        // is the eleventh.
        client.send(c.getPacketNext());
        client.takeAll();
    }
    client.send(c.getPacketNext());
    const QByteArray beyond = client.takeAll();
    QCOMPARE(beyond.size(), 10);
    QCOMPARE(beyond.mid(6, 2), QByteArray("\0\0", 2));
}

void TestEmulatorTransfer::filesFromFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray big(70000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7 + i / 256) & 0xFF);
    // The last file holds STX, ETX and both list separators. They must come through as plain data,
    // since a packet is measured by its length and not by its ETX.
    const QList<QPair<QString, QByteArray>> onDisk{{QStringLiteral("A0001.DADO"), big},
                                                   {QStringLiteral("B0001.PP2"), QByteArray()},
                                                   {QStringLiteral("C.PP2"), QByteArray("\x02\x03;:", 4)}};
    for (const auto& [name, bytes] : onDisk) {
        // f closes at the end of each pass, which flushes the bytes before the emulator is asked
        // for them.
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // In the list ';' separates entries and ':' separates name from size, so this name would read
    // as two entries.
    QFile bad(dir.filePath(QStringLiteral("semi;colon.DADO")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.close();

    EmulatorOptions options;
    options.filesFolder = dir.path();
    DadoEmulator emulator(options);
    FileClient fc(emulator);
    TDeviceCommands c;
    const auto list = fc.client().ask(c.getListFiles());
    QVERIFY(list && crcOk(*list));
    // A name that would break the list's framing is not served.
    QCOMPARE(fieldsOf(*list), QList<QByteArray>({"A0001.DADO:70000", "B0001.PP2:0", "C.PP2:4"}));
    for (const auto& [name, bytes] : onDisk) {
        const Download d = fc.download(name.toLatin1(), bytes.size());
        QVERIFY(d.complete);
        QCOMPARE(d.data, bytes);
    }
}

void TestEmulatorTransfer::defaultFilesAreDistinct()
{
    DadoEmulator emulator;
    const QList<EmulatedFile> files = emulator.files();
    // Also guards first() and the fixed indexes 1 and 2 below.
    QVERIFY(files.size() >= 4);
    bool dado = false, pp2 = false;
    qint64 smallest = files.first().size, largest = 0;
    for (const EmulatedFile& f : files) {
        dado = dado || f.name.endsWith(".DADO");
        pp2 = pp2 || f.name.endsWith(".PP2");
        smallest = std::min(smallest, f.size);
        largest = std::max(largest, f.size);
    }
    QVERIFY(dado && pp2);
    QVERIFY(smallest < 100);
    QVERIFY(largest > 1000000);
    // Contents depend on the name: two files never look alike.
    QVERIFY(emulator.fileContents(files.at(1).name).left(12) !=
            emulator.fileContents(files.at(2).name).left(12));
    // Bytes made from offset 1000 must equal the same slice of a longer run, so a range can be
    // produced without what precedes it.
    QCOMPARE(EmulatedFiles::patternBytes(42, 1000, 50),
             EmulatedFiles::patternBytes(42, 0, 2000).mid(1000, 50));
}

// The whole memory, 16 MiB, as one raw stream: the files from address 0, then erased flash.
void TestEmulatorTransfer::memoryDump()
{
    DadoEmulator emulator;
    Client client(emulator);
    TDeviceCommands c;
    client.send(c.getDump());
    QVERIFY(QTest::qWaitFor([&] { return client.received().size() >= 16777216; }, 60000));
    // Lets events run a little longer, so that surplus bytes would show up in the exact size
    // check.
    QTest::qWait(20);
    QVERIFY(!emulator.isDumping());
    const QByteArray dump = client.takeAll();
    QCOMPARE(dump.size(), 16777216);
    QCOMPARE(dump, EmulatedFiles::memoryImage(emulator.files(), 0, 16777216));
    QVERIFY(client.chunks() > 1);

    QByteArray files;
    for (const EmulatedFile& f : emulator.files())
        files += emulator.fileContents(f.name);
    QCOMPARE(dump.left(files.size()), files);
    QCOMPARE(dump.mid(files.size(), 1000), QByteArray(1000, char(0xFF)));

    // The device answers again afterwards.
    const auto version = client.ask(c.getVersion());
    QVERIFY(version && crcOk(*version));
}

// A paced, split dump with a request in the middle: the stream carries exactly the memory bytes.
void TestEmulatorTransfer::memoryDumpPaced()
{
    EmulatorOptions options;
    options.timing.dumpSize = 300000;
    options.timing.dumpChunkBytes = 1000;
    options.pacing = {1, 20000000};
    options.faults.splitInto = 3;
    DadoEmulator emulator(options);
    Client client(emulator);
    TDeviceCommands c;
    client.send(c.getDump());
    // Waits until the dump is clearly under way; a version request sent earlier would not test the
    // busy state.
    QVERIFY(QTest::qWaitFor([&] { return client.received().size() >= 1000; }, 5000));
    client.send(c.getVersion()); // busy: ignored
    QVERIFY(QTest::qWaitFor([&] { return client.received().size() >= 300000; }, 30000));
    QTest::qWait(20);
    // Compares everything received, so a version answer anywhere in or after the stream would fail
    // here.
    QCOMPARE(client.received(), EmulatedFiles::memoryImage(emulator.files(), 0, 300000));
}

void TestEmulatorTransfer::memoryDumpCancelled()
{
    EmulatorOptions options;
    options.pacing = {0, 10000000};
    DadoEmulator emulator(options);
    Client client(emulator);
    TDeviceCommands c;
    client.send(c.getDump());
    QVERIFY(QTest::qWaitFor([&] { return client.received().size() > 0; }, 5000));
    emulator.cancelDump(); // the three buttons
    emulator.linkClosed();
    // Read with no event loop run since the cancel. The count must then hold while events run for
    // 30 ms, so nothing still queued may come out.
    const qint64 got = client.received().size();
    QTest::qWait(30);
    QCOMPARE(client.received().size(), got);
    // Shows that the dump was cut short and had not simply finished.
    QVERIFY(got < 16777216);
}

// The waits need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestEmulatorTransfer)
#include "tst_emulator_transfer.moc"
