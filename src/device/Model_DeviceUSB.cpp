#include "Model_DeviceUSB.h"

#include "AnsiCodec.h"
#include "CopyProperties.h"
#include "DeviceLinkCodes.h"
#include "DevicePort.h"

#include <QLoggingCategory>
#include <QPointer>

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcLink, "zorivurid.device.link")

namespace {
// How long Stop waits for the link thread to finalize the port. The thread never blocks in a
// read, so it normally ends within milliseconds.
constexpr unsigned long kStopWaitMs = 5000;
} // namespace

// ---------------------------------------------------------------------------------------------
// TDeviceUSB: the owner's side

TDeviceUSB::TDeviceUSB(QObject* parent)
    : QObject(parent), m_deviceIR(std::make_shared<TDeviceIR>()),
      m_mailbox(std::make_shared<NotificationMailbox>())
{
    // The worker's finished signal crosses threads through a queued connection, and Qt can queue
    // only argument types its meta-object system knows, so registration comes before any link is
    // started.
    qRegisterMetaType<DeviceNotification>();
    qRegisterMetaType<TransactionResult>();
    qRegisterMetaType<LinkFailure>();
    // Three default entries stand here until CopyListChannelOption replaces the list, so
    // ComsSetChangeChannelParam has something to send from the beginning.
    m_listChannelOption = {TChannelOption(), TChannelOption(), TChannelOption()};
}

TDeviceUSB::~TDeviceUSB()
{
    // Stop also queues a last delivery on this object, but Qt discards events posted to a
    // destroyed object, so that call does not run here.
    Stop(0);
    // Nobody is left to hear about what was still waiting.
    m_callbacks.clear();
}

// Returns a copy taken under the mutex, so the text stays valid for the caller while setLastError
// replaces the stored one.
QString TDeviceUSB::LastError() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastError;
}

void TDeviceUSB::setLastError(const QString& text)
{
    QMutexLocker lock(&m_errorMutex);
    m_lastError = text;
}

LinkFailure TDeviceUSB::lastFailure() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_lastFailure;
}

void TDeviceUSB::Start(const QString& ComPort)
{
    m_comPort = ComPort;
    if (m_thread && (m_thread->isFinished() || !workerAlive()))
        Stop(0); // the previous link ended by itself; start afresh
    if (!m_thread) {
        setLastError(QString());
        {
            QMutexLocker lock(&m_errorMutex);
            m_lastFailure = LinkFailure();
        }
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("DeviceLink"));
        auto* worker = new DeviceLinkWorker(m_deviceIR, m_mailbox, &m_portExists, m_intervals);
        worker->moveToThread(m_thread);
        m_worker = std::make_shared<LinkWorkerGate>(worker);
        worker->setGate(m_worker);
        connect(worker, &DeviceLinkWorker::wake, this, &TDeviceUSB::deliver, Qt::QueuedConnection);
        const int generation = ++m_generation;
        connect(
            worker, &DeviceLinkWorker::finished, this,
            [this, generation](const LinkFailure& failure) {
                // A link stopped and replaced meanwhile reports nothing: the owner has moved on.
                if (generation == m_generation) {
                    {
                        QMutexLocker lock(&m_errorMutex);
                        m_lastFailure = failure;
                    }
                    onWorkerFinished(failure.systemText);
                }
            },
            Qt::QueuedConnection);
        connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
        m_thread->start();
    }
    const QString port = ComPort;
    toWorker([port](DeviceLinkWorker* w) {
        w->setComPort(port);
        w->post(kNotifyOpenPort, QString());
    });
}

void TDeviceUSB::Stop(int /*delayTime*/)
{
    if (!m_thread)
        return;
    QThread* thread = m_thread;
    m_thread = nullptr;
    toWorker([](DeviceLinkWorker* w) { w->terminate(); });
    const int generation = m_generation;
    if (!thread->wait(kStopWaitMs)) {
        // Never terminate() a thread: leave it to end on its own and clean up after itself.
        qCWarning(lcLink) << "link thread did not end in time";
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->quit();
    } else {
        delete thread;
        m_portExists.storeRelease(0);
    }
    // What the link raised on its way out arrives first; then whatever it could not finish fails.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            deliver();
            failStale(generation);
        },
        Qt::QueuedConnection);
}

quint64 TDeviceUSB::transact(const TransactionRequest& request, QObject* context, TransactionCallback done)
{
    const quint64 id = ++m_nextTransaction;
    Pending p;
    p.context = context;
    p.hasContext = context != nullptr;
    p.done = std::move(done);
    p.name = request.name;
    p.generation = m_generation;
    m_callbacks.insert(id, std::move(p));
    TransactionRequest filled = request;
    if (filled.timeoutMs <= 0)
        filled.timeoutMs = m_intervals.answerTimeoutMs;
    if (filled.retries < 0)
        filled.retries = filled.expect == TransactionRequest::Expect::Answer ? m_intervals.readRetries : 0;
    if (!ComsState() || !toWorker([id, filled](DeviceLinkWorker* w) { w->transact(id, filled); })) {
        TransactionResult r;
        r.error = TransactionError::LinkLost;
        r.name = request.name;
        QMetaObject::invokeMethod(
            this, [this, id, r] { complete(id, r); }, Qt::QueuedConnection);
    }
    return id;
}

