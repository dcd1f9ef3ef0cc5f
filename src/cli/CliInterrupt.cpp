/*
 * Turns a request to stop the process into a call of onInterrupt on the event loop of the thread
 * that made the object. On Unix the signal handler writes a byte into g_pipe, and a socket
 * notifier drains it and calls interrupt(); on Windows the console handler posts the call to
 * g_current. Both routes go through file-wide variables, which is why one object at a time may
 * exist.
 */
#include "CliInterrupt.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

QMutex g_mutex;
CliInterrupt* g_current = nullptr;

BOOL WINAPI onConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        return FALSE;
    // Called on a thread of its own: the owner hears of it through its event loop.
    QMutexLocker lock(&g_mutex);
    if (!g_current)
        return FALSE;
    // With g_current as the context object, a call still queued when the object is destroyed is
    // dropped instead of run.
    QMetaObject::invokeMethod(
        g_current, [c = g_current] { c->interrupt(); }, Qt::QueuedConnection);
    return TRUE;
}

#else

// [0] is written by the handler, [1] read on the event loop.
int g_pipe[2] = {-1, -1};
struct sigaction g_oldInt;
struct sigaction g_oldTerm;

extern "C" void onSignal(int)
{
    // The signal may land between a failed system call and the check of its errno, so write() must
    // not leave its own value there.
    const int saved = errno;
    const char c = 1;
    // A full buffer may lose this byte, but then others are already waiting to wake the reader.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &c, 1);
    errno = saved;
}

bool setFlags(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

#endif

} // namespace

CliInterrupt::CliInterrupt(std::function<void()> onInterrupt, QObject* parent)
    : QObject(parent), m_onInterrupt(std::move(onInterrupt))
{
#ifdef Q_OS_WIN
    {
        QMutexLocker lock(&g_mutex);
        g_current = this;
    }
    m_installed = SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    // Non-blocking both ways: the handler never waits, the reader takes what is there.
    if (!setFlags(g_pipe[0]) || !setFlags(g_pipe[1])) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Emptying the socket merges signals: three presses before the loop runs give one
        // interrupt().
        while (::read(g_pipe[1], buffer, sizeof buffer) > 0) {
        }
        interrupt();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_oldInt);
    ::sigaction(SIGTERM, &action, &g_oldTerm);
    m_installed = true;
#endif
}

CliInterrupt::~CliInterrupt()
{
#ifdef Q_OS_WIN
    if (m_installed)
        SetConsoleCtrlHandler(onConsoleControl, FALSE);
    QMutexLocker lock(&g_mutex);
    g_current = nullptr;
#else
    if (m_installed) {
        // The handlers go before the socket pair, so no signal writes into a closed descriptor.
        ::sigaction(SIGINT, &g_oldInt, nullptr);
        ::sigaction(SIGTERM, &g_oldTerm, nullptr);
    }
    // Deleted by hand so that it stops watching before its descriptor is closed; as a plain child
    // it would outlive it.
    delete m_notifier;
    if (g_pipe[0] >= 0) {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
#endif
}

void CliInterrupt::interrupt()
{
    if (m_onInterrupt)
        m_onInterrupt();
}
