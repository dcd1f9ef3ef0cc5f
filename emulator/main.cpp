// zorivurid-emulator: the emulated DADO recorder on a pseudo-terminal.
#include "CalibrationBench.h"
#include "DadoEmulator.h"
#include "EmulatedBootloader.h"
#include "EmulatorOptions.h"
#include "PtyServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both ends of a socket pair, -1 until main() creates it. The pair carries data both ways, so the
// handler may write to end 0 while the event loop reads end 1. With pipe() that would fail,
// because end 0 of a pipe can only be read.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls and allocation are not allowed, so it just writes one
// byte with write(), which is async-signal-safe. The byte's value carries no meaning; its arrival
// wakes the notifier set up in main().
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
}

// Gives one character per byte: bytes 02 41 7F 0D become ".A..". Control bytes, DEL and everything
// from 0x80 up turn into dots, so logged data cannot break the line or drive the terminal.
QString printable(const QByteArray& bytes)
{
    QString text;
    for (const char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would compare as a
        // negative number.
        const auto u = quint8(c);
        text += (u >= 0x20 && u < 0x7F) ? QChar(u) : QChar(u'.');
    }
    return text;
}

// Prints the bytes twice, as hex and as text: 02 41 0D gives "02 41 0D  |.A.|" after the local
// time and the direction mark.
void logLine(const QString& direction, const QByteArray& bytes)
{
    QTextStream err(stderr);
    err << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) << ' ' << direction << ' '
        << QString::fromLatin1(bytes.toHex(' ').toUpper()) << "  |" << printable(bytes) << '|' << Qt::endl;
}

// The "--" stands where logLine() puts its direction mark, so events can be told from traffic in
// the same log.
void logNote(const QString& text)
{
    QTextStream err(stderr);
    err << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) << " -- " << text
        << Qt::endl;
}

} // namespace

