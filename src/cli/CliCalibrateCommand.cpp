#include "CliCalibrateCommand.h"

#include "CalibrationRun.h"
#include "CliInterrupt.h"
#include "InstrumentDrivers.h"
#include "KalibDatabase.h"
#include "Prompter.h"
#include "SettingsStorage.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>
#include <mutex>

namespace {

// The range boxes of the calibration window, in table order (box i stands for the rows 5i .. 5i + 4).
const char* const kRangeNames[9] = {"1DC1V",     "1DC10V",  "1DC100V", "2DC1V",  "2DC10V",
                                    "2DC10VIPP", "3DC0.1V", "3DC1V",   "3DC30mA"};

// The operator on the terminal: a value prompt waits for a line (empty: OK, "c": Cancel); other boxes
// are printed and answered OK at once.
class TerminalPrompter : public Prompter
{
public:
    explicit TerminalPrompter(QTextStream& err) : m_err(err) {}

    int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                      TMessageKinds::TMessageButton buttons,
                      TMessageKinds::TMessageLanguage language) override
    {
        std::lock_guard lock(m_mutex);
        QString shown = text;
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        m_err << Prompter::caption(icon, language) << QStringLiteral(": ") << shown;
        if (buttons != TMessageKinds::OKCANCEL) {
            m_err << Qt::endl;
            return TMessageKinds::mrOk;
        }
        m_err << QStringLiteral(" [Enter: ОК, c: Отмена] ") << Qt::flush;
        QTextStream in(stdin);
        const QString line = in.readLine();
        if (line.isNull())
            return TMessageKinds::mrCancel; // the input has ended
        return line.trimmed().compare(QLatin1String("c"), Qt::CaseInsensitive) == 0 ? TMessageKinds::mrCancel
                                                                                    : TMessageKinds::mrOk;
    }
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return QString(); }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return QString(); }
    QString chooseFolder(const QString&, const QString&) override { return QString(); }

private:
    std::mutex m_mutex;
    QTextStream& m_err;
};

// One table row as a line: channel, range, point, reading, then CALM, CAL0 and CALP old / new.
QString rowLine(int index, TTable_dado_kalib_consts row)
{
    row.FignoreCH = false;
    row.FignoreDC = false;
    QString range = row.getRangeName();
    if (row.Fid_dado_kalib_consts == 30)
        range += QStringLiteral(" (ИПП)");
    return QStringLiteral("%1\t%2\t%3\t%4\tАЦП %5\tCALM %6\tCAL0 %7\tCALP %8")
        .arg(index + 1, 2)
        .arg(row.getChannelName(), range, row.getDotName(), row.getACPName(), row.getMinus(), row.getZero(),
             row.getPlus());
}

