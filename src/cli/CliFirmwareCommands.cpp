/*
 * Parses and runs the firmware actions inspect, pack and flash. run() picks the action by its
 * second argument; a parser function checks the options and returns a Parsed with either an exit
 * code or a lambda, so wrong options end the command before a package or port is opened. inspect
 * and flash both read the package through readFirmwarePackage() with a temporary folder. flash
 * needs the global port options and so has its own route; it asks a device in normal firmware for
 * its power, hands a Job to FirmwareWriter and waits in an event loop for the finished signal.
 */
#include "CliFirmwareCommands.h"

#include "CliSession.h"
#include "DeviceLinkCodes.h"
#include "DeviceLinkController.h"
#include "DevicePort.h"
#include "DevicePorts.h"
#include "FirmwarePackage.h"
#include "FirmwarePages.h"
#include "FirmwareWriter.h"
#include "Model_Base.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// A window's text for a terminal: its line breaks as the terminal's.
QString terminalText(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QString hex32(quint32 v)
{
    // toUpper() also raises the prefix, which is then put back: 0xBEEF becomes 0x0000beef, then
    // 0X0000BEEF, then 0x0000BEEF. Padding to eight digits lets two CRCs be compared by eye.
    return QStringLiteral("0x%1")
        .arg(v, 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// What an action runs once its options are checked; exitCode >= 0 ends before running.
struct Parsed
{
    // -1 means that run is set and still to be called; with 0 or above run is empty, and calling
    // it would throw.
    int exitCode = -1;
    std::function<int(Streams)> run;
};

Parsed usageError(QCommandLineParser& parser, Streams io, const QString& text)
{
    io.err << text << Qt::endl << parser.helpText();
    return Parsed{2, {}};
}

// Parses the action's options; help or a bad option ends here.
bool parseOptions(QCommandLineParser& parser, const QStringList& args, Streams io, Parsed* ended)
{
    // The caller adds its own options beforehand, because parsing happens here. parse() hands an
    // error back, where process() would exit the program and bypass the caller's streams. On
    // false, *ended holds the result to return.
    parser.addHelpOption();
    if (!parser.parse(args)) {
        *ended = usageError(parser, io, parser.errorText());
        return false;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        io.out << parser.helpText();
        *ended = Parsed{0, {}};
        return false;
    }
    return true;
}

// Prints what the package holds, then judges it. The fields go to out, the reason for a refusal
// goes to err with code 1, and the word usable is printed when no check objected. deviceFirmware
// has an effect when checkVersion is true and is ignored otherwise.
int inspect(Streams io, const QString& path, const QString& deviceFirmware, bool checkVersion)
{
    // The image is extracted for its CRC into a folder of this run alone.
    QTemporaryDir extract;
    if (!extract.isValid()) {
        io.err << QStringLiteral("Cannot create a temporary folder: %1").arg(extract.errorString())
               << Qt::endl;
        return 1;
    }
    const FirmwarePackage p = readFirmwarePackage(path, extract.path());
    // A read that failed after the device field was known falls through: the header fields are
    // printed first, then the error at the second check.
    if (!p.readOk && p.device.isEmpty()) {
        io.err << p.error << Qt::endl;
        return 1;
    }
    io.out << QStringLiteral("extension:        %1").arg(p.extension) << Qt::endl
           << QStringLiteral("format version:   %1").arg(p.version) << Qt::endl
           << QStringLiteral("device:           %1 (%2)")
                  .arg(p.device, p.deviceMatches ? QStringLiteral("matches") : QStringLiteral("not DADO"))
           << Qt::endl
           << QStringLiteral("device name:      %1").arg(p.deviceFull) << Qt::endl
           << QStringLiteral("firmware version: %1").arg(p.firmwareVersion) << Qt::endl;
    if (!p.readOk) {
        io.err << p.error << Qt::endl;
        return 1;
    }
    if (p.deviceMatches) {
        io.out << QStringLiteral("image name:       %1").arg(p.firmwareName) << Qt::endl
               << QStringLiteral("image size:       %1 bytes stored, %2 bytes held, %3 pages")
                      .arg(p.firmwareSize)
                      .arg(p.image.size())
                      .arg(p.pages)
               << Qt::endl
               << QStringLiteral("CRC-32:           stored %1, image %2 (%3)")
                      .arg(hex32(p.storedCrc), hex32(p.calcCrc),
                           p.crcOk ? QStringLiteral("ok") : QStringLiteral("mismatch"))
               << Qt::endl
               << QStringLiteral("allowed versions: %1").arg(p.allowedVersions.join(QStringLiteral(", ")))
               << Qt::endl
               << QStringLiteral("comment:") << Qt::endl;
        if (!p.comment.isEmpty())
            io.out << terminalText(p.comment) << Qt::endl;
    }

    // The checks of the firmware window for a device whose version is known.
    QString reason;
    // The checks stop at the first that fails, the device type before size, CRC and version. A
    // damaged package for another device is therefore reported as the wrong device, and a version
    // outside the list gives that same text.
    if (!p.deviceMatches)
        reason = FirmwarePackageTexts::wrongDevice();
    else if (p.pages > FirmwarePages::kMaxPages)
        reason = FirmwarePackageTexts::tooLarge(FirmwarePages::kMaxPages);
    else if (!p.crcOk)
        reason = FirmwarePackageTexts::damaged();
    else if (checkVersion && !versionAllowed(p.allowedVersions, deviceFirmware))
        reason = FirmwarePackageTexts::wrongDevice();
    if (!reason.isEmpty()) {
        io.err << reason << Qt::endl;
        return 1;
    }
    io.out << QStringLiteral("usable") << Qt::endl;
    return 0;
}

Parsed parseInspect(const QStringList& args, Streams io)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Print every field of a firmware package, check the image's CRC-32 and the device\n"
                       "type. Exit code 0 when the package can be written to the device, 1 with the\n"
                       "reason when not."));
    parser.addPositionalArgument(QStringLiteral("PKG"), QStringLiteral("The package file."));
    parser.addOption(
        {QStringLiteral("device-firmware"),
         QStringLiteral("Also require this running device firmware version in the package's list."),
         QStringLiteral("V")});
    Parsed ended;
    if (!parseOptions(parser, args, io, &ended))
        return ended;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usageError(parser, io, QStringLiteral("firmware inspect needs one package file"));
    const QString path = positional.first();
    const bool checkVersion = parser.isSet(QStringLiteral("device-firmware"));
    const QString version = parser.value(QStringLiteral("device-firmware"));
    return Parsed{-1, [=](Streams io) {
                      return inspect(io, path, version, checkVersion);
                  }};
}

