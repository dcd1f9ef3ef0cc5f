/*
 * Turns one command line into one exit code. runCli splits the arguments into global options, a
 * command word and that command's own arguments, then either hands them to the namespace that owns
 * the command or runs ports, info and watch here. Arguments, the time-out and the CSV format are
 * checked before the port is opened, so a usage error returns 2 without touching the device.
 * InfoSession and WatchSession take device notifications through handle(), print from the
 * controller's state and call finish() when they have enough. Results go to the out stream and
 * complaints to the err stream of the Streams value that is passed along.
 */
#include "CliCommands.h"

#include "CliCalibrateCommand.h"
#include "CliCheckCommand.h"
#include "CliDeviceCommands.h"
#include "CliDumpCommand.h"
#include "CliFileCommands.h"
#include "CliFirmwareCommands.h"
#include "CliIppCommands.h"
#include "CliSession.h"
#include "CliUpdateCommands.h"
#include "DadoEmulator.h"
#include "DeviceLinkCodes.h"
#include "DeviceLinkController.h"
#include "DevicePorts.h"
#include "DeviceSession.h"
#include "LiveCsvLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

#include <climits>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The %1 marker is where usageText() inserts the lines of the other command groups. The text goes
// through QString::arg, so a percent sign followed by a digit anywhere else in it would be taken
// for a marker too.
const char kUsage[] = "Usage: zorivurid-cli [--port NAME | --emulator] [--record FILE] <command> [options]\n"
                      "\n"
                      "Commands:\n"
                      "  ports             list the serial ports and the detected device port\n"
                      "  info              connect, print the status panel texts and the mode of work\n"
                      "  watch [--count N] print the device time, the channels and the recording state\n"
                      "                    for each measurement answer; --csv FILE also writes them\n"
                      "                    as CSV rows\n"
                      "  dump --out FILE   copy the device's whole memory (16 MiB) into FILE\n"
                      "%1"
                      "\n"
                      "Without --port or --emulator the device's port is detected by its USB identity.\n"
                      "A --port with a '/' or a leading '.' is a path from the current folder.\n"
                      "--record FILE keeps the link's traffic; --port REPLAY:FILE plays it back.\n"
                      "Ctrl+C ends a command: the link stops the device's stream and closes the port\n"
                      "as usual, and the exit code is 130.\n"
                      "Changes refused while the device records, or not taken by it, exit with 1.\n"
                      "Run 'zorivurid-cli <command> --help' for the options of a command.\n";

// The groups' texts are joined first and inserted by a single arg() call, so the one marker is
// enough and percent signs inside the inserted text are not scanned again. The order of the sum is
// the order in the printed list; ports, info, watch and dump are in the fixed text.
QString usageText()
{
    return QString::fromUtf8(kUsage).arg(CliDeviceCommands::usage() + CliFileCommands::usage() +
                                         CliIppCommands::usage() + CliFirmwareCommands::usage() +
                                         CliUpdateCommands::usage() + CliCalibrateCommand::usage() +
                                         CliCheckCommand::usage());
}

constexpr int kMaxTimeoutSec = CliLinkOptions::kMaxTimeoutSec;
// A million answers is days of watching; the guard for that many (two seconds each, plus the
// time-out) still fits a timer's milliseconds.
constexpr int kMaxWatchCount = 1000000;
// A million answers at 2000 ms take 2,000,000,000 of the 2,147,483,647 ms an int holds, which
// leaves room for a time-out of up to 147,483 seconds. The qint64 operands keep the sum itself
// from overflowing before it is compared. Raising either limit past this stops the build.
static_assert(qint64(kMaxTimeoutSec) * 1000 + qint64(kMaxWatchCount) * 2000 <= INT_MAX);

// Any mode other than the two known ones, including one not reported yet, gets the "not
// determined" caption.
QString modeCaption(TModeWork mode)
{
    switch (mode) {
    case TModeWork::REGISTRATOR:
        return QCoreApplication::translate("CliCommands", "Регистратор");
    case TModeWork::IPP:
        return QCoreApplication::translate("CliCommands", "ИПП");
    default:
        return QCoreApplication::translate("CliCommands", "Не определён");
    }
}

