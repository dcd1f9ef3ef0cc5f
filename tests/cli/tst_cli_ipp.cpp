// The IPP commands end to end: the command line in process (the program itself for the picture and
// Ctrl+C), zorivurid-emulator on a real pseudo-terminal. What the device received is read from the
// emulator's --log; what it holds afterwards is asked over the terminal by a plain serial client.
#include "AnsiCodec.h"
#include "CliTestSupport.h"
#include "support/DeviceAnswers.h"

#include <QDate>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace cli_testing;

namespace {

// The emulated cycle runs fast: every stage 20 ms after the last.
const QStringList kFastCycle{QStringLiteral("--log"), QStringLiteral("--ipp-step"), QStringLiteral("20")};
// Added to kFastCycle when a test needs the device to be in IPP mode from the start. Without it
// the emulator comes up in another mode and a plain `ipp measure` is refused, which
// recorderModeNeedsTheSwitch relies on.
const QStringList kIppMode{QStringLiteral("--mode"), QStringLiteral("4")};

const QString kNotIppMode =
    QStringLiteral("Прибор работает не в режиме ИПП; --switch-mode переключает его в режим ИПП.");
// Shared by measure, record and dots when the device is recording; resistance has a refusal text
// of its own, spelled out in refusalsWhileRecording.
const QString kRecordingRefusal = QStringLiteral("Выполняется запись, операция запрещена!");
// Follows the reason on stderr when a failed cycle is cancelled, and stands alone there after
// Ctrl+C. When the link is lost it must not appear.
const QString kCancelled = QStringLiteral("Измерение ИПП отменено.");

// The emulator's cycle: the switch-off at sample 300, 100 samples after the last time point (1000 ms,
// 2500 samples of 400 us).
constexpr int kSwitchOff = 300;
// 300 + 2500 + 100 = 2900 samples, indices 0 to 2899. The last time point, 1000 ms, is sample 300
// + 2500 = 2800.
constexpr int kSamples = kSwitchOff + 2500 + 100;

// Builds the frame of a command 3 request with one field, the letter of the setting asked for. The
// test helper answer() serves here because requests and answers are framed alike; PtyQuery::ask
// takes the same letter again to pick out the reply.
QByteArray query(char sub)
{
    return testing_answers::answer("3", {QByteArray(1, sub)});
}

// Counts by prefix, so requests match whatever fields follow the command. `from` leaves out
// requests logged before a known point; an empty list or a `from` past the end gives 0.
int countRequests(const QList<QByteArray>& requests, const QByteArray& prefix, qsizetype from = 0)
{
    int n = 0;
    for (qsizetype i = from; i < requests.size(); ++i)
        n += requests.at(i).startsWith(prefix) ? 1 : 0;
    return n;
}

// Prefixes of logged requests: the 0x02 byte, then the command between semicolons. The closing ';'
// belongs to the prefix, so a longer command that begins with the same letter is not counted.
const QByteArray kStart("\x02;B;");
const QByteArray kCancel("\x02;D;");
const QByteArray kRecord("\x02;C;");

// Skipping empty parts drops the piece after the final newline, so the size is the number of
// printed lines. Blank lines in the middle vanish as well and are not noticed by tests that use
// this.
QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Runs an `ipp` command in process. The port goes before the command word and `args` after it; a
// test that needs another option before `ipp`, such as --timeout, calls cli() directly.
CliRun ipp(const QString& port, const QStringList& args)
{
    return cli(QStringList{QStringLiteral("--port"), port, QStringLiteral("ipp")} + args);
}

// The IPP files in the device's file list.
int ippFileCount(const QString& port)
{
    const CliRun r = cli({QStringLiteral("--port"), port, QStringLiteral("files"), QStringLiteral("list")});
    // -1 keeps a failed listing apart from a device that holds no IPP files (0). Callers that
    // compare two counts should check the first, or two failures would look like an unchanged
    // list.
    if (r.code != 0)
        return -1;
    // Anchored at the line start and closed by a tab, so the whole first column must be the name:
    // "IPP0001.PP2" followed by a tab counts, a recorder file does not.
    static const QRegularExpression ippFile(QStringLiteral("^IPP\\d{4}\\.PP2\\t"));
    int n = 0;
    for (const QString& line : lines(r.out))
        n += ippFile.match(line).hasMatch() ? 1 : 0;
    return n;
}

// Worked out at run time, so that a recording scheduled for this day still lies ahead whenever the
// test runs.
QString tomorrow()
{
    return QDate::currentDate().addDays(1).toString(QStringLiteral("dd.MM.yyyy"));
}

#ifdef ZORIVURID_CLI_EXE
// The program itself, on a machine without a display and without a chosen platform.
void startProgram(QProcess& process, const QStringList& args)
{
    // Only the child's environment changes; the test's own stays as it was. Removing a variable
    // that is not set does nothing. The caller waits for the start or the end and reads the exit
    // code.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZORIVURID_CLI_EXE), args);
}
#endif

} // namespace

