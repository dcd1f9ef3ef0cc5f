#pragma once
#include "FileTransferProtocol.h"
#include "Model_DeviceCommands.h"
#include "XComPort.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// The device's file list and the downloads from it, as an event-driven state machine on the thread
// that owns it (the UI thread). It does no I/O itself: what it sends leaves through sendBytes(), and
// the owner hands it what the port reads (receive()), the port's failure or end (linkFailed()).
//
// One request is in flight at a time. The list is asked for at start; then, while no file is being
// transferred, the device time is polled about every second. Queued files are downloaded one after
// the other in list order: getFile, status 0x07, "next" for every packet as soon as the previous one
// is accepted, cancel at the end (confirmed by 0x04). Every request has a time-out; a request that
// goes unanswered, a damaged packet ("a" asks for it again), bytes that had to be skipped to find
// a packet and a packet that brings no data all count as repeats, and a file whose repeats pass the limit
// fails with a message. A file the device refuses (0x06) is cancelled and asked for again a bounded number of
// times, then reported as refused.
class TFileListSession : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int requestTimeoutMs = 2000; // silence after a request before it is repeated
        int maxRepeats = 10;         // repeats of one request (or one packet) before it fails
        int maxRefusals = 3;         // getFile answered 0x06 this many times: the file is refused
        int idlePollMs = 1000;       // the device time is asked for this often while idle
    };

    explicit TFileListSession(QObject* parent = nullptr);
    ~TFileListSession() override;

    void setOptions(const Options& options) { m_options = options; }
    const Options& options() const { return m_options; }

    // Starts afresh: the list is emptied and asked for.
    void start();
    // Sends nothing more; a transfer under way is dropped (its file back to not downloaded).
    void stop();
    bool isRunning() const { return m_phase != Phase::Stopped; }

    // The link's side of the seam.
    void receive(const QByteArray& bytes);
    // The port failed or ended: the session stops; a file under way fails with `text`.
    void linkFailed(const QString& text);

    // The list.
    bool hasList() const { return m_hasList; }
    int count() const { return int(m_files.size()); }
    TFileDatas& file(int row) { return *m_files.at(row); }
    const TFileDatas& file(int row) const { return *m_files.at(row); }
    int currentRow() const { return m_current; }
    int rowOf(const QString& name) const;
    // Files loaded and files not in FileStateNone.
    int loadedCount() const;
    int activeCount() const;
    // "Загружено: L из A", empty when no file is active.
    QString progressText() const;
    // True when a file waits or is in transfer.
    bool busy() const;
    QString deviceTime() const { return m_deviceTime; }

    // A file not downloaded is queued; true when it was.
    bool queueFile(int row);
    // Queues every file not downloaded; returns how many.
    int queueAll();
    // A waiting file goes back to not downloaded (nothing is sent); the file in transfer is cancelled
    // on the device. True when something changed.
    bool cancelFile(int row);

Q_SIGNALS:
    void sendBytes(const QByteArray& bytes);
    void listChanged();
    void fileChanged(int row);
    void fileLoaded(int row);
    void fileFailed(int row, const QString& message);
    void deviceTimeChanged(const QString& text);
    void progressChanged();
    // Nothing waits or is in transfer any more (after a queue has run, and after the list arrived).
    void idle();
    // The session stopped on its own: the link failed or the device did not send its list.
    void failed(const QString& message);
    void logLine(const QString& line);

private:
    enum class Phase
    {
        Stopped,
        Listing,       // list requested
        Idle,          // time polls only
        FileRequested, // getFile sent
        Packet,        // "next" or "a" sent
        Closing,       // cancel sent
    };
    enum class CloseReason
    {
        Done,
        UserCancel,
        Refused,
        Failed,
    };

    void request(const QByteArray& bytes, Phase phase);
    void repeatRequest();
    void onTimeout();
    void onPoll();
    void handleAnswer(const TAnswer& answer);
    void handlePacketBytes(const QByteArray& bytes);
    // Counts one repeat; false (and the file failed with `message`) once the limit is passed.
    bool countRepeat(const QString& message);
    void fillList(const QString& text);
    void takeNextFile();
    void requestFile();
    void close(CloseReason reason);
    void closed();
    void failCurrent(const QString& message);
    void goIdle();
    void changed(int row);

    Options m_options;
    TDeviceCommands m_commands;
    std::vector<std::unique_ptr<TFileDatas>> m_files;
    QByteArray m_answers; // answer buffer
    QByteArray m_lastRequest;
    QTimer m_timeout;
    QTimer m_poll;
    Phase m_phase = Phase::Stopped;
    CloseReason m_closeReason = CloseReason::Done;
    int m_current = -1;
    int m_repeats = 0;
    int m_refusals = 0;
    int m_seenResyncs = 0;
    qint64 m_lastCount = 0; // bytes of the current file after the last accepted packet
    bool m_hasList = false;
    QString m_deviceTime;
};

// Saving a downloaded file under a chosen name: the save dialog's filter and the name with the
// file's extension ("DADO" or "PP2", the first one the device name holds) appended when missing.
namespace FileListSaving {
QString filterFor(const QString& deviceName);
QString withExtension(const QString& chosen, const QString& deviceName);
} // namespace FileListSaving

// Runs a session over a TXComPort: what the session sends is written to the port, what the port
// reads (message bus "subscribeComPortData") goes to the session, and the port's errors end it. The
// session starts once the port reports it is connected. One link per process at a time, since the
// bus carries every port's bytes.
class TFileListPortLink : public QObject
{
    Q_OBJECT
public:
    explicit TFileListPortLink(TFileListSession& session, QObject* parent = nullptr);
    ~TFileListPortLink() override;

    // Opens the port (an empty name: the device's port is detected) and starts the session on it.
    void open(const QString& portName);
    // Stops the session and lets the port go; portClosed() follows once it has closed.
    void close();
    // The port let go of is still closing.
    bool isPortClosing() const { return m_port && m_port->isClosing(); }
    QString portName() const { return m_portName; }

Q_SIGNALS:
    // The port close() let go of has closed: someone else may open it now.
    void portClosed();
    void connected(const QString& portName);
    // The port's events ("subscribeComPortEventStatus") for a status bar.
    void portEvent(TEventStatusComPort status, const QString& value);

private:
    TFileListSession& m_session;
    std::unique_ptr<TXComPort> m_port;
    QString m_portName;
};
