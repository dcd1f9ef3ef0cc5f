// The bench's name: each emulator serves a bench of its own unless one is given, the in-process one
// passes its name to the process's driver plug-ins, and a name a running bench has stops the start.
// Several zorivurid-emulator processes run beside the in-process emulator, each with its own inputs.
#include "CalibrationBench.h"
#include "DadoEmulator.h"
#include "EmulatorClient.h"
#include "EmulatorPort.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"
#include "support/BenchSocket.h"

#include <zorivurid/instrument_driver.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace EmulatorTest;

namespace {

const char kBench[] = "ZORIVURID_BENCH";
const char kExported[] = "ZORIVURID_BENCH_EXPORTED";

// The true coefficients of range code 1 the executables are started with, and the raw reading they
// give for a value (the formula of the device's ADC, without the noise).
const std::array<qint32, 3> kTrueAdc{32800, 10100, 9900};
const QString kTrueAdcOption = QStringLiteral("1:32800,10100,9900");

double expectedRaw(double volts)
{
    const double counts = volts * 10000.0; // range code 1: 1 V full scale
    return kTrueAdc[0] - counts * 26325.0 / (counts >= 0 ? kTrueAdc[1] : kTrueAdc[2]);
}

QString ownNamePattern()
{
    return QStringLiteral("^zorivurid-bench-\\d+(-\\d+)?$");
}

using testing_bench::askBench;

// zorivurid-emulator on a pseudo-terminal: its terminal (first line of standard output) and the bench
// name it prints on standard error.
struct EmulatorExe
{
    QProcess process;
    QString pty;
    QString bench;
    QByteArray err;

    bool start(const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZORIVURID_EMULATOR_EXE), args);
        if (!process.waitForStarted(10000))
            return false;
        QDeadlineTimer deadline(20000);
        static const QRegularExpression benchLine(QStringLiteral("(?:^|\\n)ZORIVURID_BENCH=([^\\n]+)\\n"));
        while ((pty.isEmpty() || bench.isEmpty()) && !deadline.hasExpired() &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            if (pty.isEmpty() && process.canReadLine())
                pty = QString::fromLocal8Bit(process.readLine()).trimmed();
            err += process.readAllStandardError();
            const QRegularExpressionMatch m = benchLine.match(QString::fromLocal8Bit(err));
            if (m.hasMatch())
                bench = m.captured(1);
        }
        return pty.startsWith(QLatin1Char('/')) && !bench.isEmpty();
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

// The average raw reading of channel 1 on range code 1, read over the emulator's terminal.
std::optional<double> rawChannel1(const QString& pty, int readings = 60)
{
    QSerialPort port;
    port.setPortName(pty);
    if (!port.open(QIODevice::ReadWrite))
        return std::nullopt;
    QByteArray buffer;
    const auto answer = [&]() -> std::optional<QByteArray> {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (auto frame = takeFrame(buffer))
                return frame;
            if (port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                buffer += port.readAll();
        }
        return std::nullopt;
    };
    TDeviceCommands c;
    QList<TChannelOption> options{TChannelOption(3, 0), TChannelOption(2, 0), TChannelOption(2, 0)};
    options[0].setIndexRange(0);
    port.write(c.setChangeChannelParam(options));
    if (!answer())
        return std::nullopt;
    double sum = 0;
    for (int i = 0; i < readings; ++i) {
        port.write(c.getMeasuringADC());
        const auto frame = answer();
        if (!frame || codeOf(*frame) != '8')
            return std::nullopt;
        sum += fieldsOf(*frame).value(0).toDouble();
    }
    return sum / readings;
}

zv_short_string emptyParam = {0};

// A socket file in the temporary folder that nobody serves, as a killed emulator leaves its bench's.
bool leaveSocket(const QString& name)
{
    const QByteArray path = QDir::temp().filePath(name).toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound && QFileInfo::exists(QString::fromLocal8Bit(path));
}

} // namespace

class TestBenchNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void ownNameTakenIsAFault();
    void pluginsFindTheProcessOwnBench();
    void emulatorsServeBenchesOfTheirOwn();
    void takenNameStopsTheEmulator_data();
    void takenNameStopsTheEmulator();
    void takenNameRefusedInProcess();
    void socketsOfEndedEmulatorsRemoved();

