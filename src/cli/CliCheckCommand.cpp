/*
 * Turns a `check` command line into one check run and reports it as tab-separated lines on io.out,
 * with messages on io.err. run() parses the options, fills a TCheckRun::Config from settings,
 * table, protocol and drivers, and hands it to CliBench::runOnPort. Signals of the run then update
 * a local copy of the rows, from which finished rows are printed. The outcome is finally reduced
 * to an exit code, where an interrupt outranks an error text and an error text outranks failed
 * rows. Options are checked as early as their data allows, so a bad command line ends before a
 * port is opened.
 */
#include "CliCheckCommand.h"

#include "CheckProtocol.h"
#include "CheckRun.h"
#include "CliBenchSupport.h"
#include "CliInterrupt.h"
#include "DataPaths.h"
#include "Model_DADO.h"
#include "SettingsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <optional>
#include <utility>

using Model_DADO::TCheckKind;
using Model_DADO::TDotsClass;

namespace {

// The mark of a judged row: "ok", "LIMIT" (passed with a reading on a limit: the window's warning),
// "FAIL"; empty without a result.
QString markOf(TDotsClass row)
{
    if (!row.hasResult())
        return QString();
    // Has to run before FResultCompare and FRangeColor are read. The flag passed tells it whether
    // this is an input resistance point, which has a lower limit alone.
    row.GetResultCompare(row.isR());
    if (!row.FResultCompare)
        return QStringLiteral("FAIL");
    // Reached with a passed row, so the color merely separates a plain pass from a pass on a
    // limit; LIMIT therefore never counts as a failure in run().
    return row.FRangeColor == Model_DADO::kColorOnLimit ? QStringLiteral("LIMIT") : QStringLiteral("ok");
}

// One judged row: number, channel, range, applied value, smallest / largest reading, limits, mark.
QString rowLine(const TDotsClass& row)
{
    // An input resistance point passes on its smallest reading alone.
    QString limits = row.isR() ? QStringLiteral("> %1").arg(row.FDotMin)
                               : QStringLiteral("%1 .. %2").arg(row.FDotMin, row.FDotMax);
    // Value and limits are printed with a decimal point even where the table has a comma: "0,95 ..
    // 1,05" becomes "0.95 .. 1.05".
    limits.replace(QLatin1Char(','), QLatin1Char('.'));
    QString value = row.GetValue();
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    // The number is filled in first, padded to two places, so %2 to %7 remain for the call with
    // six strings. That call replaces them in one pass, so a percent sign inside a channel name is
    // not taken for a placeholder.
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
        .arg(row.FNumber, 2)
        .arg(row.FChName, row.FChRange, value, row.GetResultMaxMin(), limits, markOf(row));
}

// "on" / "off" (also yes/no, 1/0); nothing for another text.
std::optional<bool> readSwitch(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("on") || t == QLatin1String("yes") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("off") || t == QLatin1String("no") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// Removes inner spaces as well as outer ones. parseChannels applies it to both the typed item and
// the table key, so "ch1 10 v" matches a key written "CH1 10V".
QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

} // namespace

namespace CliCheckCommand {

// The comparison is exact, letter case included, so "Check" is not this command.
bool isCommand(const QString& command)
{
    return command == QLatin1String("check");
}

QString usage()
{
    return QStringLiteral(
        "  check [--board measuring|input] [--channels LIST] [--manual] [--calibrator NAME]\n"
        "        [--db sqlite|sqlite:FILE|ODBC] [--no-sql] [--protocol DIR] [--pdf] [--print]\n"
        "                    check the device (or a board) against its check table\n");
}

// Each item is tried as a box number first and as a name second. The output list is cleared at the
// start and filled as items are accepted, so after a false return it may hold the items before the
// bad one and should not be used. *error is written on failure alone.
bool parseChannels(const QString& list, const QStringList& keys, QStringList* chosen, QString* error)
{
    chosen->clear();
    const QStringList items = list.split(QLatin1Char(','));
    for (const QString& raw : items) {
        const QString item = withoutBlanks(raw);
        // Empty items are skipped, so "1,,3" or a trailing comma is accepted. A list made of
        // nothing else is caught after the loop.
        if (item.isEmpty())
            continue;
        int box = -1;
        bool isNumber = false;
        const int number = item.toInt(&isNumber);
        // Box numbers are 1-based, indexes 0-based: with 9 keys, "9" gives box 8. "0" and "10"
        // leave box at -1 and still get a chance as a name before they are refused.
        if (isNumber && number >= 1 && number <= keys.size())
            box = number - 1;
        // The box < 0 condition skips the name search when a number has matched, and stops it at
        // the first matching key.
        for (int i = 0; i < keys.size() && box < 0; ++i) {
            if (item.compare(withoutBlanks(keys.at(i)), Qt::CaseInsensitive) == 0)
                box = i;
        }
        if (box < 0) {
            *error = QStringLiteral("--channels: unknown channel \"%1\" (1-%2 or a name that "
                                    "--list-channels prints)")
                         .arg(raw.trimmed())
                         .arg(keys.size());
            return false;
        }
        // A box given twice, say once by number and once by name, is kept once, at its first
        // position.
        if (!chosen->contains(keys.at(box)))
            chosen->append(keys.at(box));
    }
    if (chosen->isEmpty()) {
        *error = QStringLiteral("--channels: no channel given");
        return false;
    }
    return true;
}

int run(const QStringList& args, const QCommandLineParser& global, Streams io)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Check the device (or, with --board, its measuring or input board) against its check table: for\n"
        "every point the calibrator (or the operator) applies the value, the device measures it, and the\n"
        "readings are judged against the point's limits. One line is printed for each judged row:\n"
        "number, channel, range, value, smallest / largest reading, limits and the mark: ok, LIMIT\n"
        "(passed, a reading lies on a limit), FAIL. Then the statistics, the check number and the\n"
        "recommendations of the database, and the protocol's path.\n"
        "Exit code 0 when every judged row passed, 3 when a row failed or no row was judged, 1 with the\n"
        "reason when the check could not start or ended early, 2 for a usage error, 130 after Ctrl+C\n"
        "(the calibrator is left in standby)."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("board"),
         QStringLiteral("Check a board instead of the device: measuring (DADO_board_check.json) or input "
                        "(DADO_input_board_check.json). A board check uses no database and writes no "
                        "protocol."),
         QStringLiteral("KIND")});
    parser.addOption(
        {QStringLiteral("table"),
         QStringLiteral("The check table file (default: the one in Templates beside the program)."),
         QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("channels"),
         QStringLiteral("The channel boxes to test, separated by commas: their numbers or their names "
                        "(\"channel range\", letter case and blanks ignored). Default: all."),
         QStringLiteral("LIST")});
    parser.addOption({QStringLiteral("list-channels"),
                      QStringLiteral("Print the table's channel boxes (number and name) and end.")});
    parser.addOption(
        {QStringLiteral("hz"),
         QStringLiteral("Test the suppression of the 50 and 100 Hz mains frequencies (the \"HZ\" "
                        "tables): on (default) or off."),
         QStringLiteral("on|off"), QStringLiteral("on")});
    parser.addOption({QStringLiteral("om"),
                      QStringLiteral("Test the input resistance (the \"R\" tables): on (default) or off."),
                      QStringLiteral("on|off"), QStringLiteral("on")});
    CliBench::addInstrumentOptions(parser);
    CliBench::addDatabaseOption(parser);
    parser.addOption({QStringLiteral("no-sql"),
                      QStringLiteral("Store nothing in the database (no check record, no readings, no "
                                     "recommendations).")});
    parser.addOption(
        {QStringLiteral("protocol"),
         QStringLiteral("Write the protocol (DOCX, from the template of Options.ini or Templates) into "
                        "this folder, created when missing."),
         QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("pdf"),
         QStringLiteral("Convert the protocol to PDF beside it (LibreOffice; with --protocol).")});
    parser.addOption({QStringLiteral("print"),
                      QStringLiteral("Print the protocol on the default printer (LibreOffice).")});
    parser.addOption({QStringLiteral("copies"),
                      QStringLiteral("Copies to print, 1 to 100 (default 1; implies --print)."),
                      QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("old-firmware"),
         QStringLiteral("The device has old firmware (00.xx): its current points are skipped.")});
    // The point options registered here are read back by CliBench::applyPointOptions further down,
    // into the run's settings.
    CliBench::addPointOptions(parser, {"dot_count_TE", "dot_count_TE_Ampere", "Volt_Delay_Manual_TE",
                                       "Volt_Delay_Manual_TE_Ampere"});

    // Common exit for a wrong command line: the reason, then the help, both on io.err so that
    // io.out carries no help text after an error. It returns the code so that callers can write it
    // as one return statement.
    auto usageError = [&](const QString& text) {
        io.err << text << Qt::endl << parser.helpText();
        return int(Usage);
    };
    // parse() rather than process(): process() would print and end the program by itself, while
    // parse() leaves the streams and the exit code to this function. For the same reason the help
    // option is handled by hand below.
    if (!parser.parse(args))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        io.out << parser.helpText();
        return Passed;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("check takes no arguments"));

    TCheckRun::Config config;
    if (parser.isSet(QStringLiteral("board"))) {
        const QString board = parser.value(QStringLiteral("board")).trimmed().toLower();
        if (board == QLatin1String("measuring"))
            config.kind = TCheckKind::Board;
        else if (board == QLatin1String("input"))
            config.kind = TCheckKind::InputBoard;
        else
            return usageError(QStringLiteral("--board: expected measuring or input, not \"%1\"")
                                  .arg(parser.value(QStringLiteral("board"))));
    }
    // Without --board the kind keeps the default of Config, so this flag depends on that default
    // being the device check.
    const bool device = config.kind == TCheckKind::Device;
    // --copies alone also asks for printing; "--copies 2" needs no --print beside it.
    const bool print = parser.isSet(QStringLiteral("print")) || parser.isSet(QStringLiteral("copies"));
    const bool save = parser.isSet(QStringLiteral("protocol"));
    const bool pdf = parser.isSet(QStringLiteral("pdf"));
    // Contradicting options are refused instead of ignored, so nobody waits through a board check
    // for a protocol that is not going to come.
    if (!device && (save || pdf || print))
        return usageError(QStringLiteral("A board check writes no protocol: --protocol, --pdf, --print and "
                                         "--copies are for the device check"));
    if (!device && (parser.isSet(QStringLiteral("db")) || parser.isSet(QStringLiteral("no-sql"))))
        return usageError(
            QStringLiteral("A board check uses no database: --db and --no-sql are for the device check"));
    if (pdf && !save)
        return usageError(QStringLiteral("--pdf converts the protocol: it needs --protocol DIR"));
    // Both options have the default "on", so value() yields a usable word when they are absent,
    // and an empty optional means the user typed something else. The first letter of the name
    // picks the field that receives the result.
    for (const char* name : {"hz", "om"}) {
        const std::optional<bool> on = readSwitch(parser.value(QLatin1String(name)));
        if (!on)
            return usageError(QStringLiteral("--%1: expected on or off").arg(QLatin1String(name)));
        (name[0] == 'h' ? config.checkHZ : config.checkOM) = *on;
    }

    // The settings: Options.ini over the defaults, then the options.
    const QString optionsFile = TSettingsPaths::optionsFile();
    // A reference, not a copy: whatever the options change in s below is what the run gets in
    // config.settings.
    TCheckSettings& s = config.settings;
    s = TCheckSettings::LoadOptions(optionsFile, TCheckSettings::defaults(TSettingsPaths::programFolder()));
    QString pointError;
    // Command-line values are applied after Options.ini and so win over it. The chain stops at the
    // first failing reader, which leaves its own message in pointError.
    if (!CliBench::applyPointOptions(parser, s, &pointError) ||
        !CliBench::readModeSettle(parser, &config.modeSettleMs, &pointError) ||
        !CliBench::readPacing(parser, &config.pacing, &pointError))
        return usageError(pointError);

    int copies = 1;
    if (parser.isSet(QStringLiteral("copies"))) {
        bool ok = false;
        copies = CliBench::readNumber(parser, QStringLiteral("copies"), 1, 100, &ok);
        if (!ok)
            return usageError(QStringLiteral("--copies: expected a number from 1 to 100"));
    }

    // The database (device check only).
    config.isNoServerSQL = parser.isSet(QStringLiteral("no-sql"));
    // A board check never gets here with a database opener: config.openDatabase stays as
    // constructed, as it does with --no-sql.
    if (device && !config.isNoServerSQL) {
        QString dbError;
        if (!CliBench::readDatabase(parser, optionsFile, &config.openDatabase, &dbError))
            return usageError(dbError);
    }

    // The check table and its channel boxes.
    const QString tablePath = parser.isSet(QStringLiteral("table"))
                                  ? QDir::current().absoluteFilePath(parser.value(QStringLiteral("table")))
                                  : TDataPaths().templatesFolder() + Model_DADO::checkFileName(config.kind);
    // A missing or unreadable table is exit code 1, not 2: the command line was well formed, its
    // data was not there.
    if (!QFileInfo(tablePath).isFile()) {
        io.err << QCoreApplication::translate("CliCheckCommand",
                                              "Не удается найти файл:%1!\nКалибровка невозможна!")
                      .arg(QStringLiteral("\n") + QDir::toNativeSeparators(tablePath))
               << Qt::endl;
        return Error;
    }
    QString tableError;
    const std::optional<Model_DADO::TORNAClass> table = Model_DADO::readCheckFile(tablePath, &tableError);
    if (!table) {
        io.err << QCoreApplication::translate("CliCheckCommand", "Произошла ошибка:%1!")
                      .arg(QStringLiteral("\n") + tableError)
               << Qt::endl
               << QDir::toNativeSeparators(tablePath) << Qt::endl;
        return Error;
    }
    config.table = *table;
    // Rows and channel keys come from the same table the run receives, so the numbers printed by
    // --list-channels are the ones --channels accepts.
    const Model_DADO::TCheckRows tableRows = Model_DADO::buildCheckRows(*table);
    // Listing ends here, before the drivers are loaded or a port is opened, so it works with no
    // device attached.
    if (parser.isSet(QStringLiteral("list-channels"))) {
        for (int i = 0; i < tableRows.keys.size(); ++i) {
            const int tag = tableRows.keyTags.value(i);
            io.out << QStringLiteral("%1\t%2%3")
                          .arg(i + 1, 2)
                          .arg(tableRows.keys.at(i), tag == 1   ? QStringLiteral("\t(HZ)")
                                                     : tag == 2 ? QStringLiteral("\t(R)")
                                                                : QString())
                   << Qt::endl;
        }
        return Passed;
    }
    // All keys are chosen until --channels says otherwise; parseChannels clears this preset
    // itself. The names can be checked only now that the table is read, so a missing table is
    // reported before an unknown channel.
    QStringList chosen = tableRows.keys;
    if (parser.isSet(QStringLiteral("channels"))) {
        QString error;
        if (!parseChannels(parser.value(QStringLiteral("channels")), tableRows.keys, &chosen, &error))
            return usageError(error);
    }
    // Unchosen keys are stored too, as false, so the map has an entry for each key of the table.
    for (const QString& key : tableRows.keys)
        config.ListChecked[key] = chosen.contains(key);

    // The protocol: template and output folder before anything opens, and LibreOffice when needed.
    if (save || print) {
        // Filled when a file or a printout is wanted; otherwise config.protocol keeps its
        // defaults. With --print alone, save is false and the output folder comes from the
        // settings.
        TCheckProtocolOptions& p = config.protocol;
        p.save = save;
        p.print = print;
        p.pdf = pdf;
        p.CountPrint = copies;
        p.TemplatesPath = s.TemplatesPath;
        p.SavePath =
            save ? QDir::current().absoluteFilePath(parser.value(QStringLiteral("protocol"))) : s.SavePath;
        // The result of mkpath is not read here; the isDir test below reports a folder that could
        // not be created.
        if (save)
            QDir().mkpath(p.SavePath);
        if (!QFileInfo(p.TemplatesPath).isFile() || (save && !QFileInfo(p.SavePath).isDir())) {
            io.err << QCoreApplication::translate("CliCheckCommand",
                                                  "Проверьте существование шаблона файла:\n") +
                          QDir::toNativeSeparators(p.TemplatesPath) +
                          QCoreApplication::translate("CliCheckCommand", "\n\nВыходной директории:\n") +
                          QDir::toNativeSeparators(p.SavePath)
                   << Qt::endl;
            return Error;
        }
        // LibreOffice is needed for converting and printing. A plain DOCX does without it, so
        // --protocol alone passes.
        if ((pdf || print) && CheckProtocol::officeProgram().isEmpty()) {
            io.err << CheckProtocol::officeMissingText() << Qt::endl;
            return Error;
        }
    }

    // The drivers.
    CliBench::Instruments instruments;
    QString instrumentsError;
    // A calibrator name that does not fit is the user's mistake and gives 2; a driver that is not
    // there gives 1.
    switch (instruments.load(parser, s.PathDLL, &instrumentsError)) {
    case CliBench::Instruments::Chosen:
        break;
    case CliBench::Instruments::UnknownCalibrator:
        return usageError(instrumentsError);
    case CliBench::Instruments::NoDriver:
        io.err << instrumentsError << Qt::endl;
        return Error;
    }
    instruments.lendTo(config);
    config.oldFirmwareDevice = parser.isSet(QStringLiteral("old-firmware"));

    // The local picture of the table. It starts from the file's rows, is replaced when the run
    // announces its filled table, and is then updated row by row. The slots below change it by
    // reference, so it must outlive runOnPort.
    QList<TDotsClass> rows = tableRows.rows;
    // Indexes already printed. It keeps the final pass after the run from printing a row twice.
    QSet<int> printed;
    int pending = -1; // the row being worked on: printed once the run has moved past it
    // Prints a row at most once and ignores indexes outside the table, including the initial -1,
    // and rows that have no result yet.
    auto flush = [&](int index) {
        if (index < 0 || index >= rows.size() || printed.contains(index) || !rows.at(index).hasResult())
            return;
        printed.insert(index);
        io.out << rowLine(rows.at(index)) << Qt::endl;
    };
    bool interrupted = false;
    const std::optional<TCheckOutcome> ended = CliBench::runOnPort<TCheckRun, TCheckOutcome>(
        config, global, io, parser.isSet(QStringLiteral("verbose")), &interrupted,
        [&](TCheckRun& run, QObject& context) {
            QObject::connect(&run, &TCheckRun::tableFilled, &context,
                             [&](const QList<TDotsClass>& filled) { rows = filled; });
            // One row can be updated several times while its readings come in. Updates of row 0
            // just refresh it; the first signal for row 1 prints row 0 in its latest state and
            // makes row 1 pending.
            QObject::connect(&run, &TCheckRun::rowUpdated, &context, [&](int index, const TDotsClass& row) {
                if (index < 0 || index >= rows.size())
                    return;
                rows[index] = row;
                if (index != pending)
                    flush(pending);
                pending = index;
            });
            // Moving on to another row also completes the pending one, even if the new row has no
            // reading yet.
            QObject::connect(&run, &TCheckRun::currentRow, &context, [&](int index) {
                if (index != pending)
                    flush(pending);
                pending = index;
            });
            // Status goes to io.err, which leaves the judged rows on io.out free of it. Panel 0 is
            // the calibrator's and is printed even when its text is empty; panel 2 is dropped.
            QObject::connect(&run, &TCheckRun::statusText, &context, [&](int panel, const QString& text) {
                if (panel == 0)
                    io.err << QCoreApplication::translate("CliCheckCommand", "Калибратор: %1").arg(text)
                           << Qt::endl;
                else if (panel != 2 && !text.isEmpty())
                    io.err << text << Qt::endl;
            });
        });
    // Without an outcome there are no rows to count and nothing to sum up.
    if (!ended)
        return Error;
    const TCheckOutcome& outcome = *ended;

    // The rows as the run left them: those judged and not yet printed, in table order.
    if (!outcome.rows.isEmpty())
        rows = outcome.rows;
    // The last row worked on has no successor whose signal would print it, so it comes out here at
    // the latest.
    for (int i = 0; i < rows.size(); ++i)
        flush(i);
    int judged = 0;
    int failed = 0;
    // Counted over the final rows, not over the printed lines. With ten rows, eight results and
    // one of them FAIL, judged is 8 and failed is 1; a LIMIT row adds to judged alone.
    for (const TDotsClass& row : std::as_const(rows)) {
        const QString mark = markOf(row);
        judged += mark.isEmpty() ? 0 : 1;
        failed += mark == QLatin1String("FAIL") ? 1 : 0;
    }

    // Tested before the error texts, because a stopped run is also incomplete and would otherwise
    // be reported as an error with code 1.
    if (interrupted || outcome.stopped) {
        io.err << QStringLiteral("The check was stopped.") << Qt::endl;
        return CliInterrupt::ExitCode;
    }
    // The first reason found wins, since each later test requires text to be still empty: the
    // run's error box, an exception, an early end, then a protocol or PDF that was asked for but
    // has no path.
    QString text = outcome.errorBoxText();
    if (text.isEmpty() && !outcome.exceptionText.isEmpty())
        text = QCoreApplication::translate("CliCheckCommand", "Произошла ошибка:\n%1")
                   .arg(outcome.exceptionText);
    if (text.isEmpty() && !outcome.completed)
        text = outcome.endReason.isEmpty() ? QStringLiteral("The check ended before its last row.")
                                           : outcome.endReason;
    if (text.isEmpty() && save && outcome.protocolPath.isEmpty())
        text = QStringLiteral("The protocol was not written.");
    if (text.isEmpty() && pdf && outcome.pdfPath.isEmpty())
        text = QStringLiteral("The protocol was not converted to PDF.");
    // Any reason gives code 1 and skips the summary, even if rows failed as well; code 3 is left
    // for a check that ran to its end.
    if (!text.isEmpty()) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        io.err << text << Qt::endl;
        return Error;
    }

    // The summary: the end box's statistics, the check number and recommendations, the files.
    io.out << QCoreApplication::translate("CliCheckCommand",
                                          "Калибровка завершена!\nСтатистика:\nКоличество ошибок: %1\n"
                                          "Количество предупреждений: %2")
                  .arg(outcome.errors)
                  .arg(outcome.warnings)
           << Qt::endl;
    // A negative number means there is none to show; 0 is printed like any other.
    if (outcome.kalib_num >= 0)
        io.out
            << QCoreApplication::translate("CliCheckCommand", "Номер калибровки: %1").arg(outcome.kalib_num)
            << Qt::endl;
    if (!outcome.ChitStr.isEmpty()) {
        QString chit = outcome.ChitStr;
        chit.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        io.out << QStringLiteral("Recommendations:\n%1").arg(chit) << Qt::endl;
    }
    if (!outcome.protocolPath.isEmpty())
        io.out << QStringLiteral("Protocol: %1").arg(QDir::toNativeSeparators(outcome.protocolPath))
               << Qt::endl;
    if (!outcome.pdfPath.isEmpty())
        io.out << QStringLiteral("PDF: %1").arg(QDir::toNativeSeparators(outcome.pdfPath)) << Qt::endl;

    // With nothing judged, failed is 0 as well, so without this test an empty check would count as
    // passed.
    if (judged == 0) {
        io.err << QStringLiteral("No row was judged.") << Qt::endl;
        return RowsFailed;
    }
    if (failed > 0) {
        io.err << QStringLiteral("%1 of %2 judged rows failed.").arg(failed).arg(judged) << Qt::endl;
        return RowsFailed;
    }
    return Passed;
}

} // namespace CliCheckCommand
