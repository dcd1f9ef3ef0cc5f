// The file list session against the emulated device on a real pseudo-terminal: the list, downloads
// byte for byte with a clean line and with damaged, lost, split and late packets, refused files,
// cancelling, the port failing mid-download, an empty list, and what the session sends when the
// device stops answering or sends bytes that are no packet.
#include "CliCommands.h"
#include "DadoEmulator.h"
#include "FileListSession.h"
#include "FormFileListUnit.h"
#include "PtyServer.h"
#include "ZIVAddons.h"
#include "support/EventWait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <functional>

Q_DECLARE_METATYPE(EmulatorFaults)

namespace {

const QList<EmulatedFile> kFiles{
    EmulatedFile::pattern("EMPTY.DADO", 0),     EmulatedFile::pattern("ONE.DADO", 1),
    EmulatedFile::pattern("EXACT.DADO", 1000),  EmulatedFile::pattern("PLUSONE.PP2", 1001),
    EmulatedFile::pattern("LONGER.PP2", 23456),
};

// The emulated device on a pseudo-terminal, a serial port on its other end and a session over it.
struct Rig
{
    explicit Rig(const QList<EmulatedFile>& files = kFiles, const EmulatorFaults& faults = {})
    {
        EmulatorOptions options;
        options.timing.filePacketBytes = 1000;
        options.faults = faults;
        emulator = std::make_unique<DadoEmulator>(options);
        emulator->setFiles(files);
        QObject::connect(emulator.get(), &DadoEmulator::requestReceived,
                         [this](const QByteArray& r, bool ok) {
                             if (ok)
                                 requests << r;
                         });
        server = std::make_unique<PtyServer>(emulator.get());
        TFileListSession::Options o;
        o.requestTimeoutMs = 100;
        o.maxRepeats = 6;
        o.idlePollMs = 50;
        session.setOptions(o);
        QObject::connect(&session, &TFileListSession::sendBytes,
                         [this](const QByteArray& b) { port.write(b); });
        QObject::connect(&port, &QSerialPort::readyRead, [this] { session.receive(port.readAll()); });
        QObject::connect(&port, &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
            if (e == QSerialPort::NoError || !port.isOpen())
                return;
            const QString text = port.errorString();
            port.close();
            session.linkFailed(text);
        });
        QObject::connect(&session, &TFileListSession::fileFailed, [this](int row, const QString& m) {
            failures << session.file(row).FileName() + ": " + m;
        });
    }

    bool open()
    {
        if (!server->open())
            return false;
        port.setPortName(server->slavePath());
        if (!port.open(QIODevice::ReadWrite))
            return false;
        session.start();
        return waitFor([this] { return session.hasList(); }, 10000);
    }

    // The device alone, for the command line to open.
    bool serve() { return server->open(); }

    // The requests the device took whose command and argument are `sub` ('@' getFile, 'b' cancel ...).
    int requestsFor(char sub, const QByteArray& name = {}) const
    {
        int n = 0;
        for (const QByteArray& r : requests) {
            if (r.size() > 4 && r.at(2) == '3' && r.at(4) == sub && (name.isEmpty() || r.contains(name)))
                ++n;
        }
        return n;
    }

    bool waitIdle(int ms = 60000)
    {
        return waitFor([this] { return !session.busy(); }, ms);
    }

    std::unique_ptr<DadoEmulator> emulator;
    std::unique_ptr<PtyServer> server;
    QSerialPort port;
    TFileListSession session;
    QList<QByteArray> requests;
    QStringList failures;
};

struct CliRun
{
    int code = -1;
    QString out;
    QString err;
};

