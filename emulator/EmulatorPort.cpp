#include "EmulatorPort.h"

#include "CalibrationBench.h"
#include "DadoEmulator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

// The hand-over between the emulator's thread and one open port: bytes under a mutex, a condition
// for blocking readers, and one queued notification at a time for event-driven ones.
struct EmulatorLink
{
    QMutex mutex;
    QWaitCondition readable;
    QByteArray incoming;
    // Goes from true to false once and never back: each successful open() works with a fresh link.
    bool open = true;
    // Stays 0 when the port itself closed the link; set only by fail(), so it tells a lost device
    // from an ordinary close.
    int errorCode = 0;
    QString errorText;
    EmulatorPort* port = nullptr; // cleared under the mutex before the port goes away
    // True from queuing onNotify() until it runs. Three chunks pushed before the event loop gets
    // control thus cause one readyRead(), not three.
    bool notifyPending = false;

    // Runs on the emulator's thread. Posting to the port under the mutex matters, because
    // release() clears the pointer under the same mutex and so the port cannot be destroyed
    // between the test and the call.
    void push(const QByteArray& bytes)
    {
        QMutexLocker lock(&mutex);
        if (!open)
            return;
        incoming.append(bytes);
        readable.wakeAll();
        if (port && !notifyPending) {
            notifyPending = true;
            QMetaObject::invokeMethod(port, &EmulatorPort::onNotify, Qt::QueuedConnection);
        }
    }

    // The first failure wins; a link already closed or failed keeps its state. Bytes received
    // earlier stay in the buffer, so a blocking reader can still fetch them before it sees the
    // error.
    void fail(int code, const QString& text)
    {
        QMutexLocker lock(&mutex);
        if (!open)
            return;
        open = false;
        errorCode = code;
        errorText = text;
        readable.wakeAll();
        if (port)
            QMetaObject::invokeMethod(port, &EmulatorPort::onFailed, Qt::QueuedConnection);
    }
};

