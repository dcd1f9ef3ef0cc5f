/*
 * Turns a files command line into a deferred run, then carries that run out against the device.
 * parse() checks the words and options without touching a port and returns a lambda; the lambda
 * builds a FilesRun, which owns the event loop and reacts to the session's signals. The first idle
 * starts the work, a later one ends the run, and loaded files are saved as they arrive. Results go
 * to the out stream, errors and progress to err. The outcomes meet in finish(), where the first
 * exit code stands.
 */
#include "CliFileCommands.h"

#include "CliInterrupt.h"
#include "FileListSession.h"
#include "ZIVAddons.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace CliFileCommands {

namespace {

bool progressOnTerminal()
{
#ifdef Q_OS_UNIX
    // The progress is drawn on the error stream, so that descriptor is asked: with the results
    // piped to a file the bar still shows on a terminal.
    return ::isatty(STDERR_FILENO) == 1;
#else
    return false;
#endif
}

// One run of "files ...": the session on its port, what to fetch and where, the outcome.
class FilesRun : public QObject
{
public:
    enum class Mode
    {
        List,
        Get,
        GetAll,
    };

    FilesRun(Streams io, Mode mode, QStringList names, QString dir, bool terminal)
        : m_io(io), m_mode(mode), m_names(std::move(names)), m_dir(std::move(dir)), m_terminal(terminal)
    {
    }

    // Blocks until finish() has set an exit code and returns it. The session, link, timer and
    // interrupt handler are locals that end with this call, and m_started and m_exitCode are not
    // reset, so the object serves one run.
    int run(const QString& port, int timeoutMs)
    {
        TFileListSession session;
        TFileListPortLink link(session);
        m_session = &session;
        connect(&session, &TFileListSession::failed, this, [this](const QString& text) {
            endProgressLine();
            m_io.err
                << QCoreApplication::translate("CliFileCommands", "Связь с прибором прервана: %1").arg(text)
                << Qt::endl;
            finish(1);
        });
        connect(&session, &TFileListSession::fileChanged, this, [this](int row) { progress(row); });
        connect(&session, &TFileListSession::fileLoaded, this, [this](int row) { save(row); });
        connect(&session, &TFileListSession::fileFailed, this, [this](int row, const QString& text) {
            endProgressLine();
            m_io.err << m_session->file(row).FileName() << QStringLiteral(": ") << text << Qt::endl;
            m_failed = true;
        });
        connect(&session, &TFileListSession::idle, this, [this] { onIdle(); });

        QTimer listTimeout;
        listTimeout.setSingleShot(true);
        connect(&listTimeout, &QTimer::timeout, this, [this] {
            // The timer is not stopped when the list comes, so it can fire during a long download
            // and must then do nothing.
            if (m_session->hasList())
                return;
            m_io.err << QCoreApplication::translate("CliFileCommands", "Прибор не прислал список файлов")
                     << Qt::endl;
            finish(1);
        });
        listTimeout.start(timeoutMs);

        CliInterrupt interrupt([this] { onInterrupt(); });
        // The port is opened from inside the event loop. A failure reported while opening then
        // finds the loop running, whereas quit() on a loop that has not started is lost.
        QTimer::singleShot(0, this, [&link, port] { link.open(port); });
        // If the code is set by now, its quit() came before the loop and would not end it.
        if (m_exitCode < 0)
            m_loop.exec();
        link.close();
        m_session = nullptr;
        return m_exitCode;
    }

private:
    void finish(int code)
    {
        // The first outcome wins: after a link failure has set 1, an idle or an interrupt that
        // follows cannot turn it into 0 or 130.
        if (m_exitCode >= 0)
            return;
        m_exitCode = code;
        m_loop.quit();
    }

    // Called by the session's idle signal and directly by onInterrupt(). The interrupt is looked
    // at before m_started, so Ctrl+C before the work began does not start a download.
    void onIdle()
    {
        if (m_exitCode >= 0)
            return;
        if (m_interrupted) {
            endProgressLine();
            m_io.err << QCoreApplication::translate("CliFileCommands", "Прервано") << Qt::endl;
            finish(CliInterrupt::ExitCode);
            return;
        }
        if (!m_started) {
            m_started = true;
            startWork();
            return;
        }
        endProgressLine();
        finish(m_failed ? 1 : 0);
    }