CliRun cli(const QStringList& args)
{
    CliRun r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = runCli(QStringList{QStringLiteral("zorivurid-cli")} + args, &out, &err);
    out.flush();
    err.flush();
    return r;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestFileList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listAsTheDeviceHasIt()
    {
        Rig rig;
        QVERIFY(rig.open());
        // Sorted without regard to case; the sizes as listed.
        QStringList got;
        for (int row = 0; row < rig.session.count(); ++row)
            got << rig.session.file(row).FileName() + ':' + QString::number(rig.session.file(row).FileSize());
        QCOMPARE(got, QStringList({"EMPTY.DADO:0", "EXACT.DADO:1000", "LONGER.PP2:23456", "ONE.DADO:1",
                                   "PLUSONE.PP2:1001"}));
        // Both transmission modes are switched off before the list is asked for.
        QVERIFY(rig.requests.size() >= 3);
        QCOMPARE(rig.requests.at(0).mid(1, 4), QByteArray(";1;0"));
        QCOMPARE(rig.requests.at(1).mid(1, 4), QByteArray(";1;3"));
        QCOMPARE(rig.requests.at(2).mid(1, 4), QByteArray(";3;?"));
        // Idle: the device time is polled.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.deviceTime().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.requestsFor('<') >= 3, 10000);
    }

    void emptyList()
    {
        Rig rig(QList<EmulatedFile>{});
        QVERIFY(rig.open());
        QCOMPARE(rig.session.count(), 0);
        QCOMPARE(rig.session.queueAll(), 0);
        QCOMPARE(rig.session.progressText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(rig.requestsFor('<') >= 2, 10000);
        QCOMPARE(rig.requestsFor('@'), 0);
    }

    void downloadsByteForByte_data()
    {
        QTest::addColumn<EmulatorFaults>("faults");
        QTest::newRow("clean") << EmulatorFaults{};
        EmulatorFaults f;
        f.damagePacketEvery = 3;
        QTest::newRow("every third packet damaged") << f;
        f = {};
        f.dropPacketEvery = 4;
        QTest::newRow("every fourth packet lost") << f;
        f = {};
        f.splitInto = 3;
        QTest::newRow("answers in three pieces") << f;
        f = {};
        f.refuseFiles = 2;
        QTest::newRow("first two getFile refused") << f;
        f = {};
        f.noiseBytes = 5;
        QTest::newRow("noise before text answers") << f;
    }
    void downloadsByteForByte()
    {
        QFETCH(EmulatorFaults, faults);
        Rig rig(kFiles, faults);
        QVERIFY(rig.open());
        QSignalSpy loaded(&rig.session, &TFileListSession::fileLoaded);
        QCOMPARE(rig.session.queueAll(), kFiles.size());
        QVERIFY(rig.session.busy());
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.failures, QStringList());
        QCOMPARE(loaded.size(), kFiles.size());
        // In list order, one after the other.
        for (int i = 0; i < loaded.size(); ++i)
            QCOMPARE(loaded.at(i).at(0).toInt(), i);
        for (int row = 0; row < rig.session.count(); ++row) {
            TFileDatas& f = rig.session.file(row);
            QCOMPARE(f.FileState(), TFileState::FileStateLoaded);
            QCOMPARE(f.Contents(), rig.emulator->fileContents(f.FileName().toLatin1()));
        }
        QCOMPARE(rig.session.progressText(), QString("Загружено: 5 из 5"));
        // Every transfer was closed on the device.
        QTRY_COMPARE_WITH_TIMEOUT(rig.requestsFor('b'), kFiles.size() + faults.refuseFiles, 5000);
    }

    // Packets late past the time-out: each is asked for again with "a", then both copies arrive.
    void latePacketsAreStoredOnce()
    {
        Rig rig({EmulatedFile::pattern("LATE.DADO", 23456)});
        QVERIFY(rig.open());
        rig.emulator->scriptFault(*RequestFault::parse(QStringLiteral("3`:delay:3:300")));
        QVERIFY(rig.session.queueFile(0));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.failures, QStringList());
        QCOMPARE(rig.session.file(0).Contents(), rig.emulator->fileContents("LATE.DADO"));
        QVERIFY(rig.requestsFor('a') >= 3);
    }

    void refusedFileIsReportedAndTheQueueGoesOn()
    {
        EmulatorFaults f;
        f.refuseNames = QStringList{"EXACT.DADO"};
        Rig rig(kFiles, f);
        QVERIFY(rig.open());
        const int refused = rig.session.rowOf("EXACT.DADO");
        const int other = rig.session.rowOf("ONE.DADO");
        QVERIFY(rig.session.queueFile(refused));
        QVERIFY(rig.session.queueFile(other));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.failures.size(), 1);
        QVERIFY2(rig.failures.at(0).startsWith("EXACT.DADO: Прибор отказал"), qPrintable(rig.failures.at(0)));
        QCOMPARE(rig.session.file(refused).FileState(), TFileState::FileStateNone);
        QCOMPARE(rig.requestsFor('@', "EXACT.DADO"), rig.session.options().maxRefusals);
        QCOMPARE(rig.session.file(other).FileState(), TFileState::FileStateLoaded);
    }

    void cancelling()
    {
        Rig rig;
        QVERIFY(rig.open());
        const int big = rig.session.rowOf("LONGER.PP2");
        const int waiting = rig.session.rowOf("PLUSONE.PP2");
        const int after = rig.session.rowOf("ONE.DADO");
        // Cancel the big file once some of it has arrived, and the one waiting behind it.
        bool cancelled = false;
        QObject::connect(&rig.session, &TFileListSession::fileChanged, [&](int row) {
            if (!cancelled && row == big && rig.session.file(big).countWrite() >= 500) {
                cancelled = true;
                QVERIFY(rig.session.cancelFile(big));
                QCOMPARE(rig.session.file(big).FileState(), TFileState::FileStateCancel);
                // Cancelling the waiting file sends nothing at all.
                QSignalSpy sent(&rig.session, &TFileListSession::sendBytes);
                QVERIFY(rig.session.cancelFile(waiting));
                QCOMPARE(sent.size(), 0);
                QCOMPARE(rig.session.file(waiting).FileState(), TFileState::FileStateNone);
            }
        });
        QSignalSpy idle(&rig.session, &TFileListSession::idle);
        QVERIFY(rig.session.queueFile(big));
        QVERIFY(rig.session.queueFile(waiting));
        QVERIFY(rig.session.queueFile(after));
        QVERIFY(rig.waitIdle());
        QVERIFY(cancelled);
        // Idle once the last transfer's end was confirmed: every request has reached the device.
        QTRY_COMPARE_WITH_TIMEOUT(idle.size(), 1, 10000);
        QCOMPARE(rig.session.file(big).FileState(), TFileState::FileStateNone);
        QCOMPARE(rig.session.file(big).countWrite(), qint64(0));
        // The waiting file never reached the device; the next one did, whole.
        QCOMPARE(rig.requestsFor('@', "PLUSONE"), 0);
        QCOMPARE(rig.requestsFor('b'), 2); // the big file's cancel, the end of the next one's transfer
        QCOMPARE(rig.session.file(after).FileState(), TFileState::FileStateLoaded);
        QCOMPARE(rig.session.file(after).Contents(), rig.emulator->fileContents("ONE.DADO"));
        QCOMPARE(rig.failures.join('\n'), QString());
        // A cancelled file can be queued again and comes whole.
        QVERIFY(rig.session.queueFile(big));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.session.file(big).Contents(), rig.emulator->fileContents("LONGER.PP2"));
    }

    void portFailsMidDownload()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy failed(&rig.session, &TFileListSession::failed);
        const int big = rig.session.rowOf("LONGER.PP2");
        // The device drops the link a few packets into the file.
        rig.emulator->faults().disconnectAfter = rig.requests.size() + 10;
        rig.emulator->applyFaults();
        QVERIFY(rig.session.queueFile(big));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY(!rig.session.isRunning());
        QCOMPARE(rig.failures.size(), 1);
        QCOMPARE(rig.session.file(big).FileState(), TFileState::FileStateNone);
        QCOMPARE(rig.session.file(big).countWrite(), qint64(0));
        QVERIFY(!rig.session.busy());
    }

    void silentDeviceFailsTheFileAfterBoundedRepeats()
    {
        Rig rig;
        QVERIFY(rig.open());
        const int big = rig.session.rowOf("LONGER.PP2");
        // getFile and the first "next" answered, then silence.
        rig.emulator->faults().silentAfter = 2;
        rig.emulator->applyFaults();
        QSignalSpy sent(&rig.session, &TFileListSession::sendBytes);
        QVERIFY(rig.session.queueFile(big));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.session.busy(), 20000);
        QCOMPARE(rig.failures.size(), 1);
        QVERIFY2(rig.failures.at(0).contains("перестал"), qPrintable(rig.failures.at(0)));
        // getFile, "next" twice, then "a" as many times as allowed, then the cancel and its repeats.
        QByteArray args;
        for (const QList<QVariant>& s : sent)
            args += s.at(0).toByteArray().at(4);
        const int repeats = rig.session.options().maxRepeats;
        const QByteArray expected = QByteArray("@``") + QByteArray(repeats, 'a') + QByteArray("b");
        QVERIFY2(args.startsWith(expected), args.constData());
        QCOMPARE(args.count('a'), repeats);
    }

    void windowDownloadsAndSaves();
    void windowCancelAndRefresh();
    void cliGetAllByteForByte();
    void cliErrors();
    void cliUnplugLeavesNoFile();
    void cliInterruptCancelsCleanly();

    // Bytes that never make a packet: the session asks again with "a", a bounded number of times.
    void bytesThatAreNoPacket()
    {
        TFileListSession s;
        TFileListSession::Options o;
        o.requestTimeoutMs = 60000;
        o.maxRepeats = 3;
        s.setOptions(o);
        QByteArray args;
        QObject::connect(&s, &TFileListSession::sendBytes, [&](const QByteArray& b) { args += b.at(4); });
        QStringList failures;
        QObject::connect(&s, &TFileListSession::fileFailed, [&](int, const QString& m) { failures << m; });
        const auto answer = [](char code, const QByteArray& payload) -> QByteArray {
            QByteArray f = QByteArray("\x02;") + code + ';' + payload + ';';
            f += QByteArray::number(TDeviceCommands::CalcCRC7(f, int(f.size()) - 1), 16)
                     .toUpper()
                     .rightJustified(2, '0');
            return f + ";\x03";
        };
        s.start();
        s.receive(answer('?', "A.DADO:10"));
        QCOMPARE(s.count(), 1);
        QVERIFY(s.queueFile(0));
        s.receive(answer(0x7F, "3;@;\x07"));
        QCOMPARE(s.file(0).FileState(), TFileState::FileStateDownloading);
        for (int i = 0; i < 3; ++i)
            s.receive("garbage without a packet");
        QCOMPARE(failures, QStringList());
        s.receive(QByteArray("\x02;3;`;\x06;00;\x03"));
        QCOMPARE(failures.size(), 1);
        QCOMPARE(s.file(0).FileState(), TFileState::FileStateNone);
        QCOMPARE(args, QByteArray("0@`aaab")); // the list request begins with getMeasuring '0'

        // A device that only sends packets without data: the file fails instead of asking forever.
        s.receive(answer(0x7F, "3;b;\x04"));
        args.clear();
        failures.clear();
        QVERIFY(s.queueFile(0));
        s.receive(answer(0x7F, "3;@;\x07"));
        for (quint8 n = 0; n < 10 && failures.isEmpty(); ++n)
            s.receive(QByteArray("\x02\x60\0\0\0", 5) + char(n) + QByteArray("\0\0", 2) +
                      char(TDeviceCommands::CalcCRC7(
                          QByteArray("\x02\x60\0\0\0", 5) + char(n) + QByteArray("\0\0", 2), 7)) +
                      '\x03');
        QCOMPARE(failures.size(), 1);
        QCOMPARE(args, QByteArray("@````b"));
    }
};