// Each test that talks to a device starts an emulator of its own, so modes, files and the request
// log never carry over from one test or data row to the next. Slots ending in _data supply the
// rows for the slot of the same name. Two tests need the built program and are skipped without
// ZORIVURID_CLI_EXE.
class TestCliIpp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A complete cycle: the four values, the six time points and the approximation as the emulator
    // made them; the CSV holds every sample, its switch-off row at 0 ms and its rows at the time points
    // equal to the printed values. A completed cycle is not cancelled.
    void measurePrintsTheCycleAndWritesItsSeries()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle + kIppMode), "zorivurid-emulator did not start");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString csvPath = dir.filePath(QStringLiteral("cycle.csv"));

        const CliRun r = ipp(emulator.path(), {QStringLiteral("measure"), QStringLiteral("--csv"), csvPath});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList out = lines(r.out);
        // 1 heading + 4 values + 6 time points + the approximation + the sample count = 13. This
        // check has to come before the at() calls below: a failed QCOMPARE leaves the test, so
        // they never index past the end.
        QCOMPARE(out.size(), 13);
        QCOMPARE(out.mid(0, 5),
                 (QStringList{QStringLiteral("Выполняются измерения ИПП..."),
                              QStringLiteral("U защитный без ВЭ: -1.523 В"),
                              QStringLiteral("U защитный с ВЭ: -1.498 В"), QStringLiteral("Iпп: 12.50 мА"),
                              QStringLiteral("Uпп: -0.850 В")}));
        const int dots[6] = {50, 100, 200, 300, 500, 1000};
        // The printed voltages by time point, kept for comparison with the CSV rows further down.
        QHash<int, QString> pointValues;
        for (int i = 0; i < 6; ++i) {
            // For 50 ms the pattern accepts "Uпп[50]: -0.1234 В". The sign and exactly four
            // decimals are required, and the captured number is what the CSV must repeat.
            const QRegularExpression point(QStringLiteral("^Uпп\\[%1\\]: (-\\d\\.\\d{4}) В$").arg(dots[i]));
            const QRegularExpressionMatch m = point.match(out.at(5 + i));
            QVERIFY2(m.hasMatch(), qPrintable(out.at(5 + i)));
            pointValues.insert(dots[i], m.captured(1));
        }
        QCOMPARE(out.at(11), QStringLiteral("Аппроксимация: модель 6, A = -0.1625, B = 77.6"));
        QCOMPARE(out.at(12), QStringLiteral("Отсчётов: %1 (через 400 мкс), отключение на отсчёте %2")
                                 .arg(kSamples)
                                 .arg(kSwitchOff));

        QFile file(csvPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> rows = file.readAll().split('\n');
        // 2900 samples give 2902 pieces. The size is checked first because the loops below index
        // rows directly.
        QCOMPARE(rows.size(), kSamples + 2); // the header, the samples and the empty piece after the last LF
        QCOMPARE(rows.first(), QByteArray("time_ms,measured_V,approximation_V"));
        QVERIFY(rows.last().isEmpty());
        // Row 0 is the header, so sample i is in row 1 + i. Its time counts from the switch-off:
        // sample 0 is at -120 ms, sample 300 at 0 and sample 2899 at 1039.6 ms.
        for (int i = 0; i < kSamples; ++i) {
            const QList<QByteArray> fields = rows.at(1 + i).split(',');
            QCOMPARE(fields.size(), 3);
            QCOMPARE(fields.at(0).toDouble(), (i - kSwitchOff) * 0.4);
            bool ok = false;
            const double measured = fields.at(1).toDouble(&ok);
            QVERIFY2(ok, rows.at(1 + i).constData());
            // Until the switch-off the emulated potential stays flat at about -1.52 V; later
            // samples are only required to be numbers here, and those at the time points are
            // compared below.
            if (i < kSwitchOff)
                QVERIFY2(std::fabs(measured + 1.52) < 0.001, rows.at(1 + i).constData());
        }
        for (const int dot : dots) {
            // 0.4 ms a sample turns a time point into an offset from the switch-off: 50 ms is 125
            // samples, row 1 + 300 + 125 = 426, and 1000 ms is 2500 samples, row 2801.
            const QList<QByteArray> fields = rows.at(1 + kSwitchOff + int(dot / 0.4)).split(',');
            QCOMPARE(fields.at(1).toDouble(), pointValues.value(dot).toDouble());
        }

        const QList<QByteArray> requests = emulator.requests();
        // One start shows that the values and the CSV came from a single cycle; no cancel shows
        // that a finished cycle is left alone.
        QCOMPARE(countRequests(requests, kStart), 1);
        QCOMPARE(countRequests(requests, kCancel), 0);
    }

    // The program draws the chart on a machine without a display: a PNG picture that loads.
    void measureDrawsThePictureWithoutADisplay()
    {
#ifdef ZORIVURID_CLI_EXE
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle + kIppMode), "zorivurid-emulator did not start");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pngPath = dir.filePath(QStringLiteral("cycle.png"));
        QProcess program;
        startProgram(program, {QStringLiteral("--port"), emulator.path(), QStringLiteral("ipp"),
                               QStringLiteral("measure"), QStringLiteral("--png"), pngPath});
        // Covers the whole run: connecting, the cycle and the drawing. Only afterwards is there an
        // exit code to check and a complete file to load.
        QVERIFY2(program.waitForFinished(60000), qPrintable(program.errorString()));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
        QImage image;
        QVERIFY(image.load(pngPath, "PNG"));
        QCOMPARE(image.size(), QSize(1200, 700));
        // Drawn, not blank: more than one colour.
        const QRgb first = image.pixel(0, 0);
        // Looks at every seventh pixel in both directions and stops at the first one that differs
        // from the top left corner. Chart lines and text cross enough of this grid for a drawn
        // picture to be told from a plain fill.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; y += 7)
            for (int x = 0; x < image.width() && !drawn; x += 7)
                drawn = image.pixel(x, y) != first;
        QVERIFY(drawn);