// Works in a fixed order: parse options, preset the device state, connect the logging, claim the
// bench name, open the terminal, print its path, then run the event loop. The path is printed
// after every step that can stop the start, so a program that reads it knows the terminal is open.
// The checks below return 2 for a bad option value and 1 when a file, the bench or the terminal
// fails.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorivurid-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves an emulated DADO recorder on a pseudo-terminal. Prints the terminal's path on the "
        "first line of standard output; open that path as the device's serial port. Prints the name of "
        "its calibration bench as ZORIVURID_BENCH=NAME on standard error: give the program that "
        "environment variable so that its bench drivers reach this bench."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("link"),
                      QStringLiteral("Keep a symbolic link to the terminal at this path."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("log"), QStringLiteral("Log every request on standard error.")});
    parser.addOption(
        {QStringLiteral("log-answers"), QStringLiteral("Log the bytes sent to the PC as well.")});
    parser.addOption(
        {QStringLiteral("serial"), QStringLiteral("Serial number of the device."), QStringLiteral("n")});
    parser.addOption({QStringLiteral("firmware"), QStringLiteral("Firmware version text (default 02.10)."),
                      QStringLiteral("text")});
    parser.addOption({QStringLiteral("mode"), QStringLiteral("Mode of work at start: 1 recorder, 4 IPP."),
                      QStringLiteral("mode")});
    parser.addOption(
        {QStringLiteral("clock-offset"),
         QStringLiteral("Seconds the device clock runs ahead of the PC clock at start (negative: "
                        "behind); setCurrentTime sets it again."),
         QStringLiteral("seconds")});
    parser.addOption({QStringLiteral("battery"), QStringLiteral("Battery charge in percent (default 96)."),
                      QStringLiteral("percent")});
    parser.addOption({QStringLiteral("power"),
                      QStringLiteral("Power source: B mains adapter, U USB (default), A battery."),
                      QStringLiteral("source")});
    parser.addOption(
        {QStringLiteral("ipp-switch-off"),
         QStringLiteral("The switch-off field of every IPP cycle's sample series, e.g. \"[150]\" "
                        "(a relay error) or \"[E3]\"; by default the measured sample."),
         QStringLiteral("field")});
    parser.addOption({QStringLiteral("boot-image"),
                      QStringLiteral("Write the pages the bootloader took to this file when a write ends "
                                     "(completed or cut off)."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("make-image"),
                      QStringLiteral("Write a firmware image that carries --version to this file and exit."),
                      QStringLiteral("file")});
    // An ordinary option with a value. Calling addVersionOption() on this parser would clash with
    // it, since that claims the same name.
    parser.addOption({QStringLiteral("version"),
                      QStringLiteral("With --make-image: the version the emulated device runs after it."),
                      QStringLiteral("text")});
    parser.addOption({QStringLiteral("size"),
                      QStringLiteral("With --make-image: the image's size in bytes (default 8192)."),
                      QStringLiteral("bytes")});
    // Must come before process(), which ends the program on an option it does not know.
    // readEmulatorOptions() later reads the values from the same parser.
    addEmulatorOptions(parser);
    parser.process(app);

    QTextStream err(stderr);
    // This branch returns before an emulator exists, so the device options are not looked at here.
    if (parser.isSet(QStringLiteral("make-image"))) {
        const QByteArray version = parser.value(QStringLiteral("version")).toLatin1();
        // A missing --version reads as an empty value, so the first test covers both cases. The
        // ';' is refused as it separates fields in the device's answers.
        if (version.isEmpty() || version.size() > 32 || version.contains(';') || version.contains('\0')) {
            err << "--make-image needs --version: one to 32 characters" << Qt::endl;
            return 2;
        }
        int size = 8192;
        if (parser.isSet(QStringLiteral("size"))) {
            bool ok = false;
            size = parser.value(QStringLiteral("size")).toInt(&ok);
            if (!ok || size < 1 || size > 131072) {
                err << "--size: expected a whole number from 1 to 131072" << Qt::endl;
                return 2;
            }
        }
        // QSaveFile writes to a temporary file and replaces the target on commit(). If any step of
        // the chain fails, the rest is skipped and an existing image stays as it was.
        QSaveFile file(parser.value(QStringLiteral("make-image")));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(EmulatedBootloader::makeImage(version, size)) < 0 || !file.commit()) {
            err << "cannot write " << file.fileName() << ": " << file.errorString() << Qt::endl;
            return 1;
        }
        return 0;
    }
    EmulatorOptions options;
    QString error;
    if (!readEmulatorOptions(parser, options, &error)) {
        err << error << Qt::endl;
        return 2;
    }

    // The presets below write directly into this object's state, before the terminal is opened, so
    // a client's first request already meets them.
    DadoEmulator emulator(options);
    if (parser.isSet(QStringLiteral("serial"))) {
        bool ok = false;
        const int serial = parser.value(QStringLiteral("serial")).toInt(&ok);
        if (!ok || serial < 0) {
            err << "--serial: expected a whole number" << Qt::endl;
            return 2;
        }
        emulator.state().serialNumber = serial;
    }
    if (parser.isSet(QStringLiteral("firmware")))
        emulator.state().firmware = parser.value(QStringLiteral("firmware")).toLatin1();
    if (parser.isSet(QStringLiteral("mode"))) {
        const QString mode = parser.value(QStringLiteral("mode"));
        if (mode != QLatin1String("1") && mode != QLatin1String("4")) {
            err << "--mode: expected 1 or 4" << Qt::endl;
            return 2;
        }
        // toInt() needs no check here: the text is known to be "1" or "4".
        emulator.state().modeWork = mode.toInt();
    }
    if (parser.isSet(QStringLiteral("battery"))) {
        bool ok = false;
        const int percent = parser.value(QStringLiteral("battery")).toInt(&ok);
        if (!ok || percent < 0 || percent > 100) {
            err << "--battery: expected a percentage from 0 to 100" << Qt::endl;
            return 2;
        }
        emulator.state().batteryPercent = percent;
    }
    if (parser.isSet(QStringLiteral("power"))) {
        const QString source = parser.value(QStringLiteral("power"));
        if (source != QLatin1String("B") && source != QLatin1String("U") && source != QLatin1String("A")) {
            err << "--power: expected B, U or A" << Qt::endl;
            return 2;
        }
        emulator.state().powerSource = source.at(0).toLatin1();
    }
    if (parser.isSet(QStringLiteral("ipp-switch-off")))
        emulator.state().ippSwitchOffField = parser.value(QStringLiteral("ipp-switch-off"));
    if (parser.isSet(QStringLiteral("clock-offset"))) {
        // Ten years either way is far beyond any clock drift and keeps the dates printable.
        constexpr qint64 maxOffset = 10LL * 366 * 86400;
        bool ok = false;
        const qint64 seconds = parser.value(QStringLiteral("clock-offset")).toLongLong(&ok);
        if (!ok || seconds < -maxOffset || seconds > maxOffset) {
            err << "--clock-offset: expected whole seconds from " << -maxOffset << " to " << maxOffset
                << Qt::endl;
            return 2;
        }
        // The range check above also keeps this product within 64 bits: the limit of 316224000 s
        // becomes 316224000000 ms, and -90 becomes -90000, a clock 90 s behind.
        emulator.state().clockOffsetMs = seconds * 1000;
    }

    // Asking for answers turns on the request log too, since answers alone would be hard to
    // follow.
    const bool logRequests =
        parser.isSet(QStringLiteral("log")) || parser.isSet(QStringLiteral("log-answers"));
    if (logRequests) {
        QObject::connect(&emulator, &DadoEmulator::requestReceived,
                         [](const QByteArray& request, bool crcOk) {
                             logLine(crcOk ? QStringLiteral(">>") : QStringLiteral(">! (bad CRC)"), request);
                         });
    }
    if (logRequests) {
        QObject::connect(&emulator, &DadoEmulator::bootloaderPage,
                         [](int page, int pageCount, bool accepted, qint64 gapMs) {
                             // Each arg() fills the lowest marker left, so the order of the calls
                             // matters: page 3 of 40, accepted, after 12 ms gives "boot page 3/40
                             // taken gap 12 ms".
                             logNote(QStringLiteral("boot page %1/%2 %3 gap %4 ms")
                                         .arg(page)
                                         .arg(pageCount)
                                         .arg(accepted ? QStringLiteral("taken") : QStringLiteral("repeat"))
                                         .arg(gapMs));
                         });
        QObject::connect(&emulator, &DadoEmulator::restartRequested,
                         [](int ms) { logNote(QStringLiteral("restart, off the link for %1 ms").arg(ms)); });
    }
    if (parser.isSet(QStringLiteral("boot-image"))) {
        const QString path = parser.value(QStringLiteral("boot-image"));
        // The path is copied because it goes out of scope with this block, while the stream
        // belongs to main() and can be referenced. Each signal replaces the whole file; a failed
        // write is reported and the emulator keeps running.
        QObject::connect(&emulator, &DadoEmulator::bootloaderImage, [path, &err](const QByteArray& image) {
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(image) < 0 || !file.commit())
                err << "cannot write " << path << ": " << file.errorString() << Qt::endl;
        });
    }
    if (parser.isSet(QStringLiteral("log-answers")))
        QObject::connect(&emulator, &DadoEmulator::output,
                         [](const QByteArray& bytes) { logLine(QStringLiteral("<<"), bytes); });

    // A bench under a name another emulator serves would mix two devices' inputs: stop before serving.
    if (!emulator.bench().listen(&error)) {
        err << error << Qt::endl;
        return 1;
    }

    // Declared after the emulator it points to, so it is destroyed first and does not outlive it.
    PtyServer server(&emulator);
    if (!server.open(&error)) {
        err << "cannot open a pseudo-terminal: " << error << Qt::endl;
        return 1;
    }
    if (parser.isSet(QStringLiteral("link")) &&
        !server.setLink(parser.value(QStringLiteral("link")), &error)) {
        err << error << Qt::endl;
        return 1;
    }
    if (logRequests) {
        QObject::connect(&server, &PtyServer::clientOpened,
                         [] { logNote(QStringLiteral("a client opened the terminal")); });
        QObject::connect(&server, &PtyServer::clientClosed,
                         [] { logNote(QStringLiteral("the client closed the terminal")); });
    }
    QTextStream out(stdout);
    // Qt::endl flushes; without that the path could sit in the buffer while a program reading this
    // output through a pipe waits for it.
    out << server.slavePath() << Qt::endl;
    // On standard error, whose other lines are the log: standard output gives terminal paths only.
    err << "ZORIVURID_BENCH=" << emulator.bench().serverName() << Qt::endl;
    // A reopened terminal may have another path, so a reader that follows standard output should
    // take the latest line.
    QObject::connect(&server, &PtyServer::reopened, [&out](const QString& path) { out << path << Qt::endl; });
    // exit() makes exec() return 1, so main() still unwinds and its objects are destroyed.
    QObject::connect(&server, &PtyServer::openFailed, [&err](const QString& text) {
        err << "cannot reopen the pseudo-terminal: " << text << Qt::endl;
        QCoreApplication::exit(1);
    });

    // SIGINT/SIGTERM end the event loop, so the link is removed on the way out.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        // The application owns the notifier. It watches the reading end from the event loop, where
        // quit() may be called, unlike in the handler.
        auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char c;
            // The byte has to be taken out: the notifier fires again as long as the socket has
            // data to read.
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &c, 1);
            QCoreApplication::quit();
        });
        // Installed once the pair exists, so the handler has a valid descriptor. If the pair
        // cannot be made, both signals keep their default action and end the process at once.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }
    // Writing to a pipe or socket whose reader has gone then returns an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    return app.exec();
}