private:
    QString inProcessBench();
    std::optional<double> applied(int channel);
    // Through the plug-ins, to the bench ZORIVURID_BENCH names: the calibrator connected and put out
    // volts, routed by the switch to channel 1. The calibrator's answer to the value.
    QByteArray putOnChannel1(double volts);

    QLibrary m_calibratorLibrary;
    QLibrary m_switchLibrary;
    zv_Connect m_connect = nullptr;
    zv_Voltage m_voltage = nullptr;
    zv_SetSign m_setSign = nullptr;
    zv_SetChannel m_setChannel = nullptr;
};

void TestBenchNames::initTestCase()
{
    const QString folder = QStringLiteral(ZORIVURID_PLUGIN_DIR);
    m_calibratorLibrary.setFileName(folder + QStringLiteral("/zorivurid_bench_calibrator"));
    m_switchLibrary.setFileName(folder + QStringLiteral("/zorivurid_bench_switch"));
    QVERIFY2(m_calibratorLibrary.load(), qPrintable(m_calibratorLibrary.errorString()));
    QVERIFY2(m_switchLibrary.load(), qPrintable(m_switchLibrary.errorString()));
    m_connect = reinterpret_cast<zv_Connect>(m_calibratorLibrary.resolve("Connect"));
    m_voltage = reinterpret_cast<zv_Voltage>(m_calibratorLibrary.resolve("Voltage"));
    m_setSign = reinterpret_cast<zv_SetSign>(m_switchLibrary.resolve("SetSign"));
    m_setChannel = reinterpret_cast<zv_SetChannel>(m_switchLibrary.resolve("SetChannel"));
    QVERIFY(m_connect && m_voltage && m_setSign && m_setChannel);
}

void TestBenchNames::init()
{
    qunsetenv(kBench);
    qunsetenv(kExported);
}

void TestBenchNames::cleanup()
{
    uninstallEmulatorPort();
    qunsetenv(kBench);
    qunsetenv(kExported);
}

QString TestBenchNames::inProcessBench()
{
    QString name;
    EmulatorHost::instance()->run([&name](DadoEmulator& e) { name = e.bench().serverName(); });
    return name;
}

std::optional<double> TestBenchNames::applied(int channel)
{
    std::optional<double> value;
    EmulatorHost::instance()->run([&](DadoEmulator& e) { value = e.state().channels[channel - 1].applied; });
    return value;
}

QByteArray TestBenchNames::putOnChannel1(double volts)
{
    zv_short_string answer;
    m_connect(answer, emptyParam, 2000);
    if (answer[0] == 0)
        return {};
    m_setSign('R', emptyParam, 2000);
    m_setChannel(1, 1, emptyParam, 2000);
    m_setSign(volts < 0 ? '-' : '+', emptyParam, 2000);
    m_setSign('U', emptyParam, 2000);
    m_setSign('A', emptyParam, 2000);
    zv_short_string units{1, 'V'};
    answer[0] = 0;
    m_voltage(answer, volts, units, 0, 2000, emptyParam);
    return QByteArray(reinterpret_cast<const char*>(answer + 1), answer[0]);
}

// The process's first own name is zorivurid-bench-<pid>; taken by a running server it is a fault, not
// a bench to share, and nothing is passed to the plug-ins. First in this file: the later benches of
// the process carry a number after the pid.
void TestBenchNames::ownNameTakenIsAFault()
{
    const QString own = QStringLiteral("zorivurid-bench-%1").arg(QCoreApplication::applicationPid());
    QLocalServer squatter;
    QLocalServer::removeServer(own); // a socket left by an earlier process of this id
    QVERIFY2(squatter.listen(own), qPrintable(squatter.errorString()));
    QString error;
    QVERIFY(!installEmulatorPort({}, QStringLiteral("EMULATOR"), &error));
    QVERIFY2(
        error.contains(QStringLiteral("cannot serve the bench \"%1\", this emulator's own name: a running "
                                      "bench already has it")
                           .arg(own)),
        qPrintable(error));
    QVERIFY(!qEnvironmentVariableIsSet(kBench));
    QCOMPARE(inProcessBench(), QString());
}