// Options are checked here, while the image is opened in the lambda. An image that cannot be
// opened is thus a failure with code 1, and a missing option is a usage error with code 2.
Parsed parsePack(const QStringList& args, Streams io)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Make a firmware package for the device from an image file."));
    parser.addOption(
        {QStringLiteral("image"), QStringLiteral("The firmware image file."), QStringLiteral("BIN")});
    parser.addOption(
        {QStringLiteral("version"), QStringLiteral("The firmware version text."), QStringLiteral("V")});
    parser.addOption({QStringLiteral("allow"),
                      QStringLiteral("The device firmware versions that may take it, separated by commas."),
                      QStringLiteral("LIST")});
    parser.addOption(
        {QStringLiteral("comment"), QStringLiteral("A comment for the user."), QStringLiteral("C")});
    parser.addOption({{QStringLiteral("o"), QStringLiteral("out")},
                      QStringLiteral("The package file to write."),
                      QStringLiteral("PKG")});
    Parsed ended;
    if (!parseOptions(parser, args, io, &ended))
        return ended;
    if (!parser.positionalArguments().isEmpty())
        return usageError(parser, io,
                          QStringLiteral("Unexpected arguments: %1")
                              .arg(parser.positionalArguments().join(QLatin1Char(' '))));
    // Long names are looked up; -o is found under out, since both name one option. The comment may
    // be left out and is then passed on as an empty text.
    for (const char* required : {"image", "version", "allow", "out"}) {
        if (!parser.isSet(QString::fromLatin1(required)))
            return usageError(parser, io,
                              QStringLiteral("firmware pack needs --%1").arg(QString::fromLatin1(required)));
    }
    QStringList allowed;
    // Spaces around a version and empty parts are dropped: "2.10, ,2.11" gives 2.10 and 2.11. A
    // list of nothing but commas leaves none and is refused below.
    for (const QString& v : parser.value(QStringLiteral("allow")).split(QLatin1Char(','))) {
        if (!v.trimmed().isEmpty())
            allowed << v.trimmed();
    }
    if (allowed.isEmpty())
        return usageError(parser, io, QStringLiteral("--allow needs at least one device firmware version"));
    const QString image = parser.value(QStringLiteral("image"));
    const QString version = parser.value(QStringLiteral("version"));
    const QString comment = parser.value(QStringLiteral("comment"));
    const QString out = parser.value(QStringLiteral("out"));
    return Parsed{
        -1, [=](Streams io) {
            QFile file(image);
            if (!file.open(QIODevice::ReadOnly)) {
                io.err << QStringLiteral("Cannot open %1: %2").arg(image, file.errorString()) << Qt::endl;
                return 1;
            }
            // The size is tested before readAll(), so an image over the limit is refused without
            // being loaded into memory.
            if (file.size() > TBase::kMaxPackageBytes / 2) {
                io.err << QStringLiteral("The image %1 is too large: %2 bytes").arg(image).arg(file.size())
                       << Qt::endl;
                return 1;
            }
            const QByteArray bytes = file.readAll();
            QString error;
            if (!writeFirmwarePackage(out, bytes, QFileInfo(image).fileName(), version, comment, allowed,
                                      &error)) {
                io.err << error << Qt::endl;
                return 1;
            }
            const qint64 pages = FirmwarePages::pagesFor(bytes.size());
            io.out << QStringLiteral("%1: %2 bytes, %3 pages").arg(out).arg(bytes.size()).arg(pages)
                   << Qt::endl;
            // The package is already written, so this is a warning and the code stays 0; inspect
            // refuses a package over the same page limit.
            if (pages > FirmwarePages::kMaxPages)
                io.err << FirmwarePackageTexts::tooLarge(FirmwarePages::kMaxPages) << Qt::endl;
            return 0;
        }};
}

