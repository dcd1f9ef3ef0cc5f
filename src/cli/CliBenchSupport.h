#pragma once
// What the commands that run the production bench (calibrate, check) share: the operator on the
// terminal, the options of the instruments, the database and the points, and the run itself on the
// port of the global options with Ctrl+C stopping it.
#include "BenchPacing.h"
#include "CliInterrupt.h"
#include "CliSession.h"
#include "InstrumentDrivers.h"
#include "Prompter.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTextStream>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TKalibDatabase;

namespace CliBench {

// The operator on the terminal: a value prompt waits for a line (empty: OK, "c": Cancel), a question
// for yes or no (empty: yes, "n": no); other boxes are printed and answered OK at once. One input stream
// serves every prompt: answers piped in ahead are read line by line, none lost in a stream's buffer.
class TerminalPrompter : public Prompter
{
public:
    explicit TerminalPrompter(QTextStream& err);

    int messageDialog(const QString& text, TMessageKinds::TMesssageIcon icon,
                      TMessageKinds::TMessageButton buttons,
                      TMessageKinds::TMessageLanguage language) override;
    QString chooseOpenFile(const QString&, const QString&, const QString&) override { return QString(); }
    QString chooseSaveFile(const QString&, const QString&, const QString&) override { return QString(); }
    QString chooseFolder(const QString&, const QString&) override { return QString(); }

private:
    std::mutex m_mutex;
    QTextStream& m_err;
    QTextStream m_in;
};

// The value of a number option; *ok when it is a number from low to high.
int readNumber(const QCommandLineParser& parser, const QString& name, int low, int high, bool* ok);

// --manual, --calibrator and --drivers.
void addInstrumentOptions(QCommandLineParser& parser);
// --db.
void addDatabaseOption(QCommandLineParser& parser);

// The Options.ini keys whose values --readings and --settle replace, as their help names them.
struct PointKeys
{
    const char* readings;
    const char* readingsAmpere;
    const char* settle;
    const char* settleAmpere;
};
// --readings, --settle, --mode-settle, --pacing and --verbose.
void addPointOptions(QCommandLineParser& parser, const PointKeys& keys);
// --mode-settle into *ms, left as it is without the option. False with the usage error's text when the
// value is out of its range.
bool readModeSettle(const QCommandLineParser& parser, int* ms, QString* error);
// --pacing into *pacing, left as it is without the option; false with the usage error's text when the
// value is out of its range.
bool readPacing(const QCommandLineParser& parser, BenchPacing* pacing, QString* error);

// --readings and --settle over the point settings (TCalibrationSettings, TCheckSettings), then every
// point setting within its sane limits: out of them a stored value would stall or break the run.
// False with the usage error's text when an option's value is out of its range.
template <class Settings>
bool applyPointOptions(const QCommandLineParser& parser, Settings& s, QString* error)
{
    if (parser.isSet(QStringLiteral("readings"))) {
        bool ok = false;
        const int n = readNumber(parser, QStringLiteral("readings"), 1, 10000, &ok);
        if (!ok) {
            *error = QStringLiteral("--readings: expected a number from 1 to 10000");
            return false;
        }
        s.dot_count = s.dot_count_ampere = n;
    }
    if (parser.isSet(QStringLiteral("settle"))) {
        bool ok = false;
        const int ms = readNumber(parser, QStringLiteral("settle"), 0, 3600000, &ok);
        if (!ok) {
            *error = QStringLiteral("--settle: expected milliseconds from 0 to 3600000");
            return false;
        }
        s.Volt_Delay_Manual = s.Volt_Delay_Manual_ampere = ms;
    }
    s.dot_count = qBound(1, s.dot_count, 10000);
    s.dot_count_ampere = qBound(1, s.dot_count_ampere, 10000);
    s.Volt_Delay_Manual = qBound(0, s.Volt_Delay_Manual, 3600000);
    s.Volt_Delay_Manual_ampere = qBound(0, s.Volt_Delay_Manual_ampere, 3600000);
    s.TimeOut_Delay_CA = qBound(1, s.TimeOut_Delay_CA, 600000);
    return true;
}

using OpenDatabase = std::function<std::unique_ptr<TKalibDatabase>()>;
// --db over the server settings of the options file: sqlite (the file in the configuration folder),
// sqlite:FILE (relative to the current folder) or an ODBC connection text. False with the usage
// error's text when the value is none of these.
bool readDatabase(const QCommandLineParser& parser, const QString& optionsFile, OpenDatabase* open,
                  QString* error);

// The instruments of --manual, --calibrator and --drivers. The drivers stay loaded while this object
// lives: a run borrows them.
class Instruments
{
public:
    enum Choice
    {
        Chosen,
        UnknownCalibrator, // a usage error
        NoDriver,
    };

    // Loads the drivers of --drivers, else of configuredFolder, else of bin/x64 beside the program
    // (none with --manual), and chooses the calibrator: none with --manual, the one of that product
    // name with --calibrator, else the first that answers. *text: the message when not Chosen.
    Choice load(const QCommandLineParser& parser, const QString& configuredFolder, QString* text);

    // The run's instruments (TCalibrationRun::Config, TCheckRun::Config).
    template <class Config> void lendTo(Config& config) const
    {
        config.calibrators = m_drivers.calibrators();
        config.switchDriver = m_drivers.DLLSwitchClass.get();
        config.autoDetectCalibrator = m_autoDetect;
        config.calibratorIndex = m_index;
    }

private:
    TInstrumentDrivers m_drivers;
    bool m_autoDetect = false;
    int m_index = -1; // -1: manual
};

// Runs a bench run (TCalibrationRun, TCheckRun) to its end on this thread's event loop and returns its
// outcome. The port of the global options is lent to the run, which opens it by name on its own
// thread; the operator answers on the terminal; with verbose the run's log goes to the error stream;
// Ctrl+C stops the run (the instruments go to standby) and sets *interrupted. connect(run, context)
// ties the command's own handlers to the run's signals before it starts, with context as their
// receiver. Nothing, after the message, when no port is found.
template <class Run, class Outcome, class Connect>
std::optional<Outcome> runOnPort(typename Run::Config& config, const QCommandLineParser& global, Streams io,
                                 bool verbose, bool* interrupted, Connect&& connect)
{
    CliLinkOptions link;
    config.ComPort = link.openPort(global, io);
    if (config.ComPort.isEmpty())
        return std::nullopt;

    TerminalPrompter prompter(io.err);
    PrompterScope scope(&prompter);
    Run run;
    QEventLoop loop;
    Outcome outcome;
    *interrupted = false;
    QObject::connect(&run, &Run::logLine, &loop, [&](const QString& text) {
        if (verbose)
            io.err << text << Qt::endl;
    });
    connect(run, loop);
    QObject::connect(&run, &Run::finished, &loop, [&](const Outcome& o) {
        outcome = o;
        loop.quit();
    });
    CliInterrupt interrupt([&] {
        *interrupted = true;
        run.stop();
    });
    run.start(config);
    loop.exec();
    return outcome;
}

} // namespace CliBench
