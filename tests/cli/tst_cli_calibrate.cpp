// zorivurid-cli calibrate in process, against the in-process emulated device and the bench's simulated
// calibrator and switch.
#include "CliCalibrateCommand.h"
#include "CliTestSupport.h"
#include "DadoEmulator.h"
#include "EmulatorPort.h"
#include "Model_DeviceCommands.h"
#include "TrafficLog.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <algorithm>

using cli_testing::cli;

namespace {

// The rows (numbered from 1) that the output shows with a reading: "АЦП" other than 0.
QList<int> rowsWithReading(const QString& out)
{
    // The program may print a row again as the table fills, so a row number is taken once, at its
    // first line that shows a reading. The result follows the order of the output, not numeric
    // order.
    QList<int> rows;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // The number is padded, hence the trim. Text that is no number converts to 0, and the row
        // > 0 test below then drops headings and prose lines.
        const int row = f.value(0).trimmed().toInt();
        const QString adc = f.value(4);
        // The label with its space is four characters, so mid(4) is the count itself. "АЦП 0" is a
        // point without a reading and is left out.
        if (row > 0 && adc.startsWith(QString::fromUtf8("АЦП ")) && adc.mid(4).toLongLong() != 0 &&
            !rows.contains(row))
            rows.append(row);
    }
    return rows;
}

} // namespace