int readNumber(const QCommandLineParser& parser, const QString& name, int low, int high, bool* ok)
{
    bool isNumber = false;
    const int value = parser.value(name).toInt(&isNumber);
    *ok = isNumber && value >= low && value <= high;
    return value;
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

bool parseRanges(const QString& list, QList<int>* boxes, QString* error)
{
    boxes->clear();
    const QStringList items = list.split(QLatin1Char(','));
    for (QString item : items) {
        item.remove(QLatin1Char(' '));
        if (item.isEmpty())
            continue;
        int box = -1;
        bool isNumber = false;
        const int number = item.toInt(&isNumber);
        if (isNumber && number >= 1 && number <= 9)
            box = number - 1;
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
    if (boxes->isEmpty()) {
        *error = QStringLiteral("--ranges: no range given");
        return false;
    }
    return true;
}

int run(const QStringList& args, const QCommandLineParser& global, Streams io)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Calibrate the device's ranges: for each range the calibrator (or the operator) applies +full\n"
        "scale, +0.1, 0, -0.1 and -full scale, the device's raw readings give new coefficients, which\n"
        "are written into the device and stored in the production database. One line is printed for each\n"
        "change of a table row. Exit code 0 when every selected range is done, 1 with the reason when the\n"
        "run ended early, 130 after Ctrl+C (the calibrator is left in standby)."));
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("ranges"),
         QStringLiteral("The ranges, separated by commas: the window's box numbers 1-9 or their names\n"
                        "1DC1V, 1DC10V, 1DC100V, 2DC1V, 2DC10V, 2DC10VIPP, 3DC0.1V, 3DC1V, 3DC30mA\n"
                        "(letter case ignored). Default: all nine."),
         QStringLiteral("LIST")});
    parser.addOption(
        {QStringLiteral("manual"),
         QStringLiteral("No calibrator: each value is asked for on the terminal (Enter when it is\n"
                        "applied, c and Enter to skip the point).")});
    parser.addOption({QStringLiteral("calibrator"),
                      QStringLiteral("The calibrator by its product name (default: the first that answers)."),
                      QStringLiteral("NAME")});
    parser.addOption(
        {QStringLiteral("drivers"),
         QStringLiteral("The driver folder (default: PathDLL of Options.ini, else bin/x64 beside\n"
                        "the program)."),
         QStringLiteral("DIR")});
    parser.addOption(
        {QStringLiteral("db"),
         QStringLiteral("The production database: sqlite (the file in the configuration folder,\n"
                        "default), sqlite:FILE, or an ODBC connection text or \"DSN=...\"."),
         QStringLiteral("DB"), QStringLiteral("sqlite")});
    parser.addOption({QStringLiteral("write-sn"),
                      QStringLiteral("Write this serial number (with --date) before the ranges."),
                      QStringLiteral("NUMBER")});
    parser.addOption({QStringLiteral("date"), QStringLiteral("The production month and year for --write-sn."),
                      QStringLiteral("MM.YY")});
    parser.addOption({QStringLiteral("old-firmware"),
                      QStringLiteral("The device has old firmware (00.xx): stop its stream the old way. The\n"
                                     "device's own answer decides the rest.")});
    parser.addOption({QStringLiteral("readings"),
                      QStringLiteral("Readings per point (default: dot_count and dot_count_ampere of\n"
                                     "Options.ini, else 20)."),
                      QStringLiteral("N")});
    parser.addOption(
        {QStringLiteral("settle"),
         QStringLiteral("Milliseconds to wait after a value is applied (default: Volt_Delay_Manual\n"
                        "and Volt_Delay_Manual_ampere of Options.ini, else 5000 and 15000)."),
         QStringLiteral("MS")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Print the run's log on the error stream.")});

    auto usageError = [&](const QString& text) {
        io.err << text << Qt::endl << parser.helpText();
        return 2;
    };
    if (!parser.parse(args))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        io.out << parser.helpText();
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("calibrate takes no arguments"));

    TCalibrationRun::Config config;
    QList<int> boxes{0, 1, 2, 3, 4, 5, 6, 7, 8};
    if (parser.isSet(QStringLiteral("ranges"))) {
        QString error;
        if (!parseRanges(parser.value(QStringLiteral("ranges")), &boxes, &error))
            return usageError(error);
    }
    for (int row = 0; row < 45; ++row)
        config.ListChecked[row] = boxes.contains(row / 5);

    // Options.ini: the driver folder and the point settings.
    const QString optionsFile = TSettingsPaths::optionsFile();
    TIniSettings options(optionsFile, QStringLiteral("Option"));
    TCalibrationSettings& s = config.settings;
    s.Volt_Delay_Manual = options.readInteger(QStringLiteral("Volt_Delay_Manual"), s.Volt_Delay_Manual);
    s.dot_count = options.readInteger(QStringLiteral("dot_count"), s.dot_count);
    s.Volt_Delay_Manual_ampere =
        options.readInteger(QStringLiteral("Volt_Delay_Manual_ampere"), s.Volt_Delay_Manual_ampere);
    s.dot_count_ampere = options.readInteger(QStringLiteral("dot_count_ampere"), s.dot_count_ampere);
    s.TimeOut_Delay_CA = options.readInteger(QStringLiteral("TimeOut_Delay_CA"), s.TimeOut_Delay_CA);
    if (parser.isSet(QStringLiteral("readings"))) {
        bool ok = false;
        const int n = readNumber(parser, QStringLiteral("readings"), 1, 10000, &ok);
        if (!ok)
            return usageError(QStringLiteral("--readings: expected a number from 1 to 10000"));
        s.dot_count = s.dot_count_ampere = n;
    }
    if (parser.isSet(QStringLiteral("settle"))) {
        bool ok = false;
        const int ms = readNumber(parser, QStringLiteral("settle"), 0, 3600000, &ok);
        if (!ok)
            return usageError(QStringLiteral("--settle: expected milliseconds from 0 to 3600000"));
        s.Volt_Delay_Manual = s.Volt_Delay_Manual_ampere = ms;
    }
    // Out of their sane limits the stored values would stall or break the run.
    s.dot_count = qBound(1, s.dot_count, 10000);
    s.dot_count_ampere = qBound(1, s.dot_count_ampere, 10000);
    s.Volt_Delay_Manual = qBound(0, s.Volt_Delay_Manual, 3600000);
    s.Volt_Delay_Manual_ampere = qBound(0, s.Volt_Delay_Manual_ampere, 3600000);
    s.TimeOut_Delay_CA = qBound(1, s.TimeOut_Delay_CA, 600000);

    // The number to write.
    TWriteNumberAnswer number;
    if (parser.isSet(QStringLiteral("write-sn")) != parser.isSet(QStringLiteral("date")))
        return usageError(QStringLiteral("--write-sn and --date go together"));
    if (parser.isSet(QStringLiteral("write-sn"))) {
        bool ok = false;
        number.NumberDevice = readNumber(parser, QStringLiteral("write-sn"), 1, 999999999, &ok);
        if (!ok)
            return usageError(QStringLiteral("--write-sn: expected a number from 1 to 999999999"));
        static const QRegularExpression date(QStringLiteral("^(\\d\\d)\\.(\\d\\d)$"));
        const QRegularExpressionMatch m = date.match(parser.value(QStringLiteral("date")));
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(1).toInt() > 12)
            return usageError(QStringLiteral("--date: expected MM.YY, for example 05.24"));
        number.ok = true;
        number.MonthDevice = m.captured(1).toInt();
        number.YearDevice = m.captured(2).toInt();
        number.isChargeUSB = true; // the device keeps charging from USB, as delivered
        config.writeSN = true;
    }

    // The database.
    const QString db = parser.value(QStringLiteral("db")).trimmed();
    TSqlServerSettings server = TSqlServerSettings::read(optionsFile);
    if (db.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0) {
        server.backend = TSqlServerSettings::Backend::Sqlite;
        server.Source.clear();
    } else if (db.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        server.backend = TSqlServerSettings::Backend::Sqlite;
        server.Source = QDir::current().absoluteFilePath(db.mid(7));
        if (db.size() <= 7)
            return usageError(QStringLiteral("--db sqlite:FILE needs a file"));
    } else if (!db.isEmpty()) {
        server.backend = TSqlServerSettings::Backend::Odbc;
        server.odbcDriver = db;
    } else {
        return usageError(QStringLiteral("--db needs sqlite, sqlite:FILE or an ODBC connection text"));
    }
    config.openDatabase = [server] {
        return createKalibDatabase(server);
    };

    // The drivers.
    QString driverFolder = parser.value(QStringLiteral("drivers"));
    if (driverFolder.isEmpty())
        driverFolder = options.readString(QStringLiteral("PathDLL"), QString());
    if (driverFolder.isEmpty())
        driverFolder = TSettingsPaths::programFolder() + QStringLiteral("bin/x64/");
    const TInstrumentDrivers drivers =
        parser.isSet(QStringLiteral("manual")) ? TInstrumentDrivers{} : LoadDrivers(driverFolder);
    config.calibrators = drivers.calibrators();
    config.switchDriver = drivers.DLLSwitchClass.get();
    if (parser.isSet(QStringLiteral("manual"))) {
        config.calibratorIndex = -1;
    } else if (parser.isSet(QStringLiteral("calibrator"))) {
        const QString name = parser.value(QStringLiteral("calibrator"));
        const QStringList names = drivers.choiceList().mid(1);
        config.calibratorIndex = int(names.indexOf(name));
        if (config.calibratorIndex < 0)
            return usageError(
                QStringLiteral("--calibrator: no calibrator \"%1\" in %2 (%3)")
                    .arg(name, QDir::toNativeSeparators(driverFolder),
                         names.isEmpty() ? QStringLiteral("none found") : names.join(QStringLiteral(", "))));
    } else {
        config.autoDetectCalibrator = true;
        if (drivers.ListDll.empty()) {
            io.err << QStringLiteral("No calibrator driver in %1: use --drivers DIR or --manual")
                          .arg(QDir::toNativeSeparators(driverFolder))
                   << Qt::endl;
            return 1;
        }
    }
    config.oldFirmwareDevice = parser.isSet(QStringLiteral("old-firmware"));

    // The port, lent to the run: it opens it by name on its own thread.
    CliLinkOptions link;
    config.ComPort = link.openPort(global, io);
    if (config.ComPort.isEmpty())
        return 1;

    TerminalPrompter prompter(io.err);
    PrompterScope scope(&prompter);
    const bool verbose = parser.isSet(QStringLiteral("verbose"));
    TCalibrationRun run;
    QEventLoop loop;
    QList<TTable_dado_kalib_consts> rows;
    TCalibrationOutcome outcome;
    bool interrupted = false;
    QObject::connect(&run, &TCalibrationRun::logLine, &loop, [&](const QString& text) {
        if (verbose)
            io.err << text << Qt::endl;
    });
    QObject::connect(&run, &TCalibrationRun::tableFilled, &loop,
                     [&](const QList<TTable_dado_kalib_consts>& filled) { rows = filled; });
    QObject::connect(&run, &TCalibrationRun::rowUpdated, &loop,
                     [&](int index, const TTable_dado_kalib_consts& row) {
                         if (index < 0 || index >= rows.size())
                             return;
                         rows[index] = row;
                         io.out << rowLine(index, row) << Qt::endl;
                     });
    QObject::connect(&run, &TCalibrationRun::statusText, &loop, [&](int panel, const QString& text) {
        if (panel == 0)
            io.err << QStringLiteral("Калибратор: %1").arg(text) << Qt::endl;
        else if (panel != 2)
            io.err << text << Qt::endl;
    });
    QObject::connect(&run, &TCalibrationRun::writeNumberRequested, &loop,
                     [&run, number] { run.answerWriteNumber(number); });
    QObject::connect(&run, &TCalibrationRun::finished, &loop, [&](const TCalibrationOutcome& o) {
        outcome = o;
        loop.quit();
    });
    CliInterrupt interrupt([&] {
        interrupted = true;
        run.stop();
    });
    run.start(config);
    loop.exec();

    if (outcome.completed) {
        io.err << QStringLiteral("Юстировка завершена!") << Qt::endl;
        return 0;
    }
    if (interrupted || outcome.stopped)
        return CliInterrupt::ExitCode;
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