void TestFileList::cliGetAllByteForByte()
{
    // A device name that tries to leave the folder is written inside it.
    QList<EmulatedFile> files = kFiles;
    files << EmulatedFile::pattern("../UP.DADO", 300);
    EmulatorFaults faults;
    faults.damagePacketEvery = 5;
    Rig rig(files, faults);
    QVERIFY(rig.serve());
    QTemporaryDir dir;
    const QString out = dir.filePath("out");
    const CliRun r = cli({"--port", rig.server->slavePath(), "files", "get-all", "--dir", out});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QStringList expected;
    for (const EmulatedFile& f : std::as_const(files))
        expected << TFileDatas::SafeFileName(QString::fromLatin1(f.name));
    expected.sort();
    QCOMPARE(filesIn(out), expected);
    for (const EmulatedFile& f : std::as_const(files))
        QCOMPARE(readFile(QDir(out).filePath(TFileDatas::SafeFileName(QString::fromLatin1(f.name)))),
                 rig.emulator->fileContents(f.name));
    QCOMPARE(filesIn(dir.path()), QStringList{"out"});
    QCOMPARE(r.out.count('\n'), files.size());

    // The listing, one "name TAB size" line a file.
    const CliRun list = cli({"--port", rig.server->slavePath(), "files", "list"});
    QCOMPARE(list.code, 0);
    QVERIFY2(list.out.contains("EXACT.DADO\t1000\n"), qPrintable(list.out));
    QCOMPARE(list.out.count('\n'), files.size());
}