// Waits until five kinds of notification have each arrived at least once, in whatever order, and
// then prints everything in one go. Until then nothing is printed, because a panel text could
// still lack its data.
class InfoSession : public CliSession
{
public:
    using CliSession::CliSession;

protected:
    // Each case only raises a flag; the values themselves are read from the controller once the
    // set is complete, so nothing is copied out of the notification.
    void handle(const DeviceNotification& n) override
    {
        // The notification itself is handled by the controller first (it is connected earlier).
        switch (n.id) {
        case kNotifyDeviceInfo:
            m_identity = true;
            break;
        case kNotifyAKBState:
            m_power = true;
            break;
        case kNotifyMemoryState:
            m_memory = true;
            break;
        case kNotifyModeWork:
            m_mode = true;
            break;
        case kNotifyMeasuring:
            m_clock = true;
            break;
        default:
            // An unrelated notification leaves here, so the completeness test below runs only
            // after one of the five awaited kinds.
            return;
        }
        // With four of the five flags set nothing happens yet; the notification that sets the last
        // one prints the panel lines, then the mode, and finishes with 0.
        if (m_identity && m_power && m_memory && m_mode && m_clock) {
            for (int i = 0; i < DeviceLinkController::StatusPanelCount; ++i)
                m_io.out << m_controller.statusPanel(i) << Qt::endl;
            m_io.out << QCoreApplication::translate("CliCommands", "Режим работы: %1")
                            .arg(modeCaption(m_controller.modeWork()))
                     << Qt::endl;
            finish(0);
        }
    }

private:
    bool m_identity = false;
    bool m_power = false;
    bool m_memory = false;
    bool m_mode = false;
    bool m_clock = false;
};

// Prints one line per measurement answer and, if a log was given, appends the same answer to it.
// The log is borrowed: the caller owns it and must keep it alive for as long as this session runs.
class WatchSession : public CliSession
{
public:
    // csv, when given and open, gets one row per answer printed.
    WatchSession(Streams io, QString port, int timeoutMs, int count, LiveCsvLog* csv = nullptr)
        : CliSession(io, std::move(port), timeoutMs), m_count(count), m_csv(csv)
    {
    }

    // Whether writing the CSV file failed (the answers were printed on).
    bool csvFailed() const { return m_csvFailed; }

protected:
    void handle(const DeviceNotification& n) override
    {
        // The state pointer is dereferenced below for the device time and the CSV row, so a
        // measuring notification without a state is skipped and does not count towards the limit.
        if (n.id != kNotifyMeasuring || !n.state)
            return;
        QStringList parts;
        parts << n.state->getDateTimeOnDevice();
        for (int ch = 0; ch < 3; ++ch)
            parts << m_controller.rangeLabel(ch) + QLatin1Char(' ') + m_controller.valueLabel(ch);
        parts << m_controller.recordStatusLine();
        m_io.out << parts.join(QStringLiteral(" | ")) << Qt::endl;
        m_io.out.flush();
        // The log is asked whether it is open for every answer, so once it is closed it gets no
        // further rows and causes no further messages. A failed append is remembered for
        // csvFailed() and does not end the session.
        if (m_csv && m_csv->isOpen() && !m_csv->append(*n.state)) {
            // The file stops here, whole; watching goes on.
            m_csvFailed = true;
            m_io.err << QStringLiteral("Cannot write %1 (%2): no more CSV rows are written")
                            .arg(m_csv->fileName(), m_csv->errorString())
                     << Qt::endl;
        }
        // A count of 0 stops the test before m_seen is incremented, so an unlimited watch has no
        // counter that could overflow. With a count of 3 the third answer makes m_seen 3 and
        // finishes, after its line and its CSV row have been written.
        if (m_count > 0 && ++m_seen >= m_count)
            finish(0);
    }

private:
    int m_count;
    int m_seen = 0;
    // Not owned; null when no CSV file was asked for.
    LiveCsvLog* m_csv;
    bool m_csvFailed = false;
};

// --csv-separator: one character, or "tab".
std::optional<QChar> csvSeparatorOption(const QString& text)
{
    // The second spelling is the two characters backslash and t, as a shell passes them on when
    // they are quoted. A real tab character has length one and is accepted by the next test.
    if (text == QLatin1String("tab") || text == QLatin1String("\\t"))
        return QChar(u'\t');
    // The length is counted in UTF-16 units, so a symbol that needs a surrogate pair counts as two
    // and is rejected, as is an empty text.
    if (text.size() == 1)
        return text.at(0);
    return std::nullopt;
}

