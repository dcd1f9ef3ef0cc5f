/*
 * Gives the bench commands their operator on the terminal and turns their shared options into
 * settings for a run. A command first registers options with the add functions, lets its parser
 * parse, then calls the read functions, which look the values up by the same option names. Each
 * reader reports a bad value through its return value and an error text and prints nothing itself,
 * so the command chooses the stream and the exit code. Instruments keeps the loaded drivers and
 * the chosen calibrator between load and the run that borrows them.
 */
#include "CliBenchSupport.h"

#include "DataPaths.h"
#include "KalibDatabase.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace CliBench {

TerminalPrompter::TerminalPrompter(QTextStream& err) : m_err(err), m_in(stdin, QIODevice::ReadOnly) {}

int TerminalPrompter::messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                                    TMessageKinds::TMessageButton buttons,
                                    TMessageKinds::TMessageLanguage language)
{
    // The lock is held from the printed question until its answer is read, so prompts from two
    // threads cannot mix their texts or take each other's lines.
    std::lock_guard lock(m_mutex);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_err << Prompter::caption(icon, language) << QStringLiteral(": ") << shown;
    const bool yesNo = buttons == TMessageKinds::YESNO || buttons == TMessageKinds::YESNOCANCEL;
    // A box with nothing to decide returns before the read, so it does not use up a line of piped
    // answers meant for a later question.
    if (buttons != TMessageKinds::OKCANCEL && !yesNo) {
        m_err << Qt::endl;
        return TMessageKinds::mrOk;
    }
    m_err << (yesNo ? QCoreApplication::translate("CliBenchSupport", " [Enter: Да, n: Нет] ")
                    : QCoreApplication::translate("CliBenchSupport", " [Enter: ОК, c: Отмена] "))
          << Qt::flush;
    // A null line means the end of the input and an empty one means Enter. The two must stay
    // apart: Enter accepts, while an ended input declines, so a run without an operator does not
    // confirm values nobody applied.
    const QString line = m_in.readLine();
    if (line.isNull()) // the input has ended
        return yesNo ? TMessageKinds::mrNo : TMessageKinds::mrCancel;
    const QString answer = line.trimmed();
    if (yesNo)
        return answer.compare(QLatin1String("n"), Qt::CaseInsensitive) == 0 ? TMessageKinds::mrNo
                                                                            : TMessageKinds::mrYes;
    return answer.compare(QLatin1String("c"), Qt::CaseInsensitive) == 0 ? TMessageKinds::mrCancel
                                                                        : TMessageKinds::mrOk;
}

// Both limits are inclusive. The value is returned even when it is refused: 1001 against 0 to 1000
// returns 1001 with *ok false, and text that is no number returns 0, so callers must test *ok
// before they use the result.
int readNumber(const QCommandLineParser& parser, const QString& name, int low, int high, bool* ok)
{
    bool isNumber = false;
    const int value = parser.value(name).toInt(&isNumber);
    *ok = isNumber && value >= low && value <= high;
    return value;
}

void addInstrumentOptions(QCommandLineParser& parser)
{
    // The option has no value name, which makes it a plain switch; the two after it take a value.
    parser.addOption(
        {QStringLiteral("manual"),
         QStringLiteral("No calibrator: each value is asked for on the terminal (Enter when it is "
                        "applied, c and Enter to skip the point).")});
    parser.addOption({QStringLiteral("calibrator"),
                      QStringLiteral("The calibrator by its product name (default: the first that answers)."),
                      QStringLiteral("NAME")});
    parser.addOption(
        {QStringLiteral("drivers"),
         QStringLiteral("The driver folder (default: PathDLL of Options.ini, else bin/x64 beside "
                        "the program, or lib/zorivurid/plugins of an installed program)."),
         QStringLiteral("DIR")});
}

void addDatabaseOption(QCommandLineParser& parser)
{
    // The last argument is the default value, so readDatabase gets "sqlite" when the option is
    // absent and needs no isSet test.
    parser.addOption({QStringLiteral("db"),
                      QStringLiteral("The production database: sqlite (the file in the configuration folder, "
                                     "default), sqlite:FILE, or an ODBC connection text or \"DSN=...\"."),
                      QStringLiteral("DB"), QStringLiteral("sqlite")});
}

void addPointOptions(QCommandLineParser& parser, const PointKeys& keys)
{
    // The defaults stand only in the help text and are not registered with the parser. Readers
    // therefore test isSet first and leave the stored setting alone when the option is absent.
    parser.addOption({QStringLiteral("readings"),
                      QStringLiteral("Readings per point (default: %1 and %2 of\nOptions.ini, else 20).")
                          .arg(QLatin1String(keys.readings), QLatin1String(keys.readingsAmpere)),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("settle"),
                      QStringLiteral("Milliseconds to wait after a value is applied (default: %1\nand %2 of "
                                     "Options.ini, else 5000 and 15000).")
                          .arg(QLatin1String(keys.settle), QLatin1String(keys.settleAmpere)),
                      QStringLiteral("MS")});
    parser.addOption({QStringLiteral("mode-settle"),
                      QStringLiteral("Milliseconds the device is given to settle after a change of its work "
                                     "mode\n(default 3000)."),
                      QStringLiteral("MS")});
    parser.addOption({QStringLiteral("pacing"),
                      QStringLiteral("The fixed pauses around the calibrator, the switch and the device in "
                                     "percent\nof the bench's (default 100; 0: none)."),
                      QStringLiteral("PERCENT")});
    parser.addOption({QStringLiteral("verbose"), QStringLiteral("Print the run's log on the error stream.")});
}

