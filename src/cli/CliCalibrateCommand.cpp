/*
 * Runs the calibrate command, from its arguments to an exit code. The command line and Options.ini
 * are merged into one run configuration, and every usage error is found before the port is opened.
 * The drivers are then loaded and lent to the run, which blocks in runOnPort while signal handlers
 * print its progress. Changed table rows go to the output stream, while status texts and errors go
 * to the error stream, so the output can be piped on its own. The outcome finally decides between
 * success, interruption and failure.
 */
#include "CliCalibrateCommand.h"

#include "CalibrationRun.h"
#include "CliBenchSupport.h"
#include "CliInterrupt.h"
#include "SettingsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <optional>

namespace {

// The range boxes of the calibration window, in table order (box i stands for the rows 5i .. 5i + 4).
const char* const kRangeNames[9] = {"1DC1V",     "1DC10V",  "1DC100V", "2DC1V",  "2DC10V",
                                    "2DC10VIPP", "3DC0.1V", "3DC1V",   "3DC30mA"};

// One table row as a line: channel, range, point, reading, then CALM, CAL0 and CALP old / new.
QString rowLine(int index, TTable_dado_kalib_consts row)
{
    // The row is taken by value, so clearing these flags before the names are read leaves the
    // caller's row unchanged.
    row.FignoreCH = false;
    row.FignoreDC = false;
    QString range = row.getRangeName();
    if (row.Fid_dado_kalib_consts == 30)
        range += QCoreApplication::translate("CliCalibrateCommand", " (ИПП)");
    // The index is filled in first, counted from 1 and padded to two places. The seven texts then
    // go in through a single arg call, so a percent sign inside one of them is not taken for a
    // placeholder.
    return QCoreApplication::translate("CliCalibrateCommand",
                                       "%1\t%2\t%3\t%4\tАЦП %5\tCALM %6\tCAL0 %7\tCALP %8")
        .arg(index + 1, 2)
        .arg(row.getChannelName(), range, row.getDotName(), row.getACPName(), row.getMinus(), row.getZero(),
             row.getPlus());
}

} // namespace

