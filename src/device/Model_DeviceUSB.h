#pragma once
#include "DeviceCodec.h"
#include "DeviceTransactions.h"
#include "LinkFailure.h"
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"
#include "Model_ObjectOptions.h"
#include "NotificationMailbox.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QThread;
class QTimer;
class DevicePort;

// Time limits of the link; tests shorten them.
struct TDeviceLinkIntervals
{
    int silenceMs = 10000;          // no byte for this long ends the link
    int ippSilenceMs = 30000;       // the same while an IPP measurement runs
    int pollMs = 30000;             // battery and memory are asked again this often
    int answerTimeoutMs = 1500;     // a transaction's wait for its answer, per attempt
    int readRetries = 2;            // a read without an answer is asked again this many times
    int ippRecordTimeoutMs = 10000; // storing an IPP cycle takes the device longer than a settings write
};

class DeviceLinkWorker;

// The owner's way to the link thread's worker. The worker is deleted on its own thread as that thread
// ends, which may be while the owner hands it a call: a QPointer read on the owner's thread cannot
// tell, and a call posted to a worker in its destructor is left in the finished thread's queue for a
// receiver that no longer exists. The worker closes the gate first thing in its destructor; a post
// either lands before (and goes with the worker's posted events) or sees the gate closed.
class LinkWorkerGate
{
public:
    explicit LinkWorkerGate(DeviceLinkWorker* worker) : m_worker(worker) {}
    // Queues call(worker) on the link thread; false once the worker has gone.
    bool post(std::function<void(DeviceLinkWorker*)> call);
    bool isOpen() const;
    void close();

private:
    mutable QMutex m_mutex;
    DeviceLinkWorker* m_worker;
};

// One live connection to the device over a serial port.
//
// The port lives on a link thread of its own. Requests from the owner's thread are built here and
// handed to the link thread, which writes them one packet per write, in order. The link thread reads
// on readyRead, cuts answers between STX and ETX, checks their CRC-7, parses them into the
// connection's device state and reports numbered notifications; they reach the owner's thread through
// notified() / notification() in the order they were raised, each carrying the state its answer
// produced. The hand-over is bounded (NotificationMailbox): a slow owner loses old measurement
// answers, never anything else. The device's measurement stream is the heartbeat: silence for
// silenceMs (ippSilenceMs during an IPP measurement) ends the link with "Timeout during operation".
//
// transact() sends a request that expects an answer or an acknowledgement and reports, on the
// owner's thread, the answer (with its state snapshot) or why there was none.
class TDeviceUSB : public QObject
{
    Q_OBJECT
public:
    explicit TDeviceUSB(QObject* parent = nullptr);
    ~TDeviceUSB() override;

    void setIntervals(const TDeviceLinkIntervals& intervals) { m_intervals = intervals; }
    TDeviceLinkIntervals intervals() const { return m_intervals; }

    // Opens (or reopens) the named port on the link thread; notification 1153 is the order to open.
    void Start(const QString& ComPort);
    // Ends the link: the port is finalized on the link thread, which is then joined (bounded wait;
    // the link thread never blocks in a read, so it answers at once). Does nothing when no link runs.
    void Stop(int delayTime = 0);

    // True while a port object exists (from opening until finalizing), also while an open is failing.
    bool ComsState() const { return m_portExists.loadAcquire() != 0; }
    // True while a link thread exists (until Stop).
    bool ComTask() const { return m_thread != nullptr; }
    QString CurrentComPort() const { return m_comPort; }
    // The error that ended the link (the serial layer's own text); empty otherwise.
    QString LastError() const;
    void setLastError(const QString& text);
    // Why the last link ended, with its cause; Cause::None when it ended on request.
    LinkFailure lastFailure() const;

    // The connection's own device state, written by the link thread. Read it through a snapshot.
    std::shared_ptr<TDeviceIR> DeviceIR() const { return m_deviceIR; }

    // Private copies of the options that the next setChangeChannelParam / recording start sends.
    void CopyListChannelOption(const QList<TChannelOption>* P);
    void CopyObjectOptions(const TObjectOptions* P);
    QList<TChannelOption> ListChannelOption() const { return m_listChannelOption; }
    TObjectOptions ObjectOptions() const { return m_objectOptions; }

    // Queues a notification through the link thread, after everything it has raised so far.
    void ExportTaskSendCommand(const QString& S, quint16 ID);

