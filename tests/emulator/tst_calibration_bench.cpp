// The emulator's calibration bench through the two bench driver plug-ins, loaded with QLibrary and
// called through the driver interface's C function types as the program calls them: the calibrator's
// prepare pattern, routing, polarity and path; the raw ADC readings following the applied value
// through the true coefficients; standby; the faults; a bench that is not there; the pty executable's
// bench. And the calibration codes the device is on after the calibration's own commands.
#include "CalibrationBench.h"
#include "DadoEmulator.h"
#include "EmulatorClient.h"
#include "EmulatorPort.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"

#include <zorivurid/instrument_driver.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLibrary>
#include <QLocalSocket>
#include <QProcess>
#include <QSerialPort>
#include <QTest>

#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

using namespace EmulatorTest;

namespace {

// Scales ideal counts to raw counts in expectedRaw: a gain coefficient equal to K would leave the
// counts unchanged, a smaller one stretches them.
constexpr double K = 26325.0;

// Entry points of the calibrator plug-in. They stay null until initTestCase resolves them, and it
// fails the run if one is missing, so the tests call them without checking.
struct Calibrator
{
    zv_Connect connect = nullptr;
    zv_Oper oper = nullptr;
    zv_Stby stby = nullptr;
    zv_Voltage voltage = nullptr;
    zv_CodeError codeError = nullptr;
    zv_GetVersion getVersion = nullptr;
    zv_GetDllDescription description = nullptr;
    zv_NeedSwitch needSwitch = nullptr;
    zv_VoltageSupport voltageSupport = nullptr;
};

// Entry points of the switch plug-in, filled and checked in the same way. GetVersion and
// GetDllDescription exist in both plug-ins, so each library needs its own pair.
struct Switch
{
    zv_SetSign setSign = nullptr;
    zv_SetChannel setChannel = nullptr;
    zv_GetVersion getVersion = nullptr;
    zv_GetDllDescription description = nullptr;
};

// A zv_short_string keeps its length in byte 0 and its characters from byte 1 on, so {2, 'o', 'k'}
// gives "ok". The bytes are copied, so the result outlives the driver's buffer.
QByteArray text(const zv_short_string s)
{
    return QByteArray(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Length byte 0, that is, an empty parameter string. It is shared by the driver calls that take a
// parameter.
zv_short_string emptyParam = {0};

// The raw reading the true coefficients give for a value in the range of a calibration code, without
// the noise.
double expectedRaw(const std::array<qint32, 3>& c, char code, double value)
{
    // c holds the zero point, the gain for values from zero up and the gain for negative values.
    // For {32800, 10100, 9900}, code '1' and -0.8 V: counts are -8000, delta is -8000 * 26325 /
    // 9900 = -21272.7, and the raw reading is 32800 + 21272.7 = 54072.7.
    double counts;
    if (code == 'H') {
        counts = value / 0.030 * 30000.0; // amperes
    } else {
        // Full scale of the range in volts, which corresponds to 10000 counts. Codes not named
        // here are the 1 V ranges, so a new range with another full scale must be added.
        const double fullScale = code == 'J'                                   ? 100.0
                                 : (code == '2' || code == '4' || code == 'V') ? 10.0
                                 : code == '5'                                 ? 0.1
                                                                               : 1.0;
        counts = value / fullScale * 10000.0;
    }
    // The sign of the value picks the gain coefficient. Zero takes the first one, but delta is 0
    // then and only the zero point is left.
    const double delta = counts * K / (counts >= 0 ? c[1] : c[2]);
    // The current range counts upwards with the value, the voltage ranges count downwards: a
    // positive voltage reads below the zero point, a positive current above it.
    return code == 'H' ? c[0] + delta : c[0] - delta;
}

// The three channel options the calibration sends for a range: the other channels off, its own on
// the range's index.
QList<TChannelOption> calibrationChannels(int channel, int index)
{
    // Channels count from 1 and the list from 0: for channel 2 and index 1 only the second entry
    // is changed, the other two keep the options that mean off.
    QList<TChannelOption> options{TChannelOption(3, 0), TChannelOption(2, 0), TChannelOption(2, 0)};
    options[channel - 1].setIndexRange(index);
    return options;
}

// One row of the table below. Tests pick rows by their position, for example ranges[8] for the 30
// mA range, so the order of the table must stay as it is.
struct Range
{
    const char* name;
    // Counts from 1; the emulator's own arrays count from 0, so it is reduced by one before it is
    // used there.
    int channel;
    int index;    // getIndex
    bool ippVolt; // the range key 30: channel 2's 10 V in IPP work
    // Selected through the work mode and not through the channel options, so selectRange does not
    // use index for such a row.
    bool current;
    // The key of the range in the emulator's trueADC and storedADC tables.
    char code; // getCode
};

// The nine ranges of a full calibration, in its order.
const Range ranges[] = {
    {"1 DC 1 B", 1, 0, false, false, '1'},   {"1 DC 10 B", 1, 1, false, false, '2'},
    {"1 DC 100 B", 1, 2, false, false, 'J'}, {"2 DC 1 B", 2, 0, false, false, '3'},
    {"2 DC 10 B", 2, 1, false, false, '4'},  {"2 DC 10 B (IPP)", 2, 1, true, false, 'V'},
    {"3 DC 0.1 B", 3, 0, false, false, '5'}, {"3 DC 1 B", 3, 1, false, false, '6'},
    {"3 DC 30 mA", 3, 3, false, true, 'H'},
};

} // namespace

// The plug-ins are loaded once, but init and cleanup run around each test function and each data
// row, so every row starts on a fresh emulator with an untouched bench. The plug-ins and the bench
// meet only through the name in ZORIVURID_BENCH, which a test can change to send the driver calls
// elsewhere.
class TestCalibrationBench : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void descriptions();
    void commandLine_data();
    void commandLine();
    void requestsAndAnswers_data();
    void requestsAndAnswers();
    void calibrationCommandsSelectTheRangeCodes();
    void routedValueReadThroughTheTrueCoefficients_data();
    void routedValueReadThroughTheTrueCoefficients();
    void currentPathIsReversed_data();
    void currentPathIsReversed();
    void currentPointReadInMilliamperes_data();
    void currentPointReadInMilliamperes();
    void alternatingValueLeavesTheResidual_data();
    void alternatingValueLeavesTheResidual();
    void seriesResistanceRelays_data();
    void seriesResistanceRelays();
    void detunedChannel();
    void liveUntilConnectedThenStandbyGivesZero();
    void calibratorWithoutSwitch();
    void neverAcceptFault();
    void codeErrorFault();
    void switchTimeoutFault();
    void unreachableBench();
    void overlongRequestLine();
    void ptyExecutableServesTheBench();

private:
    // Installs the in-process emulator with the options under a bench name of its own.
    void install(EmulatorOptions options = {});
    // Runs fn on the emulator through its host and hands back a copy of the result. The result is
    // read straight after the host's call, so this relies on that call having finished when it
    // returns. T needs a default constructor.
    template <typename T> T run(const std::function<T(DadoEmulator&)>& fn)
    {
        T result{};
        EmulatorHost::instance()->run([&](DadoEmulator& e) { result = fn(e); });
        return result;
    }
    // A request packet handed to the device as if it came over the link.
    void send(const QByteArray& request);
    // The device's commands of the calibration for a range, from whatever mode it is in.
    void selectRange(const Range& range);
    // Mean of many raw readings, which brings the noise down far enough for the tests to compare
    // within 1.5 counts.
    double averageRaw(int channel, int readings = 400);
    // What the bench puts on the channel's input, in volts, or in amperes for the current range.
    // An empty optional means that the bench leaves the live signal alone, which is not the same
    // as 0.0, where the bench holds the input at zero.
    std::optional<double> applied(int channel);

    // The prepare pattern: Connect, Stby, Voltage 0 V until accepted, Oper.
    bool prepare();
    // One point as the calibration applies it with a switch: reset, channel, polarity, path, the
    // relays a to f, the channel letter, the value.
    QByteArray applyPoint(int channel, double dot, const QByteArray& unit, bool current);
    // Gives the driver's answer, for example "4 V", or an empty array when the value was not
    // accepted. Frequency 0 is a direct value.
    QByteArray callVoltage(double value, const QByteArray& unit, int timeout = 1000, int frequency = 0);
    // The device's '7' answer to getMeasuringVolt: the three channel fields.
    QList<QByteArray> measuredFields();

    // The function pointers in m_cal and m_sw point into these libraries, so they hold only while
    // the libraries stay loaded.
    QLibrary m_calibratorLibrary;
    QLibrary m_switchLibrary;
    Calibrator m_cal;
    Switch m_sw;
    // Goes up with every install, so a test that installs a second emulator gets a new bench name.
    int m_benchNumber = 0;
    QByteArray m_benchName;
};

void TestCalibrationBench::initTestCase()
{
    const QString folder = QStringLiteral(ZORIVURID_PLUGIN_DIR);
    // The name has no suffix; QLibrary adds the one of the platform.
    m_calibratorLibrary.setFileName(folder + QStringLiteral("/zorivurid_bench_calibrator"));
    m_switchLibrary.setFileName(folder + QStringLiteral("/zorivurid_bench_switch"));
    QVERIFY2(m_calibratorLibrary.load(), qPrintable(m_calibratorLibrary.errorString()));
    QVERIFY2(m_switchLibrary.load(), qPrintable(m_switchLibrary.errorString()));
    // Plain names, no "lib" prefix.
    QVERIFY(
        QFileInfo(m_calibratorLibrary.fileName()).fileName().startsWith(QLatin1String("zorivurid_bench_")));

    // resolve gives null for a symbol that is not exported, so nothing is checked line by line and
    // the conditions after each group catch a missing function.
    m_cal.connect = reinterpret_cast<zv_Connect>(m_calibratorLibrary.resolve("Connect"));
    m_cal.oper = reinterpret_cast<zv_Oper>(m_calibratorLibrary.resolve("Oper"));
    m_cal.stby = reinterpret_cast<zv_Stby>(m_calibratorLibrary.resolve("Stby"));
    m_cal.voltage = reinterpret_cast<zv_Voltage>(m_calibratorLibrary.resolve("Voltage"));
    m_cal.codeError = reinterpret_cast<zv_CodeError>(m_calibratorLibrary.resolve("CodeError"));
    m_cal.getVersion = reinterpret_cast<zv_GetVersion>(m_calibratorLibrary.resolve("GetVersion"));
    m_cal.description =
        reinterpret_cast<zv_GetDllDescription>(m_calibratorLibrary.resolve("GetDllDescription"));
    m_cal.needSwitch = reinterpret_cast<zv_NeedSwitch>(m_calibratorLibrary.resolve("NeedSwitch"));
    m_cal.voltageSupport = reinterpret_cast<zv_VoltageSupport>(m_calibratorLibrary.resolve("VoltageSupport"));
    QVERIFY(m_cal.connect && m_cal.oper && m_cal.stby && m_cal.voltage && m_cal.codeError &&
            m_cal.getVersion && m_cal.description && m_cal.needSwitch && m_cal.voltageSupport);

    m_sw.setSign = reinterpret_cast<zv_SetSign>(m_switchLibrary.resolve("SetSign"));
    m_sw.setChannel = reinterpret_cast<zv_SetChannel>(m_switchLibrary.resolve("SetChannel"));
    m_sw.getVersion = reinterpret_cast<zv_GetVersion>(m_switchLibrary.resolve("GetVersion"));
    m_sw.description = reinterpret_cast<zv_GetDllDescription>(m_switchLibrary.resolve("GetDllDescription"));
    QVERIFY(m_sw.setSign && m_sw.setChannel && m_sw.getVersion && m_sw.description);
    // Each is one kind of instrument only.
    QVERIFY(!m_calibratorLibrary.resolve("SetSign"));
    // Together with the line before, this proves that a program which tells the instruments apart
    // by their exported functions sees a calibrator and a switch, not two instruments in one.
    QVERIFY(!m_switchLibrary.resolve("Voltage"));
}

void TestCalibrationBench::init()
{
    // Default options: a unipolar calibrator that needs the switch, with no faults. Tests that
    // need something else call install again with their own options.
    install();
}

void TestCalibrationBench::cleanup()
{
    // Some tests point the variable at another bench. Clearing it here keeps that name from
    // reaching the next test.
    uninstallEmulatorPort();
    qunsetenv("ZORIVURID_BENCH");
}

void TestCalibrationBench::install(EmulatorOptions options)
{
    // The process number keeps test runs at the same time on one machine apart, the counter keeps
    // the installs within one run apart.
    m_benchName = "zv-bench-test-" + QByteArray::number(QCoreApplication::applicationPid()) + '-' +
                  QByteArray::number(++m_benchNumber);
    // Set before the emulator is installed: the options carry no bench name here, so the server
    // takes its name from the environment, and the plug-ins look for it under the same name.
    qputenv("ZORIVURID_BENCH", m_benchName);
    installEmulatorPort(options);
    // Without this check a bench under some other name would show up only later, as empty driver
    // answers.
    QCOMPARE(run<QString>([](DadoEmulator& e) { return e.bench().serverName(); }),
             QString::fromLatin1(m_benchName));
}

void TestCalibrationBench::send(const QByteArray& request)
{
    // An empty packet would mean that the command builder produced nothing, and the test would go
    // on with the device in its old state.
    QVERIFY(!request.isEmpty());
    EmulatorHost::instance()->run([&](DadoEmulator& e) { e.feed(request); });
}

void TestCalibrationBench::selectRange(const Range& range)
{
    // The path depends on the mode the device is in now, so the ranges can be selected in any
    // order and a test need not know what ran before it.
    TDeviceCommands c;
    const int mode = run<int>([](DadoEmulator& e) { return e.state().modeWork; });
    // The current range is reached from IPP work, mode 4. From mode 1 that mode is entered first;
    // if the device is already there, only the ampere command is sent.
    if (range.current) {
        if (mode == 1)
            send(c.setModeWork(4));
        send(c.setAmpereAfterIPPModeSet());
        return;
    }
    // Leaving IPP work takes two steps, cancelling the measurement and then going back to mode 1,
    // before the channel options of a voltage range are sent.
    if (mode == 4) {
        send(c.cancelMeasuringIPP());
        send(c.setModeWork(1));
    }
    // The IPP variant of channel 2's 10 V range sends the same channel options as the plain one,
    // channel 2 with index 1. Only the command after it tells them apart and moves the code from
    // '4' to 'V'.
    send(c.setChangeChannelParam(calibrationChannels(range.channel, range.index)));
    if (range.ippVolt)
        send(c.setVoltIPPWork(1));
}

double TestCalibrationBench::averageRaw(int channel, int readings)
{
    // The whole loop runs inside one call to the host, so the readings are taken in a row with no
    // change of the bench between them.
    double sum = 0;
    EmulatorHost::instance()->run([&](DadoEmulator& e) {
        for (int i = 0; i < readings; ++i)
            sum += e.rawAdc(channel - 1);
    });
    return sum / readings;
}

std::optional<double> TestCalibrationBench::applied(int channel)
{
    // Stays empty when the emulator has no applied value for the channel; callers compare it with
    // an empty optional to prove that the live signal is still there.
    std::optional<double> value;
    EmulatorHost::instance()->run([&](DadoEmulator& e) { value = e.state().channels[channel - 1].applied; });
    return value;
}

QList<QByteArray> TestCalibrationBench::measuredFields()
{
    // Collects what the device sends while it handles this one request. The output signal is
    // connected just for the feed, so earlier or later frames do not get in. This relies on the
    // answer being sent before feed returns.
    QByteArray out;
    EmulatorHost::instance()->run([&](DadoEmulator& e) {
        const QMetaObject::Connection c = QObject::connect(&e, &DadoEmulator::output, &e,
                                                           [&out](const QByteArray& bytes) { out += bytes; });
        e.feed(TDeviceCommands().getMeasuringVolt());
        QObject::disconnect(c);
    });
    // Frames with another code or a bad checksum are skipped, not taken as the answer.
    while (const auto frame = takeFrame(out)) {
        if (codeOf(*frame) == '7' && crcOk(*frame))
            return fieldsOf(*frame).mid(0, 3);
    }
    // With no usable answer the list is empty; callers mostly read it with value(), which then
    // gives an empty field and a failed comparison, not an index out of range.
    return {};
}

QByteArray TestCalibrationBench::callVoltage(double value, const QByteArray& unit, int timeout, int frequency)
{
    // The unit goes out as a length-prefixed string: "mV" becomes 2, 'm', 'V'. It must fit into a
    // zv_short_string, as its length is not checked here.
    zv_short_string units{};
    units[0] = uchar(unit.size());
    std::memcpy(units + 1, unit.constData(), size_t(unit.size()));
    zv_short_string answer;
    answer[0] = 3; // left over from an earlier call: the driver writes its answer every time
    m_cal.voltage(answer, value, units, frequency, timeout, emptyParam);
    return text(answer);
}

bool TestCalibrationBench::prepare()
{
    // Gives true only when Connect, a 0 V value and Oper have all been answered. The answer of
    // Stby is not looked at.
    zv_short_string answer;
    m_cal.connect(answer, emptyParam, 1000);
    // An answer of blanks only, or one with "Error" in it, counts as no calibrator.
    if (text(answer).trimmed().isEmpty() || text(answer).contains("Error"))
        return false;
    m_cal.stby(answer, emptyParam, 1000);
    // Oper comes only after 0 V has been accepted, so the output is switched on at zero. After 20
    // refusals, with 100 ms between them, it gives up.
    for (int i = 0; i < 20; ++i) {
        if (!callVoltage(0, "V").isEmpty()) {
            m_cal.oper(answer, emptyParam, 1000);
            return !text(answer).isEmpty();
        }
        QTest::qWait(100);
    }
    return false;
}

QByteArray TestCalibrationBench::applyPoint(int channel, double dot, const QByteArray& unit, bool current)
{
    // The reset comes first because it also takes out the series resistance relays. The loop over
    // a to f below does not touch g, h and l, so without the reset such a relay would stay in from
    // the point before.
    m_sw.setSign('R', emptyParam, 1000);
    m_sw.setChannel(channel, 1, emptyParam, 1000);
    // The polarity for a current is turned round, as the current terminals turn it back: +30 mA is
    // sent with '-' and channel 3 still gets +0.030 A. For voltages -5 V is sent with '-'. A zero
    // gives '+' in both cases.
    const bool minus = current ? dot > 0 : dot < 0;
    m_sw.setSign(minus ? '-' : '+', emptyParam, 1000);
    m_sw.setSign(current ? 'I' : 'U', emptyParam, 1000);
    for (const char relay : QByteArray("abcdef"))
        m_sw.setSign(relay, emptyParam, 1000);
    // Channel 3 has two letters, 'F' for its current terminals and 'C' for its voltage input. The
    // letter comes after polarity and path, so the channel is connected once these are set.
    m_sw.setSign(channel == 1 ? 'A' : channel == 2 ? 'B' : current ? 'F' : 'C', emptyParam, 1000);
    // The value goes out with its sign, although the switch sets the polarity: the default
    // calibrator puts out only the magnitude. The answer is passed on so that the caller can check
    // that it was accepted.
    return callVoltage(dot, unit);
}

// ---------------------------------------------------------------------------------------------

void TestCalibrationBench::descriptions()
{
    // Both plug-ins must give name, version and description, separated by tabs. The driver sets
    // the pointer to its own text, which is not freed here.
    for (const auto fn : {m_cal.description, m_sw.description}) {
        zv_wide_text wide = nullptr;
        fn(&wide);
        QVERIFY(wide);
        const QStringList parts =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(wide)).split(QLatin1Char('\t'));
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(1), QStringLiteral("1.0"));
        QVERIFY(parts.at(0).contains(QStringLiteral("(эмулятор)")));
    }
    // The exact texts, after the check of their form above.
    zv_wide_text wide = nullptr;
    m_cal.description(&wide);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(wide)),
             QStringLiteral("Калибратор стенда (эмулятор)\t1.0\tThe emulator bench's calibrator"));
    m_sw.description(&wide);
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t*>(wide)),
             QStringLiteral("Переключатель стенда (эмулятор)\t1.0\tThe emulator bench's switch"));
    // The return values are not compared; the calls only show that the functions can be called
    // through their types and come back.
    m_cal.getVersion();
    m_sw.getVersion();
}