namespace CliCalibrateCommand {

bool isCommand(const QString& command)
{
    return command == QLatin1String("calibrate");
}

QString usage()
{
    return QStringLiteral(
        "  calibrate [--ranges LIST] [--manual] [--calibrator NAME] [--db sqlite|sqlite:FILE|ODBC]\n"
        "            [--write-sn NUMBER --date MM.YY]\n"
        "                    calibrate the device's ranges and store the coefficients\n");
}

// Accepts box numbers and names mixed in one list and returns boxes counted from 0, in the order
// given. For example "2,1dc10v,9" gives 1 and 8, because the name repeats box 1. On failure *boxes
// may hold the items read so far, so it must not be used.
bool parseRanges(const QString& list, QList<int>* boxes, QString* error)
{
    boxes->clear();
    const QStringList items = list.split(QLatin1Char(','));
    for (QString item : items) {
        // Spaces are removed inside an item as well, so "1 DC 10V" matches a name. Items left
        // empty, as in "1,,3", are skipped.
        item.remove(QLatin1Char(' '));
        if (item.isEmpty())
            continue;
        int box = -1;
        bool isNumber = false;
        const int number = item.toInt(&isNumber);
        // A number outside 1 to 9 leaves box at -1 and falls through to the names, where it finds
        // no match and is reported as unknown.
        if (isNumber && number >= 1 && number <= 9)
            box = number - 1;
        // The test of box in the loop condition skips the names after a valid number and stops the
        // search at the first match.
        for (int i = 0; i < 9 && box < 0; ++i) {
            if (item.compare(QLatin1String(kRangeNames[i]), Qt::CaseInsensitive) == 0)
                box = i;
        }
        if (box < 0) {
            *error = QStringLiteral("--ranges: unknown range \"%1\" (1-9 or %2)")
                         .arg(item, QStringList{kRangeNames, kRangeNames + 9}.join(QStringLiteral(", ")));
            return false;
        }
        if (!boxes->contains(box))
            boxes->append(box);
    }
    // A list of nothing but commas or spaces is an error; it does not fall back to all nine
    // ranges.
    if (boxes->isEmpty()) {
        *error = QStringLiteral("--ranges: no range given");
        return false;
    }
    return true;
}

// Returns 2 for a usage error, 1 when the run cannot start or fails, 0 on success or help, and the
// interrupt code after a stop. The order matters: stored settings are read before the options that
// override them, and the instruments are loaded last because that depends on both.
int run(const QStringList& args, const QCommandLineParser& global, Streams io)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Calibrate the device's ranges: for each range the calibrator (or the operator) applies +full\n"
        "scale, +0.1, 0, -0.1 and -full scale, the device's raw readings give new coefficients, which\n"
        "are written into the device and stored in the production database. One line is printed for each\n"
        "change of a table row. Exit code 0 when every selected range is done, 1 with the reason when the "
        "run ended early, 130 after Ctrl+C (the calibrator is left in standby)."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("ranges"),
         QStringLiteral("The ranges, separated by commas: the window's box numbers 1-9 or their names "
                        "1DC1V, 1DC10V, 1DC100V, 2DC1V, 2DC10V, 2DC10VIPP, 3DC0.1V, 3DC1V, 3DC30mA "
                        "(letter case ignored). Default: all nine."),
         QStringLiteral("LIST")});
    CliBench::addInstrumentOptions(parser);
    CliBench::addDatabaseOption(parser);
    parser.addOption({QStringLiteral("write-sn"),
                      QStringLiteral("Write this serial number (with --date) before the ranges."),
                      QStringLiteral("NUMBER")});
    parser.addOption({QStringLiteral("date"), QStringLiteral("The production month and year for --write-sn."),
                      QStringLiteral("MM.YY")});
    parser.addOption({QStringLiteral("old-firmware"),
                      QStringLiteral("The device has old firmware (00.xx): stop its stream the old way. The "
                                     "device's own answer decides the rest.")});
    // These names appear in the help and are the keys read from Options.ini below, so the two
    // places must change together.
    CliBench::addPointOptions(
        parser, {"dot_count", "dot_count_ampere", "Volt_Delay_Manual", "Volt_Delay_Manual_ampere"});

    auto usageError = [&](const QString& text) {
        io.err << text << Qt::endl << parser.helpText();
        return 2;
    };
    // parse, unlike QCommandLineParser::process, does not end the program on an error or on
    // --help, so both are handled here and this function keeps control of the exit code.
    if (!parser.parse(args))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        io.out << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("calibrate takes no arguments"));

    TCalibrationRun::Config config;
    // The default of all nine boxes is replaced as a whole by parseRanges, which clears the list
    // first.
    QList<int> boxes{0, 1, 2, 3, 4, 5, 6, 7, 8};
    if (parser.isSet(QStringLiteral("ranges"))) {
        QString error;
        if (!parseRanges(parser.value(QStringLiteral("ranges")), &boxes, &error))
            return usageError(error);
    }
    // Five table rows belong to each box, so integer division gives a row's box: "--ranges 3" is
    // box 2 and checks rows 10 to 14.
    for (int row = 0; row < 45; ++row)
        config.ListChecked[row] = boxes.contains(row / 5);

    // Options.ini: the driver folder and the point settings.
    const QString optionsFile = TSettingsPaths::optionsFile();
    TIniSettings options(optionsFile, QStringLiteral("Option"));
    TCalibrationSettings& s = config.settings;
    // s refers to the settings inside config, so each read writes straight into the run's
    // configuration, and a missing key keeps the value already there.
    s.Volt_Delay_Manual = options.readInteger(QStringLiteral("Volt_Delay_Manual"), s.Volt_Delay_Manual);
    s.dot_count = options.readInteger(QStringLiteral("dot_count"), s.dot_count);
    s.Volt_Delay_Manual_ampere =
        options.readInteger(QStringLiteral("Volt_Delay_Manual_ampere"), s.Volt_Delay_Manual_ampere);
    s.dot_count_ampere = options.readInteger(QStringLiteral("dot_count_ampere"), s.dot_count_ampere);
    s.TimeOut_Delay_CA = options.readInteger(QStringLiteral("TimeOut_Delay_CA"), s.TimeOut_Delay_CA);
    QString pointError;
    // This must follow the reads above, because applyPointOptions also brings stored values into
    // range: a dot_count of 0 in the file becomes 1. The chain stops at the first failure, so
    // pointError describes that one.
    if (!CliBench::applyPointOptions(parser, s, &pointError) ||
        !CliBench::readModeSettle(parser, &config.modeSettleMs, &pointError) ||
        !CliBench::readPacing(parser, &config.pacing, &pointError))
        return usageError(pointError);

    // The number to write.
    TWriteNumberAnswer number;
    // The test is true when exactly one of the two options is given. Past it, checking for
    // --write-sn alone is enough.
    if (parser.isSet(QStringLiteral("write-sn")) != parser.isSet(QStringLiteral("date")))
        return usageError(QStringLiteral("--write-sn and --date go together"));
    if (parser.isSet(QStringLiteral("write-sn"))) {
        bool ok = false;
        number.NumberDevice = CliBench::readNumber(parser, QStringLiteral("write-sn"), 1, 999999999, &ok);
        if (!ok)
            return usageError(QStringLiteral("--write-sn: expected a number from 1 to 999999999"));
        // The anchors and fixed digit counts demand two digits on each side: "05.24" gives month 5
        // and year 24, while "5.24" is refused. The month is checked separately, since the pattern
        // would let 13 through.
        static const QRegularExpression date(QStringLiteral("^(\\d\\d)\\.(\\d\\d)$"));
        const QRegularExpressionMatch m = date.match(parser.value(QStringLiteral("date")));
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(1).toInt() > 12)
            return usageError(QStringLiteral("--date: expected MM.YY, for example 05.24"));
        // The answer is marked valid only after the number and the date have passed their checks.
        // The year is kept as its two digits.
        number.ok = true;
        number.MonthDevice = m.captured(1).toInt();
        number.YearDevice = m.captured(2).toInt();
        number.isChargeUSB = true; // the device keeps charging from USB, as delivered
        config.writeSN = true;
    }

    // The database.
    QString dbError;
    if (!CliBench::readDatabase(parser, optionsFile, &config.openDatabase, &dbError))
        return usageError(dbError);

    // The drivers.
    CliBench::Instruments instruments;
    QString instrumentsError;
    switch (instruments.load(parser, options.readString(QStringLiteral("PathDLL"), QString()),
                             &instrumentsError)) {
    case CliBench::Instruments::Chosen:
        break;
    case CliBench::Instruments::UnknownCalibrator:
        return usageError(instrumentsError);
    // The command line was correct here, so the message comes without the help text and the exit
    // code is 1 instead of 2.
    case CliBench::Instruments::NoDriver:
        io.err << instrumentsError << Qt::endl;
        return 1;
    }
    // The run borrows the drivers, so instruments must live until runOnPort has returned; as a
    // local of this function it does.
    instruments.lendTo(config);
    config.oldFirmwareDevice = parser.isSet(QStringLiteral("old-firmware"));

    // Filled by tableFilled and used below to check row indexes. It is declared outside the
    // handlers because they capture it by reference for the whole run.
    QList<TTable_dado_kalib_consts> rows;
    bool interrupted = false;
    const std::optional<TCalibrationOutcome> ended =
        CliBench::runOnPort<TCalibrationRun, TCalibrationOutcome>(
            config, global, io, parser.isSet(QStringLiteral("verbose")), &interrupted,
            [&](TCalibrationRun& run, QObject& context) {
                // With context as the receiver, the handlers run on this thread's event loop even
                // when the run emits from its own thread, so rows and the streams need no lock.
                QObject::connect(&run, &TCalibrationRun::tableFilled, &context,
                                 [&](const QList<TTable_dado_kalib_consts>& filled) { rows = filled; });
                QObject::connect(&run, &TCalibrationRun::rowUpdated, &context,
                                 [&](int index, const TTable_dado_kalib_consts& row) {
                                     // rows is empty until the table has been filled, so an update
                                     // arriving earlier is dropped here as well as one with an
                                     // index outside the table.
                                     if (index < 0 || index >= rows.size())
                                         return;
                                     rows[index] = row;
                                     io.out << rowLine(index, row) << Qt::endl;
                                 });
                QObject::connect(
                    &run, &TCalibrationRun::statusText, &context, [&](int panel, const QString& text) {
                        // Panel 0 gets a label in front of its text, panel 2 is left out, and the
                        // other panels are printed as they come.
                        if (panel == 0)
                            io.err << QCoreApplication::translate("CliCalibrateCommand", "Калибратор: %1")
                                          .arg(text)
                                   << Qt::endl;
                        else if (panel != 2)
                            io.err << text << Qt::endl;
                    });
                // The number prepared from the command line is the answer, so the run does not
                // wait for an operator. It is captured by value, while run is captured by
                // reference and lives as long as the event loop in runOnPort.
                QObject::connect(&run, &TCalibrationRun::writeNumberRequested, &context,
                                 [&run, number] { run.answerWriteNumber(number); });
            });
    // An empty result means that no port was found. Its message has already been printed, so only
    // the exit code is left to give.
    if (!ended)
        return 1;
    const TCalibrationOutcome& outcome = *ended;

    // Completion is tested before interruption, so Ctrl+C pressed when the last range is already
    // done still gives 0.
    if (outcome.completed) {
        io.err << QCoreApplication::translate("CliCalibrateCommand", "Юстировка завершена!") << Qt::endl;
        return 0;
    }
    // Either sign is enough: the flag set by Ctrl+C or a stop reported by the run itself.
    if (interrupted || outcome.stopped)
        return CliInterrupt::ExitCode;
    // The most specific text wins: the error box, then the end reason, then a general sentence, so
    // exit code 1 from a run comes with a message.
    QString text = outcome.errorBoxText();
    if (text.isEmpty())
        text = outcome.endReason;
    if (text.isEmpty())
        text = QStringLiteral("The calibration ended before its last range.");
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    io.err << text << Qt::endl;
    return 1;
}

} // namespace CliCalibrateCommand