void TestFileList::cliErrors()
{
    Rig rig;
    QVERIFY(rig.serve());
    QTemporaryDir dir;
    const QString port = rig.server->slavePath();
    // Usage errors, before any port opens.
    QCOMPARE(cli({"--port", port, "files"}).code, 2);
    QCOMPARE(cli({"--port", port, "files", "get"}).code, 2);
    QCOMPARE(cli({"--port", port, "files", "get-all"}).code, 2);
    QCOMPARE(cli({"--port", port, "files", "list", "extra"}).code, 2);
    QCOMPARE(rig.requests.size(), 0);
    // A name the device does not list: nothing is downloaded.
    const CliRun missing =
        cli({"--port", port, "files", "get", "ONE.DADO", "NOPE.DADO", "--dir", dir.path()});
    QCOMPARE(missing.code, 1);
    QVERIFY(missing.err.contains("NOPE.DADO"));
    QCOMPARE(rig.requestsFor('@'), 0);
    // A refused file fails the command; the other is still written.
    rig.emulator->faults().refuseNames = QStringList{"EXACT.DADO"};
    rig.emulator->applyFaults();
    const CliRun refused =
        cli({"--port", port, "files", "get", "EXACT.DADO", "ONE.DADO", "--dir", dir.path()});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains("EXACT.DADO: Прибор отказал"), qPrintable(refused.err));
    QCOMPARE(filesIn(dir.path()), QStringList{"ONE.DADO"});
    // No port at all.
    const CliRun noPort = cli({"--port", dir.filePath("no-such-tty"), "files", "list"});
    QCOMPARE(noPort.code, 1);
}

