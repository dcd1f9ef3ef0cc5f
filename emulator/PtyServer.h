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

    // Most bytes that may wait for the client; older bytes are dropped beyond it.
    static constexpr qint64 MaxQueuedBytes = 4 * 1024 * 1024;

Q_SIGNALS:
    void reopened(const QString& slavePath);
    void openFailed(const QString& error);

private:
    void onReadable();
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
    QByteArray m_queue;
};
