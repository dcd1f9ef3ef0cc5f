// zorivurid-cli --emulator beside other emulators on the same machine: its calibration runs against its
// own bench and leaves theirs alone; a bench name another emulator serves stops it before the device
// opens.
#include "support/BenchSocket.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kUntouched = "ok calibrator=none value=0 V switch=U+0 inputs=live,live,live";

using testing_bench::askBench;

// zorivurid-emulator with its bench; the name it prints on standard error.
struct EmulatorExe
{
    QProcess process;
    QString bench;

    bool start(const QStringList& args)
    {
        process.start(QStringLiteral(ZORIVURID_EMULATOR_EXE), args);
        if (!process.waitForStarted(10000))
            return false;
        static const QRegularExpression line(QStringLiteral("(?:^|\\n)ZORIVURID_BENCH=([^\\n]+)\\n"));
        QByteArray err;
        const QDeadlineTimer deadline(20000);
        while (bench.isEmpty() && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            err += process.readAllStandardError();
            const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(err));
            if (m.hasMatch())
                bench = m.captured(1);
        }
        return !bench.isEmpty();
    }
    ~EmulatorExe()
    {
        // SIGTERM: the emulator removes its bench's socket on the way out.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(10000);
            }
        }
    }
};

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestCliBenchNames : public QObject
{
    Q_OBJECT

private:
    // zorivurid-cli --emulator with args; benchName, when set, is given as ZORIVURID_BENCH, else neither
    // bench variable reaches it.
    Run cliExe(const QStringList& args, const QString& benchName = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ZORIVURID_BENCH"));
        env.remove(QStringLiteral("ZORIVURID_BENCH_EXPORTED"));
        if (!benchName.isEmpty())
            env.insert(QStringLiteral("ZORIVURID_BENCH"), benchName);
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(ZORIVURID_CLI_EXE), QStringList{QStringLiteral("--emulator")} + args);
        // A prompt finds the end of its input rather than waiting.
        cli.closeWriteChannel();
        Run r;
        if (!cli.waitForStarted(10000) || !cli.waitForFinished(120000))
            return r;
        r.code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        r.out = QString::fromUtf8(cli.readAllStandardOutput());
        r.err = QString::fromUtf8(cli.readAllStandardError());
        return r;
    }
    QStringList calibrateArgs() const
    {
        return {QStringLiteral("calibrate"),
                QStringLiteral("--ranges"),
                QStringLiteral("1"),
                QStringLiteral("--drivers"),
                QStringLiteral(ZORIVURID_PLUGIN_DIR),
                QStringLiteral("--readings"),
                QStringLiteral("4"),
                QStringLiteral("--settle"),
                QStringLiteral("0"),
                QStringLiteral("--db"),
                QStringLiteral("sqlite:") + m_home.filePath(QStringLiteral("production.sqlite"))};
    }

    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    // Two zorivurid-emulator processes run, one with its calibrator putting out 0.5 V on channel 1.
    // A calibration by zorivurid-cli --emulator at the same time completes against its own bench:
    // neither of theirs sees a request of it.
    void calibrationBesideTwoEmulators()
    {
        EmulatorExe busy;
        EmulatorExe idle;
        QVERIFY2(busy.start({}), "zorivurid-emulator did not start");
        QVERIFY2(idle.start({}), "zorivurid-emulator did not start");
        QVERIFY(busy.bench != idle.bench);
        for (const QByteArray line :
             {"cal connect", "sw sign A", "sw sign +", "sw sign U", "cal voltage 0.5 V"})
            QVERIFY(askBench(busy.bench, line).startsWith("ok"));
        const QByteArray busyState = "ok calibrator=oper value=0.5 V switch=U+1 inputs=0.5,0,0";
        QCOMPARE(askBench(busy.bench, "state"), busyState);

        const Run r = cliExe(calibrateArgs());
        QVERIFY2(r.code == 0, qPrintable(r.err.right(2000)));
        QVERIFY(r.err.contains(QString::fromUtf8("Юстировка завершена!")));
        // Found the bench's calibrator: no value asked of an operator.
        QVERIFY2(r.err.contains(QString::fromUtf8("Калибратор: Калибратор стенда (эмулятор)")),
                 qPrintable(r.err));
        QVERIFY(!r.err.contains(QString::fromUtf8("Подайте значение")));
        // The five points of the range, each read.
        QList<int> read;
        for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList f = line.split(QLatin1Char('\t'));
            const int row = f.value(0).trimmed().toInt();
            if (f.value(4).startsWith(QString::fromUtf8("АЦП ")) && f.value(4).mid(4).toLongLong() != 0 &&
                !read.contains(row))
                read.append(row);
        }
        QCOMPARE(read, (QList<int>{1, 2, 3, 4, 5}));

        QCOMPARE(askBench(busy.bench, "state"), busyState);
        QCOMPARE(askBench(idle.bench, "state"), kUntouched);
    }

    void takenNameRefused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("calibrate") << calibrateArgs();
        QTest::newRow("check") << QStringList{
            QStringLiteral("check"),    QStringLiteral("--drivers"),  QStringLiteral(ZORIVURID_PLUGIN_DIR),
            QStringLiteral("--no-sql"), QStringLiteral("--readings"), QStringLiteral("2")};
    }
    // ZORIVURID_BENCH naming a bench another emulator serves: the command ends with the message and
    // exit code 1 before the run starts. Its calibrator search would have connected to that bench.
    void takenNameRefused()
    {
        QFETCH(QStringList, args);
        const QString name = QStringLiteral("zv-cli-bench-names-%1").arg(QCoreApplication::applicationPid());
        EmulatorExe running;
        QVERIFY2(running.start({QStringLiteral("--bench"), name}), "zorivurid-emulator did not start");

        const Run r = cliExe(args, name);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(
                     QStringLiteral("cannot serve the bench \"%1\": a running bench already has this name")
                         .arg(name)),
                 qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QCOMPARE(askBench(name, "state"), kUntouched);
    }
};

QTEST_GUILESS_MAIN(TestCliBenchNames)
#include "tst_cli_bench_names.moc"