    // Runs once, on the first idle. List mode ends here; the download modes queue rows and return,
    // leaving save() and the next onIdle() to complete the run.
    void startWork()
    {
        TFileListSession& s = *m_session;
        if (m_mode == Mode::List) {
            for (int row = 0; row < s.count(); ++row)
                m_io.out << s.file(row).FileName() << '\t' << s.file(row).FileSize() << Qt::endl;
            finish(0);
            return;
        }
        if (!QDir().mkpath(m_dir)) {
            m_io.err << QCoreApplication::translate("CliFileCommands", "Не удалось создать папку «%1»")
                            .arg(QDir::toNativeSeparators(m_dir))
                     << Qt::endl;
            finish(1);
            return;
        }
        if (m_mode == Mode::GetAll) {
            // With nothing queued there is no transfer to wait for, so the run is ended here, as a
            // success.
            if (s.queueAll() == 0) {
                m_io.out << QCoreApplication::translate("CliFileCommands", "В приборе нет файлов")
                         << Qt::endl;
                finish(0);
            }
            return;
        }
        // All names are resolved before the first is queued: when the second of two names is
        // missing, the first is not downloaded either and the code is 1.
        QList<int> rows;
        for (const QString& name : std::as_const(m_names)) {
            const int row = s.rowOf(name);
            if (row < 0) {
                m_io.err << QCoreApplication::translate("CliFileCommands", "Нет такого файла в приборе: %1")
                                .arg(name)
                         << Qt::endl;
                finish(1);
                return;
            }
            rows << row;
        }
        for (const int row : std::as_const(rows))
            s.queueFile(row);
    }

    void save(int row)
    {
        const TFileDatas& f = m_session->file(row);
        QString error;
        endProgressLine();
        // A file that cannot be saved does not stop the rest; m_failed turns the final code into 1
        // once the queue is done.
        if (!f.SaveToFile(m_dir, QString(), &error)) {
            m_io.err << error << Qt::endl;
            m_failed = true;
            return;
        }
        m_io.out << QStringLiteral("%1\t%2\t%3")
                        .arg(f.FileName())
                        .arg(f.countWrite())
                        .arg(QDir::toNativeSeparators(f.PathInFolder(m_dir)))
                 << Qt::endl;
    }

    // A bar redrawn in place on a terminal; elsewhere one line when a file starts.
    void progress(int row)
    {
        const TFileDatas& f = m_session->file(row);
        if (f.FileState() == TFileState::FileStateAnalysis && !m_terminal) {
            m_io.err << QCoreApplication::translate("CliFileCommands", "%1: загрузка...").arg(f.FileName())
                     << Qt::endl;
            return;
        }
        if (!m_terminal || f.FileState() != TFileState::FileStateDownloading)
            return;
        // An empty file counts as complete, which also avoids a division by zero. 512 bytes of
        // 2048 give 25 percent, and 25 * 30 / 100 fills 7 of the 30 cells.
        const int percent = f.FileSize() > 0 ? int(f.countWrite() * 100 / f.FileSize()) : 100;
        if (row == m_barRow && percent == m_barPercent)
            return;
        m_barRow = row;
        m_barPercent = percent;
        constexpr int width = 30;
        const int filled = percent * width / 100;
        // The carriage return goes back to the line's start without a new line, and the trailing
        // spaces wipe the end of a longer text drawn before.
        m_io.err << '\r' << f.FileName() << " [" << QString(filled, QLatin1Char('#'))
                 << QString(width - filled, QLatin1Char(' ')) << "] " << percent << "% "
                 << TRDX::ConvertBytesToMeasure(quint64(f.countWrite()), true) << "   " << Qt::flush;
        m_barShown = true;
    }