    // Sends a request and calls done once with its result, on context's thread (the owner's when
    // context is null), after the notifications of the answer that finished it. A context destroyed
    // meanwhile gets no call. Without a link the result is LinkLost. Returns the transaction's id.
    quint64 transact(const TransactionRequest& request, QObject* context, TransactionCallback done);
    // A write confirmed by its acknowledgement, then read back: the result is Mismatch (with
    // describe(state) as its detail) when matches() says the read-back state does not hold the value.
    quint64 transactVerified(const TransactionRequest& write, const TransactionRequest& readBack,
                             std::function<bool(const TDeviceIRState&)> matches,
                             std::function<QString(const TDeviceIRState&)> describe, QObject* context,
                             TransactionCallback done);
    // Transactions sent and not yet finished.
    int pendingTransactions() const { return int(m_callbacks.size()); }
    // Notifications handed over by the link and not yet delivered.
    qsizetype waitingNotifications() const;

    // Requests. Each writes its packet(s); nothing happens while ComsState() is false.
    void ComsGetVersion();
    void ComsGetAKBState();
    void ComsGetMemoryState();
    void ComsGetModeWork();
    void ComsSetAKBState(bool OnOffChargeFromUSB);
    void ComsGetMeasuring(TRESTRANS restrans);
    void ComsSetChangeChannelParam();
    void ComsStartStopRecording(bool state);
    void ComsSetCurrentTime();
    void ComsGetCurrentTime();
    void ComsGetRecordingInfo();
    void ComsGetMemoryClear();
    void ComsWriteSN(int NumberDevice, int MonthDevice, int YearDevice);
    void ComsGetTimeOutOFF();
    void ComsSetTimeOutOFF(int TimeOut);
    void ComsGetTimeRangeReg();
    void ComsSetTimeRangeReg(int TimeRangeReg);
    void ComsGetTimeSource();
    void ComsSetTimeSource(int TimeSource, char Code);
    void ComsBluetoothRename();
    void ComsSetModeWork(int mode);
    void ComsGetResistanceIPP();
    void ComsSetResistanceIPP(int Value);
    void ComsStartMeasureIPP();
    void ComsCancelMeasureIPP();
    void ComsStartRecordingIPP();
    void ComsGetApproximationData();
    void ComsGetTempDots();
    void ComsSetTempDots(const QList<qint32>& dots);
    void ComsGetDurationRecByButtonState();
    void ComsSetDurationRecByButtonState(bool TurnOn);
    void ComsGetDurationRecByButton();
    void ComsSetDurationRecByButton(qint64 DurationSec);
    // Mode 0 (voltage): setModeWork(1). Mode 1 (current): setModeWork(4), then one write holding
    // setModeWork(4), setAmpereAfterIPPModeSet and getMeasuringVolt. Other modes write nothing.
    void ComsSetModeWork_U_I(int mode);

Q_SIGNALS:
    // A notification of the link (IDs 1153..1205) with the state of the answer that raised it,
    // delivered on the owner's thread in order. notification() follows each with its ID and text.
    void notified(const DeviceNotification& n);
    void notification(quint16 id, const QString& text);
    // The link thread has ended by itself (port error, silence) or by Stop; lastError is empty
    // when nothing went wrong.
    void workerFinished(const QString& lastError);

private:
    struct Pending
    {
        QPointer<QObject> context;
        bool hasContext = false;
        TransactionCallback done;
        QString name;
        int generation = 0;
    };

    void writePackets(const QByteArray& packet);
    bool workerAlive() const { return m_worker && m_worker->isOpen(); }
    bool toWorker(std::function<void(DeviceLinkWorker*)> call)
    {
        return m_worker && m_worker->post(std::move(call));
    }
    void onWorkerFinished(const QString& lastError);
    void deliver();
    void complete(quint64 id, const TransactionResult& result);
    void failStale(int generation);

    TDeviceLinkIntervals m_intervals;
    QString m_comPort;
    TDeviceCommands m_commands; // used on the owner's thread only
    std::shared_ptr<TDeviceIR> m_deviceIR;
    QList<TChannelOption> m_listChannelOption;
    TObjectOptions m_objectOptions;
    mutable QMutex m_errorMutex;
    QString m_lastError;
    LinkFailure m_lastFailure;
    QAtomicInt m_portExists{0};
    QThread* m_thread = nullptr;
    int m_generation = 0;
    std::shared_ptr<LinkWorkerGate> m_worker;
    std::shared_ptr<NotificationMailbox> m_mailbox;
    QHash<quint64, Pending> m_callbacks;
    quint64 m_nextTransaction = 0;
};