// Sends the write and, once it succeeds, a read whose resulting state is given to matches. A
// failed write is passed to done unchanged and no read follows. Otherwise done gets the result of
// the read, turned into Mismatch when the device holds something else.
quint64 TDeviceUSB::transactVerified(const TransactionRequest& write, const TransactionRequest& readBack,
                                     std::function<bool(const TDeviceIRState&)> matches,
                                     std::function<QString(const TDeviceIRState&)> describe, QObject* context,
                                     TransactionCallback done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    return transact(write, context,
                    [this, readBack, matches = std::move(matches), describe = std::move(describe), guard,
                     hasContext, done = std::move(done)](const TransactionResult& written) {
                        if (!written.ok()) {
                            done(written);
                            return;
                        }
                        // If the context has died, passing its null pointer on would look to
                        // transact like no context at all, and done would run for an object that
                        // is gone.
                        if (hasContext && !guard)
                            return;
                        transact(
                            readBack, guard.data(),
                            [matches, describe, done, name = written.name](const TransactionResult& read) {
                                TransactionResult r = read;
                                // The comparison needs a successful read, a state snapshot and a
                                // matches function; when one of them is absent the read's own
                                // result stands. A mismatch carries the name of the write, since
                                // that is the operation the caller asked for.
                                if (r.ok() && r.answer.state && matches && !matches(*r.answer.state)) {
                                    r.error = TransactionError::Mismatch;
                                    r.name = name;
                                    r.detail = describe ? describe(*r.answer.state) : QString();
                                }
                                done(r);
                            });
                    });
}

qsizetype TDeviceUSB::waitingNotifications() const
{
    return m_mailbox->size();
}

void TDeviceUSB::deliver()
{
    const NotificationMailbox::Batch batch = m_mailbox->take();
    if (batch.wasFull)
        toWorker([](DeviceLinkWorker* w) { w->resume(); });
    QPointer<TDeviceUSB> self(this);
    if (batch.dropped > 0) {
        qCInfo(lcLink) << "skipped" << batch.dropped << "measurement answers: the owner fell behind";
        DeviceNotification n;
        n.id = kNotifyLog;
        n.text = QStringLiteral("Skipped %1 measurement answers: the program fell behind").arg(batch.dropped);
        Q_EMIT notified(n);
        Q_EMIT notification(n.id, n.text);
    }
    for (const NotificationMailbox::Entry& e : batch.entries) {
        if (!self)
            return;
        if (e.notification.id != 0) {
            Q_EMIT notified(e.notification);
            if (!self)
                return;
            Q_EMIT notification(e.notification.id, e.notification.text);
        }
        if (self && e.transaction != 0)
            complete(e.transaction, e.result);
    }
}

// Runs the callback for an id at most once. An unknown id is ignored, which covers a result that
// arrives after failStale has already failed the same request.
void TDeviceUSB::complete(quint64 id, const TransactionResult& result)
{
    const auto it = m_callbacks.find(id);
    if (it == m_callbacks.end())
        return;
    Pending p = std::move(it.value());
    // Removed before the call because the callback may start another transaction, and that insert
    // would invalidate the iterator.
    m_callbacks.erase(it);
    if (!p.done || (p.hasContext && !p.context))
        return;
    // A context on another thread gets its callback there, through its own event loop. If it is
    // destroyed before that, Qt drops the queued call.
    if (p.hasContext && p.context->thread() != QThread::currentThread()) {
        QMetaObject::invokeMethod(
            p.context.data(), [done = std::move(p.done), result] { done(result); }, Qt::QueuedConnection);
        return;
    }
    p.done(result);
}

// Fails the requests of this link and of earlier ones. The ids are collected first, because
// complete() erases entries and the callbacks may add new ones while the map would still be
// walked.
void TDeviceUSB::failStale(int generation)
{
    QList<quint64> stale;
    for (auto it = m_callbacks.cbegin(); it != m_callbacks.cend(); ++it) {
        if (it.value().generation <= generation)
            stale.append(it.key());
    }
    // Ids grow with each request, so sorting them makes the callbacks fail in the order the
    // requests were made.
    std::sort(stale.begin(), stale.end());
    for (const quint64 id : stale) {
        TransactionResult r;
        r.error = TransactionError::LinkLost;
        r.name = m_callbacks.value(id).name;
        complete(id, r);
    }
}

// The error text is stored before anything is emitted, so a slot that calls LastError() during the
// delivery already sees why the link ended. The thread object stays until the next Start or Stop
// removes it.
void TDeviceUSB::onWorkerFinished(const QString& lastError)
{
    setLastError(lastError);
    // Everything the link raised before it ended comes first.
    deliver();
    Q_EMIT workerFinished(lastError);
}

