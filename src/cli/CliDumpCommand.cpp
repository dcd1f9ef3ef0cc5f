/*
 * Implements the dump command: it checks its arguments, opens the link and copies the device's
 * memory into a file through a DumpSession. Bad arguments are turned down before a port is opened.
 * After that the work is driven by signals inside a local event loop: progress is printed,
 * completion of the transfer starts the save, and the result of the save ends the loop. A polling
 * timer and a Ctrl+C handler can also end it. These paths meet in one shared exit code, where the
 * first value set wins.
 */
#include "CliDumpCommand.h"

#include "CliInterrupt.h"
#include "DumpSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define zorivurid_isatty _isatty
#define zorivurid_fileno _fileno
#else
#include <unistd.h>
#define zorivurid_isatty isatty
#define zorivurid_fileno fileno
#endif

namespace {

constexpr int kBarWidth = 30;
constexpr int kWatchMs = 250;

// Integer division rounds down, so the last # appears only when everything has arrived: 8388608 of
// 16777216 bytes gives 8388608 * 30 / 16777216 = 15 marks and 15 dots. An unknown total of 0 draws
// an empty bar instead of dividing by zero.
QString bar(qint64 received, qint64 total)
{
    const int filled = total > 0 ? int(received * kBarWidth / total) : 0;
    return QStringLiteral("[%1%2] ").arg(QString(filled, QLatin1Char('#')),
                                         QString(kBarWidth - filled, QLatin1Char('.')));
}

} // namespace

QString CliDumpCommand::usageLine()
{
    return QStringLiteral("  dump --out FILE   copy the device's whole memory (16 MiB) into FILE\n");
}