#else
        // A build without the command line program reports this test as skipped instead of passing
        // it unchecked.
        QSKIP("zorivurid-cli is not built");
#endif
    }

    // Ctrl+C while the cycle runs: the cycle is cancelled on the device before the port closes, exit 130.
    void interruptCancelsTheCycle()
    {
#ifdef ZORIVURID_CLI_EXE
        EmulatorProcess emulator;
        // A slow cycle: a second between its answers.
        const QStringList slowCycle{QStringLiteral("--log"), QStringLiteral("--ipp-step"),
                                    QStringLiteral("1000")};
        // Takes the place of kFastCycle: at 20 ms a stage the cycle could be over before the
        // signal arrives. --log stays in the list because requests() reads from it.
        QVERIFY2(emulator.start(slowCycle + kIppMode), "zorivurid-emulator did not start");
        QProcess program;
        startProgram(program, {QStringLiteral("--port"), emulator.path(), QStringLiteral("ipp"),
                               QStringLiteral("measure")});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        // The output may arrive in pieces, and each read empties the process buffer. The retried
        // condition therefore appends to `out` on every pass and searches all that has come so
        // far.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("U защитный без ВЭ"),
                                 30000);
        // Sent only once the first value is printed, so the cycle is known to be running on the
        // device and the program is past its start-up.
        QVERIFY(::kill(pid_t(program.processId()), SIGINT) == 0);
        QVERIFY(program.waitForFinished(30000));
        // A program killed by the signal would report CrashExit. NormalExit shows that it caught
        // SIGINT and left by itself, with 130 = 128 + 2, the shell's convention for SIGINT.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 130);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), kCancelled + QLatin1Char('\n'));
        // The log is read only after the emulator has seen the port close, so a cancel sent just
        // before the exit is already in it.
        QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 30000);
        const QList<QByteArray> requests = emulator.requests();
        // indexOf compares whole frames, so this finds the start request without fields, or gives
        // -1. Counting cancels from this index on proves the order: a cancel sent ahead of the
        // start would not count.
        const qsizetype start = requests.indexOf(testing_answers::answer("B"));
        QVERIFY2(start >= 0, emulator.log().constData());
        QCOMPARE(countRequests(requests, kCancel, start), 1);