// A null list leaves the current options in place, while an empty one clears them.
void TDeviceUSB::CopyListChannelOption(const QList<TChannelOption>* P)
{
    if (!P)
        return;
    m_listChannelOption.clear();
    for (const TChannelOption& source : *P) {
        TChannelOption copy;
        CopyProperties(&source, &copy);
        m_listChannelOption.append(copy);
    }
}

void TDeviceUSB::CopyObjectOptions(const TObjectOptions* P)
{
    if (P)
        CopyProperties(P, &m_objectOptions);
}

void TDeviceUSB::ExportTaskSendCommand(const QString& S, quint16 ID)
{
    toWorker([S, ID](DeviceLinkWorker* w) { w->post(ID, S); });
}

void TDeviceUSB::writePackets(const QByteArray& packet)
{
    if (ComsState())
        toWorker([packet](DeviceLinkWorker* w) { w->write(packet); });
}

void TDeviceUSB::ComsGetVersion()
{
    writePackets(m_commands.getVersion());
}
void TDeviceUSB::ComsGetAKBState()
{
    writePackets(m_commands.getAKBState());
}
void TDeviceUSB::ComsGetMemoryState()
{
    writePackets(m_commands.getMemoryState());
}
void TDeviceUSB::ComsGetModeWork()
{
    writePackets(m_commands.getModeWork());
}
void TDeviceUSB::ComsSetAKBState(bool OnOffChargeFromUSB)
{
    writePackets(m_commands.setChargeAKBFromUSB(OnOffChargeFromUSB));
}
void TDeviceUSB::ComsGetMeasuring(TRESTRANS restrans)
{
    writePackets(m_commands.getMeasuring(restrans));
}
void TDeviceUSB::ComsSetChangeChannelParam()
{
    writePackets(m_commands.setChangeChannelParam(m_listChannelOption));
}
// Only a start carries the stored object options, so CopyObjectOptions has to be called before it;
// a stop needs none.
void TDeviceUSB::ComsStartStopRecording(bool state)
{
    writePackets(state ? m_commands.StartStopRecording(true, &m_objectOptions)
                       : m_commands.StartStopRecording(false));
}
void TDeviceUSB::ComsSetCurrentTime()
{
    writePackets(m_commands.setCurrentTime());
}
void TDeviceUSB::ComsGetCurrentTime()
{
    writePackets(m_commands.getCurrentTime());
}
void TDeviceUSB::ComsGetRecordingInfo()
{
    writePackets(m_commands.getRecordingInfo());
}
void TDeviceUSB::ComsGetMemoryClear()
{
    writePackets(m_commands.getMemoryClear());
}
void TDeviceUSB::ComsWriteSN(int NumberDevice, int MonthDevice, int YearDevice)
{
    writePackets(m_commands.setSN(NumberDevice, MonthDevice, YearDevice));
}
void TDeviceUSB::ComsGetTimeOutOFF()
{
    writePackets(m_commands.getTimeOutOFF());
}
void TDeviceUSB::ComsSetTimeOutOFF(int TimeOut)
{
    writePackets(m_commands.setTimeOutOFF(TimeOut));
}
void TDeviceUSB::ComsGetTimeRangeReg()
{
    writePackets(m_commands.getTimeRangeReg());
}
void TDeviceUSB::ComsSetTimeRangeReg(int TimeRangeReg)
{
    writePackets(m_commands.setTimeRangeReg(TimeRangeReg));
}
void TDeviceUSB::ComsGetTimeSource()
{
    writePackets(m_commands.getTimeSource());
}
void TDeviceUSB::ComsSetTimeSource(int TimeSource, char Code)
{
    writePackets(m_commands.setTimeSource(TimeSource, Code));
}
void TDeviceUSB::ComsBluetoothRename()
{
    writePackets(m_commands.getBluetoothRename());
}
void TDeviceUSB::ComsSetModeWork(int mode)
{
    writePackets(m_commands.setModeWork(mode));
}
void TDeviceUSB::ComsGetResistanceIPP()
{
    writePackets(m_commands.getResistanceIPP());
}
void TDeviceUSB::ComsSetResistanceIPP(int Value)
{
    writePackets(m_commands.setResistanceIPP(Value));
}

void TDeviceUSB::ComsStartMeasureIPP()
{
    if (!ComsState())
        return;
    // The IPP data belong to the link thread: clear them there, right before the request goes out.
    const QByteArray packet = m_commands.getMeasuringIPP();
    toWorker([packet](DeviceLinkWorker* w) {
        w->clearIPP();
        w->write(packet);
    });
}

void TDeviceUSB::ComsCancelMeasureIPP()
{
    if (!ComsState())
        return;
    const QByteArray packet = m_commands.cancelMeasuringIPP();
    toWorker([packet](DeviceLinkWorker* w) {
        w->write(packet);
        w->clearIPP();
    });
}