// The CSV format of watch's options: the locale's unless chosen; a separator alone keeps the locale's
// decimal mark unless it is that very mark, and a decimal mark alone brings its usual separator.
// False, after the message, when the options do not make a usable format.
bool csvFormatOptions(const QCommandLineParser& cmd, Streams io, LiveCsvLog::Format* format)
{
    // The caller's format is written only at the very end, when the whole combination has been
    // accepted; every failing path leaves it as it was.
    const bool separatorSet = cmd.isSet(QStringLiteral("csv-separator"));
    const bool decimalSet = cmd.isSet(QStringLiteral("csv-decimal"));
    if (!cmd.isSet(QStringLiteral("csv"))) {
        // Without --csv the two format options would have no effect, so they are refused instead
        // of being ignored. Without any of the three the function succeeds and leaves the format
        // untouched.
        if (separatorSet || decimalSet) {
            io.err << QStringLiteral("--csv-separator and --csv-decimal need --csv FILE") << Qt::endl;
            return false;
        }
        return true;
    }
    LiveCsvLog::Format f = LiveCsvLog::formatFor(QLocale());
    if (decimalSet) {
        const QString decimal = cmd.value(QStringLiteral("csv-decimal"));
        if (decimal != QLatin1String(".") && decimal != QLatin1String(",")) {
            io.err << QStringLiteral("--csv-decimal needs '.' or ','") << Qt::endl;
            return false;
        }
        // This replaces the whole format, separator included, so it has to come before the
        // separator option is applied; the other way round the user's separator would be lost.
        f = LiveCsvLog::formatForDecimalPoint(decimal.at(0));
    }
    if (separatorSet) {
        const std::optional<QChar> separator = csvSeparatorOption(cmd.value(QStringLiteral("csv-separator")));
        if (!separator) {
            io.err << QStringLiteral("--csv-separator needs one character (or \"tab\")") << Qt::endl;
            return false;
        }
        f.separator = *separator;
        // Example: the locale gives ',' as the decimal mark and the user asks for ',' as
        // separator, so the decimal mark becomes '.'. If the user also chose the decimal mark it
        // is not changed here, and a clash between the two is left for formatProblem to judge.
        if (!decimalSet && f.separator == f.decimalPoint)
            f.decimalPoint = f.decimalPoint == u',' ? u'.' : u',';
    }
    // Judged last, on the final pair, because each option can be acceptable alone and still clash
    // with the other or with the locale's part.
    const QString problem = LiveCsvLog::formatProblem(f);
    if (!problem.isEmpty()) {
        io.err << QStringLiteral("--csv-separator, --csv-decimal: %1").arg(problem) << Qt::endl;
        return false;
    }
    *format = f;
    return true;
}

int commandPorts(const QStringList& args, Streams io)
{
    // parse() is used and not process(), because process() would print to the process's own
    // streams and exit by itself; this way errors and help go to the given streams and the caller
    // gets a code.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("List the serial ports and the detected device port."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("emulator"), QStringLiteral("List the emulated device too.")});
    if (!parser.parse(args)) {
        io.err << parser.errorText() << Qt::endl;
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        io.out << parser.helpText();
        return 0;
    }
    // The emulated port has to be installed before the scan below, which is taken once and would
    // otherwise not contain it.
    if (parser.isSet(QStringLiteral("emulator")))
        DadoEmulator::installPort();
    // One scan serves the list and the detection.
    const QList<TPortDescription> ports = availablePortDescriptions();
    for (const QString& name : portNames(ports))
        io.out << name << Qt::endl;
    // Finding no device port is a normal answer of this command: it changes the printed line,
    // while the exit code stays 0.
    const QString detected = DetectDevicePort(ports);
    io.out << (detected.isEmpty()
                   ? QCoreApplication::translate("CliCommands", "Не удалось определить Com-порт!")
                   : QCoreApplication::translate("CliCommands", "Текущий Com-порт: %1").arg(detected))
           << Qt::endl;
    return 0;
}

} // namespace

