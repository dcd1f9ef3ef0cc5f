/*
 * Checks DumpSession, which downloads the device's whole memory: first its pure helpers (version
 * gate, file extension, progress text), then full transfers compared byte for byte with the image
 * the emulator serves. One test runs the emulator as a separate process on a pseudo-terminal,
 * while the others that need a device install an in-process port and steer the emulator behind it
 * through EmulatorHost. A session works asynchronously, so a test attaches its signal spies, calls
 * start(), then polls the event loop until a signal or a state shows up. The emulator port is
 * shared by the whole run, and cleanup() takes it away between tests.
 */
#include "DadoEmulator.h"
#include "DumpSession.h"
#include "EmulatedFiles.h"
#include "EmulatorPort.h"
#include "Model_DeviceCommands.h"
#include "support/EmulatorProcess.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Kept as qint64 because the rows of progressText_data() must stream exactly the type their
// columns declare.
constexpr qint64 kMemory = DumpSession::kMemorySize;

// The memory's beginning, `bytes` long, so a transfer that stopped early can be compared with
// memoryImage(received).
QByteArray memoryImage(qint64 bytes)
{
    return EmulatedFiles::memoryImage(EmulatedFiles::defaultFiles(), 0, bytes);
}

// A file that cannot be opened reads as empty, so a comparison with a non-empty image fails
// instead of passing unnoticed.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Belongs between installEmulatorPort() and start(): the session asks for the version early and
// decides by the answer.
void setFirmware(const QByteArray& version)
{
    EmulatorHost::instance()->run([version](DadoEmulator& e) { e.state().firmware = version; });
}

// The files a folder holds, temporary files of QSaveFile included.
QStringList filesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// Qt Test calls each private slot as a test, except that a slot ending in _data supplies the rows
// for its namesake, and cleanup() runs after every test and every row, failed ones included.
class TestDump : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void versionGate_data();
    void versionGate();
    void dumpExtension_data();
    void dumpExtension();
    void progressText_data();
    void progressText();

    void wholeMemoryThroughPseudoTerminal();
    void firmwareDecidesWhetherTheDumpStarts_data();
    void firmwareDecidesWhetherTheDumpStarts();
    void lastChunkPastTheEndIsCut();
    void deviceCancelMidStreamSavesNothing();
    void saveDuringTransferWritesWhatHasArrived();
    void unplugMidStreamEndsWithErrorAndNoFile();
    void noPortIsAnError();
    void saveToAnUnwritablePlaceFails();
    void progressIsThrottled();
    void pressingAgainRestartsFromAnEmptyBuffer();
};

// Runs after the test's locals are gone, so the DumpSession is destroyed before its port is
// uninstalled. It also runs after tests that installed no port.
void TestDump::cleanup()
{
    uninstallEmulatorPort();
}

// Versions come in two notations, each with its own threshold: plain digits from 0023, and a
// number with a point or comma from 2.06. A plain "10" passes too, while text that is no number is
// refused rather than let through.
void TestDump::versionGate_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("0023") << "0023" << true;
    QTest::newRow("0022") << "0022" << false;
    QTest::newRow("0100") << "0100" << true;
    QTest::newRow("00 and not a number") << "0023a" << false;
    QTest::newRow("2.06") << "2.06" << true; // 2.06 * 100 is 205.999... in binary
    QTest::newRow("02.06") << "02.06" << true;
    QTest::newRow("2,06") << "2,06" << true;
    QTest::newRow("2.05") << "2.05" << false;
    QTest::newRow("1.10") << "1.10" << false;
    QTest::newRow("02.10") << "02.10" << true;
    QTest::newRow("10") << "10" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("text") << "beta" << false;
}

void TestDump::versionGate()
{
    QFETCH(QString, version);
    QFETCH(bool, allowed);
    QCOMPARE(DumpSession::versionAllowsDump(version), allowed);
}

