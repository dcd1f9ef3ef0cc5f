/*
 * Runs a serial connection on a thread of its own and reports what happens there over the message
 * bus. Connect() starts a listener whose run() finds, opens and reads the port, posting bytes,
 * statuses and errors; SendData() queues writes to that thread. Disconnect() only asks the
 * listener to stop and parks it in m_closing until its thread ends, when closed() is emitted,
 * unless it was replaced or took too long. Received bytes count in one shared total until their
 * messages are destroyed, and reading pauses while that total is at its limit.
 */
#include "XComPort.h"

#include "DevicePort.h"
#include "DevicePorts.h"
#include "MessageBus.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

const QString kCancelText = QStringLiteral("**_StartListen is cancel**");
constexpr int kTimeoutErrorCode = 20000;
// How soon a listener held back by undelivered bytes looks again.
constexpr int kBackPressureRetryMs = 2;
// How long Connect() and the destructor wait for the last port to close.
constexpr int kJoinMs = 1000;

void postStatus(const QString& text)
{
    TMessageManager::instance().post(QLatin1String(XComPortMessages::Status), TSubscribeMessage::make(text));
}

void postEvent(TEventStatusComPort status, const QString& value)
{
    TMessageManager::instance().post(QLatin1String(XComPortMessages::EventStatus),
                                     TSubscribeMessage::make(value, qint32(status)));
}

void postError(const QString& text, int code)
{
    TMessageManager::instance().post(QLatin1String(XComPortMessages::Error),
                                     TSubscribeMessage::make(TXComPort::errorText(text, code), code));
}

// Received bytes; while it lives its size counts as undelivered.
class ReceivedData : public ISubscribeMessage
{
public:
    ReceivedData(QByteArray data, std::shared_ptr<std::atomic<qint64>> undelivered)
        : m_data(std::move(data)), m_undelivered(std::move(undelivered))
    {
        *m_undelivered += m_data.size();
    }
    // Runs when the last reference goes, be it the bus's or that of a handler that kept the
    // message. It gives back the size added at construction, so m_data must not change in between.
    ~ReceivedData() override { *m_undelivered -= m_data.size(); }
    TMessageEvent MessageEvent() const override { return {}; }
    QByteArray Data() const override { return m_data; }

private:
    QByteArray m_data;
    std::shared_ptr<std::atomic<qint64>> m_undelivered;
};

// Bytes of every port read and posted but not yet delivered (nor dropped) by the bus.
const std::shared_ptr<std::atomic<qint64>>& undeliveredCounter()
{
    // A slow consumer of one port's data therefore holds back the other ports too. Shared
    // ownership lets a message or listener outlive this static at exit.
    static const auto counter = std::make_shared<std::atomic<qint64>>(0);
    return counter;
}

} // namespace

qint64 TXComPort::undeliveredBytes()
{
    return *undeliveredCounter();
}

QString eventStatusName(TEventStatusComPort status)
{
    switch (status) {
    case TEventStatusComPort::XComPort_Close:
        return QStringLiteral("XComPort_Close");
    case TEventStatusComPort::XComPort_Connect:
        return QStringLiteral("XComPort_Connect");
    case TEventStatusComPort::XComPort_CanRead:
        return QStringLiteral("XComPort_CanRead");
    case TEventStatusComPort::XComPort_CanWrite:
        return QStringLiteral("XComPort_CanWrite");
    case TEventStatusComPort::XComPort_ReadCount:
        return QStringLiteral("XComPort_ReadCount");
    case TEventStatusComPort::XComPort_WriteCount:
        return QStringLiteral("XComPort_WriteCount");
    case TEventStatusComPort::XComPort_Wait:
        return QStringLiteral("XComPort_Wait");
    case TEventStatusComPort::XComPort_Unknown:
        break;
    }
    return QStringLiteral("XComPort_Unknown");
}

// One connection: the listening thread, the port on it and what the owner shares with it.
class XComPortListener : public QThread
{
public:
    XComPortListener(QString name, bool detect, QString pidvid, int timeOut)
        : m_name(std::move(name)), m_detect(detect), m_pidvid(std::move(pidvid)), m_timeOut(timeOut)
    {
    }

    // The flag covers the stretches of run() outside the event loop, which check it at set points;
    // quit() ends the loop itself.
    void cancel()
    {
        m_cancelled = true;
        quit(); // also when the loop has not started yet: exec() then returns at once
    }