void TDeviceUSB::ComsStartRecordingIPP()
{
    writePackets(m_commands.setMeasuringIPP(&m_objectOptions));
}
void TDeviceUSB::ComsGetApproximationData()
{
    writePackets(m_commands.getApproximationData());
}
void TDeviceUSB::ComsGetTempDots()
{
    writePackets(m_commands.getTempDots());
}
void TDeviceUSB::ComsSetTempDots(const QList<qint32>& dots)
{
    writePackets(m_commands.setIPPTempDots(dots));
}
void TDeviceUSB::ComsGetDurationRecByButtonState()
{
    writePackets(m_commands.getDurationRecByButtonState());
}
void TDeviceUSB::ComsSetDurationRecByButtonState(bool TurnOn)
{
    writePackets(m_commands.setDurationRecByButtonState(TurnOn));
}
void TDeviceUSB::ComsGetDurationRecByButton()
{
    writePackets(m_commands.getDurationRecByButton());
}
void TDeviceUSB::ComsSetDurationRecByButton(qint64 DurationSec)
{
    writePackets(m_commands.setDurationRecByButton(DurationSec));
}

// Translates the argument to the device's mode numbers: 0 sends mode 1 and 1 sends mode 4. Other
// values send nothing.
void TDeviceUSB::ComsSetModeWork_U_I(int mode)
{
    if (mode == 0) {
        writePackets(m_commands.setModeWork(1));
    } else if (mode == 1) {
        writePackets(m_commands.setModeWork(4));
        // Joined into one write, so the three commands go to the port back to back and nothing
        // else queued for the link can come between them.
        writePackets(m_commands.setModeWork(4) + m_commands.setAmpereAfterIPPModeSet() +
                     m_commands.getMeasuringVolt());
    }
}

// ---------------------------------------------------------------------------------------------
// DeviceLinkWorker: the link thread's side

namespace {
NotificationMailbox::Entry entryOf(DeviceNotification n)
{
    NotificationMailbox::Entry e;
    e.notification = std::move(n);
    return e;
}

NotificationMailbox::Entry entryOf(quint16 id, const QString& text)
{
    DeviceNotification n;
    n.id = id;
    n.text = text;
    return entryOf(std::move(n));
}
} // namespace

DeviceLinkWorker::DeviceLinkWorker(std::shared_ptr<TDeviceIR> deviceIR,
                                   std::shared_ptr<NotificationMailbox> mailbox, QAtomicInt* portExists,
                                   const TDeviceLinkIntervals& intervals)
    : m_deviceIR(std::move(deviceIR)), m_mailbox(std::move(mailbox)), m_portExists(portExists),
      m_intervals(intervals)
{
    // Transaction deadlines and the silence checks are all readings of this one clock in
    // milliseconds, so they can be compared with each other.
    m_clock.start();
}

bool LinkWorkerGate::post(std::function<void(DeviceLinkWorker*)> call)
{
    QMutexLocker lock(&m_mutex);
    if (!m_worker)
        return false;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker, call = std::move(call)] { call(w); }, Qt::QueuedConnection);
    return true;
}

bool LinkWorkerGate::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_worker != nullptr;
}

void LinkWorkerGate::close()
{
    QMutexLocker lock(&m_mutex);
    m_worker = nullptr;
}

DeviceLinkWorker::~DeviceLinkWorker()
{
    // Before QObject's destructor takes this worker's posted calls away: none is posted after it.
    if (m_gate)
        m_gate->close();
    // Normally finalized by terminate(); this covers a thread that ended otherwise.
    m_port.reset();
}

void DeviceLinkWorker::post(quint16 id, const QString& text)
{
    post({entryOf(id, text)});
}

// The entries of a group enter the mailbox together. The measurement flag marks a group the
// mailbox may skip when the owner falls behind, so it must not be set on one that carries a
// transaction result.
void DeviceLinkWorker::post(QList<NotificationMailbox::Entry> entries, bool measurement)
{
    m_inbox.append(Group{std::move(entries), measurement});
    drain();
}

// Takes the queued notifications in order; opening a port is itself one of them (1153), and what
// it raises is queued behind it, so the owner sees the same order as the link did.
void DeviceLinkWorker::drain()
{
    // openPort() posts while the loop below is running. The nested call returns here and leaves
    // its groups in the inbox for the outer loop, which puts the open notification into the
    // mailbox ahead of them.
    if (m_draining)
        return;
    m_draining = true;
    bool wake = false;
    while (!m_inbox.isEmpty()) {
        Group group = m_inbox.takeFirst();
        if (!m_ended && group.entries.size() == 1 && group.entries.first().notification.id == kNotifyOpenPort)
            openPort();
        // put() stands on the left so that it runs for each group; with wake first, the || would
        // skip it once wake is true and the group would be lost.
        wake = m_mailbox->put(std::move(group.entries), group.measurement) || wake;
    }
    m_draining = false;
    if (wake) {
        if (m_holdWake)
            m_wakeOwed = true;
        else
            Q_EMIT this->wake();
    }
    if (!m_paused && !m_ended && m_mailbox->isFull()) {
        // The owner is behind with more than measurements: leave the bytes in the port until it catches up.
        m_paused = true;
        // While reading is paused no bytes are taken, so a running watchdog would mistake our own
        // pause for a silent device and end the link.
        if (m_watchdog)
            m_watchdog->stop();
    }
}

