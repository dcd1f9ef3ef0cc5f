#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

class DadoEmulator;
class QSocketNotifier;

// Serves an emulated device on a pseudo-terminal: the PC side opens slavePath() like a serial port.
//
// The master is in raw mode and non-blocking; the server keeps the slave open itself, so the master
// never reads EIO while no client is connected. Answers the client has not yet taken wait in a
// bounded queue; the emulator hears how much went into the terminal (flow control for the memory
// dump). The disconnect fault closes the terminal (the client sees the port fail) and opens a new
// one, reported by reopened() and followed by the symbolic link.
//
// Because the server holds the slave, the master cannot see a client go. On Linux the server
// watches the terminal's opens and closes (inotify); when the last client closes it, the device
// ends what it was doing for that client (stream, transfer, dump, IPP cycle) and what was waiting
// for the client, in the queue and in the terminal, is dropped, so the next client starts clean.
class PtyServer : public QObject
{
    Q_OBJECT
public:
    explicit PtyServer(DadoEmulator* emulator, QObject* parent = nullptr);
    ~PtyServer() override;

    bool open(QString* error = nullptr);
    void close();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }

    // Keeps a symbolic link at linkPath pointing to the current terminal (replaced on reopen, removed
    // on close).
    bool setLink(const QString& linkPath, QString* error = nullptr);

    // The device restarts: the terminal closes (the client sees the port fail), the link goes, and
    // after ms a new terminal opens behind the same link (reopened()).
    void restart(int ms);

    // Most bytes that may wait for the client; older bytes are dropped beyond it.
    static constexpr qint64 MaxQueuedBytes = 4 * 1024 * 1024;

Q_SIGNALS:
    void reopened(const QString& slavePath);
    void openFailed(const QString& error);
    // A client opened the terminal while nobody had it open; the last client closed it (told once
    // the device has ended what it was doing for that client and the terminal holds nothing for it).
    void clientOpened();
    void clientClosed();

private:
    void watchClients();
    // Counts the opens and closes that happened; sets m_gone when the last client closed.
    void takeClientEvents();
    void onClientEvents();
    // Handles the last client's going; left: bytes read from the terminal, not yet carried out.
    void endClient(QByteArray left);
    void clientGone();
    void onReadable();
    void readRequests();
    // What the terminal holds from the client now, read without carrying it out.
    QByteArray takeRequests();
    void onWritable();
    void enqueue(const QByteArray& bytes);
    void flush();
    void dropAndReopen();
    bool updateLink(QString* error);

    DadoEmulator* m_emulator;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    int m_watch = -1; // inotify descriptor watching the slave's opens and closes
    QSocketNotifier* m_watchNotifier = nullptr;
    int m_clients = 0;
    bool m_gone = false; // the last client closed the terminal; not handled yet
    bool m_openedAfterGone = false;
    QByteArray m_queue;
    quint64 m_restarts = 0; // a reopen scheduled by an earlier restart is dropped
};