    void send(const QByteArray& bytes)
    {
        // The lock is held until the write is queued, so run() cannot clear m_port and destroy the
        // port in between.
        QMutexLocker lock(&m_mutex);
        if (!m_port)
            return;
        // Runs on the listening thread while the port lives; dropped with the port otherwise.
        DevicePort* port = m_port;
        QMetaObject::invokeMethod(
            port, [port, bytes] { port->write(bytes); }, Qt::QueuedConnection);
    }

    bool portOpen() const { return m_open; }

protected:
    void run() override;

private:
    void onStatus(THookSerialReason reason, const QString& value);
    void readAvailable();

    const QString m_name;
    const bool m_detect;
    const QString m_pidvid;
    const int m_timeOut;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_open{false};
    QMutex m_mutex;
    DevicePort* m_port = nullptr; // under m_mutex for other threads
    bool m_listening = false;     // listening thread only
    QTimer* m_waitTimer = nullptr;
    QTimer* m_retryTimer = nullptr;
    std::shared_ptr<std::atomic<qint64>> m_undelivered = undeliveredCounter();
};

void XComPortListener::run()
{
    // The search runs on this thread, so Connect() does not wait for it.
    const QString name = m_detect ? TXComPort::DetectComPortName(m_pidvid) : m_name;
    if (name.trimmed().isEmpty()) {
        postError(QStringLiteral("Com port not found"), -1);
        return;
    }
    // Detection may have taken a while; a cancel that came meanwhile must keep the port from being
    // opened.
    if (m_cancelled) {
        postStatus(kCancelText);
        return;
    }
    // Created here so that the port and the timers belong to this thread. The slots below take the
    // port as their context object because the QThread object itself belongs to the thread that
    // made it, and slots bound to it would run there.
    std::unique_ptr<DevicePort> port = DevicePortFactory::create(name);
    QTimer waitTimer;
    QTimer retryTimer;
    waitTimer.setSingleShot(true);
    retryTimer.setSingleShot(true);
    m_waitTimer = &waitTimer;
    m_retryTimer = &retryTimer;
    QObject::connect(port.get(), &DevicePort::statusEvent, port.get(),
                     [this](THookSerialReason reason, const QString& value) { onStatus(reason, value); });
    QObject::connect(port.get(), &DevicePort::readyRead, port.get(), [this] { readAvailable(); });
    QObject::connect(&retryTimer, &QTimer::timeout, port.get(), [this] { readAvailable(); });
    // An error that comes after a cancel is not reported. Otherwise quit() ends exec(), and the
    // code after it closes the port.
    QObject::connect(port.get(), &DevicePort::errorOccurred, port.get(),
                     [this](int code, const QString& text) {
                         m_open = false;
                         if (m_cancelled)
                             return;
                         postError(text, code);
                         quit();
                     });
    // Fires after m_timeOut ms without data, as each non-empty read restarts it: with 500, bytes
    // at 400 ms move the expiry to 900 ms. Writes still go out afterwards, because m_port stays
    // set.
    QObject::connect(&waitTimer, &QTimer::timeout, port.get(), [this] {
        if (m_cancelled || !m_listening)
            return;
        // The port stays open; nothing listens until the next Connect.
        m_listening = false;
        m_retryTimer->stop();
        postError(QStringLiteral("Timeout while waiting for data (%1)").arg(m_timeOut), kTimeoutErrorCode);
    });

    m_listening = true; // started as the port connects, before its status is posted
    {
        // Writes asked for by whoever hears of the connection are queued to this thread: they run
        // once open() has returned.
        QMutexLocker lock(&m_mutex);
        m_port = port.get();
    }
    if (!port->open()) {
        {
            QMutexLocker lock(&m_mutex);
            m_port = nullptr;
        }
        m_listening = false;
        postError(port->lastErrorText(), port->lastError());
        port->close();
        return;
    }
    m_open = true;
    if (m_timeOut >= 0)
        waitTimer.start(m_timeOut);
    // Takes bytes that arrived while the port was opening, for which no further readyRead may
    // come.
    readAvailable();
    if (!m_cancelled)
        exec();
    {
        // Cleared before the port is destroyed, so a send() from another thread has either queued
        // its write already or finds null.
        QMutexLocker lock(&m_mutex);
        m_port = nullptr;
    }
    m_listening = false;
    if (port->isOpen())
        port->close();
    m_open = false;
    // Posted after the close, so a status emitted by the close comes ahead of it.
    if (m_cancelled)
        postStatus(kCancelText);
    port.reset();
    m_waitTimer = nullptr;
    m_retryTimer = nullptr;
}