// The extension is appended, never swapped for another one: a.bin becomes a.bin.RERIDOR. It is
// recognised in any letter case and then left as typed.
void TestDump::dumpExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << "/tmp/ROZU дамп"
                          << "/tmp/ROZU дамп.RERIDOR";
    QTest::newRow("upper") << "/tmp/a.RERIDOR"
                           << "/tmp/a.RERIDOR";
    QTest::newRow("mixed") << "/tmp/a.ReRiDoR"
                           << "/tmp/a.ReRiDoR";
    QTest::newRow("other extension") << "/tmp/a.bin"
                                     << "/tmp/a.bin.RERIDOR";
}

void TestDump::dumpExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    QCOMPARE(DumpSession::withDumpExtension(chosen), expected);
}

// A total of 0 must give 0%, not a division by zero. Fractions show two decimals (1 of 3 is
// 33.33), whole percentages none.
void TestDump::progressText_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("percent");
    QTest::newRow("nothing expected yet") << qint64(0) << qint64(0) << "[0%]";
    QTest::newRow("half") << kMemory / 2 << kMemory << "[50%]";
    QTest::newRow("third") << qint64(1) << qint64(3) << "[33.33%]";
    QTest::newRow("whole") << kMemory << kMemory << "[100%]";
}

void TestDump::progressText()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(QString, percent);
    QLocale::setDefault(QLocale(QLocale::Russian)); // ',' as decimal separator: the percentage keeps '.'
    const QString text = DumpSession::progressText(received, total);
    // Reset before the checks, because a failing QVERIFY2 returns at once and would leave the
    // Russian locale set for the tests that follow.
    QLocale::setDefault(QLocale::c());
    QVERIFY2(text.endsWith(QLatin1Char(' ') + percent), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral(" из ")), qPrintable(text));
    if (total == kMemory)
        QVERIFY2(text.contains(QStringLiteral("из 16 МБ")), qPrintable(text));
}

// The whole sequence against zorivurid-emulator on a real pseudo-terminal: the requests in order,
// the memory byte for byte in the buffer and in the saved file.
void TestDump::wholeMemoryThroughPseudoTerminal()
{
    testing_emulator::EmulatorProcess emulator;
    // requests() below parses what --log prints, so without this argument the list of requests
    // would be empty.
    QVERIFY(emulator.start({QStringLiteral("--log")}));
    DumpSession dump;
    QSignalSpy completed(&dump, &DumpSession::completed);
    QStringList firmware;
    connect(&dump, &DumpSession::firmwareChanged, this, [&](const QString& v) { firmware << v; });
    dump.start(emulator.path());
    // start() returns with the work still ahead, yet a second start must be blocked from this
    // moment.
    QVERIFY(!dump.canStart());
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 120000);
    QCOMPARE(dump.step(), DumpSession::Step::GetDumpDone);
    QCOMPARE(firmware.last(), QStringLiteral("02.10"));
    QCOMPARE(dump.memorySize(), kMemory);
    QCOMPARE(dump.received(), kMemory);
    QVERIFY(dump.data() == memoryImage(kMemory));
    QVERIFY(!dump.elapsedText().isEmpty());
    QTRY_VERIFY(dump.canStart()); // the port closes after the last byte

    TDeviceCommands c;
    const QList<QByteArray> requests = emulator.requests();
    const QList<QByteArray> order{c.getMeasuring(RES_NO_USB_TRANS), c.getVersion(), c.getMemoryState(),
                                  c.getDump()};
    // Each search begins at the previous match, so other requests may lie between but a swapped
    // pair fails: with the version request at 0 and the measuring request at 1, the search for the
    // version starts at 1 and gives -1.
    qsizetype at = 0;
    for (const QByteArray& request : order) {
        at = requests.indexOf(request, at);
        QVERIFY2(at >= 0, request.toHex(' ').constData());
    }
    // The order check alone would also accept a dump requested twice.
    QCOMPARE(requests.count(c.getDump()), 1);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ROZU дамп.RERIDOR"));
    QSignalSpy saved(&dump, &DumpSession::saved);
    // The return value only says that the save was taken on. The outcome comes later in saved():
    // argument 1 is success, argument 2 the error text.
    QVERIFY(dump.save(path));
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(saved.first().at(1).toBool(), true);
    QVERIFY(readFile(path) == memoryImage(kMemory));
    // Exactly one entry, hidden files counted, shows that no temporary file stayed behind.
    QCOMPARE(filesIn(dir), QStringList{QStringLiteral("ROZU дамп.RERIDOR")});
}