// Whether the port named `name` is there now: a path or a device name that exists, a registered name
// (the emulator), or a system port of that name.
bool portPresent(const QString& name)
{
    if (DevicePortFactory::isRegistered(name))
        return true;
    // A name with a slash is a path, and its existence settles the matter. A bare name such as
    // ttyUSB0 is tried as /dev/ttyUSB0 on Unix, then looked up among the system's ports.
    if (name.contains(QLatin1Char('/')))
        return QFileInfo::exists(name);
#ifdef Q_OS_UNIX
    if (QFileInfo::exists(QStringLiteral("/dev/") + name))
        return true;
#endif
    return portNames(systemPortDescriptions()).contains(name);
}

// Asks the device in its normal firmware for its power (the link's first battery answer).
class PowerProbe : public CliSession
{
public:
    using CliSession::CliSession;
    // Values before an answer: no percentage known, external supply assumed. flash() reads both
    // once run() has returned 0.
    int percent = -1;
    bool external = true;

protected:
    void handle(const DeviceNotification& n) override
    {
        // finished() keeps a later battery notification from overwriting the answer already taken.
        if (n.id != kNotifyAKBState || finished())
            return;
        const TDeviceIRState s = m_controller.SharedDeviceIR()->snapshot();
        // Blank text means no reading, which -1 tells apart from a real 0 percent.
        percent = s.FPercentAKB.trimmed().isEmpty() ? -1 : s.GetPercentAKB();
        external = s.FSourcePower != TSourcePower::A;
        finish(0);
    }
};