// Posts a reason twice, as a text and as an event with the bare value: a read count of 12 gives
// "**HR_ReadCount[12 byte]**", then XComPort_ReadCount with "12". An unlisted reason leaves the
// text empty and posts nothing.
void XComPortListener::onStatus(THookSerialReason reason, const QString& value)
{
    QString text;
    TEventStatusComPort status = TEventStatusComPort::XComPort_Unknown;
    switch (reason) {
    case THookSerialReason::HR_SerialClose:
        text = QStringLiteral("**HR_SerialClose**");
        status = TEventStatusComPort::XComPort_Close;
        break;
    case THookSerialReason::HR_Connect:
        text = QStringLiteral("**HR_Connect**");
        status = TEventStatusComPort::XComPort_Connect;
        break;
    case THookSerialReason::HR_CanRead:
        text = QStringLiteral("**HR_CanRead**");
        status = TEventStatusComPort::XComPort_CanRead;
        break;
    case THookSerialReason::HR_CanWrite:
        text = QStringLiteral("**HR_CanWrite**");
        status = TEventStatusComPort::XComPort_CanWrite;
        break;
    case THookSerialReason::HR_ReadCount:
        text = QStringLiteral("**HR_ReadCount[%1 byte]**").arg(value);
        status = TEventStatusComPort::XComPort_ReadCount;
        break;
    case THookSerialReason::HR_WriteCount:
        text = QStringLiteral("**HR_WriteCount[%1 byte]**").arg(value);
        status = TEventStatusComPort::XComPort_WriteCount;
        break;
    case THookSerialReason::HR_Wait:
        text = QStringLiteral("**HR_Wait**");
        status = TEventStatusComPort::XComPort_Wait;
        break;
    }
    if (text.isEmpty())
        return;
    postStatus(text);
    postEvent(status, value);
}

void XComPortListener::readAvailable()
{
    DevicePort* port = m_port;
    if (!m_listening || m_cancelled || !port || !port->isOpen())
        return;
    // The check comes before the read, so the total may pass the limit by what a read returns.
    // Unread bytes stay with the port, and the timer looks again because no new readyRead can be
    // counted on.
    if (*m_undelivered >= TXComPort::kMaxUndeliveredBytes) {
        m_retryTimer->start(kBackPressureRetryMs);
        return;
    }
    QByteArray bytes = port->readAll();
    if (bytes.isEmpty() || m_cancelled)
        return;
    if (m_timeOut >= 0)
        m_waitTimer->start(m_timeOut);
    // The counter rises as the message is built, before the post, so the next check already sees
    // these bytes. Any rest is read through a zero timer instead of a loop, which lets queued
    // writes and quit() in between.
    TMessageManager::instance().post(QLatin1String(XComPortMessages::Data),
                                     std::make_shared<ReceivedData>(std::move(bytes), m_undelivered));
    // A port that buffers more than it signals (the emulator, a full driver) is read on until empty.
    if (port->bytesAvailable() > 0)
        m_retryTimer->start(0);
}

TXComPort::TXComPort(const QString& pidvid, const QString& portsGuid, QObject* parent)
    : QObject(parent), m_pidvid(pidvid), m_portsGuid(QStringLiteral("{4D36E978-E325-11CE-BFC1-08002BE10318}"))
{
    // A blank GUID keeps the default from the initializer.
    const QString guid = portsGuid.trimmed();
    if (!guid.isEmpty())
        m_portsGuid = guid;
}

TXComPort::~TXComPort()
{
    Disconnect();
    joinClosing(kJoinMs);
}

void TXComPort::setAutoDetect(bool on)
{
    m_autoDetect = on;
}

bool TXComPort::AutoDetect() const
{
    return m_autoDetect;
}

void TXComPort::setComPortName(const QString& name)
{
    m_name = name;
}

QString TXComPort::ComPortName() const
{
    // With auto-detection on, each call searches anew, so the result may differ from the port the
    // listener opened.
    return m_autoDetect ? DetectComPortName(m_pidvid) : m_name;
}

void TXComPort::setTimeOut(int ms)
{
    // Any negative value turns the timeout off. The listener gets its own copy in Connect(), so a
    // change applies from the next Connect().
    m_timeOut = ms < 0 ? -1 : ms;
}

