#pragma once
// At most one running instance per user. The first instance holds a lock file and listens on a local
// socket; a later one finds the lock taken, hands its command line to the first through the socket and
// ends. A lock left by a crashed instance is taken over.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

class TSingleInstance : public QObject
{
    Q_OBJECT
public:
    // key names the program; the user's name is added, so every user runs an instance of their own.
    explicit TSingleInstance(const QString& key, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Call once at start, before the main window exists. true: this is the first instance and now
    // listens for later ones. false: another instance runs and has been handed `arguments` (or could not
    // be reached within a few seconds); the caller ends the program. Waits only while handing over,
    // at most a few seconds, and never once the first instance runs its event loop.
    bool start(const QStringList& arguments);

    bool isPrimary() const { return m_primary; }
    QString lockFileName() const { return m_lockFileName; }
    QString serverName() const { return m_serverName; }

    // The largest command line accepted from another instance, in bytes.
    static constexpr qint64 kMaxMessage = 64 * 1024;

Q_SIGNALS:
    // Another instance was started with these arguments (the main window shows itself and comes to the
    // front).
    void instanceStarted(const QStringList& arguments);

private:
    bool listen();
    bool handOver(const QStringList& arguments);
    void acceptConnections();

    QString m_lockFileName;
    QString m_serverName;
    bool m_primary = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