// Continues after a pause, oldest bytes first: the rest of the interrupted read, then whatever has
// gathered in the port.
void DeviceLinkWorker::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    restartWatchdog();
    if (!m_unread.isEmpty()) {
        // The buffer is emptied before it is parsed, because consume() stores a new remainder
        // there if the mailbox fills up again.
        consume(std::exchange(m_unread, {}));
        drain();
    }
    // The port may not signal again for bytes it has already announced, so they are fetched here.
    // If parsing the remainder paused the link again, this call returns at once.
    onReadyRead();
}

// Replaces whatever port was open before. The signals are connected in initPort, ahead of open(),
// so a status raised during opening is not missed.
void DeviceLinkWorker::openPort()
{
    finalizePort();
    initPort();
    // The previous device's number, date and firmware must not be shown for the new one, so they
    // are cleared and the cleared state is sent to the owner before the version answer can arrive.
    m_deviceIR->update([](TDeviceIRState& s) {
        s.FNumberDevice = 0;
        s.FMonthDevice = 0;
        s.FYearDevice = 0;
        s.FFirmwareDevice.clear();
    });
    {
        DeviceNotification n;
        n.id = kNotifyDeviceInfo;
        n.state = std::make_shared<const TDeviceIRState>(m_deviceIR->snapshot());
        post({entryOf(std::move(n))});
    }
    if (!m_port->open()) {
        // The open failed: no request is written and the link ends with the system's message.
        const LinkFailure failure =
            LinkFailure::openFailed(m_comPort, m_port->lastError(), m_port->lastErrorText());
        // Queued because this code runs inside drain(). Ending the link right here would make its
        // own drain() return at once, and finished would be emitted before the last notifications
        // reached the mailbox.
        QMetaObject::invokeMethod(
            this, [this, failure] { endLink(failure); }, Qt::QueuedConnection);
        return;
    }
    m_checksumRun = 0;
    m_lastGoodAnswer = m_clock.elapsed();
    m_endQueued = false;
    restartWatchdog();
}

void DeviceLinkWorker::initPort()
{
    post(kNotifyLog, QStringLiteral("Initialization Com port..."));
    m_port = DevicePortFactory::create(m_comPort);
    // Set before open() is tried, so the flag says that a port object exists, not that it is open.
    m_portExists->storeRelease(1);
    connect(m_port.get(), &DevicePort::readyRead, this, &DeviceLinkWorker::onReadyRead);
    connect(m_port.get(), &DevicePort::errorOccurred, this, &DeviceLinkWorker::onPortError);
    connect(m_port.get(), &DevicePort::statusEvent, this,
            [this](THookSerialReason reason, const QString& value) { onStatus(int(reason), value); });
    // The timers are made on the first open, which already runs on the link thread, because a
    // QTimer can be started only from the thread it lives in. Later opens reuse them, and
    // pollCheck() itself skips ticks that find no port.
    if (!m_watchdog) {
        m_watchdog = new QTimer(this);
        m_watchdog->setSingleShot(true);
        connect(m_watchdog, &QTimer::timeout, this, &DeviceLinkWorker::onSilence);
        m_poll = new QTimer(this);
        m_poll->setInterval(m_intervals.pollMs);
        connect(m_poll, &QTimer::timeout, this, &DeviceLinkWorker::pollCheck);
        m_poll->start();
        m_transactionTimer = new QTimer(this);
        m_transactionTimer->setSingleShot(true);
        connect(m_transactionTimer, &QTimer::timeout, this, &DeviceLinkWorker::onTransactionTimer);
    }
    post(kNotifyLog, QStringLiteral("Initialization Com port is OK!"));
}

// Brings the worker back to the state without a port; it also works when there is none, as before
// the first open. Waiting transactions are failed here, so each of them gets a result before its
// port goes.
void DeviceLinkWorker::finalizePort()
{
    post(kNotifyLog, QStringLiteral("Finalize Com port..."));
    if (m_watchdog)
        m_watchdog->stop();
    // Nothing that was asked on this port can be answered any more.
    failAllTransactions();
    if (m_port) {
        if (m_port->isOpen()) {
            // Tell the device to stop streaming before the port goes away.
            m_port->write(m_commands.getMeasuring(RES_NO_USB_TRANS));
            m_port->close();
            post(kNotifyLog, QStringLiteral("Finalize Com port is Ok!"));
        }
        // Disconnected after close(), so a status raised by closing is still logged, but before
        // the object is released, so nothing from the old port arrives later.
        m_port->disconnect(this);
        m_port.reset();
    }
    m_portExists->storeRelease(0);
    // Half a frame from the old port must not be joined to the first bytes of the next one; the
    // unread remainder below is dropped for the same reason.
    m_framer.reset();
    m_paused = false;
    m_unread.clear();
}

void DeviceLinkWorker::write(const QByteArray& packet)
{
    // A port that is not open drops the write silently, as a real serial layer does.
    if (m_port && !packet.isEmpty())
        m_port->write(packet);
}

void DeviceLinkWorker::clearIPP()
{
    m_deviceIR->clearAllIPP();
}