void TestDump::firmwareDecidesWhetherTheDumpStarts_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("0022") << QByteArray("0022") << false;
    QTest::newRow("0023") << QByteArray("0023") << true;
    QTest::newRow("2.05") << QByteArray("2.05") << false;
    QTest::newRow("2.06") << QByteArray("2.06") << true;
}

// An allowed version must lead to a complete transfer. A refused one must end in the Error step
// with the message shown, no byte received and the emulator never set dumping.
void TestDump::firmwareDecidesWhetherTheDumpStarts()
{
    QFETCH(QByteArray, firmware);
    QFETCH(bool, allowed);
    installEmulatorPort();
    setFirmware(firmware);
    DumpSession dump;
    QSignalSpy refused(&dump, &DumpSession::refused);
    QSignalSpy completed(&dump, &DumpSession::completed);
    dump.start(QStringLiteral("EMULATOR"));
    if (allowed) {
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 60000);
        QCOMPARE(dump.received(), kMemory);
        QVERIFY(refused.isEmpty());
    } else {
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(
            refused.first().first().toString(),
            QStringLiteral(
                "Загрузка дампа памяти недоступна!\r\nТребуется версия прошивка 0023 (или 2.06) и выше"));
        QTRY_VERIFY(!dump.isRunning());
        QCOMPARE(dump.step(), DumpSession::Step::Error);
        QTRY_VERIFY(dump.canStart());
        // That nothing arrives can only be seen by waiting: a dump started in spite of the refusal
        // would deliver bytes in this time.
        QTest::qWait(300);
        QCOMPARE(dump.received(), qint64(0));
        QVERIFY(completed.isEmpty());
        // Starts as true so that the check below fails if the lambda has not run.
        bool dumping = true;
        EmulatorHost::instance()->run([&](DadoEmulator& e) { dumping = e.isDumping(); });
        QVERIFY(!dumping);
    }
    QCOMPARE(dump.firmware(), QString::fromLatin1(firmware));
}

// A device that streams a little more than the memory, in chunks that do not divide it: the last
// chunk reaches past 16 MiB and is cut there.
void TestDump::lastChunkPastTheEndIsCut()
{
    EmulatorOptions options;
    options.timing.dumpSize = kMemory + 5000;
    // 5592 chunks of 3000 bytes make 16776000, which leaves 1216 bytes to the end of the memory;
    // of chunk 5593 those are kept and the other 1784 dropped.
    options.timing.dumpChunkBytes = 3000;
    installEmulatorPort(options);
    DumpSession dump;
    QSignalSpy completed(&dump, &DumpSession::completed);
    dump.start(QStringLiteral("EMULATOR"));
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 60000);
    QCOMPARE(dump.received(), kMemory);
    QVERIFY(dump.data() == memoryImage(kMemory));
    QTemporaryDir dir;
    QSignalSpy saved(&dump, &DumpSession::saved);
    QVERIFY(dump.save(dir.filePath(QStringLiteral("d.RERIDOR"))));
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("d.RERIDOR"))).size(), kMemory);
}