int runCli(const QStringList& arguments, QTextStream* out, QTextStream* err)
{
    // These wrappers are declared before io because Streams refers to the chosen streams; a
    // QTextStream cannot be copied. They have to live until the last command has returned, even
    // when the caller supplied streams of its own.
    QTextStream stdOut(stdout);
    QTextStream stdErr(stderr);
    Streams io{out ? *out : stdOut, err ? *err : stdErr};

    // Global options come before the command; everything from the command on is the command's.
    QStringList global{arguments.value(0, QStringLiteral("zorivurid-cli"))};
    QString command;
    QStringList rest;
    // Example: "--port X watch -n 5" gives the global list program, --port, X, the command watch
    // and the rest -n, 5. The first argument that is neither an option nor an option's value
    // becomes the command, and after it even arguments with a leading '-' belong to the command.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (command.isEmpty() && a.startsWith(QLatin1Char('-'))) {
            global << a;
            // This list has to name every global option that takes a value, in each spelling. One
            // left out would have its value taken for the command word. The form --port=NAME is a
            // single argument and does not need the list.
            static const QStringList withValue{QStringLiteral("--port"), QStringLiteral("-p"),
                                               QStringLiteral("--timeout"), QStringLiteral("--record")};
            // An option at the very end has no value to take along; it is passed on alone and the
            // parser reports the missing value.
            if (withValue.contains(a) && i + 1 < arguments.size())
                global << arguments.at(++i);
        } else if (command.isEmpty()) {
            command = a;
        } else {
            rest << a;
        }
    }

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({{QStringLiteral("p"), QStringLiteral("port")},
                      QStringLiteral("Serial port to use."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("emulator"), QStringLiteral("Use the built-in emulated device.")});
    parser.addOption({QStringLiteral("timeout"),
                      QStringLiteral("Give up after this many seconds (default 20)."),
                      QStringLiteral("SECONDS"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("record"),
                      QStringLiteral("Append the link's traffic, both directions, time-stamped, to FILE.\n"
                                     "--port REPLAY:FILE plays such a file back."),
                      QStringLiteral("FILE")});
    if (!parser.parse(global)) {
        io.err << parser.errorText() << Qt::endl << usageText();
        return 2;
    }
    // Help that was asked for is a result, so it goes to out with 0. The same text shown because
    // no command was given is an error and goes to err with 2.
    if (command.isEmpty()) {
        (parser.isSet(QStringLiteral("help")) ? io.out : io.err) << usageText();
        return parser.isSet(QStringLiteral("help")) ? 0 : 2;
    }

    // The parser skips the first entry as the program name, so program and command are joined into
    // one string; as two entries the command would turn up as a positional argument.
    const QStringList commandArgs = QStringList{global.first() + QLatin1Char(' ') + command} + rest;
    if (command == QLatin1String("ports")) {
        QStringList args = commandArgs;
        // This makes the option work on either side of the command word. Given on both sides it is
        // merely set twice.
        if (parser.isSet(QStringLiteral("emulator")))
            args << QStringLiteral("--emulator");
        return commandPorts(args, io);
    }
    // The commands from here to the check command are sent off with their raw arguments before the
    // shared parsing below. Each one answers for its own options and exit codes.
    if (command == QLatin1String("dump"))
        return CliDumpCommand::run(commandArgs, parser, io);
    if (CliFirmwareCommands::isCommand(command))
        return CliFirmwareCommands::run(commandArgs, parser, io);
    if (CliUpdateCommands::isCommand(command))
        return CliUpdateCommands::run(commandArgs, io);
    if (CliCalibrateCommand::isCommand(command))
        return CliCalibrateCommand::run(commandArgs, parser, io);
    if (CliCheckCommand::isCommand(command))
        return CliCheckCommand::run(commandArgs, parser, io);
    // These three groups share one shape: a parse step that returns a Parsed, and a run step that
    // is called once the port is open.
    const bool deviceCommand = CliDeviceCommands::isCommand(command) || CliFileCommands::isCommand(command) ||
                               CliIppCommands::isCommand(command);
    if (command != QLatin1String("info") && command != QLatin1String("watch") && !deviceCommand) {
        io.err << QStringLiteral("Unknown command: %1").arg(command) << Qt::endl << usageText();
        return 2;
    }
    // The options of a command that changes the device are checked before anything opens.
    CliDeviceCommands::Parsed device;
    if (deviceCommand) {
        if (CliIppCommands::isCommand(command))
            device = CliIppCommands::parse(commandArgs, io);
        else
            device = CliFileCommands::isCommand(command) ? CliFileCommands::parse(commandArgs, io)
                                                         : CliDeviceCommands::parse(command, commandArgs, io);
        // A code of zero or more means the parse has already settled the matter, by help or by a
        // usage error. A negative one means there is an action to run later.
        if (device.exitCode >= 0)
            return device.exitCode;
    }

    // For a device command this parser is never given the arguments, which is why the uses below
    // are guarded by deviceCommand or by the command's name.
    QCommandLineParser cmd;
    cmd.addHelpOption();
    if (deviceCommand) {
        // Parsed above.
    } else if (command == QLatin1String("info")) {
        cmd.setApplicationDescription(
            QStringLiteral("Connect, wait for the identity, power, memory, clock and mode answers,\n"
                           "print the six status panel texts and the mode of work, disconnect."));
    } else {
        cmd.setApplicationDescription(
            QStringLiteral("For each measurement answer print the device time, the range and value\n"
                           "labels of the three channels and the recording status line."));
        cmd.addOption(
            {{QStringLiteral("n"), QStringLiteral("count")},
             QStringLiteral("Stop after N answers, at most %1 (0: until interrupted).").arg(kMaxWatchCount),
             QStringLiteral("N"),
             QStringLiteral("0")});
        cmd.addOption({QStringLiteral("csv"),
                       QStringLiteral("Also write every answer as a CSV row to FILE (replaced): PC and "
                                      "device time, the three values in volts (amperes on a shunt), "
                                      "the ranges and the recording state."),
                       QStringLiteral("FILE")});
        cmd.addOption({QStringLiteral("csv-separator"),
                       QStringLiteral("Field separator of the CSV file, one character or \"tab\" "
                                      "(default: ';' where the locale's decimal mark is ',', else ',')."),
                       QStringLiteral("C")});
        cmd.addOption({QStringLiteral("csv-decimal"),
                       QStringLiteral("Decimal mark of the CSV file, '.' or ',' (default: the locale's)."),
                       QStringLiteral("C")});
    }
    if (!deviceCommand && !cmd.parse(commandArgs)) {
        io.err << cmd.errorText() << Qt::endl;
        return 2;
    }
    if (!deviceCommand && cmd.isSet(QStringLiteral("help"))) {
        io.out << cmd.helpText();
        return 0;
    }

    int timeoutSec = 0;
    // Read after the command's help has been dealt with, so asking for help works even with a bad
    // --timeout.
    if (!CliLinkOptions::readTimeout(parser, io, &timeoutSec))
        return 2;
    const int timeoutMs = timeoutSec * 1000;
    int count = 0;
    if (command == QLatin1String("watch")) {
        bool ok = true;
        // The option's default "0" converts like a typed value, so ok is false only for text that
        // is not an int. The upper limit is the one the assertion on the timer range relies on.
        count = cmd.value(QStringLiteral("count")).toInt(&ok);
        if (!ok || count < 0 || count > kMaxWatchCount) {
            io.err << QStringLiteral("--count needs a number of answers from 0 (until interrupted) to %1")
                          .arg(kMaxWatchCount)
                   << Qt::endl;
            return 2;
        }
    }
    LiveCsvLog::Format csvFormat;
    if (command == QLatin1String("watch") && !csvFormatOptions(cmd, io, &csvFormat))
        return 2;

    CliLinkOptions link;
    const QString port = link.openPort(parser, io);
    // A port that cannot be used is a failure at run time and gives 1, unlike the usage errors
    // above, which give 2.
    if (port.isEmpty())
        return 1;

    if (deviceCommand)
        return device.run(io, port, timeoutMs);
    if (command == QLatin1String("info"))
        return InfoSession(io, port, timeoutMs).run();

    // The file given, whatever was in it: a header now, a row per answer.
    std::unique_ptr<LiveCsvLog> csv;
    // The file is opened after the port was obtained, so a run that fails for want of a port does
    // not replace an existing file. The format is set before open() because the header is written
    // at that moment.
    if (cmd.isSet(QStringLiteral("csv"))) {
        csv = std::make_unique<LiveCsvLog>();
        csv->setFormat(csvFormat);
        if (!csv->open(cmd.value(QStringLiteral("csv")))) {
            io.err << QStringLiteral("Cannot write %1 (%2)")
                          .arg(cmd.value(QStringLiteral("csv")), csv->errorString())
                   << Qt::endl;
            return 1;
        }
    }
    // watch runs until its count is reached; the time-out only guards the first answer.
    const qint64 watchMs = count > 0 ? qint64(timeoutMs) + qint64(count) * 2000 : INT_MAX;
    // Example: a time-out of 20 s and a count of 5 give 20000 + 5 * 2000 = 30000 ms. Without a
    // count the limit is the largest int, about 24.8 days. The raw log pointer is null without
    // --csv, and csv, declared earlier, outlives the session.
    WatchSession watch(io, port, int(std::min<qint64>(watchMs, INT_MAX)), count, csv.get());
    const int code = watch.run();
    // Every answer was printed, but the rows asked for were not all written.
    return code == 0 && watch.csvFailed() ? 1 : code;
}