// Most tests call cli() inside this process and can therefore look into the emulated device
// afterwards. The prompts of --manual are tested on the real program, because they are answered
// through its standard input.
class TestCliCalibrate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and each data row. The port has to outlive cli(), since
    // fullRun() still reads the device's state once the command has returned.
    void cleanup() { uninstallEmulatorPort(); }

    void ranges_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QList<int>>("boxes");
        // Range numbers count from 1 and boxes from 0, so "1,5,9" gives 0, 4 and 8.
        QTest::newRow("numbers") << "1,5,9" << QList<int>{0, 4, 8};
        // Names match whatever their letter case, and spaces around an entry are ignored.
        QTest::newRow("names") << "1dc100v, 2DC10VIPP,3DC0.1V,3dc30MA" << QList<int>{2, 5, 6, 8};
        // 1DC10V is range 2 under its name, so all three entries mean box 1 and it is listed once.
        QTest::newRow("repeated") << "2,2,1DC10V" << QList<int>{1};
        // The order given is kept and not sorted, so 9 before 1 gives box 8 first.
        QTest::newRow("mixed") << "9,1" << QList<int>{8, 0};
    }
    void ranges()
    {
        QFETCH(QString, list);
        QFETCH(QList<int>, boxes);
        QList<int> parsed;
        QString error;
        QVERIFY(CliCalibrateCommand::parseRanges(list, &parsed, &error));
        QCOMPARE(parsed, boxes);
    }

    // A bad option is a usage error before anything opens.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("range 0") << QStringList{"--ranges", "0"} << "--ranges: unknown range \"0\"";
        QTest::newRow("range 10") << QStringList{"--ranges", "1,10"} << "--ranges: unknown range \"10\"";
        QTest::newRow("range name") << QStringList{"--ranges", "4DC1V"}
                                    << "--ranges: unknown range \"4DC1V\"";
        // Blank entries are dropped, not reported as an unknown range, which leaves an empty list
        // with its own message.
        QTest::newRow("no range") << QStringList{"--ranges", " , "} << "--ranges: no range given";
        QTest::newRow("sn without date")
            << QStringList{"--write-sn", "12"} << "--write-sn and --date go together";
        QTest::newRow("bad date") << QStringList{"--write-sn", "12", "--date", "13.24"}
                                  << "--date: expected MM.YY";
        QTest::newRow("bad readings") << QStringList{"--readings", "0"} << "--readings: expected a number";
        QTest::newRow("bad mode settle")
            << QStringList{"--mode-settle", "x"} << "--mode-settle: expected milliseconds";
        QTest::newRow("bad pacing") << QStringList{"--pacing", "-1"} << "--pacing: expected a percentage";
        QTest::newRow("unknown calibrator")
            << QStringList{"--calibrator", "Nobody", "--drivers", "/nonexistent"}
            << "--calibrator: no calibrator";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The global option stands before the command word and the options of the row after it.
        const cli_testing::CliRun r = cli(QStringList{"--emulator", "calibrate"} + args);
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // The table goes to standard output, so an empty one shows that the run did not begin.
        QVERIFY(r.out.isEmpty());
        QVERIFY(cli({"--help"}).out.contains(QStringLiteral("calibrate [--ranges LIST]")));
    }

    // The nine ranges through the bench's instruments: the table is printed as it fills, the run
    // completes and the device holds what the table shows; the five points of the IPP range each gave the
    // device the settling time asked for.
    void fullRun()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // A new name for each run keeps test programs that run at the same time from sharing one
        // bench name.
        qputenv("ZORIVURID_BENCH", QStringLiteral("zorivurid-cli-calibrate-%1")
                                       .arg(QUuid::createUuid().toString(QUuid::Id128))
                                       .toUtf8());
        const QString traffic = folder.filePath(QStringLiteral("traffic.log"));
        // With --settle and --pacing at 0, those two pauses add nothing to the gap measured below
        // for --mode-settle.
        const cli_testing::CliRun r = cli({"--emulator",    "--record",
                                           traffic,         "calibrate",
                                           "--drivers",     ZORIVURID_PLUGIN_DIR,
                                           "--readings",    "8",
                                           "--settle",      "0",
                                           "--mode-settle", "100",
                                           "--pacing",      "0",
                                           "--db",          "sqlite:" + folder.filePath("production.sqlite"),
                                           "--write-sn",    "4242",
                                           "--date",        "06.25",
                                           "--verbose"});
        // Unset before the first check: a failing QVERIFY2 returns at once and would leave the
        // variable to the next test.
        qunsetenv("ZORIVURID_BENCH");
        QVERIFY2(r.code == 0, qPrintable(r.err.right(2000)));
        // In the recorded traffic nothing follows the switch to IPP voltage work for the settling time.
        QList<TrafficLog::Entry> entries;
        int skipped = 0;
        QString error;
        QVERIFY2(TrafficLog::read(traffic, &entries, &skipped, &error), qPrintable(error));
        // The bytes come from the program's own command builder, so the traffic is compared with
        // what it really sends for this mode.
        const QByteArray ippWork = TDeviceCommands().setVoltIPPWork(1);
        QList<qint64> settled;
        // The last entry has no successor and is not examined. An empty log gives no pass at all,
        // which the count below then catches.
        for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
            if (!entries.at(i).fromDevice && entries.at(i).bytes == ippWork) {
                // Replies from the device are skipped, so the gap runs from the mode command to
                // the next command sent.
                const auto next = std::find_if(entries.cbegin() + i + 1, entries.cend(),
                                               [](const TrafficLog::Entry& e) { return !e.fromDevice; });
                QVERIFY(next != entries.cend());
                settled.append(next->msecsSinceStart - entries.at(i).msecsSinceStart);
            }
        }
        // One switch for each of the five points. The count also keeps the loop below from passing
        // on an empty list.
        QCOMPARE(settled.size(), 5);
        for (const qint64 ms : settled)
            QVERIFY2(ms >= 100, qPrintable(QString::number(ms)));
        QVERIFY(r.err.contains(QString::fromUtf8("Юстировка завершена!")));
        QVERIFY(r.err.contains(QString::fromUtf8("Номер юстировки: 1")));
        QVERIFY(r.err.contains(QStringLiteral("Write serial number is ok!")));
        // The last line of each zero point: the device's coefficients after the run.
        QMap<char, std::array<qint32, 3>> stored;
        // The coefficients are copied inside run(), and the checks below work on that copy.
        EmulatorHost::instance()->run([&stored](DadoEmulator& e) { stored = e.state().storedADC; });
        const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One key into the stored coefficients for each box, in the order in which the table
        // prints the ranges.
        const QByteArray codes("12J34V56H");
        for (int box = 0; box < codes.size(); ++box) {
            // Each range has five rows and its zero point is the third: box 0 gives row 3, box 8
            // gives row 43.
            const int row = box * 5 + 3; // numbered from 1
            QString last;
            // A later line for the same row replaces the earlier one, so the search goes through
            // the whole output.
            for (const QString& line : lines) {
                if (line.section(QLatin1Char('\t'), 0, 0).trimmed().toInt() == row)
                    last = line;
            }
            const auto c = stored[codes.at(box)];
            // The number before each " / " is taken from the line itself, so the comparison tests
            // the number after it, the device's. The array order differs from the printed order:
            // CALM is index 2, CAL0 index 0 and CALP index 1.
            QVERIFY2(
                last.endsWith(QStringLiteral("CALM %1\tCAL0 %2\tCALP %3")
                                  .arg(QStringLiteral("%1 / %2")
                                           .arg(last.section(QStringLiteral("CALM "), 1).section(' ', 0, 0))
                                           .arg(c[2]))
                                  .arg(QStringLiteral("%1 / %2")
                                           .arg(last.section(QStringLiteral("CAL0 "), 1).section(' ', 0, 0))
                                           .arg(c[0]))
                                  .arg(QStringLiteral("%1 / %2")
                                           .arg(last.section(QStringLiteral("CALP "), 1).section(' ', 0, 0))
                                           .arg(c[1]))),
                qPrintable(last));
            // Box 8 is the current range, so its zero is in мА, the others in В.
            QVERIFY(last.contains(QString::fromUtf8(box == 8 ? "\t0 мА\t" : "\t0 В\t")));
        }
        QVERIFY(lines.first().startsWith(QStringLiteral(" 1\t1 DC\t1 В\t+1 В\tАЦП ")));
        QVERIFY(r.out.contains(QString::fromUtf8("3 DC\t30 мА\t-30 мА")));
    }