// The user presses the device's three buttons: the stream stops, the session waits, nothing is
// written; closing then leaves no file and the port free.
void TestDump::deviceCancelMidStreamSavesNothing()
{
    EmulatorOptions options;
    options.pacing.bytesPerSecond = 4 * 1024 * 1024; // a few seconds for the whole memory
    installEmulatorPort(options);
    QTemporaryDir dir;
    DumpSession dump;
    QSignalSpy completed(&dump, &DumpSession::completed);
    dump.start(QStringLiteral("EMULATOR"));
    QTRY_VERIFY_WITH_TIMEOUT(dump.received() > 1024 * 1024, 30000);
    QVERIFY(dump.isStreaming());
    EmulatorHost::instance()->run([](DadoEmulator& e) { e.cancelDump(); });
    // Bytes already under way may still arrive after the cancel, so the count is taken after one
    // pause and must hold through a second.
    QTest::qWait(300);
    const qint64 stopped = dump.received();
    QTest::qWait(300);
    QCOMPARE(dump.received(), stopped);
    QVERIFY(stopped < kMemory);
    // A stream that falls silent is no error to the session; it keeps waiting until stop().
    QVERIFY(dump.isRunning());
    dump.stop();
    QVERIFY(!dump.isRunning());
    // stop() ends the session at once, but the link is released a little later, hence the polling.
    QTRY_VERIFY(!EmulatorHost::instance()->isLinked());
    QVERIFY(completed.isEmpty());
    QVERIFY(filesIn(dir).isEmpty());
    QVERIFY(dump.data() == memoryImage(stopped)); // kept for "Сохранить дамп в файл"
}

void TestDump::saveDuringTransferWritesWhatHasArrived()
{
    EmulatorOptions options;
    options.pacing.bytesPerSecond = 32 * 1024 * 1024; // slow enough to act mid-stream
    installEmulatorPort(options);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("part.RERIDOR"));
    DumpSession dump;
    QSignalSpy completed(&dump, &DumpSession::completed);
    QSignalSpy saved(&dump, &DumpSession::saved);
    dump.start(QStringLiteral("EMULATOR"));
    QTRY_VERIFY_WITH_TIMEOUT(dump.received() > 2 * 1024 * 1024, 30000);
    // Read right before save() with no turn of the event loop between, so this is the length the
    // file must have.
    const qint64 atSave = dump.received();
    QVERIFY(dump.save(path));
    QVERIFY(!dump.save(path)); // one save at a time
    // The transfer goes on into the same buffer while the file is written.
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 60000);
    QTRY_COMPARE(saved.size(), 1);
    QVERIFY(saved.first().at(1).toBool());
    QVERIFY(atSave < kMemory);
    // The file holds the bytes as they stood at save(), although the buffer has since grown to the
    // whole memory.
    QVERIFY(readFile(path) == memoryImage(atSave));
    QVERIFY(dump.data() == memoryImage(kMemory));
}

void TestDump::unplugMidStreamEndsWithErrorAndNoFile()
{
    EmulatorOptions options;
    options.pacing.bytesPerSecond = 4 * 1024 * 1024;
    installEmulatorPort(options);
    QTemporaryDir dir;
    DumpSession dump;
    QSignalSpy failed(&dump, &DumpSession::failed);
    QSignalSpy completed(&dump, &DumpSession::completed);
    dump.start(QStringLiteral("EMULATOR"));
    QTRY_VERIFY_WITH_TIMEOUT(dump.received() > 1024 * 1024, 30000);
    // Unlike a cancel on the device, a lost port ends the session by itself, with failed() and the
    // Error step. What had arrived stays in the buffer.
    EmulatorHost::instance()->setPluggedIn(false);
    QTRY_COMPARE(failed.size(), 1);
    const QString text = failed.first().first().toString();
    QVERIFY2(text.startsWith(QStringLiteral("Error: ")) && text.contains(QStringLiteral("disconnected")),
             qPrintable(text));
    QVERIFY(!dump.isRunning());
    QCOMPARE(dump.step(), DumpSession::Step::Error);
    QVERIFY(dump.canStart());
    const qint64 got = dump.received();
    QVERIFY(got > 0 && got < kMemory);
    // Gives a late completed() time to show up.
    QTest::qWait(200);
    QVERIFY(completed.isEmpty());
    QVERIFY(filesIn(dir).isEmpty());
    QVERIFY(dump.data() == memoryImage(got));
    // EmulatorHost is one instance for all tests, so the plug goes back in for the next ones.
    EmulatorHost::instance()->setPluggedIn(true);
}

