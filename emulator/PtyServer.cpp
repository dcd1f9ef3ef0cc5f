#include "PtyServer.h"

#include "DadoEmulator.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#endif

PtyServer::PtyServer(DadoEmulator* emulator, QObject* parent) : QObject(parent), m_emulator(emulator)
{
    connect(m_emulator, &DadoEmulator::output, this, &PtyServer::enqueue);
    connect(m_emulator, &DadoEmulator::disconnectRequested, this, &PtyServer::dropAndReopen,
            Qt::QueuedConnection);
    connect(m_emulator, &DadoEmulator::restartRequested, this, &PtyServer::restart, Qt::QueuedConnection);
    connect(this, &PtyServer::clientOpened, m_emulator, &DadoEmulator::clientOpened);
    m_emulator->setFlowControl(true);
}

PtyServer::~PtyServer()
{
    close();
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).isSymLink())
        QFile::remove(m_linkPath);
}

bool PtyServer::open(QString* error)
{
    close();
    const auto fail = [this, error](const char* what) {
        const QString text =
            QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        if (error)
            *error = text;
        close();
        return false;
    };
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0)
        return fail("posix_openpt");
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        return fail("grantpt/unlockpt");
    const char* name = ::ptsname(m_master);
    if (!name)
        return fail("ptsname");
    m_slavePath = QString::fromLocal8Bit(name);
    // Held open by the server so that the master never reads EIO while no client is there.
    m_slave = ::open(name, O_RDWR | O_NOCTTY);
    if (m_slave < 0)
        return fail("open slave");
    termios tio{};
    if (::tcgetattr(m_slave, &tio) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&tio);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail("fcntl");

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyServer::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyServer::onWritable);
    watchClients();
    m_emulator->linkOpened();
    return updateLink(error);
}

void PtyServer::watchClients()
{
#ifdef Q_OS_LINUX
    // Set up after the server's own slave is open: every open and close seen is a client's.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch < 0)
        return;
    if (::inotify_add_watch(m_watch, QFile::encodeName(m_slavePath).constData(), IN_OPEN | IN_CLOSE) < 0) {
        ::close(m_watch);
        m_watch = -1;
        return;
    }
    m_watchNotifier = new QSocketNotifier(m_watch, QSocketNotifier::Read, this);
    connect(m_watchNotifier, &QSocketNotifier::activated, this, &PtyServer::onClientEvents);
#endif
}

void PtyServer::takeClientEvents()
{
#ifdef Q_OS_LINUX
    alignas(inotify_event) char buffer[4096];
    while (m_watch >= 0) {
        const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            // A descriptor is closed once however often it was duplicated or inherited.
            if ((event->mask & IN_OPEN) && m_clients++ == 0) {
                // Told after the earlier client's going when that is still to be handled.
                if (m_gone)
                    m_openedAfterGone = true;
                else
                    Q_EMIT clientOpened();
            }
            if ((event->mask & IN_CLOSE) && m_clients > 0 && --m_clients == 0)
                m_gone = true;
        }
    }
#endif
}

void PtyServer::onClientEvents()
{
    takeClientEvents();
    if (!m_gone)
        return;
    // What the client wrote before it closed reached the device before the client went (a program
    // that closes the port first asks the device to stop streaming): it is carried out, its answers
    // dropped with the rest. With a new client already there the waiting bytes may be the new
    // client's, so they are read after the reset.
    QByteArray left;
    if (m_clients == 0) {
        left = takeRequests();
        takeClientEvents();
    }
    endClient(std::move(left));
}

void PtyServer::endClient(QByteArray left)
{
    // Bytes read before the opens and closes were last taken: with nobody there now they are the
    // gone client's; with a new client there (it may have opened and written while they were read),
    // they may be its own and are carried out after the reset, so its requests are never answered into
    // the reset and dropped with the old client's answers.
    if (m_clients == 0)
        m_emulator->feed(std::exchange(left, {}));
    m_gone = false;
    clientGone();
    Q_EMIT clientClosed();
    if (m_openedAfterGone) {
        m_openedAfterGone = false;
        if (m_clients > 0)
            Q_EMIT clientOpened();
    }
    if (!left.isEmpty())
        m_emulator->feed(left);
}

void PtyServer::clientGone()
{
    m_queue.clear();
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
    // Stops the stream, the transfer, the dump and the IPP cycle; a half request is forgotten.
    m_emulator->linkClosed();
    // What the terminal still holds for the client would reach the next one.
    if (m_slave >= 0)
        ::tcflush(m_slave, TCIFLUSH);
}