// The order matters: the package is checked before this function contacts the device, and the
// power is read before the writer starts. A bad package or a failed probe therefore ends the run
// without the writer having been started. With bootloader set the probe is skipped and the job
// marks the version as unknown.
int flash(Streams io, const QString& path, const QString& port, bool detect, bool bootloader, int restartSec)
{
    QTemporaryDir extract;
    if (!extract.isValid()) {
        io.err << QStringLiteral("Cannot create a temporary folder: %1").arg(extract.errorString())
               << Qt::endl;
        return 1;
    }
    const FirmwarePackage p = readFirmwarePackage(path, extract.path());
    if (!p.readOk) {
        io.err << p.error << Qt::endl;
        return 1;
    }
    // The device's version is asked for by the writer; the package is checked as for a device whose
    // version is not known yet, and its image must be intact.
    const PackageVerdict verdict = checkPackage(p, QFileInfo(path).fileName(), QString(), true, false, 0);
    if (!p.deviceMatches || !verdict.offerWrite || !p.crcOk) {
        io.err << terminalText(!p.deviceMatches ? FirmwarePackageTexts::wrongDevice()
                               : !p.crcOk       ? FirmwarePackageTexts::damaged()
                                                : verdict.status)
               << Qt::endl;
        return 1;
    }

    FirmwareWriter::Job job;
    // A device in its normal firmware tells its power first: the writer refuses a low battery before it
    // sends anything.
    if (!bootloader) {
        // The probe lives in this block alone, so it is destroyed before the writer starts. A code
        // other than 0 is passed on as the command's own.
        PowerProbe probe(io, port, 10000);
        if (const int rc = probe.run(); rc != 0)
            return rc;
        job.batteryPercent = probe.percent;
        job.externalPower = probe.external;
    }
    job.image = p.image;
    job.pageCount = int(p.pages);
    job.unknownVersion = bootloader;
    job.allowedVersions = p.allowedVersions;
    job.restartWaitMs = restartSec * 1000;
    // Lets the writer find the port, which can be gone while the device restarts. With detection a
    // new search is made on each call, so a port that came back under another name can be found.
    // With a named port the same name is given back while it is present, and an empty string while
    // it is not.
    if (detect)
        job.detectPort = [] {
            return DMDetectNameOfComPortByVidPid();
        };
    else
        job.detectPort = [port] {
            return portPresent(port) ? port : QString();
        };

#ifdef Q_OS_UNIX
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
#else
    const bool terminal = false;
#endif
    FirmwareWriter writer;
    QEventLoop loop;
    // barShown tells the status handler that the cursor stands behind a bar, so that it ends that
    // line first. lastTenth starts at -1 so that tenth 0 is printed too.
    bool barShown = false;
    int lastTenth = -1;
    int exitCode = 1;
    QObject::connect(&writer, &FirmwareWriter::status, &loop, [&](const QString& text) {
        // The per-page texts are drawn by the progress.
        static const QString pagePrefix =
            FirmwareWriter::tr("Прошито: %1 из %2\tПовторов: %3").section(QLatin1Char('%'), 0, 0);
        // The prefix is the translated template up to its first placeholder. A translation must
        // therefore keep some text before %1: an empty prefix would match all texts and silence
        // the status lines.
        if (text.startsWith(pagePrefix))
            return;
        if (barShown)
            io.err << Qt::endl;
        barShown = false;
        io.err << terminalText(text) << Qt::endl;
    });
    QObject::connect(&writer, &FirmwareWriter::bootVersion, &loop,
                     [&](const QString& text) { io.err << text << Qt::endl; });
    QObject::connect(&writer, &FirmwareWriter::progress, &loop, [&](int page, int all, int repeats) {
        // The page number is held within 0 and all, so neither part of the bar gets a negative
        // length. 50 of 200 pages fill 50 * 30 / 200 = 7 cells; with no pages at all the bar is
        // drawn full.
        const int shown = qBound(0, page, all);
        if (terminal) {
            constexpr int width = 30;
            const int filled = all > 0 ? shown * width / all : width;
            io.err << QCoreApplication::translate("CliFirmwareCommands",
                                                  "\r[%1%2] %3/%4 стр., повторов: %5   ")
                          .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char(' ')))
                          .arg(shown)
                          .arg(all)
                          .arg(repeats)
                   << Qt::flush;
            barShown = true;
            return;
        }
        // Page 37 of 200 is in tenth 1 and page 40 in tenth 2, so a log gets a line when the tenth
        // changes rather than one per page.
        const int tenth = all > 0 ? shown * 10 / all : 10;
        if (tenth == lastTenth)
            return;
        lastTenth = tenth;
        io.err << QCoreApplication::translate("CliFirmwareCommands", "Прошито: %1 из %2\tПовторов: %3")
                      .arg(shown)
                      .arg(all)
                      .arg(repeats)
               << Qt::endl;
    });
    QObject::connect(&writer, &FirmwareWriter::finished, &loop, [&](bool ok, const QString&, bool) {
        exitCode = ok ? 0 : 1;
        loop.quit();
    });
    // The final status line carries the outcome: the success text or the failure's.
    writer.start(job);
    loop.exec();
    return exitCode;
}