// The ordinary end, asked for by Stop. It reports an empty LinkFailure, which tells the owner that
// nothing went wrong. If the link has already ended by itself, only the event loop is told to
// quit.
void DeviceLinkWorker::terminate()
{
    if (!m_ended) {
        finalizePort();
        m_ended = true;
        drain();
        Q_EMIT finished(LinkFailure());
    }
    QThread::currentThread()->quit();
}

// The end caused by a failure. The first cause wins: if a port error arrives while a silence
// failure is still queued, the later one finds m_ended set and returns. The drain comes before
// finished so that the last messages are in the mailbox when the owner hears of the end.
void DeviceLinkWorker::endLink(const LinkFailure& failure)
{
    if (m_ended)
        return;
    finalizePort();
    m_ended = true;
    drain();
    Q_EMIT finished(failure);
    QThread::currentThread()->quit();
}

void DeviceLinkWorker::onStatus(int reason, const QString& value)
{
    switch (THookSerialReason(reason)) {
    case THookSerialReason::HR_SerialClose:
        post(kNotifyLog, QStringLiteral("**HR_SerialClose"));
        break;
    case THookSerialReason::HR_Connect:
        post(kNotifyLog, QStringLiteral("**HR_Connect"));
        // Identity, battery, memory and mode first, then the measurement stream that keeps the link alive.
        write(m_commands.getVersion());
        write(m_commands.getAKBState());
        write(m_commands.getMemoryState());
        write(m_commands.getModeWork());
        write(m_commands.getMeasuring(RES_USB_TRANS));
        break;
    case THookSerialReason::HR_CanRead:
        // Only logged: reading is driven by the port's readyRead signal, not by this status.
        post(kNotifyLog, QStringLiteral("**HR_CanRead"));
        break;
    case THookSerialReason::HR_CanWrite:
        post(kNotifyLog, QStringLiteral("**HR_CanWrite"));
        break;
    case THookSerialReason::HR_ReadCount:
        post(kNotifyLog, QStringLiteral("**HR_ReadCount: %1").arg(value));
        break;
    case THookSerialReason::HR_WriteCount:
        post(kNotifyLog, QStringLiteral("**HR_WriteCount: %1").arg(value));
        break;
    case THookSerialReason::HR_Wait:
        post(kNotifyLog, QStringLiteral("**HR_Wait"));
        break;
    }
}

void DeviceLinkWorker::onPortError(int code, const QString& text)
{
    endLink(LinkFailure::portFailed(m_comPort, code, text));
}

// Called after each read that brought bytes, whether or not they formed a good answer, so this
// timer catches only a line with no bytes at all. A steady stream of damaged answers is caught in
// parseAnswer().
void DeviceLinkWorker::restartWatchdog()
{
    if (!m_watchdog || m_ended || m_paused)
        return;
    // During an IPP measurement the device is busy for longer: from its first result until the cycle is done.
    bool ippRunning = false;
    if (m_deviceIR->read([](const TDeviceIRState& s) { return s.FModeWork == TModeWork::IPP; })) {
        const TModeIPPData ipp = m_deviceIR->getModeIPP()->snapshot();
        ippRunning = ipp.listVoltsAmpere.contains(kNotifyIPP_P) && ipp.ippModeState != IPPModeState_Done;
    }
    m_watchdog->start(ippRunning ? m_intervals.ippSilenceMs : m_intervals.silenceMs);
}

// The time is counted from the last good answer and cut to whole seconds: a good answer at 4000
// and a timeout at 16900 give 12900 ms, reported as 12. The number of damaged answers since then
// goes along with it.
void DeviceLinkWorker::onSilence()
{
    const int seconds = int(qMax<qint64>(0, m_clock.elapsed() - m_lastGoodAnswer) / 1000);
    endLink(LinkFailure::silence(m_comPort, seconds, m_checksumRun));
}

// The replies to these requests also restart the watchdog, so a device that sends nothing else
// still shows it is there.
void DeviceLinkWorker::pollCheck()
{
    if (!m_port || m_ended)
        return;
    post(kNotifyLog, QStringLiteral("Send request AKBState and MemoryState"));
    write(m_commands.getAKBState());
    write(m_commands.getMemoryState());
}

void DeviceLinkWorker::onReadyRead()
{
    if (!m_port || m_ended || m_paused)
        return;
    // The owner is woken once for everything one read brings, not once per answer.
    m_holdWake = true;
    const QByteArray bytes = m_port->readAll();
    if (!bytes.isEmpty()) {
        consume(bytes);
        // Done after parsing, so that the interval is chosen by the IPP state these bytes have
        // just produced. If parsing paused or ended the link, the timer stays stopped.
        restartWatchdog();
    }
    // The hold is lifted before drain() and the owed wake is sent after it, so the owner finds the
    // whole read in the mailbox.
    m_holdWake = false;
    drain();
    if (std::exchange(m_wakeOwed, false))
        Q_EMIT wake();
}