    void endProgressLine()
    {
        if (m_barShown)
            m_io.err << Qt::endl;
        m_barShown = false;
        // Row -1 matches no file, so the next progress() draws the bar afresh even at the same
        // percent.
        m_barRow = -1;
    }

    void onInterrupt()
    {
        if (m_interrupted) // a second Ctrl+C does not wait for the device
            return finish(CliInterrupt::ExitCode);
        m_interrupted = true;
        TFileListSession& s = *m_session;
        if (!s.busy()) {
            onIdle();
            return;
        }
        // Waiting files are dropped; the one in transfer is cancelled on the device, then idle().
        for (int row = 0; row < s.count(); ++row) {
            if (s.file(row).FileState() == TFileState::FileStateWaiting)
                s.cancelFile(row);
        }
        if (s.currentRow() >= 0)
            s.cancelFile(s.currentRow());
        // Cancelling can leave the session idle at once. Should idle have been signalled as well,
        // the check of m_exitCode in onIdle() makes the second call harmless.
        if (!s.busy())
            onIdle();
    }

    Streams m_io;
    Mode m_mode;
    QStringList m_names;
    QString m_dir;
    bool m_terminal;
    TFileListSession* m_session = nullptr;
    QEventLoop m_loop;
    // -1 while the run goes on; 0 or above is the final code.
    int m_exitCode = -1;
    bool m_started = false;
    bool m_failed = false;
    bool m_interrupted = false;
    bool m_barShown = false;
    int m_barRow = -1;
    int m_barPercent = -1;
};

} // namespace

bool isCommand(const QString& command)
{
    return command == QLatin1String("files");
}

QString usage()
{
    return QStringLiteral("  files list        list the device's files and their sizes in bytes\n"
                          "  files get NAME... [--dir D]\n"
                          "  files get-all --dir D\n"
                          "                    download files into a folder (the current one by default)\n");
}

CliDeviceCommands::Parsed parse(const QStringList& args, Streams io)
{
    CliDeviceCommands::Parsed parsed;
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.setApplicationDescription(QStringLiteral(
        "files list | files get NAME... [--dir D] | files get-all --dir D\n"
        "Files are written only when complete; Ctrl+C cancels the file in transfer on the device."));
    parser.addOption(
        {QStringLiteral("dir"), QStringLiteral("Folder the files are written to."), QStringLiteral("D")});
    parser.addPositionalArgument(QStringLiteral("what"), QStringLiteral("list, get or get-all"));
    if (!parser.parse(args)) {
        io.err << parser.errorText() << Qt::endl;
        parsed.exitCode = 2;
        return parsed;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        io.out << parser.helpText();
        parsed.exitCode = 0;
        return parsed;
    }
    QStringList positional = parser.positionalArguments();
    const QString what = positional.isEmpty() ? QString() : positional.takeFirst();
    FilesRun::Mode mode;
    // --dir is refused for list, which writes no files, and demanded for get-all; get falls back
    // to the current folder.
    if (what == QLatin1String("list") && positional.isEmpty() && !parser.isSet(QStringLiteral("dir"))) {
        mode = FilesRun::Mode::List;
    } else if (what == QLatin1String("get") && !positional.isEmpty()) {
        mode = FilesRun::Mode::Get;
    } else if (what == QLatin1String("get-all") && positional.isEmpty() &&
               parser.isSet(QStringLiteral("dir"))) {
        mode = FilesRun::Mode::GetAll;
    } else {
        io.err << QStringLiteral("Usage:\n") << usage();
        parsed.exitCode = 2;
        return parsed;
    }
    const QString dir =
        parser.isSet(QStringLiteral("dir")) ? parser.value(QStringLiteral("dir")) : QStringLiteral(".");
    // Captured by value, since the lambda runs after parse() has returned and its parser is gone.
    parsed.run = [mode, positional, dir](Streams io, const QString& port, int timeoutMs) {
        return FilesRun(io, mode, positional, dir, progressOnTerminal()).run(port, timeoutMs);
    };
    return parsed;
}

} // namespace CliFileCommands