void TestCalibrationBench::commandLine_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("outcome"); // the options read, or the start of the message

    // The same summary that commandLine builds from the options it has read, so one string
    // compares all of them at once.
    const QString defaults = QStringLiteral("bench= switch needs accepts code=0 answers | ");
    QTest::newRow("none") << QString() << defaults;
    QTest::newRow("everything")
        << QStringLiteral(
               "--bench b1 --bench-no-switch --bench-fault never-accept --bench-fault code-error=7 "
               "--bench-fault switch-timeout --true-adc 1:32800,10100,9900 --true-adc H:32700,32600,32400")
        << QStringLiteral(
               "bench=b1 switch direct never code=7 silent | 1:32800,10100,9900 H:32700,32600,32400 ");
    // The second value for V replaces the first, so only one entry is left in the summary. That
    // 1,2,3 is followed by more options also shows that such small numbers are accepted.
    QTest::newRow("a code twice: the last")
        << QStringLiteral("--true-adc V:1,2,3 --true-adc V:32768,10000,10000")
        << QStringLiteral("bench= switch needs accepts code=0 answers | "
                          "V:32768,10000,10000 ");
    // One row for each way to get it wrong: an unknown code, too few numbers, a gain of zero, a
    // negative number, one that is too large, no numbers at all, a code of two characters, and
    // letters in place of numbers.
    for (const char* bad :
         {"--true-adc 7:32768,10000,10000", "--true-adc 1:32768,10000", "--true-adc 1:32768,0,10000",
          "--true-adc 1:-1,10000,10000", "--true-adc 1:32768,10000,70000", "--true-adc 1",
          "--true-adc 12:32768,10000,10000", "--true-adc 1:a,b,c"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << QStringLiteral("error: --true-adc");
    // The error code is returned by the driver as one byte, so 256 no longer fits while 7 is
    // accepted.
    for (const char* bad : {"--bench-fault explode", "--bench-fault code-error=256",
                            "--bench-fault code-error=x", "--bench-fault code-error=-1"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << QStringLiteral("error: --bench-fault");
    QTest::newRow("empty bench name") << QStringLiteral("--bench=") << QStringLiteral("error: --bench");
    // The later factor for channel 2 wins, and the summary lists the channels in ascending order,
    // not in the order of the arguments.
    QTest::newRow("detune")
        << QStringLiteral("--detune 2:1.02 --detune 3:0.5 --detune 2:0.98")
        << QStringLiteral("bench= switch needs accepts code=0 answers | detune 2:0.98 detune 3:0.5 ");
    // Refused are channels outside 1 to 3, a missing or extra part, and a factor that is zero,
    // negative, not a number, infinite or as large as 1001.
    for (const char* bad : {"--detune 0:1.02", "--detune 4:1", "--detune 2", "--detune 2:0", "--detune 2:-1",
                            "--detune 2:x", "--detune 2:1:3", "--detune 2:1001", "--detune 2:inf"})
        QTest::newRow(bad) << QString::fromLatin1(bad) << QStringLiteral("error: --detune");
}

void TestCalibrationBench::commandLine()
{
    QFETCH(QString, args);
    QFETCH(QString, outcome);
    QCommandLineParser parser;
    addEmulatorOptions(parser);
    // The first entry stands for the program's name, which the parser skips.
    QStringList arguments{QStringLiteral("zorivurid-emulator")};
    if (!args.isEmpty())
        arguments += args.split(QLatin1Char(' '));
    // parse only reports a failure, while process would end the whole test program on a bad
    // argument.
    QVERIFY(parser.parse(arguments));
    EmulatorOptions options;
    QString error;
    // On failure only the start of the message is compared, enough to see which option it
    // complains about; the full message is printed if that does not match.
    if (!readEmulatorOptions(parser, options, &error)) {
        QVERIFY2(QStringLiteral("error: ").append(error).startsWith(outcome), qPrintable(error));
        return;
    }
    const EmulatorBenchOptions& b = options.bench;
    // The three texts go in with one call of arg, so a percent sign in the bench name would not be
    // taken for a placeholder.
    QString got = QStringLiteral("bench=%1 switch %2 %3 code=%4 %5 | ")
                      .arg(b.name, b.noSwitch ? QStringLiteral("direct") : QStringLiteral("needs"),
                           b.neverAccept ? QStringLiteral("never") : QStringLiteral("accepts"))
                      .arg(b.codeError)
                      .arg(b.switchTimeout ? QStringLiteral("silent") : QStringLiteral("answers"));
    for (auto it = b.detune.cbegin(); it != b.detune.cend(); ++it)
        got += QStringLiteral("detune %1:%2 ").arg(it.key()).arg(it.value());
    for (auto it = options.trueAdc.cbegin(); it != options.trueAdc.cend(); ++it)
        got += QStringLiteral("%1:%2,%3,%4 ")
                   .arg(QLatin1Char(it.key()))
                   .arg(it->at(0))
                   .arg(it->at(1))
                   .arg(it->at(2));
    QCOMPARE(got, outcome);
}

// The protocol itself, on a bench of its own (not served): what each request answers.
void TestCalibrationBench::requestsAndAnswers_data()
{
    // The requests of a row go to the same bench one after the other, so the earlier ones set up
    // the state and only the last answer is checked.
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QByteArray>("answer"); // of the last request

    QTest::newRow("connect") << QByteArrayList{"cal connect"}
                             << QByteArray("ok ZORIVURID BENCH CALIBRATOR,EMULATOR,1.0");
    QTest::newRow("oper") << QByteArrayList{"cal oper"} << QByteArray("ok OPER");
    QTest::newRow("voltage") << QByteArrayList{"cal voltage 1.5 V 0"} << QByteArray("ok 1.5 V");
    QTest::newRow("voltage, no frequency") << QByteArrayList{"cal voltage -30 mA"} << QByteArray("ok -30 mA");
    QTest::newRow("unknown unit") << QByteArrayList{"cal voltage 1 kV 0"} << QByteArray("err unknown unit");
    QTest::newRow("unknown unit sets the error")
        << QByteArrayList{"cal voltage 1 kV 0", "cal codeerror"} << QByteArray("ok 1");
    // The error belongs to the last value: a refused one sets it to 1 and an accepted one sets it
    // back to 0.
    QTest::newRow("a good value clears it")
        << QByteArrayList{"cal voltage 1 kV 0", "cal voltage 1 V 0", "cal codeerror"} << QByteArray("ok 0");
    QTest::newRow("not a number") << QByteArrayList{"cal voltage nan V 0"}
                                  << QByteArray("err value out of range");
    QTest::newRow("too large") << QByteArrayList{"cal voltage 1000.5 V 0"}
                               << QByteArray("err value out of range");
    // The frequency appears in the answer only when it is not zero; "1.5 V 0" above is answered
    // with "1.5 V".
    QTest::newRow("alternating") << QByteArrayList{"cal voltage 1 V 50"} << QByteArray("ok 1 V 50Hz");
    QTest::newRow("negative frequency")
        << QByteArrayList{"cal voltage 1 V -50"} << QByteArray("err frequency out of range");
    QTest::newRow("negative frequency sets the error")
        << QByteArrayList{"cal voltage 1 V -50", "cal codeerror"} << QByteArray("ok 1");
    // The default calibrator is unipolar, so it reports that it needs the switch and does not
    // support negative values. calibratorWithoutSwitch covers the other kind.
    QTest::newRow("needs the switch") << QByteArrayList{"cal needswitch"} << QByteArray("ok 1");
    QTest::newRow("unipolar: positive") << QByteArrayList{"cal support 10 0"} << QByteArray("ok 1");
    QTest::newRow("unipolar: negative") << QByteArrayList{"cal support -10 0"} << QByteArray("ok 0");
    QTest::newRow("support: alternating") << QByteArrayList{"cal support 1 50"} << QByteArray("ok 1");
    QTest::newRow("support: alternating, negative")
        << QByteArrayList{"cal support -1 50"} << QByteArray("ok 0");
    QTest::newRow("support: alternating, too large")
        << QByteArrayList{"cal support 1000.5 100"} << QByteArray("ok 0");
    QTest::newRow("support: negative frequency") << QByteArrayList{"cal support 1 -50"} << QByteArray("ok 0");
    QTest::newRow("switch sign") << QByteArrayList{"sw sign +"} << QByteArray("ok");
    QTest::newRow("switch sign: two letters")
        << QByteArrayList{"sw sign +-"} << QByteArray("err unknown switch request");
    QTest::newRow("switch channel") << QByteArrayList{"sw channel 2 1"} << QByteArray("ok");
    QTest::newRow("switch channel 4")
        << QByteArrayList{"sw channel 4 1"} << QByteArray("err expected a channel from 1 to 3 and a state");
    // The value is negative and the switch is on '-', yet the input is -2.5 and not +2.5: the
    // magnitude is put out and the switch alone gives the sign.
    QTest::newRow("state") << QByteArrayList{"cal connect", "cal voltage -2.5 V", "cal oper",
                                             "sw sign -",   "sw sign B",          "state"}
                           << QByteArray("ok calibrator=oper value=-2.5 V switch=U-2 inputs=0,-2.5,0");
    // H is sent twice but listed once, and the relays appear in the order they were put in. Two
    // relays together still reduce the value only once: 2 V * 0.99 = 1.98 V. The state shows the
    // value before the device's filter. No "cal oper" is sent, so the voltage request itself has
    // switched the output on.
    QTest::newRow("state: alternating, series resistance")
        << QByteArrayList{"cal connect", "sw sign A",           "sw sign H", "sw sign G",
                          "sw sign H",   "cal voltage 2 V 100", "state"}
        << QByteArray("ok calibrator=oper value=2 V 100Hz switch=U+1/HG inputs=1.98,0,0");
    // Taking G out leaves L in, so the input stays at 1.98 V. The next row takes L out too and
    // gets the full 2 V.
    QTest::newRow("state: relays off one by one")
        << QByteArrayList{"cal connect", "sw sign C",       "sw sign G", "sw sign L",
                          "sw sign g",   "cal voltage 2 V", "state"}
        << QByteArray("ok calibrator=oper value=2 V switch=U+3/L inputs=0,0,1.98");
    QTest::newRow("state: all relays off")
        << QByteArrayList{"cal connect", "sw sign C", "sw sign G",       "sw sign L",
                          "sw sign l",   "sw sign g", "cal voltage 2 V", "state"}
        << QByteArray("ok calibrator=oper value=2 V switch=U+3 inputs=0,0,2");
    QTest::newRow("state: reset clears the relays")
        << QByteArrayList{"cal connect", "sw sign H", "sw sign R", "sw sign B", "cal voltage 2 V", "state"}
        << QByteArray("ok calibrator=oper value=2 V switch=U+2 inputs=0,2,0");
    // Until the calibrator is connected the inputs are live, not zero. A reset of the bench brings
    // back exactly this state, as the next row shows.
    QTest::newRow("state, untouched")
        << QByteArrayList{"state"}
        << QByteArray("ok calibrator=none value=0 V switch=U+0 inputs=live,live,live");
    QTest::newRow("reset") << QByteArrayList{"cal connect", "reset", "state"}
                           << QByteArray("ok calibrator=none value=0 V switch=U+0 inputs=live,live,live");
    // Blanks before, between and after the words do not matter, and neither does a carriage return
    // at the end.
    QTest::newRow("extra blanks") << QByteArrayList{"  cal   needswitch \r"} << QByteArray("ok 1");
    QTest::newRow("empty") << QByteArrayList{""} << QByteArray("err unknown request");
    QTest::newRow("unknown") << QByteArrayList{"calibrate"} << QByteArray("err unknown request");
    QTest::newRow("cal alone") << QByteArrayList{"cal"} << QByteArray("err unknown request");
    QTest::newRow("unknown cal") << QByteArrayList{"cal explode"}
                                 << QByteArray("err unknown calibrator request");
}

void TestCalibrationBench::requestsAndAnswers()
{
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArray, answer);
    // A new emulator for each row, called directly and not through a socket, so that no calibrator
    // or switch state is carried over.
    DadoEmulator emulator;
    QByteArray last;
    for (const QByteArray& request : requests)
        last = emulator.bench().handleLine(request);
    QCOMPARE(last, answer);
}

// After the calibration's own commands for a range the channel is on the range's calibration code,
// coming from the range before it in either order of the ranges.
void TestCalibrationBench::calibrationCommandsSelectTheRangeCodes()
{
    // The second pass starts with the range the first one ended on, so the current range is also
    // selected while the device is already on it.
    for (const bool backwards : {false, true}) {
        for (int i = 0; i < 9; ++i) {
            const Range& range = ranges[backwards ? 8 - i : i];
            selectRange(range);
            const char code = run<char>([&](DadoEmulator& e) { return e.adcCode(range.channel - 1); });
            // Not a QCOMPARE, since the loop has no data rows and the message must say which range
            // and which direction failed.
            QVERIFY2(code == range.code,
                     qPrintable(QStringLiteral("%1%2: code %3, expected %4")
                                    .arg(QLatin1String(range.name))
                                    .arg(backwards ? QStringLiteral(" (backwards)") : QString())
                                    .arg(QLatin1Char(code))
                                    .arg(QLatin1Char(range.code))));
        }
    }
}

void TestCalibrationBench::routedValueReadThroughTheTrueCoefficients_data()
{
    // The rows use positions in ranges[], so inserting a range there shifts them.
    QTest::addColumn<int>("range"); // into ranges[]
    QTest::addColumn<double>("dot");

    QTest::newRow("1 DC 10 B +10") << 1 << 10.0;
    QTest::newRow("1 DC 10 B -1") << 1 << -1.0;
    QTest::newRow("1 DC 100 B -100") << 2 << -100.0;
    QTest::newRow("2 DC 1 B +1") << 3 << 1.0;
    QTest::newRow("2 DC 1 B -0.1") << 3 << -0.1;
    QTest::newRow("2 DC 10 B (IPP) -10") << 5 << -10.0;
    QTest::newRow("3 DC 0.1 B -0.1") << 6 << -0.1;
    QTest::newRow("3 DC 1 B +1") << 7 << 1.0;
}

// The calibration's pattern with the default (unipolar, switched) calibrator puts the point's value on
// the range's channel and 0 on the others; the raw readings follow it through the true coefficients.
void TestCalibrationBench::routedValueReadThroughTheTrueCoefficients()
{
    QFETCH(int, range);
    QFETCH(double, dot);
    const Range& r = ranges[range];
    selectRange(r);
    QVERIFY(prepare());
    QVERIFY(!applyPoint(r.channel, dot, "V", false).isEmpty());
    // Compared with no allowance for noise: this is the value on the input, before the raw reading
    // is made from it.
    QCOMPARE(applied(r.channel), std::optional(dot));
    for (int other = 1; other <= 3; ++other) {
        if (other != r.channel)
            QCOMPARE(applied(other), std::optional(0.0));
    }

    // The coefficients are read from the emulator and not written out here, so the test holds for
    // whatever values it starts with.
    const auto trueAdc =
        run<std::array<qint32, 3>>([&](DadoEmulator& e) { return e.state().trueADC.value(r.code); });
    // The stored coefficients serve as the counterexample. If both sets gave nearly the same
    // reading, the test could not tell which one the emulator uses, so they must differ by more
    // than 10 counts. Small points such as -0.1 V on a 1 V range are left out of that check.
    const auto storedAdc =
        run<std::array<qint32, 3>>([&](DadoEmulator& e) { return e.state().storedADC.value(r.code); });
    const double expected = expectedRaw(trueAdc, r.code, dot);
    // At full scale the stored coefficients would give a clearly different reading.
    if (std::abs(dot) >= 1 || r.code == '5')
        QVERIFY(std::abs(expectedRaw(storedAdc, r.code, dot) - expected) > 10);
    const double average = averageRaw(r.channel);
    QVERIFY2(std::abs(average - expected) < 1.5,
             qPrintable(QStringLiteral("average %1, expected %2").arg(average).arg(expected)));
}

void TestCalibrationBench::currentPathIsReversed_data()
{
    QTest::addColumn<double>("dot"); // mA

    QTest::newRow("+30 mA") << 30.0;
    QTest::newRow("+3 mA") << 3.0;
    QTest::newRow("-3 mA") << -3.0;
    QTest::newRow("-30 mA") << -30.0;
}

// A current point: the calibration turns the polarity round ('-' for a positive value), the current
// terminals turn it back, so channel 3 measures the point's value.
void TestCalibrationBench::currentPathIsReversed()
{
    // Position 8 in ranges[] is the 30 mA range on channel 3.
    QFETCH(double, dot);
    selectRange(ranges[8]);
    QVERIFY(prepare());
    QVERIFY(!applyPoint(3, dot, "mA", true).isEmpty());
    // Makes sure that the optional holds a value before the next line reads it.
    QVERIFY(applied(3));
    // The point is in milliamperes and the input in amperes: 3 mA must arrive as 0.003.
    QCOMPARE(*applied(3), dot / 1000.0);
    QCOMPARE(applied(1), std::optional(0.0));
    const auto trueAdc =
        run<std::array<qint32, 3>>([](DadoEmulator& e) { return e.state().trueADC.value('H'); });
    const double average = averageRaw(3);
    const double expected = expectedRaw(trueAdc, 'H', dot / 1000.0);
    QVERIFY2(std::abs(average - expected) < 1.5,
             qPrintable(QStringLiteral("average %1, expected %2").arg(average).arg(expected)));
    // A positive current raises the reading.
    QCOMPARE(average > trueAdc[0], dot > 0);
}

void TestCalibrationBench::currentPointReadInMilliamperes_data()
{
    QTest::addColumn<double>("dot"); // mA
    QTest::addColumn<QByteArray>("field");

    // The number in brackets follows the selected range, 30 here, whatever the value is.
    QTest::newRow("+10 mA") << 10.0 << QByteArray("10.000(30)");
    QTest::newRow("+0.5 mA") << 0.5 << QByteArray("0.500(30)");
    QTest::newRow("-5 mA") << -5.0 << QByteArray("-5.000(30)");
    QTest::newRow("+30 mA") << 30.0 << QByteArray("30.000(30)");
    // 40 mA is still applied, but the reading stops at 37.5 mA.
    QTest::newRow("+40 mA saturates") << 40.0 << QByteArray("37.500(30)");
}

// A current point as the check makes it: channel 3 switched off by a voltage point before, then the IPP
// mode and setAmpereAfterIPPModeSet; the '7' answer gives the applied current in milliamperes, and the
// recorder mode brings the voltage reading back.
void TestCalibrationBench::currentPointReadInMilliamperes()
{
    QFETCH(double, dot);
    QFETCH(QByteArray, field);
    TDeviceCommands c;
    // Selecting channel 1 alone switches channel 3 off, so the test also shows that the current
    // range switches it on again.
    send(c.setChangeChannelParam(calibrationChannels(1, 1))); // channel 3 off
    QVERIFY(prepare());
    selectRange(ranges[8]);
    QVERIFY(!applyPoint(3, dot, "mA", true).isEmpty());
    // The other channels keep what the voltage point left: channel 1 on its 10 V range, channel 2
    // off with 0 in brackets, both reading zero because the switch leads only to channel 3.
    QCOMPARE(measuredFields(), (QList<QByteArray>{"0.000(10)", "0.000(0)", field}));

    // Channel 3 goes back to the state of the voltage point, where it was off, so its field shows
    // 0 in brackets again although the current is still applied.
    send(c.setModeWork(1));
    QCOMPARE(measuredFields().value(2), QByteArray("0.000(0)"));
}

void TestCalibrationBench::alternatingValueLeavesTheResidual_data()
{
    QTest::addColumn<int>("range"); // into ranges[]
    QTest::addColumn<double>("dot");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QByteArray>("field");

    // One thousandth of the value is left, with its sign: 1 V reads 0.0010 and 100 mV reads
    // 0.00010. The last row has frequency 0 and must read the whole value.
    QTest::newRow("1 V, 50 Hz") << 0 << 1.0 << QByteArray("V") << 50 << QByteArray("0.0010(1)");
    QTest::newRow("10 V, 100 Hz") << 4 << 10.0 << QByteArray("V") << 100 << QByteArray("0.010(10)");
    QTest::newRow("100 mV, 50 Hz") << 6 << 100.0 << QByteArray("mV") << 50 << QByteArray("0.00010(0.1)");
    QTest::newRow("-1 V, 50 Hz") << 3 << -1.0 << QByteArray("V") << 50 << QByteArray("-0.0010(1)");
    QTest::newRow("direct") << 0 << 1.0 << QByteArray("V") << 0 << QByteArray("1.0000(1)");
}

// An alternating value through the plug-in and the switch: the device reads the filter's residual; a
// direct value after it is read whole again.
void TestCalibrationBench::alternatingValueLeavesTheResidual()
{
    QFETCH(int, range);
    QFETCH(double, dot);
    QFETCH(QByteArray, unit);
    QFETCH(int, frequency);
    QFETCH(QByteArray, field);
    const Range& r = ranges[range];
    selectRange(r);
    QVERIFY(prepare());
    // Asked with the magnitude, since the unipolar calibrator answers 0 for a negative value even
    // when it is alternating.
    QCOMPARE(m_cal.voltageSupport(std::abs(dot), frequency), uint8_t(1));
    // applyPoint sends a direct value while it sets the switch; the next call repeats the same
    // value with the frequency and leaves the switch as it is.
    QVERIFY(!applyPoint(r.channel, dot, unit, false).isEmpty());
    QVERIFY(!callVoltage(dot, unit, 1000, frequency).isEmpty());
    QCOMPARE(measuredFields().value(r.channel - 1), field);
    QVERIFY(!callVoltage(dot, unit, 1000, 0).isEmpty());
    // The measured field is in volts, so a point in millivolts is converted before the comparison.
    // The text before the bracket is the number, as in "1.0000(1)".
    const double volts = unit == "mV" ? dot / 1000.0 : dot;
    QCOMPARE(measuredFields().value(r.channel - 1).split('(').value(0).toDouble(), volts);
}

void TestCalibrationBench::seriesResistanceRelays_data()
{
    // G and H are tried on the voltage path, L on the current path.
    QTest::addColumn<char>("relay");
    QTest::addColumn<bool>("current");

    QTest::newRow("G") << 'G' << false;
    QTest::newRow("H") << 'H' << false;
    QTest::newRow("L") << 'L' << true;
}

// The input resistance pattern: a relay puts the series resistance in (0.99 of the value is read), its
// lower-case letter takes it out again, and so does a reset.
void TestCalibrationBench::seriesResistanceRelays()
{
    QFETCH(char, relay);
    QFETCH(bool, current);
    const Range& r = current ? ranges[8] : ranges[4]; // 30 mA, or channel 2 on 10 V
    selectRange(r);
    QVERIFY(prepare());
    // With 0.99 of the value, 10 mA reads 9.900 and 5 V reads 4.950.
    const double dot = current ? 10.0 : 5.0;
    const QByteArray whole = current ? "10.000(30)" : "5.000(10)";
    const QByteArray reduced = current ? "9.900(30)" : "4.950(10)";
    QVERIFY(!applyPoint(r.channel, dot, current ? "mA" : "V", current).isEmpty());
    QCOMPARE(measuredFields().value(r.channel - 1), whole);
    m_sw.setSign(relay, emptyParam, 1000);
    QCOMPARE(measuredFields().value(r.channel - 1), reduced);
    // The lower-case letter of the same relay: 'G' puts the resistance in, 'g' takes it out.
    m_sw.setSign(char(std::tolower(relay)), emptyParam, 1000);
    QCOMPARE(measuredFields().value(r.channel - 1), whole);
    // Put in again so that the next point starts with the relay in; the whole value can then come
    // back only through the reset in applyPoint.
    m_sw.setSign(relay, emptyParam, 1000);
    QVERIFY(!applyPoint(r.channel, dot, current ? "mA" : "V", current).isEmpty()); // begins with 'R'
    QCOMPARE(measuredFields().value(r.channel - 1), whole);
}

// --detune 2:1.02: channel 2 reads 1.02 × what reaches it, the others read true.
void TestCalibrationBench::detunedChannel()
{
    // Goes through the command line and not straight to the options, so the test covers the whole
    // way from the argument to the reading.
    QCommandLineParser parser;
    addEmulatorOptions(parser);
    QVERIFY(parser.parse(
        {QStringLiteral("zorivurid-emulator"), QStringLiteral("--detune"), QStringLiteral("2:1.02")}));
    EmulatorOptions options;
    QString error;
    QVERIFY2(readEmulatorOptions(parser, options, &error), qPrintable(error));
    // Replaces the emulator that init has installed.
    install(options);
    selectRange(ranges[4]);
    QVERIFY(prepare());
    QVERIFY(!applyPoint(2, -5.0, "V", false).isEmpty());
    // -5 V * 1.02 = -5.1 V. The factor changes what is read, not what is applied.
    QCOMPARE(measuredFields().value(1), QByteArray("-5.100(10)"));
    // The calibrator is still connected and on, so the second channel needs no new prepare.
    selectRange(ranges[1]);
    QVERIFY(!applyPoint(1, -5.0, "V", false).isEmpty());
    QCOMPARE(measuredFields().value(0), QByteArray("-5.000(10)"));
}

void TestCalibrationBench::liveUntilConnectedThenStandbyGivesZero()
{
    selectRange(ranges[1]);
    // An untouched bench leaves the live signals, also through the switch.
    m_sw.setSign('A', emptyParam, 1000);
    for (int ch = 1; ch <= 3; ++ch)
        QCOMPARE(applied(ch), std::optional<double>());

    zv_short_string answer;
    // Connecting alone ends the live signals: all three inputs go to zero before any value is
    // sent.
    m_cal.connect(answer, emptyParam, 1000);
    QVERIFY(!text(answer).isEmpty());
    for (int ch = 1; ch <= 3; ++ch)
        QCOMPARE(applied(ch), std::optional(0.0));

    QVERIFY(prepare());
    QVERIFY(!applyPoint(1, 5.0, "V", false).isEmpty());
    QCOMPARE(applied(1), std::optional(5.0));
    m_cal.stby(answer, emptyParam, 1000);
    QVERIFY(!text(answer).isEmpty());
    QCOMPARE(applied(1), std::optional(0.0));
    // With nothing on the input the raw reading is the true zero point itself, so no gain
    // coefficient comes into it.
    const auto trueAdc =
        run<std::array<qint32, 3>>([](DadoEmulator& e) { return e.state().trueADC.value('2'); });
    QVERIFY(std::abs(averageRaw(1) - trueAdc[0]) < 1.5);
    // The value from before standby is back without being sent again.
    m_cal.oper(answer, emptyParam, 1000);
    QCOMPARE(applied(1), std::optional(5.0));
    // A value sent in standby is put out at once.
    m_cal.stby(answer, emptyParam, 1000);
    // The calibrator is in standby here and no Oper follows, yet the next line finds 4 V on the
    // input.
    QCOMPARE(callVoltage(4, "V"), QByteArray("4 V"));
    QCOMPARE(applied(1), std::optional(4.0));
    // Millivolts are volts too.
    QCOMPARE(callVoltage(-1250, "mV"), QByteArray("-1250 mV"));
    // The switch has stood on '+' since the 5 V point, so -1250 mV arrives as +1.25 V.
    QCOMPARE(applied(1), std::optional(1.25)); // unipolar: the switch's '+' stands
}

void TestCalibrationBench::calibratorWithoutSwitch()
{
    EmulatorOptions options;
    options.bench.noSwitch = true;
    install(options);
    QCOMPARE(m_cal.needSwitch(), uint8_t(0));
    // This calibrator gives both signs itself, so -10 V is supported here while the unipolar one
    // refuses it. The upper limit still holds, as 1001 shows.
    QCOMPARE(m_cal.voltageSupport(-10, 0), uint8_t(1));
    QCOMPARE(m_cal.voltageSupport(1001, 0), uint8_t(0));
    selectRange(ranges[0]);
    QVERIFY(prepare());
    // Without the switch the signed value reaches all three inputs; whatever the switch is told.
    m_sw.setSign('B', emptyParam, 1000);
    // Not applyPoint, as there is no switch to set: the value with its sign is all the bench
    // needs. 'B' would otherwise have sent it to channel 2 only.
    QVERIFY(!callVoltage(-0.5, "V").isEmpty());
    for (int ch = 1; ch <= 3; ++ch)
        QCOMPARE(applied(ch), std::optional(-0.5));
    const auto true1 =
        run<std::array<qint32, 3>>([](DadoEmulator& e) { return e.state().trueADC.value('1'); });
    QVERIFY(std::abs(averageRaw(1) - expectedRaw(true1, '1', -0.5)) < 1.5);

    // A current point: the calibration sends the value turned round, the reversed terminals turn it back.
    selectRange(ranges[8]);
    QVERIFY(!callVoltage(-30, "mA").isEmpty());
    // -30 mA is sent and +0.030 A arrives, because the turn at the current terminals does not
    // depend on the switch. Channel 1 gets zero now and no longer the common value.
    QCOMPARE(applied(3), std::optional(0.030));
    QCOMPARE(applied(1), std::optional(0.0));
    const auto trueH =
        run<std::array<qint32, 3>>([](DadoEmulator& e) { return e.state().trueADC.value('H'); });
    QVERIFY(std::abs(averageRaw(3) - expectedRaw(trueH, 'H', 0.030)) < 1.5);
}

void TestCalibrationBench::neverAcceptFault()
{
    EmulatorOptions options;
    // Only values are refused; Connect still answers. prepare is not used here, since it would go
    // through all its tries and return false.
    options.bench.neverAccept = true;
    install(options);
    zv_short_string answer;
    m_cal.connect(answer, emptyParam, 1000);
    QVERIFY(!text(answer).isEmpty());
    m_cal.oper(answer, emptyParam, 1000);
    m_sw.setSign('A', emptyParam, 1000);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(callVoltage(5, "V"), QByteArray());
    // Zero and not empty: connecting has ended the live signal, and no value was taken after it.
    QCOMPARE(applied(1), std::optional(0.0));
}

void TestCalibrationBench::codeErrorFault()
{
    EmulatorOptions options;
    options.bench.codeError = 7;
    install(options);
    QVERIFY(prepare());
    // Without the fault an accepted value sets the error to 0. Here 7 is reported after each
    // accepted value.
    QCOMPARE(m_cal.codeError(), uint8_t(7));
    QVERIFY(!applyPoint(2, 0.5, "V", false).isEmpty());
    QCOMPARE(m_cal.codeError(), uint8_t(7));
    QCOMPARE(applied(2), std::optional(0.5)); // the value is applied all the same
}

void TestCalibrationBench::switchTimeoutFault()
{
    EmulatorOptions options;
    options.bench.switchTimeout = true;
    install(options);
    // The fault concerns only the switch, so the calibrator can still be prepared.
    QVERIFY(prepare());
    QElapsedTimer clock;
    clock.start();
    m_sw.setSign('A', emptyParam, 300);
    // restart gives the time so far and starts again from zero, so the two calls are timed
    // separately.
    const qint64 signMs = clock.restart();
    m_sw.setChannel(1, 1, emptyParam, 300);
    const qint64 channelMs = clock.elapsed();
    // Each call waited for an answer that never came, and came back.
    QVERIFY2(signMs >= 250 && signMs < 10000, qPrintable(QString::number(signMs)));
    QVERIFY2(channelMs >= 250 && channelMs < 10000, qPrintable(QString::number(channelMs)));
    // The calibrator still accepts the value, but no channel was connected, so all the inputs stay
    // at zero.
    QVERIFY(!callVoltage(5, "V").isEmpty());
    for (int ch = 1; ch <= 3; ++ch)
        QCOMPARE(applied(ch), std::optional(0.0)); // nothing was switched
}

// No bench under the name: every call gives an empty answer or 0 and returns.
void TestCalibrationBench::unreachableBench()
{
    // Changes only where the plug-ins look. The emulator from init keeps running under its own
    // name, which the last check uses.
    qputenv("ZORIVURID_BENCH",
            "zv-bench-test-nobody-" + QByteArray::number(QCoreApplication::applicationPid()));
    QElapsedTimer clock;
    clock.start();
    zv_short_string answer;
    // A length left in the buffer: the text comes out empty only if the driver writes its answer
    // even when it reaches nobody.
    answer[0] = 5;
    m_cal.connect(answer, emptyParam, 500);
    QCOMPARE(text(answer), QByteArray());
    answer[0] = 5;
    m_cal.oper(answer, emptyParam, 500);
    QCOMPARE(text(answer), QByteArray());
    answer[0] = 5;
    m_cal.stby(answer, emptyParam, 500);
    QCOMPARE(text(answer), QByteArray());
    QCOMPARE(callVoltage(1, "V", 500), QByteArray());
    QCOMPARE(m_cal.codeError(), uint8_t(0));
    QCOMPARE(m_cal.needSwitch(), uint8_t(0));
    QCOMPARE(m_cal.voltageSupport(1, 0), uint8_t(0));
    m_sw.setSign('R', emptyParam, 500);
    m_sw.setChannel(1, 1, emptyParam, 500);
    // A limit for all the calls together, so that one which waits without end does not pass
    // unnoticed.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    // The emulator's own bench was not touched.
    QCOMPARE(applied(1), std::optional<double>());
}

void TestCalibrationBench::overlongRequestLine()
{
    // Talks to the bench's socket directly, because the driver calls cannot produce such a line.
    QLocalSocket socket;
    socket.connectToServer(QString::fromLatin1(m_benchName));
    QVERIFY(socket.waitForConnected(5000));
    // No line end is sent, so the bench must answer because of the length alone and not wait for
    // the rest of the line.
    socket.write(QByteArray(CalibrationBench::MaxLineBytes + 10, 'x'));
    QByteArray got;
    // One deadline for the whole loop: each wait gets only the time that is left, but at least 1
    // ms, so pieces arriving slowly cannot stretch it.
    const QDeadlineTimer deadline(10000);
    while (!got.contains('\n') && socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
        got += socket.readAll();
    QCOMPARE(got, QByteArray("err line too long\n"));
    // After the error the bench closes this connection, which is why the check after it uses a new
    // one made by the driver.
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
    // The bench still serves others.
    zv_short_string answer;
    m_cal.connect(answer, emptyParam, 1000);
    QVERIFY(!text(answer).isEmpty());
}

// zorivurid-emulator --bench NAME serves the same bench beside its terminal; --true-adc sets the
// coefficients the raw readings follow.
void TestCalibrationBench::ptyExecutableServesTheBench()
{
    // A name of its own, since the emulator from init is still serving its bench in this process.
    const QByteArray name = "zv-bench-test-pty-" + QByteArray::number(QCoreApplication::applicationPid());
    QProcess emulator;
    emulator.start(QStringLiteral(ZORIVURID_EMULATOR_EXE),
                   {QStringLiteral("--bench"), QString::fromLatin1(name), QStringLiteral("--true-adc"),
                    QStringLiteral("1:32800,10100,9900")});
    QVERIFY(emulator.waitForStarted(10000));
    QVERIFY(emulator.waitForReadyRead(10000));
    // The first line the program prints is the path of its terminal. Reading it also shows that
    // the program has come far enough to be used.
    const QString ptyPath = QString::fromLocal8Bit(emulator.readLine()).trimmed();
    QVERIFY(!ptyPath.isEmpty());

    // From here the plug-ins talk to the other process. The helpers that use EmulatorHost would
    // still reach the one in this process, so the readings are taken through the serial port.
    qputenv("ZORIVURID_BENCH", name);
    QVERIFY(prepare());
    QVERIFY(!applyPoint(1, -0.8, "V", false).isEmpty());

    QSerialPort port;
    port.setPortName(ptyPath);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    QByteArray buffer;
    // Gives the next whole frame, or nothing after 10 seconds. The buffer lives outside, so bytes
    // of a following frame that came in the same read are kept for the next call.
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
    port.write(c.setChangeChannelParam(calibrationChannels(1, 0)));
    // The acknowledgement must be taken out first, or the loop below would read it in place of its
    // first measurement.
    QVERIFY(answer()); // acknowledged
    double sum = 0;
    constexpr int readings = 100;
    for (int i = 0; i < readings; ++i) {
        // One request, then its answer, so each reading belongs to a request and no frames pile
        // up.
        port.write(c.getMeasuringADC());
        const auto frame = answer();
        QVERIFY(frame && codeOf(*frame) == '8');
        sum += fieldsOf(*frame).value(0).toDouble();
    }
    // The coefficients from the command line above, with counts of -8000 for -0.8 V: 32800 + 8000
    // * 26325 / 9900 = 54072.7.
    const double expected = expectedRaw({32800, 10100, 9900}, '1', -0.8);
    // A little wider than in the tests within the process, as only 100 readings are averaged.
    QVERIFY2(std::abs(sum / readings - expected) < 2,
             qPrintable(QStringLiteral("average %1, expected %2").arg(sum / readings).arg(expected)));
    port.close();

    emulator.terminate();
    QVERIFY(emulator.waitForFinished(10000));
    // The bench went with it.
    zv_short_string reply;
    // The program has ended, so nobody answers under the name and the driver gives an empty answer
    // after its timeout.
    m_cal.connect(reply, emptyParam, 300);
    QCOMPARE(text(reply), QByteArray());
}

// Builds a main with a QCoreApplication, so no display is needed, but sockets and timers work. The
// moc file is included after it because the class with Q_OBJECT is declared in this source and not
// in a header.
QTEST_GUILESS_MAIN(TestCalibrationBench)
#include "tst_calibration_bench.moc"