// Without a name the in-process bench takes its own and puts it into ZORIVURID_BENCH: the plug-ins,
// which read it at each call, drive this process's device. Installing again keeps that bench; a name
// given starts another, passed on the same way.
void TestBenchNames::pluginsFindTheProcessOwnBench()
{
    QVERIFY(installEmulatorPort());
    const QString own = inProcessBench();
    QVERIFY2(QRegularExpression(ownNamePattern()).match(own).hasMatch(), qPrintable(own));
    QVERIFY(own.startsWith(QStringLiteral("zorivurid-bench-%1").arg(QCoreApplication::applicationPid())));
    QCOMPARE(qEnvironmentVariable(kBench), own);
    QCOMPARE(putOnChannel1(0.25), QByteArray("0.25 V"));
    QCOMPARE(applied(1), std::optional(0.25));

    QVERIFY(installEmulatorPort());
    QCOMPARE(inProcessBench(), own);
    QCOMPARE(applied(1), std::optional(0.25)); // the same bench, its state kept

    EmulatorOptions named;
    named.bench.name = QStringLiteral("zv-bench-names-%1-given").arg(QCoreApplication::applicationPid());
    QVERIFY(installEmulatorPort(named));
    QCOMPARE(inProcessBench(), named.bench.name);
    QCOMPARE(qEnvironmentVariable(kBench), named.bench.name);
    QCOMPARE(applied(1), std::optional<double>()); // a new bench: inputs live again
    QCOMPARE(putOnChannel1(-0.5), QByteArray("-0.5 V"));
    QCOMPARE(applied(1), std::optional(-0.5));

    // No name again: the device's own bench, passed back to the plug-ins.
    QVERIFY(installEmulatorPort());
    QCOMPARE(inProcessBench(), own);
    QCOMPARE(qEnvironmentVariable(kBench), own);
}

// Two zorivurid-emulator processes beside the in-process emulator, all started without a name: three
// benches. The executables inherit this process's ZORIVURID_BENCH and take a name of their own all the
// same. A value put through one executable's bench reaches that device only.
void TestBenchNames::emulatorsServeBenchesOfTheirOwn()
{
    QVERIFY(installEmulatorPort());
    const QString own = inProcessBench();
    QCOMPARE(qEnvironmentVariable(kBench), own); // what the executables inherit

    EmulatorExe first;
    EmulatorExe second;
    QVERIFY2(first.start({QStringLiteral("--true-adc"), kTrueAdcOption}), first.err.constData());
    QVERIFY2(second.start({QStringLiteral("--true-adc"), kTrueAdcOption}), second.err.constData());
    QCOMPARE(first.bench, QStringLiteral("zorivurid-bench-%1").arg(first.process.processId()));
    QCOMPARE(second.bench, QStringLiteral("zorivurid-bench-%1").arg(second.process.processId()));
    QVERIFY(first.bench != own && second.bench != own);

    // As a user of a separate emulator does: its printed name in ZORIVURID_BENCH.
    qputenv(kBench, first.bench.toLocal8Bit());
    QCOMPARE(putOnChannel1(0.8), QByteArray("0.8 V"));
    qputenv(kBench, second.bench.toLocal8Bit());
    QCOMPARE(putOnChannel1(-0.3), QByteArray("-0.3 V"));

    QCOMPARE(askBench(first.bench, "state"),
             QByteArray("ok calibrator=oper value=0.8 V switch=U+1 inputs=0.8,0,0"));
    QCOMPARE(askBench(second.bench, "state"),
             QByteArray("ok calibrator=oper value=-0.3 V switch=U-1 inputs=-0.3,0,0"));
    QCOMPARE(askBench(own, "state"),
             QByteArray("ok calibrator=none value=0 V switch=U+0 inputs=live,live,live"));
    QCOMPARE(applied(1), std::optional<double>());
    // And each device reads its own bench's value.
    for (const auto& [exe, volts] : {std::pair{&first, 0.8}, std::pair{&second, -0.3}}) {
        const auto raw = rawChannel1(exe->pty);
        QVERIFY2(raw, qPrintable(exe->pty));
        QVERIFY2(std::abs(*raw - expectedRaw(volts)) < 2,
                 qPrintable(QStringLiteral("%1: average %2, expected %3")
                                .arg(exe->bench)
                                .arg(*raw)
                                .arg(expectedRaw(volts))));
    }
}