#else
        QSKIP("zorivurid-cli is not built");
#endif
    }

    // In the recorder mode the cycle needs --switch-mode; with it the mode is switched, read back, and
    // the switch's own cycle is measured (no second start).
    void recorderModeNeedsTheSwitch()
    {
        // Started without kIppMode, so the device is in its recorder mode.
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle), "zorivurid-emulator did not start");
        CliRun r = ipp(emulator.path(), {QStringLiteral("measure")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, kNotIppMode + QLatin1Char('\n'));
        // The refusal must come before anything changes on the device: neither a cycle start nor a
        // write of the mode (command 4, letter K) may be in the log.
        QCOMPARE(countRequests(emulator.requests(), kStart), 0);
        QCOMPARE(countRequests(emulator.requests(), QByteArray("\x02;4;K;")), 0);

        r = ipp(emulator.path(), {QStringLiteral("measure"), QStringLiteral("--switch-mode")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(QStringLiteral("Переключение в режим ИПП...\n"
                                                 "Режим работы переключен успешно!\n"
                                                 "Выполняются измерения ИПП...\n"
                                                 "U защитный без ВЭ: -1.523 В\n")),
                 qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("Аппроксимация: модель 6")), qPrintable(r.out));
        // The log covers both runs. The first one added no start, so the single start here belongs
        // to the run with --switch-mode.
        QCOMPARE(countRequests(emulator.requests(), kStart), 1);
        // The command line must have let go of the terminal before PtyQuery opens it, since two
        // readers of one terminal would take parts of each other's answers.
        QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 10000);
        PtyQuery device(emulator.path());
        QVERIFY(device.isOpen());
        // "4" is the same value that kIppMode passes to --mode; it is asked of the device itself,
        // not taken from what the command printed.
        QCOMPARE(device.ask(query('K'), 'K'), QList<QByteArray>{"4"});
    }

    // A cycle that fails ends with 1 and the reason; one still running on a live link is cancelled.
    void cycleFailures_data()
    {
        QTest::addColumn<QStringList>("emulatorArgs");
        QTest::addColumn<QString>("message");
        // Also decides how `message` is compared. For a cancelled cycle it is the whole of stderr
        // before the cancel line, final newline included; otherwise it is only a fragment that
        // must occur.
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("relay error") << QStringList{QStringLiteral("--ipp-switch-off"),
                                                    QStringLiteral("[150]")}
                                     << QStringLiteral("Ошибка измерения поляризационного потенциала (ошибка "
                                                       "реле).\nОбратитесь к производителю\n")
                                     << true;
        QTest::newRow("polarisation current too high")
            << QStringList{QStringLiteral("--ipp-switch-off"), QStringLiteral("[E3]")}
            << QStringLiteral("Превышение тока поляризации\n") << true;
        // The 2 seconds in this text come from the --timeout 2 that cycleFailures passes; change
        // both together.
        QTest::newRow("no answer") << QStringList{QStringLiteral("--fault"), QStringLiteral("B:ignore")}
                                   << QStringLiteral("Прибор не прислал результатов измерения ИПП за 2 с.\n")
                                   << true;
        // With the link gone there is nothing to send a cancel over, so the cancel line must be
        // absent.
        QTest::newRow("link lost") << QStringList{QStringLiteral("--fault"), QStringLiteral("B:disconnect")}
                                   << QStringLiteral("прервана") << false;
    }

    void cycleFailures()
    {
        QFETCH(QStringList, emulatorArgs);
        QFETCH(QString, message);
        QFETCH(bool, cancelled);
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle + kIppMode + emulatorArgs), "zorivurid-emulator did not start");
        // Uses cli() and not ipp(), because --timeout is given ahead of the command word.
        const CliRun r = cli({QStringLiteral("--timeout"), QStringLiteral("2"), QStringLiteral("--port"),
                              emulator.path(), QStringLiteral("ipp"), QStringLiteral("measure")});
        QCOMPARE(r.code, 1);
        if (cancelled) {
            QCOMPARE(r.err, message + kCancelled + QLatin1Char('\n'));
            // The emulator is a process of its own and may log the cancel a little after the
            // command has returned, so the count is retried. Exactly one is expected: a second
            // cancel would fail the test too.
            QTRY_VERIFY_WITH_TIMEOUT(countRequests(emulator.requests(), kCancel) == 1, 10000);
        } else {
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
            QVERIFY2(!r.err.contains(kCancelled), qPrintable(r.err));
        }
        // A failed cycle may already have printed some values, but it must never reach the
        // approximation.
        QVERIFY2(!r.out.contains(QStringLiteral("Аппроксимация")), qPrintable(r.out));
    }

    // Options are checked before any port opens (the port here does not exist): exit 2 with the reason,
    // the time points with the dialog's texts.
    void badOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Keeps the rows short and fixes the order of the columns: arguments first, then the text
        // stderr has to contain.
        const auto row = [](const char* name, const QStringList& args, const QString& message) {
            QTest::newRow(name) << args << message;
        };
        const QString set = QStringLiteral("--set");
        const QString dots = QStringLiteral("dots");
        // 125 is within the range and breaks only the step of 50. The message counts points from
        // 1, so the third value is "time point 3".
        row("time point not a multiple of 50", {dots, set, QStringLiteral("50,100,125,300,500,1000")},
            QStringLiteral("Значение должно быть кратно 50!\n(time point 3: 125)"));
        // 60050 is a multiple of 50, so only the upper limit can refuse it; 60000 itself is
        // accepted, as settingsHoldWhatWasWritten shows. In the next row -50 does the same for the
        // lower limit.
        row("time point above 60000", {dots, set, QStringLiteral("50,100,150,300,500,60050")},
            QStringLiteral("Значение должно быть в пределах от 0 до 60000!\n(time point 6: 60050)"));
        row("negative time point", {dots, set, QStringLiteral("-50,100,150,300,500,600")},
            QStringLiteral("Значение должно быть в пределах от 0 до 60000!\n(time point 1: -50)"));
        row("five time points", {dots, set, QStringLiteral("50,100,150,300,500")},
            QStringLiteral("--set needs six whole numbers"));
        row("time point not a number", {dots, set, QStringLiteral("50,100,x,300,500,600")},
            QStringLiteral("--set needs six whole numbers"));
        const QString resistance = QStringLiteral("resistance");
        // 0 and 31 lie just outside the range 1 to 30, and 7.5 lies inside it but is not whole.
        // The value also serves as the row's name.
        for (const char* value : {"0", "31", "7.5"})
            row(value, {resistance, set, QString::fromLatin1(value)},
                QStringLiteral("--set: the relay resistance is a whole number of ohms from 1 to 30"));
        const QString record = QStringLiteral("record");
        const QString object = QStringLiteral("--object");
        row("record without an object", {record}, QStringLiteral("ipp record needs --object"));
        // ';' separates the fields of a request, so inside a remark it would split the text in
        // two.
        row("';' in the object", {record, object, QStringLiteral("a;b")}, QStringLiteral("--object: "));
        // One byte over the limit of 48. Latin letters are one byte each, so the length in
        // characters and in bytes is the same.
        row("object of 49 bytes", {record, object, QString(49, QLatin1Char('a'))},
            QStringLiteral("(49 bytes, at most 48)"));
        // 23 Cyrillic letters are reported as 23 bytes, so the limit applies to the text in the
        // device's single-byte code page; in UTF-8 the same text would be 46 bytes.
        row("comment of 23 bytes",
            {record, object, QStringLiteral("a"), QStringLiteral("--comment"), QString(23, QChar(u'ж'))},
            QStringLiteral("(23 bytes, at most 22)"));
        row("latitude out of range",
            {record, object, QStringLiteral("a"), QStringLiteral("--lat"), QStringLiteral("91")},
            QStringLiteral("--lat: expected degrees from -90 to 90"));
        row("unknown action", {QStringLiteral("calibrate")},
            QStringLiteral("ipp: the action is one of measure, record, dots or resistance"));
        // With no action at all the answer is the usage text, of which this is one line, and not
        // the complaint about an unknown action.
        row("no action", {}, QStringLiteral("ipp measure [--switch-mode]"));
        row("measure with an argument", {QStringLiteral("measure"), QStringLiteral("now")},
            QStringLiteral("ipp measure takes options only"));
    }

    void badOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // If the port were opened before the options are checked, the run would end with a port
        // error instead of the expected text. Code 2 marks a wrong command line; failures on the
        // device end with 1.
        const CliRun r = ipp(QStringLiteral("/nonexistent/ttyDADO"), args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // Time points and the relay resistance are written, read back and held by the device; without
    // --set they are printed.
    void settingsHoldWhatWasWritten()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle), "zorivurid-emulator did not start");
        const QString port = emulator.path();
        // Takes in both ends of the allowed range, 0 and 60000. The emulator is not in IPP mode
        // here, so writing these settings must not depend on the mode.
        CliRun r = ipp(port, {QStringLiteral("dots"), QStringLiteral("--set"),
                              QStringLiteral("0,150,250,400,1000,60000")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Временные точки установлены успешно!\n"
                                       "Временные точки, мс: 0, 150, 250, 400, 1000, 60000\n"));
        r = ipp(port, {QStringLiteral("resistance"), QStringLiteral("--set"), QStringLiteral("17")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral(
                            "Сопротивление реле ИПП установлен успешно!\nСопротивление реле ИПП: 17 Ом\n"));

        // Separate runs without --set, so the values have to come from the device and not from
        // anything the writing run remembered.
        r = ipp(port, {QStringLiteral("dots")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Временные точки, мс: 0, 150, 250, 400, 1000, 60000\n"));
        r = ipp(port, {QStringLiteral("resistance")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, QStringLiteral("Сопротивление реле ИПП: 17 Ом\n"));

        // As in recorderModeNeedsTheSwitch, the terminal must be free before the plain client
        // asks. Its answers bypass the command's own reading and formatting, so a mistake shared
        // by writing and printing would show up here.
        QTRY_VERIFY_WITH_TIMEOUT(emulator.clientsClosed(), 10000);
        PtyQuery device(emulator.path());
        QVERIFY(device.isOpen());
        QCOMPARE(device.ask(query('M'), 'M'), (QList<QByteArray>{"0", "150", "250", "400", "1000", "60000"}));
        QCOMPARE(device.ask(query('L'), 'L'), QList<QByteArray>{"17"});
    }

    // A write the device acknowledges but does not keep ends with the window's error text and 1.
    void settingNotTaken_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // 9 is a valid resistance, so the option check passes and the write is acknowledged. Only
        // reading the value back can reveal that the device did not keep it.
        QTest::newRow("resistance") << QStringLiteral("4L:ignore-value")
                                    << QStringList{QStringLiteral("resistance"), QStringLiteral("--set"),
                                                   QStringLiteral("9")}
                                    << QStringLiteral("Не удалось установить сопротивления реле ИПП!");
        QTest::newRow("time points") << QStringLiteral("4M:ignore-value")
                                     << QStringList{QStringLiteral("dots"), QStringLiteral("--set"),
                                                    QStringLiteral("50,100,150,200,250,300")}
                                     << QStringLiteral("Не удалось установить временные точки!");
    }

    void settingNotTaken()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle + QStringList{QStringLiteral("--fault"), fault}),
                 "zorivurid-emulator did not start");
        const CliRun r = ipp(emulator.path(), args);
        QCOMPARE(r.code, 1);
        // The error text must be all there is on stderr.
        QCOMPARE(r.err, message + QLatin1Char('\n'));
    }

    // record measures a cycle and records it with the remarks in the device's code page; the device's
    // file list gains an IPP file. A refusal ends with the window's text.
    void recordStoresTheCycle()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle + kIppMode), "zorivurid-emulator did not start");
        const QString port = emulator.path();
        // Taken before the recording because the test compares the growth of the list, not a fixed
        // number of files.
        const int before = ippFileCount(port);
        QVERIFY(before >= 0);

        const CliRun r =
            ipp(port, {QStringLiteral("record"), QStringLiteral("--object"), QStringLiteral("Труба 7"),
                       QStringLiteral("--comment"), QStringLiteral("Колодец")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("Аппроксимация: модель 6")), qPrintable(r.out));
        QVERIFY2(r.out.endsWith(QStringLiteral(
                     "Выполняется запись измерений ИПП...\nИзмерения ИПП записаны успешно!\n")),
                 qPrintable(r.out));
        QCOMPARE(ippFileCount(port), before + 1);

        // One recording, after the cycle's start, carrying both remarks.
        const QList<QByteArray> requests = emulator.requests();
        // Exactly one recording also makes `sent` below unambiguous, since the loop keeps the last
        // match.
        QCOMPARE(countRequests(requests, kRecord), 1);
        QByteArray sent;
        for (const QByteArray& request : requests)
            if (request.startsWith(kRecord))
                sent = request;
        // The log holds the bytes as they were sent, so the expected remarks are converted to the
        // device's code page first. Comparing with UTF-8 would fail for Cyrillic text.
        QVERIFY(sent.contains(AnsiCodec::fromUnicode(QStringLiteral("Труба 7"))));
        QVERIFY(sent.contains(AnsiCodec::fromUnicode(QStringLiteral("Колодец"))));
        QVERIFY(requests.indexOf(sent) > requests.indexOf(testing_answers::answer("B")));
    }

    // The record button's clock check: a device clock a minute off is set before the recording, unless
    // --no-sync, which records with the device's clock as it is.
    void recordSynchronisesTheClock_data()
    {
        QTest::addColumn<bool>("noSync");
        QTest::newRow("synchronised") << false;
        QTest::newRow("--no-sync") << true;
    }

    void recordSynchronisesTheClock()
    {
        QFETCH(bool, noSync);
        EmulatorProcess emulator;
        // Sets the emulated clock 60 seconds off the computer's, enough for the check to call the
        // two unsynchronised.
        QVERIFY2(emulator.start(kFastCycle + kIppMode +
                                QStringList{QStringLiteral("--clock-offset"), QStringLiteral("60")}),
                 "zorivurid-emulator did not start");
        QStringList args{QStringLiteral("record"), QStringLiteral("--object"), QStringLiteral("Труба")};
        if (noSync)
            args << QStringLiteral("--no-sync");
        const CliRun r = ipp(emulator.path(), args);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString syncLine =
            QStringLiteral("Время на приборе и компьютере не синхронизировано; выполняется синхронизация...");
        // One comparison covers both rows: the line must be there when the clock is set and absent
        // with --no-sync.
        QCOMPARE(r.out.contains(syncLine), !noSync);

        const QList<QByteArray> requests = emulator.requests();
        // -1 means that the request was not seen. The loop leaves the index of the last match, so
        // `setClock < record` holds only if the last clock write precedes the recording.
        qsizetype setClock = -1;
        qsizetype record = -1;
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (requests.at(i).startsWith("\x02;4;A;"))
                setClock = i;
            if (requests.at(i).startsWith(kRecord))
                record = i;
        }
        QVERIFY(record >= 0);
        if (noSync)
            QCOMPARE(setClock, qsizetype(-1));
        else
            QVERIFY2(setClock >= 0 && setClock < record, emulator.log().constData());
    }

    void recordRefusedByTheDevice()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle + kIppMode +
                                QStringList{QStringLiteral("--fault"), QStringLiteral("C:refuse")}),
                 "zorivurid-emulator did not start");
        const int before = ippFileCount(emulator.path());
        const CliRun r = ipp(emulator.path(),
                             {QStringLiteral("record"), QStringLiteral("--object"), QStringLiteral("Труба")});
        QCOMPARE(r.code, 1);
        QCOMPARE(r.err, QStringLiteral("Не удалось записать измерения ИПП!\n"));
        // The refusal must leave no file behind, so the list is asked again and has to be as long
        // as before.
        QCOMPARE(ippFileCount(emulator.path()), before);
    }

    // A cycle that may not fit the free memory is refused with the dialog's question unless --force.
    void recordChecksTheFreeMemory()
    {
        QTemporaryDir files;
        QVERIFY(files.isValid());
        // The device's memory (16 MiB) all but 1000 bytes full.
        QFile full(files.filePath(QStringLiteral("REC0001.DADO")));
        QVERIFY(full.open(QIODevice::WriteOnly));
        // 16777216 - 1000 = 16776216 bytes. resize() extends the empty file to that length without
        // any data having to be written here.
        QVERIFY(full.resize(16777216 - 1000));
        // Closed before the emulator starts, so it finds the file at its full size when it takes
        // the directory as the device's memory.
        full.close();
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle + kIppMode + QStringList{QStringLiteral("--files"), files.path()}),
                 "zorivurid-emulator did not start");
        const QStringList args{QStringLiteral("record"), QStringLiteral("--object"), QStringLiteral("Труба")};
        CliRun r = ipp(emulator.path(), args);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("Недостаточно места во внутренней энергонезависимой памяти "
                                                 "прибора!\nВы желаете продолжить?\n")),
                 qPrintable(r.err));
        // Proves that the refusal rests on the memory set up above: 1000 bytes is just what the
        // large file leaves free.
        QVERIFY2(r.err.contains(QStringLiteral("свободно: 1000 байт")), qPrintable(r.err));
        QCOMPARE(countRequests(emulator.requests(), kRecord), 0);

        // Runs against the same emulator with the memory still as full, so --force is the only
        // difference between the two runs. The single recording counted below belongs to this one,
        // as the first run sent none.
        r = ipp(emulator.path(), args + QStringList{QStringLiteral("--force")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(countRequests(emulator.requests(), kRecord), 1);
    }

    // While the device records, the IPP changes are refused with the windows' texts and nothing goes out.
    void refusalsWhileRecording()
    {
        EmulatorProcess emulator;
        QVERIFY2(emulator.start(kFastCycle), "zorivurid-emulator did not start");
        const QString port = emulator.path();
        // This is the recorder's own `record start`, not `ipp record`. The start lies a day ahead,
        // yet a scheduled recording is already enough for the device to count as recording.
        CliRun r =
            cli({QStringLiteral("--port"), port, QStringLiteral("record"), QStringLiteral("start"),
                 QStringLiteral("--object"), QStringLiteral("Труба"), QStringLiteral("--start"),
                 tomorrow() + QStringLiteral(" 10:00"), QStringLiteral("--end"),
                 tomorrow() + QStringLiteral(" 11:00"), QStringLiteral("--period"), QStringLiteral("1000")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // Marks the end of the preparation in the log, so that whatever `record start` sent is
        // left out of the counts below.
        const qsizetype before = emulator.requests().size();

        struct Refusal
        {
            QStringList args;
            QString text;
        };
        // The device is in recorder mode, so measure and record are given --switch-mode; otherwise
        // they could be refused for the mode, and the recording check would go untested.
        const QList<Refusal> refusals = {
            {{QStringLiteral("measure"), QStringLiteral("--switch-mode")}, kRecordingRefusal},
            {{QStringLiteral("record"), QStringLiteral("--object"), QStringLiteral("a"),
              QStringLiteral("--switch-mode")},
             kRecordingRefusal},
            {{QStringLiteral("dots"), QStringLiteral("--set"), QStringLiteral("50,100,150,200,250,300")},
             kRecordingRefusal},
            {{QStringLiteral("resistance"), QStringLiteral("--set"), QStringLiteral("5")},
             QStringLiteral("Выполняется запись, запуск настроек сопротивления реле ИПП запрещен!")},
        };
        for (const Refusal& refusal : refusals) {
            r = ipp(port, refusal.args);
            // The arguments are the failure message because the loop has no data row name to tell
            // which command went wrong.
            QVERIFY2(r.code == 1, qPrintable(refusal.args.join(QLatin1Char(' '))));
            QCOMPARE(r.err, refusal.text + QLatin1Char('\n'));
        }
        const QList<QByteArray> requests = emulator.requests();
        // Only the writes are forbidden: start, record, mode, resistance and time points. Queries
        // (command 3) may go out, since the command has to ask the device whether it is recording.
        for (const QByteArray& write :
             {kStart, kRecord, QByteArray("\x02;4;K;"), QByteArray("\x02;4;L;"), QByteArray("\x02;4;M;")})
            QCOMPARE(countRequests(requests, write, before), 0);
    }
};

// Gives the tests a QCoreApplication, so they run without a display themselves. In-process
// commands therefore have no GUI application, which is why the picture test starts the real
// program.
QTEST_GUILESS_MAIN(TestCliIpp)
#include "tst_cli_ipp.moc"
