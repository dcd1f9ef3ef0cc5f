#include "CliFirmwareCommands.h"

#include "FirmwarePackage.h"
#include "FirmwarePages.h"
#include "Model_Base.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace {

// A window's text for a terminal: its line breaks as the terminal's.
QString terminalText(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QString hex32(quint32 v)
{
    return QStringLiteral("0x%1")
        .arg(v, 8, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// What an action runs once its options are checked; exitCode >= 0 ends before running.
struct Parsed
{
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
    for (const char* required : {"image", "version", "allow", "out"}) {
        if (!parser.isSet(QString::fromLatin1(required)))
            return usageError(parser, io,
                              QStringLiteral("firmware pack needs --%1").arg(QString::fromLatin1(required)));
    }
    QStringList allowed;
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
            if (pages > FirmwarePages::kMaxPages)
                io.err << FirmwarePackageTexts::tooLarge(FirmwarePages::kMaxPages) << Qt::endl;
            return 0;
        }};
}

struct Action
{
    const char* name;
    Parsed (*parse)(const QStringList& args, Streams io);
};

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
        "                    make a firmware package\n");
}

int run(const QStringList& args, const QCommandLineParser& global, Streams io)
{
    Q_UNUSED(global);
    const QString action = args.value(1);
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
