#pragma once
#include "Model_ChannelOption.h"
#include "Model_DeviceCommands.h"
#include "Model_DeviceIR.h"
#include "Model_ObjectOptions.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QThread;
class QTimer;
class DevicePort;

// Time limits of the link; tests shorten them.
struct TDeviceLinkIntervals
{
    int silenceMs = 10000;    // no byte for this long ends the link
    int ippSilenceMs = 30000; // the same while an IPP measurement runs
    int pollMs = 30000;       // battery and memory are asked again this often
};

class DeviceLinkWorker;

// One live connection to the device over a serial port.
//
// The port lives on a link thread of its own. Requests from the owner's thread are built here and
// handed to the link thread, which writes them one packet per write, in order. The link thread reads
// on readyRead, cuts answers between STX and ETX, checks their CRC-7, parses them into the
// connection's device state and reports numbered notifications; they reach the owner's thread through
// notification() in the order they were raised. The device's measurement stream is the heartbeat:
// silence for silenceMs (ippSilenceMs during an IPP measurement) ends the link with
// "Timeout during operation".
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
    // The error that ended the link; empty otherwise.
    QString LastError() const;
    void setLastError(const QString& text);

    // The connection's own device state, written by the link thread. Read it through a snapshot.
    std::shared_ptr<TDeviceIR> DeviceIR() const { return m_deviceIR; }

    // Private copies of the options that the next setChangeChannelParam / recording start sends.
    void CopyListChannelOption(const QList<TChannelOption>* P);
    void CopyObjectOptions(const TObjectOptions* P);
    QList<TChannelOption> ListChannelOption() const { return m_listChannelOption; }
    TObjectOptions ObjectOptions() const { return m_objectOptions; }

    // Queues a notification through the link thread, after everything it has raised so far.
    void ExportTaskSendCommand(const QString& S, quint16 ID);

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
    // A notification of the link (IDs 1153..1205), delivered on the owner's thread in order.
    void notification(quint16 id, const QString& text);
    // The link thread has ended by itself (port error, silence) or by Stop; lastError is empty
    // when nothing went wrong.
    void workerFinished(const QString& lastError);

private:
    void writePackets(const QByteArray& packet);
    void onWorkerFinished(const QString& lastError);

    TDeviceLinkIntervals m_intervals;
    QString m_comPort;
    TDeviceCommands m_commands; // used on the owner's thread only
    std::shared_ptr<TDeviceIR> m_deviceIR;
    QList<TChannelOption> m_listChannelOption;
    TObjectOptions m_objectOptions;
    mutable QMutex m_errorMutex;
    QString m_lastError;
    QAtomicInt m_portExists{0};
    QThread* m_thread = nullptr;
    int m_generation = 0;
    QPointer<DeviceLinkWorker> m_worker;
};

// The link thread's side: owns the port, cuts and checks answers, keeps the watchdog and the poll.
class DeviceLinkWorker : public QObject
{
    Q_OBJECT
public:
    // Answers longer than this without an ETX are dropped, so a babbling line cannot grow memory.
    static constexpr int kMaxAnswerBytes = 1 << 20;

    DeviceLinkWorker(std::shared_ptr<TDeviceIR> deviceIR, QAtomicInt* portExists,
                     const TDeviceLinkIntervals& intervals);
    ~DeviceLinkWorker() override;

    // Called on the link thread (queued from the owner).
    void post(quint16 id, const QString& text);
    void write(const QByteArray& packet);
    void clearIPP();
    void terminate();
    void setComPort(const QString& name) { m_comPort = name; }

Q_SIGNALS:
    void notify(quint16 id, const QString& text);
    void finished(const QString& lastError);

private:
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
    void endLink(const QString& error);
    void consume(const QByteArray& bytes);
    void parseAnswer(const QByteArray& answer);
    void dispatch(QChar code, const QStringList& fields, const QByteArray& raw);

    std::shared_ptr<TDeviceIR> m_deviceIR;
    QAtomicInt* m_portExists;
    TDeviceLinkIntervals m_intervals;
    QString m_comPort;
    TDeviceCommands m_commands; // used on the link thread only
    std::unique_ptr<DevicePort> m_port;
    QTimer* m_watchdog = nullptr;
    QTimer* m_poll = nullptr;
    QList<QPair<quint16, QString>> m_inbox;
    bool m_draining = false;
    bool m_ended = false;
    QByteArray m_packet;
    int m_startIndex = -1;
    int m_endIndex = -1;
};