// Returns 0 after a save or help, 2 for bad arguments, 1 when the port, transfer or save fails,
// and CliInterrupt::ExitCode after Ctrl+C.
int CliDumpCommand::run(const QStringList& args, const QCommandLineParser& global, Streams io)
{
    QCommandLineParser cmd;
    cmd.setApplicationDescription(
        QStringLiteral("Copy the device's whole memory, 16777216 bytes, into FILE, byte for byte.\n"
                       "The file appears whole or not at all. Ctrl+C stops the transfer and writes nothing;\n"
                       "the three buttons of the device pressed together stop it on the device's side."));
    cmd.addHelpOption();
    cmd.addOption({{QStringLiteral("o"), QStringLiteral("out")},
                   QStringLiteral("The dump file."),
                   QStringLiteral("FILE")});
    // parse() skips args[0] as the program name and, unlike process(), reports errors without
    // exiting the program.
    if (!cmd.parse(args)) {
        io.err << cmd.errorText() << Qt::endl;
        return 2;
    }
    if (cmd.isSet(QStringLiteral("help"))) {
        io.out << cmd.helpText();
        return 0;
    }
    const QString out = cmd.value(QStringLiteral("out"));
    if (out.isEmpty()) {
        io.err << QStringLiteral("dump needs --out FILE") << Qt::endl;
        return 2;
    }
    const QFileInfo outInfo(QDir::current().absoluteFilePath(out));
    if (!outInfo.dir().exists() || outInfo.isDir()) {
        io.err << QStringLiteral("Cannot write %1: no such folder, or it is a folder").arg(out) << Qt::endl;
        return 2;
    }

    int timeoutSec = 0;
    if (!CliLinkOptions::readTimeout(global, io, &timeoutSec))
        return 2;
    CliLinkOptions link;
    const QString port = link.openPort(global, io);
    if (port.isEmpty())
        return 1;

    const bool terminal = zorivurid_isatty(zorivurid_fileno(stdout)) != 0;
    QEventLoop loop;
    int exitCode = -1;
    // -1 means still running. Later calls are ignored, so a late signal cannot replace the first
    // result.
    auto finish = [&](int code) {
        if (exitCode >= 0)
            return;
        exitCode = code;
        loop.quit();
    };

    DumpSession dump;
    dump.setProgressInterval(terminal ? 250 : 1000);
    int lastTenth = -1;
    bool barShown = false;
    // The bar is redrawn with \r and has no line end, so this must run before any other message or
    // the text would land on the bar's line.
    auto endBar = [&] {
        if (barShown)
            io.out << Qt::endl;
        barShown = false;
    };
    QObject::connect(&dump, &DumpSession::progressChanged, &loop, [&] {
        if (!dump.isStreaming() && dump.step() != DumpSession::Step::GetDumpDone)
            return;
        if (terminal) {
            io.out << '\r' << bar(dump.received(), dump.memorySize()) << dump.progressText()
                   << QStringLiteral("  ") << dump.elapsedText();
            io.out.flush();
            barShown = true;
            return;
        }
        // Redirected output gets a line only when the tenth changes: 25% and 29% both give 2.
        // Starting from -1 lets tenth 0 print too.
        const int tenth = dump.memorySize() > 0 ? int(dump.received() * 10 / dump.memorySize()) : 0;
        if (tenth != lastTenth) {
            lastTenth = tenth;
            io.out << dump.progressText() << Qt::endl;
        }
    });
    QObject::connect(&dump, &DumpSession::firmwareChanged, &loop, [&](const QString& version) {
        if (!version.isEmpty())
            io.out << QCoreApplication::translate("CliDumpCommand", "Версия прошивки: %1").arg(version)
                   << Qt::endl;
    });
    QObject::connect(&dump, &DumpSession::failed, &loop, [&](const QString& text) {
        endBar();
        io.err << text << Qt::endl;
        finish(1);
    });
    QObject::connect(&dump, &DumpSession::refused, &loop, [&](const QString& text) {
        endBar();
        io.err << QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << Qt::endl;
        finish(1);
    });
    // A save that starts leaves the exit code open; the saved handler sets it.
    QObject::connect(&dump, &DumpSession::completed, &loop, [&] {
        endBar();
        if (!dump.save(out)) {
            io.err << QStringLiteral("Cannot save %1").arg(out) << Qt::endl;
            finish(1);
        }
    });
    QObject::connect(&dump, &DumpSession::saved, &loop,
                     [&](const QString& path, bool saved, const QString& error) {
                         if (!saved) {
                             io.err << QStringLiteral("Cannot save %1: %2").arg(path, error) << Qt::endl;
                             finish(1);
                             return;
                         }
                         io.out << QStringLiteral("Saved %1 bytes to %2 (%3)")
                                       .arg(dump.received())
                                       .arg(path, dump.elapsedText())
                                << Qt::endl;
                         finish(0);
                     });

    // A device that stops answering or streaming: nothing moves for the time-out.
    QElapsedTimer still;
    still.start();
    // No count equals -1, so the first tick always restarts the clock.
    qint64 lastReceived = -1;
    DumpSession::Step lastStep = dump.step();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        // Bytes and step may stand still during a save, which must not count as a silent device.
        if (dump.isSaving())
            return;
        if (dump.received() != lastReceived || dump.step() != lastStep) {
            lastReceived = dump.received();
            lastStep = dump.step();
            still.restart();
            return;
        }
        // Widened to 64 bits because seconds times 1000 can overflow an int.
        if (still.elapsed() >= qint64(timeoutSec) * 1000) {
            endBar();
            io.err << QStringLiteral("No data from the device for %1 s; nothing written").arg(timeoutSec)
                   << Qt::endl;
            dump.stop();
            finish(1);
        }
    });
    watch.start(kWatchMs);

    // Ctrl+C: the link closes and nothing is written. A save already under way (milliseconds) ends
    // first, so the file is whole.
    CliInterrupt interrupt([&] {
        if (dump.isSaving())
            return;
        endBar();
        io.err << QStringLiteral("Interrupted; nothing written") << Qt::endl;
        dump.stop();
        finish(CliInterrupt::ExitCode);
    });

    dump.start(port);
    // start() may already have failed through a signal; quit() before exec() has no effect, so the
    // loop would then wait with its result already set.
    if (exitCode < 0)
        loop.exec();
    dump.stop();
    return exitCode;
}
