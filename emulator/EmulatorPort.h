#pragma once
#include "DevicePort.h"
#include "EmulatorOptions.h"

#include <QMutex>
#include <QString>

#include <functional>
#include <memory>

class DadoEmulator;
class QThread;
struct EmulatorLink;

// The in-process emulated device behind a port name (by default "EMULATOR"): one DadoEmulator on its
// own thread, reached by the EmulatorPort objects opened under that name — one at a time, like a
// real COM port. The device's state outlives the ports, as a real device's does between connections.
class EmulatorHost
{
public:
    ~EmulatorHost();
    EmulatorHost(const EmulatorHost&) = delete;
    EmulatorHost& operator=(const EmulatorHost&) = delete;

    // The installed host, or null.
    static std::shared_ptr<EmulatorHost> instance();

    // Runs fn on the emulator's thread and waits for it to finish (directly when already there).
    void run(const std::function<void(DadoEmulator&)>& fn) const;
    // The emulator object; touch it only through run() or queued calls.
    DadoEmulator* emulator() const { return m_emulator; }

    bool isLinked() const;
    // Unplugging ends an open link with an error and makes open() fail until plugged in again.
    void setPluggedIn(bool plugged);
    bool isPluggedIn() const;

    // Port side (any thread).
    bool attach(const std::shared_ptr<EmulatorLink>& link, int* errorCode, QString* errorText);
    void detach(const std::shared_ptr<EmulatorLink>& link);
    void send(const std::shared_ptr<EmulatorLink>& link, const QByteArray& bytes);
    void consumed(qint64 bytes);

private:
    friend bool installEmulatorPort(const EmulatorOptions&, const QString&, QString*);
    friend void uninstallEmulatorPort();
    explicit EmulatorHost(const EmulatorOptions& options);

    void deliver(const QByteArray& bytes);        // emulator thread
    void dropLink(int code, const QString& text); // any thread

    QThread* m_thread = nullptr;
    DadoEmulator* m_emulator = nullptr;
    mutable QMutex m_mutex;
    std::shared_ptr<EmulatorLink> m_link;
    bool m_plugged = true;
};

// A port to the in-process emulated device. Serves both styles of use: readyRead() on the port's
// thread, and waitForReadyRead() on a thread without an event loop.
class EmulatorPort : public DevicePort
{
    Q_OBJECT
public:
    explicit EmulatorPort(const QString& name = QStringLiteral("EMULATOR"), QObject* parent = nullptr);
    ~EmulatorPort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& data) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    bool waitForReadyRead(int msecs) override;
    void purge() override;

private:
    friend struct EmulatorLink;
    void onNotify();
    void onFailed();
    void release();

    std::shared_ptr<EmulatorHost> m_host;
    std::shared_ptr<EmulatorLink> m_link;
};

// Installs the emulated device and registers its port name with DevicePortFactory. Installing again
// applies the new options to the running device. The device's bench is served too
// (CalibrationBench::listen: a name of its own unless one is given) and its name put into
// ZORIVURID_BENCH for this process's driver plug-ins (CalibrationBench::exportName), so install before
// the plug-ins are used. False when the bench cannot be served, with the message in *benchError (else
// logged as a warning); the device is installed all the same.
bool installEmulatorPort(const EmulatorOptions& options = {},
                         const QString& name = QStringLiteral("EMULATOR"), QString* benchError = nullptr);
// Unregisters the name, ends an open link and stops the device's thread.
void uninstallEmulatorPort();