bool readModeSettle(const QCommandLineParser& parser, int* ms, QString* error)
{
    if (!parser.isSet(QStringLiteral("mode-settle")))
        return true;
    bool ok = false;
    const int value = readNumber(parser, QStringLiteral("mode-settle"), 0, 600000, &ok);
    // On failure only *error is written; *ms keeps its earlier value.
    if (!ok) {
        *error = QStringLiteral("--mode-settle: expected milliseconds from 0 to 600000");
        return false;
    }
    *ms = value;
    return true;
}

bool readPacing(const QCommandLineParser& parser, BenchPacing* pacing, QString* error)
{
    if (!parser.isSet(QStringLiteral("pacing")))
        return true;
    bool ok = false;
    // The upper limit of 1000 percent allows pauses of up to ten times the bench's own.
    const int percent = readNumber(parser, QStringLiteral("pacing"), 0, 1000, &ok);
    if (!ok) {
        *error = QStringLiteral("--pacing: expected a percentage from 0 to 1000");
        return false;
    }
    *pacing = BenchPacing::scaled(percent);
    return true;
}

bool readDatabase(const QCommandLineParser& parser, const QString& optionsFile, OpenDatabase* open,
                  QString* error)
{
    const QString db = parser.value(QStringLiteral("db")).trimmed();
    // The stored settings are read first and the option then replaces the backend and its source
    // or connection text, so the remaining fields still come from the options file.
    TSqlServerSettings server = TSqlServerSettings::read(optionsFile);
    if (db.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0) {
        server.backend = TSqlServerSettings::Backend::Sqlite;
        // Drops a source read from the options file, which would otherwise stay in force beside
        // the plain "sqlite" choice.
        server.Source.clear();
    } else if (db.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        // 7 is the length of "sqlite:". The text is already trimmed, so "sqlite:" followed by
        // blanks is refused too, and "sqlite:a.db" leaves "a.db".
        if (db.size() <= 7) {
            *error = QStringLiteral("--db sqlite:FILE needs a file");
            return false;
        }
        server.backend = TSqlServerSettings::Backend::Sqlite;
        // The path is made absolute now, so a later change of the current folder does not move the
        // database. A path that is already absolute stays as it is.
        server.Source = QDir::current().absoluteFilePath(db.mid(7));
    } else if (!db.isEmpty()) {
        // Every other non-empty text is taken as an ODBC connection text without a check here.
        server.backend = TSqlServerSettings::Backend::Odbc;
        server.odbcDriver = db;
    } else {
        *error = QStringLiteral("--db needs sqlite, sqlite:FILE or an ODBC connection text");
        return false;
    }
    *open = [server] {
        // Nothing is opened yet: the lambda keeps its own copy of the settings and creates a
        // database at each call.
        return createKalibDatabase(server);
    };
    return true;
}

// Resolves the options in a fixed order: --manual wins over --calibrator, and automatic choice is
// what remains. The result is left in m_autoDetect and m_index for lendTo, so a caller should lend
// only after Chosen.
Instruments::Choice Instruments::load(const QCommandLineParser& parser, const QString& configuredFolder,
                                      QString* text)
{
    QString folder = parser.value(QStringLiteral("drivers"));
    if (folder.isEmpty())
        folder = configuredFolder;
    if (folder.isEmpty())
        folder = TDataPaths().pluginsFolder();
    // Both fields are reset first, so a repeated load does not keep an earlier choice.
    m_autoDetect = false;
    m_index = -1;
    if (parser.isSet(QStringLiteral("manual"))) {
        m_drivers = TInstrumentDrivers{};
        return Chosen;
    }
    m_drivers = LoadDrivers(folder);
    if (parser.isSet(QStringLiteral("calibrator"))) {
        const QString name = parser.value(QStringLiteral("calibrator"));
        // The first entry of the choice list is dropped so that positions count from 0: the list's
        // second entry becomes index 0. The comparison is exact, including letter case.
        const QStringList names = m_drivers.choiceList().mid(1);
        m_index = int(names.indexOf(name));
        // A failed search leaves -1, the same index as manual work, so the return value alone
        // tells the two apart. With no drivers at all a named calibrator also ends here, not at
        // NoDriver.
        if (m_index < 0) {
            *text =
                QStringLiteral("--calibrator: no calibrator \"%1\" in %2 (%3)")
                    .arg(name, QDir::toNativeSeparators(folder),
                         names.isEmpty() ? QStringLiteral("none found") : names.join(QStringLiteral(", ")));
            return UnknownCalibrator;
        }
        return Chosen;
    }
    // m_index stays -1 here as well; this flag is what separates automatic choice from manual
    // work.
    m_autoDetect = true;
    if (m_drivers.ListDll.empty()) {
        *text = QStringLiteral("No calibrator driver in %1: use --drivers DIR or --manual")
                    .arg(QDir::toNativeSeparators(folder));
        return NoDriver;
    }
    return Chosen;
}

} // namespace CliBench
