/*
 * Runs the dump command of the command line and checks its exit code, its two output streams and
 * the files left in a temporary folder. Most cases go through cli(), which calls runCli() inside
 * the test process and returns a Run. The device is the built-in emulator for --emulator, or an
 * emulator process on a pseudo-terminal for --port. The interrupt case starts the built program as
 * its own process, so that the signal reaches it and not the test.
 */
#include "CliCommands.h"
#include "EmulatedFiles.h"
#include "EmulatorPort.h"
#include "support/EmulatorProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// 16 * 1024 * 1024. The "Saved 16777216 bytes" text below spells the same number out, so the two
// change together.
constexpr qint64 kMemory = 16777216;

struct Run
{
    // No case here expects -1, so a result that was never filled in cannot pass for an exit code.
    int code = -1;
    QString out;
    QString err;
};

// Puts the program name in front, as in argv. The two streams hold pointers to r.out and r.err, so
// r is declared before them.
Run cli(const QStringList& args)
{
    Run r;
    QTextStream out(&r.out);
    QTextStream err(&r.err);
    r.code = runCli(QStringList{QStringLiteral("zorivurid-cli")} + args, &out, &err);
    out.flush();
    err.flush();
    return r;
}

// Hidden files count too, so a leftover under a dot name also fails the checks.
QStringList entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestCliDump : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and data row, failed ones included. The usage
    // error rows need it: they check that no emulator host exists.
    void cleanup() { uninstallEmulatorPort(); }

    void wholeMemoryIntoTheFile();
    void usageErrorsTouchNothing_data();
    void usageErrorsTouchNothing();
    void portThatCannotOpenFails();
    void silentDeviceTimesOut();
    void ctrlCMidStreamWritesNothing();
};

void TestCliDump::wholeMemoryIntoTheFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memory.RERIDOR"));
    const Run r = cli({QStringLiteral("--emulator"), QStringLiteral("dump"), QStringLiteral("--out"), path});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Built from offset 0 for kMemory bytes, so a missing, shifted or extra byte fails as well as
    // a wrong one.
    QVERIFY(file.readAll() == EmulatedFiles::memoryImage(EmulatedFiles::defaultFiles(), 0, kMemory));
    QCOMPARE(entries(dir), QStringList{QStringLiteral("memory.RERIDOR")});
    // Not a terminal: plain lines, no carriage returns.
    QVERIFY(!r.out.contains(QLatin1Char('\r')));
    QVERIFY2(r.out.contains(QStringLiteral("[100%]\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("Saved 16777216 bytes to %1").arg(path)), qPrintable(r.out));
}

// Each row holds the arguments after --emulator and a piece of the expected message. @DIR@ stands
// for the temporary folder, whose path is known only once the test runs.
void TestCliDump::usageErrorsTouchNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no --out") << QStringList{QStringLiteral("dump")} << "dump needs --out FILE";
    QTest::newRow("missing folder") << QStringList{QStringLiteral("dump"), QStringLiteral("--out"),
                                                   QStringLiteral("@DIR@/no/such/d.RERIDOR")}
                                    << "no such folder";
    QTest::newRow("folder as file") << QStringList{QStringLiteral("dump"), QStringLiteral("--out"),
                                                   QStringLiteral("@DIR@")}
                                    << "it is a folder";
    // The output path is usable here, so only the zero timeout can cause the refusal.
    QTest::newRow("bad timeout") << QStringList{QStringLiteral("--timeout"), QStringLiteral("0"),
                                                QStringLiteral("dump"), QStringLiteral("--out"),
                                                QStringLiteral("@DIR@/d")}
                                 << "--timeout needs";
}

void TestCliDump::usageErrorsTouchNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    args.replaceInStrings(QStringLiteral("@DIR@"), dir.path());
    const Run r = cli(QStringList{QStringLiteral("--emulator")} + args);
    // 2 is a usage error; a failure after the arguments were accepted gives 1 in the tests below.
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(entries(dir).isEmpty());
    QVERIFY(!EmulatorHost::instance()); // nothing was opened
}

void TestCliDump::portThatCannotOpenFails()
{
    QTemporaryDir dir;
    const Run r =
        cli({QStringLiteral("--port"), QStringLiteral("/nonexistent/ttyNothing"), QStringLiteral("dump"),
             QStringLiteral("--out"), dir.filePath(QStringLiteral("d.RERIDOR"))});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("Error: ")), qPrintable(r.err));
    QVERIFY(entries(dir).isEmpty());
}

void TestCliDump::silentDeviceTimesOut()
{
    testing_emulator::EmulatorProcess emulator;
    QVERIFY(emulator.start({QStringLiteral("--silent")}));
    QTemporaryDir dir;
    const Run r =
        cli({QStringLiteral("--port"), emulator.path(), QStringLiteral("--timeout"), QStringLiteral("1"),
             QStringLiteral("dump"), QStringLiteral("--out"), dir.filePath(QStringLiteral("d.RERIDOR"))});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("No data from the device for 1 s")), qPrintable(r.err));
    QVERIFY(entries(dir).isEmpty());
}

// The real program on a real terminal line paced like USB full speed: Ctrl+C in the middle of the
// stream ends it with 130, the device stops (its port closed) and no file is left.
void TestCliDump::ctrlCMidStreamWritesNothing()
{
    testing_emulator::EmulatorProcess emulator;
    QVERIFY(emulator.start({QStringLiteral("--pacing"), QStringLiteral("usb-fs")}));
    QTemporaryDir dir;
    QProcess process;
    process.start(QStringLiteral(ZORIVURID_CLI_EXE),
                  {QStringLiteral("--port"), emulator.path(), QStringLiteral("dump"), QStringLiteral("--out"),
                   dir.filePath(QStringLiteral("d.RERIDOR"))});
    QVERIFY(process.waitForStarted(10000));
    QByteArray out;
    // The condition is evaluated again and again, and each pass appends only the newly read
    // output, so a marker split between two reads is still found.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains(" из "), 30000);
    // A dump that had already finished would leave nothing to interrupt.
    QVERIFY(!out.contains("[100%]"));
    QVERIFY(::kill(pid_t(process.processId()), SIGINT) == 0);
    QVERIFY(process.waitForFinished(10000));
    const QByteArray err = process.readAllStandardError();
    // A process killed by the signal itself would report CrashExit; NormalExit shows that the
    // program handled it and left on its own.
    QVERIFY2(process.exitStatus() == QProcess::NormalExit, err.constData());
    // 128 + 2, the shell convention for a program ended by SIGINT.
    QCOMPARE(process.exitCode(), 130);
    QVERIFY2(err.contains("Interrupted; nothing written"), err.constData());
    QVERIFY(entries(dir).isEmpty());
}

QTEST_GUILESS_MAIN(TestCliDump)
#include "tst_clidump.moc"