void TestDump::noPortIsAnError()
{
    DumpSession dump; // no emulator, no device: detection finds nothing
    QSignalSpy failed(&dump, &DumpSession::failed);
    // An empty name asks for detection. This relies on cleanup() having removed the port of
    // earlier tests.
    dump.start(QString());
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("Error: Com port not found (-1)"));
    QVERIFY(!dump.isRunning());
    QVERIFY(dump.canStart());
}

// A save that cannot be made reports why; an existing file under the name is left as it was.
void TestDump::saveToAnUnwritablePlaceFails()
{
    QTemporaryDir dir;
    DumpSession dump;
    QSignalSpy saved(&dump, &DumpSession::saved);
    // Accepted although the directory does not exist and no transfer has run; the failure is
    // reported through saved() only.
    QVERIFY(dump.save(dir.filePath(QStringLiteral("missing/dir/d.RERIDOR"))));
    QTRY_COMPARE(saved.size(), 1);
    QCOMPARE(saved.first().at(1).toBool(), false);
    QVERIFY(!saved.first().at(2).toString().isEmpty());
    QVERIFY(filesIn(dir).isEmpty());
}

// While the memory streams the progress is told a few times a second, not once per chunk.
void TestDump::progressIsThrottled()
{
    EmulatorOptions options;
    options.timing.dumpChunkBytes = 1024; // 16384 chunks
    // The whole memory takes about one second at this rate, so some five intervals of 200 ms pass.
    options.pacing.bytesPerSecond = 16 * 1024 * 1024;
    installEmulatorPort(options);
    DumpSession dump;
    dump.setProgressInterval(200);
    QSignalSpy progress(&dump, &DumpSession::progressChanged);
    QSignalSpy completed(&dump, &DumpSession::completed);
    QElapsedTimer clock;
    clock.start();
    dump.start(QStringLiteral("EMULATOR"));
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 60000);
    const qint64 ms = clock.elapsed();
    // One per interval, plus the step changes and the end.
    QVERIFY2(progress.size() <= ms / 200 + 20,
             qPrintable(QStringLiteral("%1 in %2 ms").arg(progress.size()).arg(ms)));
    QVERIFY(progress.size() >= 2);
}

// The same port again at once: the first link has closed before the second opens (the emulated
// port, like a COM port, takes one link at a time), and the bytes start over.
void TestDump::pressingAgainRestartsFromAnEmptyBuffer()
{
    EmulatorOptions options;
    options.pacing.bytesPerSecond = 32 * 1024 * 1024; // slow enough to act mid-stream
    installEmulatorPort(options);
    DumpSession dump;
    QSignalSpy failed(&dump, &DumpSession::failed);
    QSignalSpy completed(&dump, &DumpSession::completed);
    dump.start(QStringLiteral("EMULATOR"));
    QTRY_VERIFY_WITH_TIMEOUT(dump.received() > 1024 * 1024, 30000);
    // Called without stop() while the first transfer runs. The counters must be zero on return,
    // before the new link has brought anything.
    dump.start(QStringLiteral("EMULATOR"));
    QCOMPARE(dump.received(), qint64(0));
    QCOMPARE(dump.memorySize(), qint64(0));
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 60000);
    // An abandoned transfer must not count as a failure. The message can be evaluated even when
    // the check holds, and first() must not be called on an empty list, hence the inner test.
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    QCOMPARE(dump.received(), kMemory);
    QVERIFY(dump.data() == memoryImage(kMemory));
}

// The session needs an event loop but no display, so the main without a GUI is enough.
QTEST_GUILESS_MAIN(TestDump)
#include "tst_dump.moc"