void TestBenchNames::takenNameStopsTheEmulator_data()
{
    QTest::addColumn<bool>("byOption");
    QTest::newRow("--bench") << true;
    QTest::newRow("ZORIVURID_BENCH") << false;
}

// A name a running bench has, given either way: the second executable ends with the message before it
// serves anything (no terminal printed), and the first bench is left as it was.
void TestBenchNames::takenNameStopsTheEmulator()
{
    QFETCH(bool, byOption);
    const QString name = QStringLiteral("zv-bench-names-%1-taken").arg(QCoreApplication::applicationPid());
    EmulatorExe running;
    QVERIFY2(running.start({QStringLiteral("--bench"), name}), running.err.constData());
    QCOMPARE(running.bench, name);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args;
    if (byOption)
        args << QStringLiteral("--bench") << name;
    else
        env.insert(QString::fromLatin1(kBench), name);
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ZORIVURID_EMULATOR_EXE), args);
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromLocal8Bit(second.readAllStandardError());
    QVERIFY2(
        err.contains(
            QStringLiteral("cannot serve the bench \"%1\": a running bench already has this name").arg(name)),
        qPrintable(err));
    QCOMPARE(askBench(name, "state"),
             QByteArray("ok calibrator=none value=0 V switch=U+0 inputs=live,live,live"));
}

// The same for the in-process emulator: refused with the message, and the plug-ins are not sent to the
// other emulator's bench.
void TestBenchNames::takenNameRefusedInProcess()
{
    const QString name =
        QStringLiteral("zv-bench-names-%1-taken-in-process").arg(QCoreApplication::applicationPid());
    EmulatorExe running;
    QVERIFY2(running.start({QStringLiteral("--bench"), name}), running.err.constData());
    EmulatorOptions options;
    options.bench.name = name;
    QString error;
    QVERIFY(!installEmulatorPort(options, QStringLiteral("EMULATOR"), &error));
    QVERIFY2(
        error.startsWith(
            QStringLiteral("cannot serve the bench \"%1\": a running bench already has this name").arg(name)),
        qPrintable(error));
    QVERIFY(qEnvironmentVariable(kBench) != name);
    QCOMPARE(inProcessBench(), QString());
}

// Own names carry the process id, so a killed emulator's socket would stay for good: an emulator taking
// its own name removes those whose process has ended. Others stay: a living process's, a name of
// another form.
void TestBenchNames::socketsOfEndedEmulatorsRemoved()
{
    QProcess ended;
    ended.start(QStringLiteral(ZORIVURID_EMULATOR_EXE), {QStringLiteral("--help")});
    QVERIFY(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished(10000));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QStringList removed{QStringLiteral("zorivurid-bench-%1").arg(endedPid),
                              QStringLiteral("zorivurid-bench-%1-3").arg(endedPid)};
    const QStringList kept{QStringLiteral("zorivurid-bench-%1-77").arg(pid),
                           QStringLiteral("zorivurid-bench-%1x").arg(endedPid)};
    for (const QString& name : removed + kept) {
        QLocalServer::removeServer(name);
        QVERIFY2(leaveSocket(name), qPrintable(name));
    }
    EmulatorExe emulator;
    QVERIFY2(emulator.start({}), emulator.err.constData());
    for (const QString& name : removed)
        QVERIFY2(!QFileInfo::exists(QDir::temp().filePath(name)), qPrintable(name));
    for (const QString& name : kept) {
        QVERIFY2(QFileInfo::exists(QDir::temp().filePath(name)), qPrintable(name));
        QLocalServer::removeServer(name);
    }
}

QTEST_GUILESS_MAIN(TestBenchNames)
#include "tst_bench_names.moc"
