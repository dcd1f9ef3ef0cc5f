/*
 * Lets one process per key and user run as the first instance, and passes a later one's arguments
 * to it. A lock file decides who is first; a local socket carries the message. The constructor
 * derives both names, so that processes with the same key and user meet. start() either takes the
 * lock and listens, or sends its arguments with handOver(). On the listening side
 * acceptConnections() reassembles each message and emits instanceStarted, which needs a running
 * event loop.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "ZIVAddons.h"

Q_LOGGING_CATEGORY(lcInstance, "zorivurid.app.instance")

namespace {

// How long a later instance tries to reach the first, and how long the first waits for a whole message.
constexpr int kHandOverMs = 3000;
constexpr int kReceiveMs = 5000;

// Keeps ASCII letters, digits and '-' of the first 40 characters and turns the rest into '_': "My
// App.1" gives "My_App_1". Different keys can end up equal here; the digest added by the
// constructor tells them apart.
QString safeName(const QString& key)
{
    QString name;
    for (const QChar c : key.left(40)) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        name += plain ? c : QLatin1Char('_');
    }
    return name.isEmpty() ? QStringLiteral("app") : name;
}

QString runtimeFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::tempPath();
}

// A message is a 4-byte payload size followed by the serialised list. For {"a"} the payload is 4
// bytes of count, 4 of string length and 2 of UTF-16 text, so 10, and the message is 14. The
// stream version must match the one in acceptConnections().
QByteArray encode(const QStringList& arguments)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << arguments;
    if (payload.size() > TSingleInstance::kMaxMessage)
        return encode({}); // still wakes the first instance up
    QByteArray message;
    QDataStream header(&message, QIODevice::WriteOnly);
    header.setVersion(QDataStream::Qt_6_0);
    header << quint32(payload.size());
    return message + payload;
}

} // namespace

TSingleInstance::TSingleInstance(const QString& key, QObject* parent) : QObject(parent)
{
    // The zero character keeps key and user name apart, so "ab" + "c" and "a" + "bc" hash
    // differently. The user name matters where the folder is shared, as the temporary one can be.
    const QByteArray digest = QCryptographicHash::hash((key + QChar(0) + TRDX::CurrentUserName()).toUtf8(),
                                                       QCryptographicHash::Sha1)
                                  .toHex()
                                  .left(16);
    const QString base = safeName(key) + QLatin1Char('-') + QString::fromLatin1(digest);
    const QString folder = runtimeFolder();
    m_lockFileName = QDir(folder).filePath(base + QStringLiteral(".lock"));
#if defined(Q_OS_UNIX)
    // A socket path in the private runtime folder, if it fits the socket address.
    const QString socketPath = QDir(folder).filePath(base + QStringLiteral(".socket"));
    // The limit counts encoded bytes, not characters: a Cyrillic folder name takes two bytes a
    // letter in UTF-8.
    m_serverName = socketPath.toLocal8Bit().size() < 100 ? socketPath : base;
#else
    m_serverName = base;
#endif
}

TSingleInstance::~TSingleInstance()
{
    // The server goes before the lock: once the lock is free, a successor may create its own
    // socket under the same name.
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

// True means this process goes on as the first instance, false that another holds the lock, even
// if the hand-over failed. Once true, further calls change nothing.
bool TSingleInstance::start(const QStringList& arguments)
{
    if (m_primary)
        return true;
    m_lock = std::make_unique<QLockFile>(m_lockFileName);
    // Held for the program's whole life: only a dead owner makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_primary = true;
        listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // No lock can be taken at all (no writable folder): better run unguarded than not at all.
        qCWarning(lcInstance) << "Instance lock" << m_lockFileName << "unavailable, error" << m_lock->error();
        m_primary = true;
        listen();
        return true;
    }
    if (!handOver(arguments))
        qCWarning(lcInstance) << "Another instance holds" << m_lockFileName << "but does not answer";
    return false;
}

bool TSingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Takes effect only if set before listen(); it limits connections to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We own the lock, so a socket left behind is a crashed instance's.
    QLocalServer::removeServer(m_serverName);
    connect(m_server, &QLocalServer::newConnection, this, &TSingleInstance::acceptConnections);
    if (!m_server->listen(m_serverName)) {
        qCWarning(lcInstance) << "Cannot listen on" << m_serverName << m_server->errorString();
        return false;
    }
    return true;
}

void TSingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // As a child of the socket the timer dies with it, so it cannot fire for a deleted
        // connection.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        timer->start(kReceiveMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // readyRead may come with only part of a message. Until the whole payload is there, the
        // rollback puts the size back and the next signal reads it again: with size 10 and 9 bytes
        // waiting, nothing is consumed.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.setVersion(QDataStream::Qt_6_0);
            in.startTransaction();
            quint32 size = 0;
            in >> size;
            // Checked before waiting for the payload, so that an oversized announcement is not
            // buffered.
            if (in.status() == QDataStream::Ok && size > kMaxMessage) {
                in.abortTransaction();
                socket->abort();
                return;
            }
            if (in.status() != QDataStream::Ok || socket->bytesAvailable() < qint64(size)) {
                in.rollbackTransaction();
                return;
            }
            in.commitTransaction();
            const QByteArray payload = socket->read(size);
            QDataStream message(payload);
            message.setVersion(QDataStream::Qt_6_0);
            QStringList arguments;
            message >> arguments;
            socket->disconnectFromServer();
            // An unreadable payload, such as one of size 0, still emits the signal, with an empty
            // list.
            if (message.status() != QDataStream::Ok)
                arguments.clear();
            Q_EMIT instanceStarted(arguments);
        });
    }
}

// Only connecting is retried, in tries of up to 500 ms with 100 ms pauses, within kHandOverMs
// overall. Once connected, the outcome of that one write is final.
bool TSingleInstance::handOver(const QStringList& arguments)
{
    const QByteArray message = encode(arguments);
    const QDeadlineTimer deadline(kHandOverMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        // The lower bound of 1 keeps a spent deadline from giving a zero wait: 2900 ms left waits
        // 500, 200 waits 200, 0 waits 1.
        if (socket.waitForConnected(int(qBound(qint64(1), deadline.remainingTime(), qint64(500))))) {
            socket.write(message);
            while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
                socket.waitForBytesWritten(int(qMax(qint64(1), deadline.remainingTime())));
            // Taken before disconnecting; it tells that the bytes have left this socket's buffer,
            // not that the first instance has read them.
            const bool sent = socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(int(qMax(qint64(1), deadline.remainingTime())));
            return sent;
        }
        // The first instance may still be starting up.
        QThread::msleep(100);
    }
    return false;
}