#ifdef ZORIVURID_CLI_EXE
    // --manual asks for each value on the terminal. Answers piped in before the first prompt are each
    // taken in turn: Enter applies the value (its reading is shown), c skips the point.
    void manualAnswersPipedAhead()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess program;
        program.start(QStringLiteral(ZORIVURID_CLI_EXE),
                      {QStringLiteral("--emulator"), QStringLiteral("calibrate"), QStringLiteral("--manual"),
                       QStringLiteral("--ranges"), QStringLiteral("1"), QStringLiteral("--readings"),
                       QStringLiteral("1"), QStringLiteral("--settle"), QStringLiteral("0"),
                       QStringLiteral("--db"),
                       QStringLiteral("sqlite:") + folder.filePath(QStringLiteral("production.sqlite"))});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.arguments().join(QLatin1Char(' '))));
        // Five lines for the five points of range 1: Enter, Enter, c, Enter, Enter.
        program.write("\n\nc\n\n\n");
        // After the last answer the program finds the end of its input instead of waiting for
        // more.
        program.closeWriteChannel();
        QVERIFY(program.waitForFinished(120000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, qPrintable(err.right(2000)));
        // The skipped 0 В is in the list too, because its prompt appears before the answer is
        // read. Prompts go to standard error and leave the table on standard output unmixed.
        for (const char* value : {"+1 В", "+0.1 В", "0 В", "-0.1 В", "-1 В"})
            QVERIFY2(
                err.contains(
                    QString::fromUtf8("Подайте значение: %1 и нажмите ОК").arg(QString::fromUtf8(value))),
                value);
        // Row 3 is the point answered with c and has no reading.
        QCOMPARE(rowsWithReading(out), (QList<int>{1, 2, 4, 5}));
    }
#endif

    // The run ends early: its text and exit code 1.
    void failedRun()
    {
        // The data source does not exist, so the database cannot be opened. One range and two
        // readings keep the run short.
        const cli_testing::CliRun r =
            cli({"--emulator", "calibrate", "--ranges", "1", "--drivers", ZORIVURID_PLUGIN_DIR, "--db",
                 "DSN=zorivurid-no-such-dsn", "--readings", "2", "--settle", "0"});
        // A run that fails gives 1, while the refused options of usageErrors() give 2.
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QString::fromUtf8("Произошла ошибка:\n")) &&
                     r.err.contains(QStringLiteral("(ROZU)")),
                 qPrintable(r.err));
    }
};

// The tests need an event loop but no display, so the main function creates a QCoreApplication.
QTEST_GUILESS_MAIN(TestCliCalibrate)
#include "tst_cli_calibrate.moc"
