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

PtyServer::PtyServer(DadoEmulator* emulator, QObject* parent) : QObject(parent), m_emulator(emulator)
{
    connect(m_emulator, &DadoEmulator::output, this, &PtyServer::enqueue);
    connect(m_emulator, &DadoEmulator::disconnectRequested, this, &PtyServer::dropAndReopen,
            Qt::QueuedConnection);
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
    m_emulator->linkOpened();
    return updateLink(error);
}

void PtyServer::close()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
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
    char buffer[4096];
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_emulator->feed(QByteArray(buffer, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO: no slave is open any more. The server holds one, so this means the terminal is gone.
        if (m_readNotifier)
            m_readNotifier->setEnabled(false);
        return;
    }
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