void TestFileList::cliUnplugLeavesNoFile()
{
    QList<EmulatedFile> files{EmulatedFile::pattern("BIG.DADO", 200000)};
    EmulatorFaults faults;
    faults.disconnectAfter = 40; // a few dozen packets into the file
    Rig rig(files, faults);
    QVERIFY(rig.serve());
    QTemporaryDir dir;
    const CliRun r =
        cli({"--port", rig.server->slavePath(), "files", "get", "BIG.DADO", "--dir", dir.path()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("Связь с прибором прервана"), qPrintable(r.err));
    QCOMPARE(filesIn(dir.path()), QStringList());
}

void TestFileList::cliInterruptCancelsCleanly()
{
    QList<EmulatedFile> files{EmulatedFile::pattern("A.DADO", 10), EmulatedFile::pattern("BIG.DADO", 3000000),
                              EmulatedFile::pattern("C.DADO", 10)};
    Rig rig(files);
    QVERIFY(rig.serve());
    QTemporaryDir dir;
    // Ctrl+C once the big file is under way.
    bool raised = false;
    QObject::connect(rig.emulator.get(), &DadoEmulator::requestReceived, [&](const QByteArray& req, bool) {
        if (!raised && req.contains("BIG.DADO")) {
            raised = true;
            QTimer::singleShot(50, [] { std::raise(SIGINT); });
        }
    });
    const CliRun r = cli({"--port", rig.server->slavePath(), "files", "get-all", "--dir", dir.path()});
    QVERIFY(raised);
    QCOMPARE(r.code, 130);
    QCOMPARE(filesIn(dir.path()), QStringList{"A.DADO"});
    // The transfer was cancelled on the device and the waiting file never asked for.
    QVERIFY(rig.requestsFor('b') >= 2);
    QCOMPARE(rig.requestsFor('@', "C.DADO"), 0);
}

void TestFileList::windowDownloadsAndSaves()
{
    Rig rig;
    QVERIFY(rig.serve());
    QTemporaryDir dir;
    TFormFileList w;
    w.ExComPort = rig.server->slavePath();
    TFileListSession::Options o = w.session()->options();
    o.idlePollMs = 50; // the device time shows sooner
    w.session()->setOptions(o);
    w.show();
    QCOMPARE(w.windowTitle(), QString("Список файлов в приборе"));
    QTRY_COMPARE_WITH_TIMEOUT(w.Table->rowCount(), kFiles.size(), 10000);
    QStringList captions;
    for (int c = 0; c < w.Table->columnCount(); ++c)
        captions << w.Table->horizontalHeaderItem(c)->text();
    QCOMPARE(captions, QStringList({"Статус", "№", "Название файла", "Размер", "Действие"}));
    const int exact = w.session()->rowOf("EXACT.DADO");
    QCOMPARE(w.Table->item(exact, 1)->text(), QString::number(exact + 1));
    QCOMPARE(w.Table->item(exact, 2)->text(), QString("EXACT.DADO"));
    QCOMPARE(w.Table->item(exact, 3)->text(), TRDX::ConvertBytesToMeasure(1000, true));
    QTRY_VERIFY_WITH_TIMEOUT(w.StatusPanels.at(2)->text().startsWith("Время на приборе: "), 10000);

    // One file by its action cell; the icon changes with it.
    const qint64 iconBefore = w.Table->item(exact, 4)->icon().cacheKey();
    Q_EMIT w.Table->cellClicked(exact, 4);
    QVERIFY(waitFor([&] { return w.Table->item(exact, 0)->text() == QString(" • Файл загружен"); }, 10000));
    QVERIFY(w.Table->item(exact, 4)->icon().cacheKey() != iconBefore);
    QCOMPARE(w.StatusPanels.at(3)->text(), QString("Загружено: 1 из 1"));

    // All the others, after the question.
    w.ButtonDownloadAll->click();
    QVERIFY(w.question());
    QCOMPARE(w.question()->text(), QString("Скачать все файлы (%1)?").arg(kFiles.size() - 1));
    w.question()->button(QMessageBox::Yes)->click();
    QVERIFY(waitFor([&] { return w.session()->loadedCount() == kFiles.size(); }, 30000));
    QCOMPARE(w.StatusPanels.at(3)->text(), QString("Загружено: 5 из 5"));
    // Nothing left to download: no question.
    w.ButtonDownloadAll->click();
    QVERIFY(!w.question());

    // Saving one: the extension is appended to a name chosen without it.
    w.ToggleFile(exact);
    QVERIFY(w.fileDialog());
    QCOMPARE(w.fileDialog()->nameFilters(), QStringList{"ROZU «Zorivurid» (*.DADO)"});
    Q_EMIT w.fileDialog()->fileSelected(dir.filePath("chosen"));
    w.fileDialog()->close();
    QCOMPARE(readFile(dir.filePath("chosen.DADO")), rig.emulator->fileContents("EXACT.DADO"));

    // Saving all into a folder, under the device's names, replacing what is there.
    const QString folder = dir.filePath("all");
    QVERIFY(QDir().mkpath(folder));
    QFile old(QDir(folder).filePath("ONE.DADO"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    QTRY_VERIFY(!w.fileDialog());
    w.ButtonShared->click();
    QVERIFY(w.fileDialog());
    Q_EMIT w.fileDialog()->fileSelected(folder);
    w.fileDialog()->close();
    for (const EmulatedFile& f : kFiles)
        QCOMPARE(readFile(QDir(folder).filePath(QString::fromLatin1(f.name))),
                 rig.emulator->fileContents(f.name));

    w.accept();
    QVERIFY(!w.session()->isRunning());
}

void TestFileList::windowCancelAndRefresh()
{
    Rig rig;
    QVERIFY(rig.serve());
    TFormFileList w;
    w.ExComPort = rig.server->slavePath();
    w.show();
    QTRY_COMPARE_WITH_TIMEOUT(w.Table->rowCount(), kFiles.size(), 10000);
    // A device that stops answering keeps the first file waiting for its answer.
    rig.emulator->faults().silent = true;
    rig.emulator->applyFaults();
    const int first = w.session()->rowOf("EXACT.DADO");
    const int second = w.session()->rowOf("ONE.DADO");
    Q_EMIT w.Table->cellDoubleClicked(first, 2);
    Q_EMIT w.Table->cellClicked(second, 4);
    QCOMPARE(w.session()->file(first).FileState(), TFileState::FileStateAnalysis);
    QCOMPARE(w.session()->file(second).FileState(), TFileState::FileStateWaiting);
    QCOMPARE(w.Table->item(second, 0)->text(), QString(" • Подождите..."));

    // No keeps the file queued; Yes drops it.
    w.ToggleFile(second);
    QVERIFY(w.question());
    QCOMPARE(w.question()->text(), QString("Отменить загрузку файла\r\n«ONE.DADO»?"));
    w.question()->button(QMessageBox::No)->click();
    QTRY_VERIFY(!w.question());
    QCOMPARE(w.session()->file(second).FileState(), TFileState::FileStateWaiting);
    w.ToggleFile(second);
    w.question()->button(QMessageBox::Yes)->click();
    QCOMPARE(w.session()->file(second).FileState(), TFileState::FileStateNone);
    QTRY_VERIFY(!w.question());
    // The file asked for goes to cancelling.
    w.ToggleFile(first);
    w.question()->button(QMessageBox::Yes)->click();
    QCOMPARE(w.session()->file(first).FileState(), TFileState::FileStateCancel);
    QCOMPARE(w.Table->item(first, 0)->text(), QString(" • Выполняется отмена..."));
    QTRY_VERIFY(!w.question());

    // Refresh: asked first, then the list comes afresh from a device that answers again.
    rig.emulator->faults().silent = false;
    rig.emulator->applyFaults();
    w.ButtonRefreshFileList->click();
    QCOMPARE(w.question()->text(), QString("Переподключиться и загрузить список занова?"));
    QSignalSpy lists(w.session(), &TFileListSession::listChanged);
    const int listRequests = rig.requestsFor('?');
    w.question()->button(QMessageBox::Yes)->click();
    // Emptied, then filled from the device's new answer.
    QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 2, 10000);
    QCOMPARE(rig.requestsFor('?'), listRequests + 1);
    QCOMPARE(w.Table->rowCount(), kFiles.size());
    QCOMPARE(w.session()->activeCount(), 0);
    // Escape closes the window and its port.
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    QVERIFY(!w.session()->isRunning());
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