void PtyServer::close()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_watchNotifier;
    m_watchNotifier = nullptr;
    if (m_watch >= 0)
        ::close(m_watch);
    m_watch = -1;
    m_clients = 0;
    m_gone = false;
    m_openedAfterGone = false;
    if (m_master >= 0) {
        ::close(m_master);
        m_emulator->linkClosed();
    }
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = -1;
    m_slave = -1;
    m_queue.clear();
}

bool PtyServer::setLink(const QString& linkPath, QString* error)
{
    m_linkPath = linkPath;
    return updateLink(error);
}

bool PtyServer::updateLink(QString* error)
{
    if (m_linkPath.isEmpty() || m_slavePath.isEmpty())
        return true;
    const QFileInfo info(m_linkPath);
    if (info.isSymLink() || info.exists()) {
        if (!info.isSymLink()) {
            if (error)
                *error = QStringLiteral("%1 exists and is not a symbolic link").arg(m_linkPath);
            return false;
        }
        QFile::remove(m_linkPath);
    }
    if (!QFile::link(m_slavePath, m_linkPath)) {
        if (error)
            *error = QStringLiteral("cannot create the link %1").arg(m_linkPath);
        return false;
    }
    return true;
}

void PtyServer::onReadable()
{
    // A new client opens the terminal before it writes: with the opens and closes taken first, its
    // requests are never answered as the earlier client's nor dropped with them.
    onClientEvents();
    readRequests();
}

void PtyServer::readRequests()
{
    while (m_master >= 0) {
        QByteArray bytes = takeRequests();
        if (bytes.isEmpty())
            return;
        // The client may have gone while they were read, and a new one come and written some of them.
        takeClientEvents();
        if (m_gone)
            endClient(std::move(bytes));
        else
            m_emulator->feed(bytes);
    }
}

QByteArray PtyServer::takeRequests()
{
    QByteArray bytes;
    char buffer[4096];
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // EIO: no slave is open any more. The server holds one, so this means the terminal is gone.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        break;
    }
    return bytes;
}

void PtyServer::enqueue(const QByteArray& bytes)
{
    if (m_master < 0)
        return;
    m_queue.append(bytes);
    if (m_queue.size() > MaxQueuedBytes) {
        // Nobody reads: drop the oldest bytes, as a device's full USB buffer would.
        const qint64 excess = m_queue.size() - MaxQueuedBytes;
        m_queue.remove(0, excess);
        m_emulator->outputConsumed(excess);
    }
    flush();
}

void PtyServer::onWritable()
{
    flush();
}

void PtyServer::flush()
{
    // Nothing more is written for a client that has gone, even before its going is handled: a new
    // client's first bytes are never the old client's.
    takeClientEvents();
    if (m_gone) {
        QMetaObject::invokeMethod(this, &PtyServer::onClientEvents, Qt::QueuedConnection);
        return;
    }
    if (m_watch >= 0 && m_clients == 0) {
        // Nobody has the terminal open (a request that reached the server only after its client
        // had gone): the answer would wait there for the next client.
        const qint64 dropped = m_queue.size();
        m_queue.clear();
        m_emulator->outputConsumed(dropped);
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        return;
    }
    qint64 written = 0;
    while (m_master >= 0 && !m_queue.isEmpty()) {
        const ssize_t n = ::write(m_master, m_queue.constData() + written, size_t(m_queue.size() - written));
        if (n > 0) {
            written += n;
            if (written == m_queue.size())
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: the terminal's buffer is full; wait until it takes more
    }
    if (written > 0) {
        m_queue.remove(0, written);
        m_emulator->outputConsumed(written);
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_queue.isEmpty());
}

void PtyServer::dropAndReopen()
{
    close();
    QString error;
    if (!open(&error)) {
        Q_EMIT openFailed(error);
        return;
    }
    Q_EMIT reopened(m_slavePath);
}

void PtyServer::restart(int ms)
{
    close();
    if (!m_linkPath.isEmpty() && QFileInfo(m_linkPath).isSymLink())
        QFile::remove(m_linkPath);
    const quint64 restarts = ++m_restarts;
    QTimer::singleShot(ms, this, [this, restarts] {
        if (restarts != m_restarts || isOpen())
            return;
        QString error;
        if (!open(&error)) {
            Q_EMIT openFailed(error);
            return;
        }
        Q_EMIT reopened(m_slavePath);
    });
}