void DeviceLinkWorker::consume(const QByteArray& bytes)
{
    // The callback returns false to stop the framer, which reports how many bytes it took. If 60
    // of 100 bytes are taken when the mailbox fills, the other 40 are kept in m_unread.
    const qsizetype taken = m_framer.feed(bytes, [this](const QByteArray& frame) {
        if (m_ended || !m_port)
            return false;
        parseAnswer(frame);
        return !m_ended && m_port != nullptr && !m_paused;
    });
    // The owner fell behind in the middle of this read: the rest waits for resume().
    if (m_paused && taken < bytes.size())
        m_unread = bytes.mid(taken);
}

// Turns one frame into one mailbox group: the log line, the notifications and, if a request was
// waiting for it, the transaction result. A frame with a wrong checksum changes no device state
// and answers no request.
void DeviceLinkWorker::parseAnswer(const QByteArray& answer)
{
    const CheckedAnswer checked = checkAnswer(answer);
    QList<NotificationMailbox::Entry> group;
    group.append(entryOf(kNotifyLog, QStringLiteral("Parse Answer: ") + checked.text));
    if (!checked.crcOk) {
        group.append(entryOf(kNotifyCrcError, tr("Ошибка контрольной суммы!")));
        // A damaged frame cannot be told to belong to a particular request, so each one that
        // expects a reply is marked. Should it run out of time, it reports Checksum instead of
        // Timeout.
        for (PendingTransaction& p : m_transactions) {
            if (p.request.expect != TransactionRequest::Expect::Nothing)
                p.sawChecksumError = true;
        }
        post(std::move(group));
        if (m_checksumRun++ == 0)
            m_firstBadAnswer = m_clock.elapsed();
        // Damaged answers and nothing else for as long as silence is allowed: as good as silence. The
        // run is timed from its own first answer, so one damaged answer after a long quiet spell (an
        // IPP measurement) is no reason to end the link.
        const qint64 since = m_clock.elapsed() - m_firstBadAnswer;
        // With silenceMs at 5000, a run that began at 10000 ends the link at the first damaged
        // answer from 15000 on. m_endQueued keeps further damaged frames from queuing the end
        // again.
        if (since >= qint64(m_intervals.silenceMs) && !std::exchange(m_endQueued, true)) {
            // Not from inside the framer's loop: the port and the framer go when the link ends.
            const LinkFailure failure = LinkFailure::silence(m_comPort, int(since / 1000), m_checksumRun);
            QMetaObject::invokeMethod(
                this, [this, failure] { endLink(failure); }, Qt::QueuedConnection);
        }
        return;
    }
    m_checksumRun = 0;
    m_lastGoodAnswer = m_clock.elapsed();
    // Every parser stores its answer in one step under the state's lock; the notifications follow,
    // each with the state the answer left.
    const QList<DeviceNotification> notifications = AnswerCodec::apply(*m_deviceIR, checked, answer);
    for (const DeviceNotification& n : notifications)
        group.append(entryOf(n));
    const qsizetype before = group.size();
    matchTransaction(checked, notifications, group);
    // The group grows only when a transaction was finished. Such a group is not marked as a
    // measurement, because skipping it would lose the result and leave the callback waiting.
    const bool finishedOne = group.size() != before;
    post(std::move(group), checked.hasCode && AnswerCodec::isMeasurement(checked.code) && !finishedOne);
}

// ---------------------------------------------------------------------------------------------
// Transactions: matched to answers in the order they were written

void DeviceLinkWorker::transact(quint64 id, const TransactionRequest& request)
{
    if (m_ended || !m_port || !m_port->isOpen()) {
        TransactionResult r;
        r.error = TransactionError::LinkLost;
        r.name = request.name;
        finishTransaction(id, r, nullptr);
        return;
    }
    write(request.packet);
    // With no reply expected, the request counts as done once it is handed to the port; success
    // here does not mean that the device received it.
    if (request.expect == TransactionRequest::Expect::Nothing) {
        TransactionResult r;
        r.name = request.name;
        r.attempts = 1;
        finishTransaction(id, r, nullptr);
        return;
    }
    PendingTransaction p;
    p.id = id;
    p.request = request;
    p.command = request.commandByte();
    p.subCommand = request.subCommandByte();
    p.retriesLeft = qMax(0, request.retries);
    p.attempts = 1;
    // The lower bound of 1 ms keeps a zero or negative timeout from giving a deadline that has
    // already passed.
    p.deadline = m_clock.elapsed() + qMax(1, request.timeoutMs);
    m_transactions.append(p);
    armTransactionTimer();
}