// The link thread's side: owns the port, cuts and checks answers, keeps the watchdog and the poll.
class DeviceLinkWorker : public QObject
{
    Q_OBJECT
public:
    // Answers longer than this without an ETX are dropped, so a babbling line cannot grow memory.
    static constexpr int kMaxAnswerBytes = 1 << 20;

    DeviceLinkWorker(std::shared_ptr<TDeviceIR> deviceIR, std::shared_ptr<NotificationMailbox> mailbox,
                     QAtomicInt* portExists, const TDeviceLinkIntervals& intervals);
    ~DeviceLinkWorker() override;

    // Called on the link thread (queued from the owner).
    void post(quint16 id, const QString& text);
    void write(const QByteArray& packet);
    void clearIPP();
    void terminate();
    void setComPort(const QString& name) { m_comPort = name; }
    void setGate(std::shared_ptr<LinkWorkerGate> gate) { m_gate = std::move(gate); }
    void transact(quint64 id, const TransactionRequest& request);
    // The owner has taken a full mailbox: reading goes on.
    void resume();

Q_SIGNALS:
    // Something is waiting in the mailbox.
    void wake();
    void finished(const LinkFailure& failure);

private:
    struct Group
    {
        QList<NotificationMailbox::Entry> entries;
        bool measurement = false;
    };
    struct PendingTransaction
    {
        quint64 id = 0;
        TransactionRequest request;
        int command = -1;
        int subCommand = -1;
        int retriesLeft = 0;
        int attempts = 0;
        bool sawChecksumError = false;
        qint64 deadline = 0; // on m_clock
    };

    void post(QList<NotificationMailbox::Entry> entries, bool measurement = false);
    void drain();
    void openPort();
    void initPort();
    void finalizePort();
    void onReadyRead();
    void onPortError(int code, const QString& text);
    void onStatus(int reason, const QString& value);
    void onSilence();
    void pollCheck();
    void restartWatchdog();
    void endLink(const LinkFailure& failure);
    void consume(const QByteArray& bytes);
    void parseAnswer(const QByteArray& answer);
    // The transaction an answer finishes, if any: appended to the answer's group.
    void matchTransaction(const CheckedAnswer& answer, const QList<DeviceNotification>& notifications,
                          QList<NotificationMailbox::Entry>& group);
    void retryOrFail(PendingTransaction& p, TransactionError error);
    void finishTransaction(quint64 id, const TransactionResult& result,
                           QList<NotificationMailbox::Entry>* group);
    void onTransactionTimer();
    void armTransactionTimer();
    void failAllTransactions();

    std::shared_ptr<LinkWorkerGate> m_gate;
    std::shared_ptr<TDeviceIR> m_deviceIR;
    std::shared_ptr<NotificationMailbox> m_mailbox;
    QAtomicInt* m_portExists;
    TDeviceLinkIntervals m_intervals;
    QString m_comPort;
    TDeviceCommands m_commands; // used on the link thread only
    std::unique_ptr<DevicePort> m_port;
    QTimer* m_watchdog = nullptr;
    QTimer* m_poll = nullptr;
    QList<Group> m_inbox;
    bool m_draining = false;
    bool m_ended = false;
    bool m_paused = false; // the owner is behind: bytes wait in the port (and in m_unread)
    QByteArray m_unread;
    bool m_holdWake = false; // within one read: wake the owner once, at its end
    bool m_wakeOwed = false; // read from the port while the owner was behind, not yet framed
    AnswerFramer m_framer{kMaxAnswerBytes};
    QList<PendingTransaction> m_transactions;
    QTimer* m_transactionTimer = nullptr;
    QElapsedTimer m_clock;
    // Answers that failed their checksum since the last good one, and when the last good one came
    // (or the port opened), on m_clock.
    int m_checksumRun = 0;
    qint64 m_lastGoodAnswer = 0;
    qint64 m_firstBadAnswer = 0; // the first damaged answer of the present run, on m_clock
    bool m_endQueued = false;
};