Parsed parseFlash(const QStringList& args, Streams io, const QCommandLineParser& global)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Write a firmware package's image into the device through its bootloader: the\n"
                       "measurement stream is stopped, the running version checked against the package's\n"
                       "list, the device restarted into its bootloader and the pages written. Exit code 0\n"
                       "when the write completed, 1 with the reason when not."));
    parser.addPositionalArgument(QStringLiteral("PKG"), QStringLiteral("The package file."));
    parser.addOption(
        {QStringLiteral("port"),
         QStringLiteral("The device's port (default: the global --port, --emulator or detection)."),
         QStringLiteral("P")});
    parser.addOption({QStringLiteral("bootloader"),
                      QStringLiteral("The device is in its bootloader already (a write that failed): write "
                                     "the pages at once.")});
    parser.addOption({QStringLiteral("restart-wait"),
                      QStringLiteral("Longest wait in seconds for the port to come back after the restart "
                                     "(default 10)."),
                      QStringLiteral("S")});
    Parsed ended;
    if (!parseOptions(parser, args, io, &ended))
        return ended;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usageError(parser, io, QStringLiteral("firmware flash needs one package file"));
    int restartSec = 10;
    if (parser.isSet(QStringLiteral("restart-wait"))) {
        bool ok = false;
        restartSec = parser.value(QStringLiteral("restart-wait")).toInt(&ok);
        // toInt() fails on text such as 10s, which is refused like a number out of range rather
        // than read as 10.
        if (!ok || restartSec < 1 || restartSec > 600)
            return usageError(parser, io, QStringLiteral("--restart-wait: expected seconds from 1 to 600"));
    }
    const QString path = positional.first();
    const bool bootloader = parser.isSet(QStringLiteral("bootloader"));
    QString port;
    // The action's own --port wins over the global options. Without it the port is chosen by the
    // lambda at run time, after the options have passed their checks.
    if (parser.isSet(QStringLiteral("port")))
        port = resolvePortName(parser.value(QStringLiteral("port")), QDir::currentPath());
    const bool own = !port.isEmpty();
    // global is taken by reference, so the lambda must run while that parser exists, as runFlash()
    // ensures by calling it at once. The other values are copied.
    return Parsed{-1, [=, &global](Streams io) {
                      CliLinkOptions link;
                      QString name = port;
                      if (!own) {
                          name = link.openPort(global, io);
                          if (name.isEmpty())
                              return 1;
                      }
                      // Detection is for a run where no port was named anywhere: a port the user
                      // named must not be swapped for another one after the restart.
                      const bool detect = !own && !global.isSet(QStringLiteral("port")) &&
                                          !global.isSet(QStringLiteral("emulator"));
                      return flash(io, path, name, detect, bootloader, restartSec);
                  }};
}

// `firmware flash`: it needs the global options (the port), so it is run apart from the table below.
int runFlash(const QStringList& args, const QCommandLineParser& global, Streams io)
{
    // QCommandLineParser skips the first element as the program's name, so the action's word is
    // folded into it. Left on its own, flash would count as a positional argument beside the
    // package, and the check for exactly one would fail.
    const Parsed parsed =
        parseFlash(QStringList{args.first() + QStringLiteral(" flash")} + args.mid(2), io, global);
    return parsed.exitCode >= 0 ? parsed.exitCode : parsed.run(io);
}

struct Action
{
    const char* name;
    Parsed (*parse)(const QStringList& args, Streams io);
};

// An entry here is enough to route an action that needs no global options; usage() lists the
// actions separately and has to be extended by hand.
const Action kActions[] = {
    {"inspect", parseInspect},
    {"pack", parsePack},
};

} // namespace

namespace CliFirmwareCommands {

bool isCommand(const QString& command)
{
    return command == QLatin1String("firmware");
}

QString usage()
{
    return QStringLiteral(
        "  firmware inspect PKG [--device-firmware V]\n"
        "                    print a firmware package's fields and check it\n"
        "  firmware pack --image BIN --version V --allow \"2.10,2.11\" [--comment C] -o PKG\n"
        "                    make a firmware package\n"
        "  firmware flash PKG [--port P] [--bootloader] [--restart-wait S]\n"
        "                    write a package's image into the device\n");
}

int run(const QStringList& args, const QCommandLineParser& global, Streams io)
{
    Q_UNUSED(global);
    // value(1) gives an empty string when no action was typed, instead of reading past the list's
    // end. No table entry matches it, so it reaches the usage message below with a wording of its
    // own.
    const QString action = args.value(1);
    if (action == QLatin1String("flash"))
        return runFlash(args, global, io);
    for (const Action& a : kActions) {
        if (action == QLatin1String(a.name)) {
            // The action's own command line: the program and both names first.
            const QStringList actionArgs =
                QStringList{args.first() + QLatin1Char(' ') + action} + args.mid(2);
            const Parsed parsed = a.parse(actionArgs, io);
            if (parsed.exitCode >= 0)
                return parsed.exitCode;
            return parsed.run(io);
        }
    }
    io.err << (action.isEmpty() ? QStringLiteral("firmware needs an action")
                                : QStringLiteral("Unknown firmware action: %1").arg(action))
           << Qt::endl
           << QStringLiteral("Usage:\n") << usage();
    return 2;
}

} // namespace CliFirmwareCommands