// Looks for the request this answer belongs to. A data answer is matched by its code, an
// acknowledgement (0x7F) by the command it names. An answer nobody waits for leaves the list
// untouched and still reaches the owner as a notification.
void DeviceLinkWorker::matchTransaction(const CheckedAnswer& answer,
                                        const QList<DeviceNotification>& notifications,
                                        QList<NotificationMailbox::Entry>& group)
{
    if (!answer.hasCode || notifications.isEmpty())
        return;
    const DeviceNotification& first = notifications.first();
    const bool isAck = answer.code == char(0x7F);
    // Oldest first, and at most one request is served per answer: with two equal reads waiting,
    // the first answer finishes the earlier one and the second stays.
    for (qsizetype i = 0; i < m_transactions.size(); ++i) {
        PendingTransaction& p = m_transactions[i];
        TransactionResult r;
        r.name = p.request.name;
        r.attempts = p.attempts;
        r.answer = first;
        if (!isAck) {
            if (p.request.expect == TransactionRequest::Expect::Answer &&
                p.request.answerCode == answer.code) {
                // Copied because p refers into the list and is no longer valid after removeAt().
                const quint64 id = p.id;
                m_transactions.removeAt(i);
                finishTransaction(id, r, &group);
                armTransactionTimer();
                return;
            }
            continue;
        }
        const AnswerAck& ack = first.ack;
        // A negative subCommand means that the request has none, and the command byte alone
        // decides.
        if (ack.command != p.command || (p.subCommand >= 0 && ack.subCommand != p.subCommand))
            continue;
        r.ack = ack;
        if (ack.status == 0x05) {
            // The device got our request damaged: ask again while attempts are left.
            if (p.retriesLeft > 0) {
                // Damaged requests and timeouts draw on the same count: with two retries, one 0x05
                // status and one timeout use them up. The request keeps its place in the list, so
                // the matching order does not change.
                --p.retriesLeft;
                ++p.attempts;
                p.deadline = m_clock.elapsed() + qMax(1, p.request.timeoutMs);
                write(p.request.packet);
                armTransactionTimer();
                return;
            }
            r.error = TransactionError::Checksum;
        } else if (p.request.expect == TransactionRequest::Expect::Ack) {
            r.error = ack.accepted() ? TransactionError::None : TransactionError::Refused;
        } else if (ack.status == 0x06) {
            // A refusal ends a read as well, since no data answer will follow it.
            r.error = TransactionError::Refused;
        } else {
            continue; // an acknowledgement that precedes the answer a read waits for
        }
        const quint64 id = p.id;
        m_transactions.removeAt(i);
        finishTransaction(id, r, &group);
        armTransactionTimer();
        return;
    }
}

// With a group, the result travels behind the answer that caused it, so the owner sees the
// notification before the callback runs. Without one it is posted as a group of its own.
void DeviceLinkWorker::finishTransaction(quint64 id, const TransactionResult& result,
                                         QList<NotificationMailbox::Entry>* group)
{
    NotificationMailbox::Entry e;
    e.transaction = id;
    e.result = result;
    if (group)
        group->append(std::move(e));
    else
        post({std::move(e)});
}

// One timer serves all waiting requests and is set for the earliest deadline, so it has to be
// armed again whenever the list or a deadline changes.
void DeviceLinkWorker::armTransactionTimer()
{
    if (!m_transactionTimer)
        return;
    if (m_transactions.isEmpty()) {
        m_transactionTimer->stop();
        return;
    }
    qint64 next = m_transactions.first().deadline;
    for (const PendingTransaction& p : m_transactions)
        next = qMin(next, p.deadline);
    // Deadlines of 1200 and 900 at time 850 give 50 ms. One that has passed gives 0 and fires at
    // once; the upper bound, about 12 days, keeps the value within an int.
    m_transactionTimer->start(int(std::clamp<qint64>(next - m_clock.elapsed(), 0, qint64(1) << 30)));
}

// Repeats or fails each request whose deadline has passed. All are judged by the same reading of
// the clock: at 910, a deadline of 900 with a 500 ms timeout and a retry left moves to 1410.
void DeviceLinkWorker::onTransactionTimer()
{
    const qint64 now = m_clock.elapsed();
    QList<QPair<quint64, TransactionResult>> failed;
    for (qsizetype i = 0; i < m_transactions.size();) {
        PendingTransaction& p = m_transactions[i];
        if (p.deadline > now) {
            ++i;
            continue;
        }
        if (p.retriesLeft > 0) {
            --p.retriesLeft;
            ++p.attempts;
            p.deadline = now + qMax(1, p.request.timeoutMs);
            post(kNotifyLog, QStringLiteral("No answer to %1, asking again").arg(p.request.name));
            write(p.request.packet);
            ++i;
            continue;
        }
        TransactionResult r;
        r.name = p.request.name;
        r.attempts = p.attempts;
        r.error = p.sawChecksumError ? TransactionError::Checksum : TransactionError::Timeout;
        failed.append({p.id, r});
        // The next element moves into this position, so i is not advanced. The results are posted
        // only after the loop, once the list is settled.
        m_transactions.removeAt(i);
    }
    for (const auto& f : failed)
        finishTransaction(f.first, f.second, nullptr);
    armTransactionTimer();
}

void DeviceLinkWorker::failAllTransactions()
{
    // The list is emptied before any result is posted, so a request is not reported a second time
    // by the timer or by a later finalizePort().
    const QList<PendingTransaction> pending = std::exchange(m_transactions, {});
    if (m_transactionTimer)
        m_transactionTimer->stop();
    for (const PendingTransaction& p : pending) {
        TransactionResult r;
        r.name = p.request.name;
        r.attempts = p.attempts;
        r.error = TransactionError::LinkLost;
        finishTransaction(p.id, r, nullptr);
    }
}