int TXComPort::TimeOut() const
{
    return m_timeOut;
}

QString TXComPort::DetectComPortName(const QString& pidvid)
{
    if (pidvid.isEmpty() || pidvid.compare(QLatin1String(kDeviceVidPid), Qt::CaseInsensitive) == 0)
        return DMDetectNameOfComPortByVidPid();
    // Only a unique match counts: none or several give an empty name, which run() reports as "Com
    // port not found".
    const QStringList found = FindDevicePorts(availablePortDescriptions(), pidvid);
    return found.size() == 1 ? found.first() : QString();
}

QString TXComPort::errorText(const QString& text, int code)
{
    // Both values go into one arg() call, so a "%2" inside the text is left alone. The text "Port
    // busy" with code 5 gives "Error: Port busy (5)".
    return code == 0 ? text : QStringLiteral("Error: %1 (%2)").arg(text, QString::number(code));
}

void TXComPort::Connect()
{
    // The old port must be closed before the same one opens again.
    Disconnect();
    // Waits up to 1000 ms; a listener still running then goes to release(), and the new one starts
    // anyway.
    joinClosing(kJoinMs);
    if (!m_autoDetect && m_name.trimmed().isEmpty()) {
        postError(QStringLiteral("Com port not found"), -1);
        return;
    }
    // Whoever lets go of the listener last (this object, or the release after a close that took
    // long) ends it first: a QThread object must outlive its thread.
    m_listener = std::shared_ptr<XComPortListener>(
        new XComPortListener(m_name, m_autoDetect, m_pidvid, m_timeOut), [](XComPortListener* listener) {
            listener->cancel();
            listener->wait();
            delete listener;
        });
    m_listener->start();
}

void TXComPort::Disconnect()
{
    if (!m_listener)
        return;
    m_listener->cancel();
    // Only one closing listener is tracked; an earlier one still parked here gets no closed() of
    // its own.
    if (m_closing)
        release(std::move(m_closing));
    m_closing = std::move(m_listener);
    XComPortListener* closing = m_closing.get();
    auto onFinished = [this, closing] {
        if (m_closing.get() != closing)
            return;      // joined or replaced meanwhile
        closing->wait(); // finished() comes just before the thread's very end
        m_closing.reset();
        Q_EMIT closed();
    };
    connect(closing, &QThread::finished, this, onFinished, Qt::QueuedConnection);
    // The thread may have finished before the connection was made, and its signal been missed. If
    // both calls arrive, the second finds m_closing changed and returns, so closed() is not
    // emitted twice.
    if (closing->isFinished())
        QTimer::singleShot(0, this, onFinished);
}

bool TXComPort::isClosing() const
{
    return m_closing != nullptr;
}

void TXComPort::joinClosing(int ms)
{
    if (!m_closing)
        return;
    // Emptying m_closing first makes a pending onFinished return without a second closed(). When
    // the wait times out, no closed() is emitted for this listener.
    std::shared_ptr<XComPortListener> closing = std::move(m_closing);
    if (!closing->wait(ms)) {
        release(std::move(closing));
        return;
    }
    Q_EMIT closed();
}

void TXComPort::release(std::shared_ptr<XComPortListener> listener)
{
    if (listener->isFinished())
        return;
    // Still closing: let go of it on the application's thread once it has finished.
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application the reference is dropped here, and the deleter waits for the thread.
    if (!app)
        return;
    // The slot holds a reference to the very listener it is connected to, which keeps that alive
    // until finished(); disconnecting breaks the cycle. It must run on the application's thread,
    // since the deleter's wait() cannot be called on the thread it waits for.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(listener.get(), &QThread::finished, app, [connection, listener]() mutable {
        QObject::disconnect(*connection);
        listener.reset();
    });
    // finished() may have come between the first check and the connect; without this the slot
    // would hold the listener for good.
    if (listener->isFinished())
        QObject::disconnect(*connection);
}

// Returns before anything is written; with no listener, or before its port exists, the bytes are
// dropped.
void TXComPort::SendData(const QByteArray& value)
{
    if (m_listener && !value.isEmpty())
        m_listener->send(value);
}

// Stays true after a wait timeout, since only the listening ends then, and turns false on a port
// error.
bool TXComPort::isOpen() const
{
    return m_listener && m_listener->portOpen();
}