namespace {

// The installed device, shared by all threads under the mutex. An empty name means that no port
// name is registered.
struct Registry
{
    QMutex mutex;
    std::shared_ptr<EmulatorHost> host;
    QString name;
    bool postRoutine = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

const QString& disconnectedText()
{
    static const QString text = QStringLiteral("The device was disconnected");
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------

EmulatorHost::EmulatorHost(const EmulatorOptions& options)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("DadoEmulator"));
    m_emulator = new DadoEmulator(options);
    m_emulator->moveToThread(m_thread);
    // Direct connections run these handlers on the thread that emits, so output enters the link's
    // buffer in the order in which it was sent, without another trip through the event queue.
    QObject::connect(
        m_emulator, &DadoEmulator::output, m_emulator, [this](const QByteArray& bytes) { deliver(bytes); },
        Qt::DirectConnection);
    QObject::connect(
        m_emulator, &DadoEmulator::disconnectRequested, m_emulator,
        [this] { dropLink(int(QSerialPort::ResourceError), disconnectedText()); }, Qt::DirectConnection);
    // A restart (into the bootloader and out of it) unplugs the device for a moment.
    QObject::connect(
        m_emulator, &DadoEmulator::restartRequested, m_emulator,
        [this](int ms) {
            setPluggedIn(false);
            // With ms = 300, open() fails with DeviceNotFoundError for about 300 ms. The emulator
            // is the timer's context, so deleting it cancels the replug and the lambda never
            // touches a destroyed host.
            QTimer::singleShot(ms, m_emulator, [this] { setPluggedIn(true); });
        },
        Qt::DirectConnection);
    m_thread->start();
    run([](DadoEmulator& emulator) { emulator.setFlowControl(true); });
}

EmulatorHost::~EmulatorHost()
{
    // Done while the thread still runs: from another thread the linkClosed() call is queued ahead
    // of the deletion below and is therefore handled first.
    dropLink(int(QSerialPort::ResourceError), disconnectedText());
    // The emulator lives on m_thread, and a QObject has to be deleted on its own thread while that
    // thread can still process events; only then may the thread quit.
    DadoEmulator* emulator = m_emulator;
    if (QThread::currentThread() == m_thread)
        delete emulator;
    else
        QMetaObject::invokeMethod(
            emulator, [emulator] { delete emulator; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

std::shared_ptr<EmulatorHost> EmulatorHost::instance()
{
    QMutexLocker lock(&registry().mutex);
    return registry().host;
}

void EmulatorHost::run(const std::function<void(DadoEmulator&)>& fn) const
{
    DadoEmulator* emulator = m_emulator;
    // A blocking queued call to the current thread would deadlock, hence the direct call.
    // Capturing fn by reference works because the caller waits until it has returned.
    if (QThread::currentThread() == m_thread)
        fn(*emulator);
    else
        QMetaObject::invokeMethod(
            emulator, [&fn, emulator] { fn(*emulator); }, Qt::BlockingQueuedConnection);
}

bool EmulatorHost::isLinked() const
{
    QMutexLocker lock(&m_mutex);
    return m_link != nullptr;
}

void EmulatorHost::setPluggedIn(bool plugged)
{
    {
        QMutexLocker lock(&m_mutex);
        // Cleared before the link is dropped, so that no port can attach between the two steps and
        // stay linked to an unplugged device.
        m_plugged = plugged;
    }
    if (!plugged)
        dropLink(int(QSerialPort::ResourceError), disconnectedText());
}

bool EmulatorHost::isPluggedIn() const
{
    QMutexLocker lock(&m_mutex);
    return m_plugged;
}

bool EmulatorHost::attach(const std::shared_ptr<EmulatorLink>& link, int* errorCode, QString* errorText)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_plugged) {
            *errorCode = int(QSerialPort::DeviceNotFoundError);
            *errorText = QStringLiteral("No such file or directory");
            return false;
        }
        if (m_link) {
            *errorCode = int(QSerialPort::PermissionError);
            *errorText = QStringLiteral("Access denied: the port is in use");
            return false;
        }
        // The link is in place before the emulator hears of it, so anything it sends from
        // linkOpened() or clientOpened() already has somewhere to go.
        m_link = link;
    }
    DadoEmulator* emulator = m_emulator;
    QMetaObject::invokeMethod(
        emulator,
        [emulator] {
            emulator->linkOpened();
            emulator->clientOpened();
        },
        Qt::QueuedConnection);
    return true;
}

void EmulatorHost::detach(const std::shared_ptr<EmulatorLink>& link)
{
    {
        QMutexLocker lock(&m_mutex);
        // A link that was dropped may be detached late. If port A lost its link and port B has
        // attached since, A's cleanup must not cut off B, nor report a second linkClosed().
        if (m_link != link)
            return;
        m_link.reset();
    }
    DadoEmulator* emulator = m_emulator;
    QMetaObject::invokeMethod(
        emulator, [emulator] { emulator->linkClosed(); }, Qt::QueuedConnection);
}

void EmulatorHost::send(const std::shared_ptr<EmulatorLink>& link, const QByteArray& bytes)
{
    {
        QMutexLocker lock(&m_mutex);
        // Bytes from a link that is no longer attached are discarded, so a port that lost the
        // device cannot feed a later connection.
        if (m_link != link)
            return;
    }
    DadoEmulator* emulator = m_emulator;
    QMetaObject::invokeMethod(
        emulator, [emulator, bytes] { emulator->feed(bytes); }, Qt::QueuedConnection);
}

void EmulatorHost::consumed(qint64 bytes)
{
    if (bytes <= 0)
        return;
    DadoEmulator* emulator = m_emulator;
    QMetaObject::invokeMethod(
        emulator, [emulator, bytes] { emulator->outputConsumed(bytes); }, Qt::QueuedConnection);
}

void EmulatorHost::deliver(const QByteArray& bytes)
{
    // The copied pointer keeps the link alive after the mutex is released, even if a port detaches
    // meanwhile. With no link attached the output is lost.
    std::shared_ptr<EmulatorLink> link;
    {
        QMutexLocker lock(&m_mutex);
        link = m_link;
    }
    if (link)
        link->push(bytes);
}

void EmulatorHost::dropLink(int code, const QString& text)
{
    std::shared_ptr<EmulatorLink> link;
    {
        QMutexLocker lock(&m_mutex);
        // Taking the link out under the mutex lets one caller win: a second, concurrent drop finds
        // null and returns without another error or linkClosed().
        link.swap(m_link);
    }
    if (!link)
        return;
    link->fail(code, text);
    DadoEmulator* emulator = m_emulator;
    if (QThread::currentThread() == m_thread)
        emulator->linkClosed();
    else
        QMetaObject::invokeMethod(
            emulator, [emulator] { emulator->linkClosed(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------

EmulatorPort::EmulatorPort(const QString& name, QObject* parent) : DevicePort(name, parent) {}

EmulatorPort::~EmulatorPort()
{
    close();
}

bool EmulatorPort::open()
{
    clearError();
    if (isOpen())
        return true;
    // A link that failed may still be held here if onFailed() has not run yet; it is let go before
    // a new one is made.
    release();
    std::shared_ptr<EmulatorHost> host = EmulatorHost::instance();
    if (!host) {
        setError(int(QSerialPort::DeviceNotFoundError), QStringLiteral("No such file or directory"));
        return false;
    }
    auto link = std::make_shared<EmulatorLink>();
    // Set before attach(), since the emulator's thread may push bytes as soon as the link is
    // attached.
    link->port = this;
    int code = 0;
    QString text;
    if (!host->attach(link, &code, &text)) {
        setError(code, text);
        return false;
    }
    // Sharing ownership keeps the host alive if the emulator is uninstalled while this port is
    // open.
    m_host = std::move(host);
    m_link = std::move(link);
    Q_EMIT statusEvent(THookSerialReason::HR_Connect, QString());
    return true;
}

void EmulatorPort::close()
{
    if (!m_link)
        return;
    release();
    Q_EMIT statusEvent(THookSerialReason::HR_SerialClose, QString());
}

// Detaches from the device without any signal.
void EmulatorPort::release()
{
    if (!m_link)
        return;
    {
        // From here push() and fail() find the link closed and post nothing more to this port; a
        // reader blocked in waitForReadyRead() wakes up and returns.
        QMutexLocker lock(&m_link->mutex);
        m_link->port = nullptr;
        m_link->open = false;
        m_link->readable.wakeAll();
    }
    if (m_host)
        m_host->detach(m_link);
    m_link.reset();
    // After an uninstall this can be the last reference. The host's destructor then runs here and
    // blocks until the emulator's thread has ended.
    m_host.reset();
}

bool EmulatorPort::isOpen() const
{
    if (!m_link)
        return false;
    QMutexLocker lock(&m_link->mutex);
    // False right after a failure, even though m_link is held until onFailed(), close() or the
    // next open() releases it.
    return m_link->open;
}

bool EmulatorPort::write(const QByteArray& data)
{
    if (!isOpen())
        return false;
    m_host->send(m_link, data);
    Q_EMIT statusEvent(THookSerialReason::HR_WriteCount, QString::number(data.size()));
    return true;
}

qint64 EmulatorPort::bytesAvailable() const
{
    if (!m_link)
        return 0;
    QMutexLocker lock(&m_link->mutex);
    return m_link->incoming.size();
}

QByteArray EmulatorPort::readAll()
{
    if (!m_link)
        return {};
    QByteArray data;
    {
        QMutexLocker lock(&m_link->mutex);
        data.swap(m_link->incoming);
    }
    if (!data.isEmpty()) {
        // Lets the emulator, which runs with flow control on, know how much of its output has been
        // taken.
        m_host->consumed(data.size());
        Q_EMIT statusEvent(THookSerialReason::HR_ReadCount, QString::number(data.size()));
    }
    return data;
}

bool EmulatorPort::waitForReadyRead(int msecs)
{
    if (!m_link) {
        // An error already recorded, such as the disconnection set by onFailed(), is kept rather
        // than replaced by the less telling "not open".
        if (lastError() == NoError)
            setError(ErrNotOpen, QStringLiteral("Port is not open"));
        return false;
    }
    // A fixed deadline bounds the whole wait: with 500 ms, a wake-up without data after 200 ms
    // leaves 300 ms, not another 500. A negative value waits without limit.
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    int code = 0;
    QString text;
    {
        QMutexLocker lock(&m_link->mutex);
        while (m_link->incoming.isEmpty() && m_link->open) {
            if (!m_link->readable.wait(&m_link->mutex, deadline))
                break;
        }
        // Data is looked at before the link's state, so bytes that arrived before a disconnection,
        // or just as the time ran out, still count as success.
        if (!m_link->incoming.isEmpty())
            return true;
        if (!m_link->open) {
            code = m_link->errorCode != 0 ? m_link->errorCode : int(ErrNotOpen);
            text = m_link->errorCode != 0 ? m_link->errorText : QStringLiteral("Port is not open");
        }
    }
    if (code != 0)
        setError(code, text);
    else
        setError(ErrTimeout, timeoutText());
    return false;
}

void EmulatorPort::purge()
{
    if (!m_link)
        return;
    qint64 dropped = 0;
    {
        QMutexLocker lock(&m_link->mutex);
        dropped = m_link->incoming.size();
        m_link->incoming.clear();
    }
    // Discarded bytes count as consumed too; otherwise the emulator would go on treating them as
    // unread.
    m_host->consumed(dropped);
}

void EmulatorPort::onNotify()
{
    if (!m_link)
        return;
    bool has = false;
    {
        QMutexLocker lock(&m_link->mutex);
        // Cleared before readyRead() is emitted, so bytes arriving while its handlers run queue a
        // new notification.
        m_link->notifyPending = false;
        // The buffer may be empty by now, if a direct readAll() or purge() got there before the
        // queued call.
        has = !m_link->incoming.isEmpty();
    }
    if (has)
        Q_EMIT readyRead();
}

void EmulatorPort::onFailed()
{
    if (!m_link)
        return;
    int code = 0;
    QString text;
    {
        QMutexLocker lock(&m_link->mutex);
        code = m_link->errorCode;
        text = m_link->errorText;
    }
    // A queued call from an earlier link can arrive after the port was reopened; the new link has
    // no error code, so the call is ignored.
    if (code == 0)
        return;
    setError(code, text);
    // Released before the signal, so that a handler finds the port closed and may call open()
    // again at once.
    release();
    Q_EMIT errorOccurred(code, text);
}

// ---------------------------------------------------------------------------------------------

bool installEmulatorPort(const EmulatorOptions& options, const QString& name, QString* benchError)
{
    std::shared_ptr<EmulatorHost> host;
    {
        QMutexLocker lock(&registry().mutex);
        host = registry().host;
    }
    if (host) {
        host->run([&options](DadoEmulator& emulator) { emulator.setOptions(options); });
    } else {
        host.reset(new EmulatorHost(options));
        QMutexLocker lock(&registry().mutex);
        registry().host = host;
        if (!registry().postRoutine && QCoreApplication::instance()) {
            registry().postRoutine = true;
            qAddPostRoutine(uninstallEmulatorPort);
        }
    }
    // The bench around the device, served on the device's thread; a new name starts a new bench.
    QString error;
    QString benchName;
    host->run([&error, &benchName](DadoEmulator& emulator) {
        if (emulator.bench().listen(&error))
            benchName = emulator.bench().serverName();
    });
    // This process's plug-ins find the bench by the environment; set before any run can call them.
    CalibrationBench::exportName(benchName);
    if (!error.isEmpty()) {
        if (benchError)
            *benchError = error;
        else
            qCWarning(lcEmulator).noquote() << error;
    }
    QString previous;
    {
        QMutexLocker lock(&registry().mutex);
        previous = registry().name;
        registry().name = name;
    }
    if (!previous.isEmpty() && previous != name)
        DevicePortFactory::registerName(previous, {});
    DevicePortFactory::registerName(name, [](const QString& portName) -> std::unique_ptr<DevicePort> {
        return std::make_unique<EmulatorPort>(portName);
    });
    return error.isEmpty();
}

void uninstallEmulatorPort()
{
    std::shared_ptr<EmulatorHost> host;
    QString name;
    {
        QMutexLocker lock(&registry().mutex);
        // Emptied under the mutex first, so later open() calls find no device; the link is ended
        // only after the mutex is released.
        host.swap(registry().host);
        name = registry().name;
        registry().name.clear();
    }
    if (!name.isEmpty())
        DevicePortFactory::registerName(name, {});
    if (host)
        host->dropLink(int(QSerialPort::ResourceError), disconnectedText());
    // The host stops its thread when the last open port lets go of it.
}

bool DadoEmulator::installPort(const EmulatorOptions& options, QString* benchError)
{
    return installEmulatorPort(options, QStringLiteral("EMULATOR"), benchError);
}
