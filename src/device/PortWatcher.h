#pragma once
#include "DevicePorts.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QAbstractNativeEventFilter;
class QFileSystemWatcher;

// The serial ports of the system, kept between scans.
//
// A scan of the system's ports is expensive (on Linux every tty in sysfs is opened), so the list is
// scanned once and again only when the set of devices changes: on Linux when an entry of /dev is added
// or removed (inotify), on Windows when a top-level window of the application is told
// of a device arrival or removal (WM_DEVICECHANGE). Where no change can be watched, refresh() rescans.
// The notices of one change come in bursts; they are gathered into one rescan kCoalesceMs after the
// first, and portsChanged() is emitted only when the list differs from the one announced before.
//
// The names registered with the port factory (the emulator) are not scanned: they are appended to the
// scanned list whenever it is read.
//
// A watcher belongs to the thread that created it and is used there only; that thread needs an event
// loop for the list to follow changes.
class PortWatcher : public QObject
{
    Q_OBJECT
public:
    using Scanner = std::function<QList<TPortDescription>()>;
    static constexpr int kCoalesceMs = 250;

    // Watches the system's serial ports (systemPortDescriptions()).
    explicit PortWatcher(QObject* parent = nullptr);
    // Lists what scanner returns and rescans when an entry of one of directories is added or removed.
    // Directories that do not exist are left out; with none left the watcher rescans on request only.
    PortWatcher(Scanner scanner, const QStringList& directories, QObject* parent = nullptr);
    ~PortWatcher() override;

    // The calling thread's shared watcher of the system's ports, created there on the first call and
    // deleted when the thread ends (the main thread's with the application).
    static PortWatcher* instance();

    // The scanned ports followed by the registered names. No scan.
    QList<TPortDescription> ports() const;
    QStringList names() const { return portNames(ports()); }
    // The device's port in ports(), or empty.
    QString detectedPort() const { return DetectDevicePort(ports()); }

    // Scans made since construction (the first one included).
    int rescanCount() const { return m_rescans; }
    // A notice has come and its rescan is due.
    bool isRescanPending() const { return m_coalesce.isActive(); }
    // The time from the first notice of a change to its rescan (kCoalesceMs unless changed; tests).
    void setCoalesceDelay(int ms) { m_coalesce.setInterval(ms); }
    // Whether changes are watched; false: the list follows the system only through refresh().
    bool watchesChanges() const;
    QStringList watchedDirectories() const;

public Q_SLOTS:
    // For a periodic caller: rescans when changes cannot be watched, otherwise costs no scan. Either
    // way announces a change of the registered names.
    void refresh();
    // Rescans after kCoalesceMs unless a rescan is already due.
    void scheduleRescan();
    // Rescans now (the user asked to look again).
    void rescan();

Q_SIGNALS:
    // The list differs from the one announced before.
    void portsChanged();

private:
    void watchDirectories(const QStringList& directories);
    void watchDeviceMessages();
    void publish();

    Scanner m_scanner;
    QList<TPortDescription> m_scanned;
    QList<TPortDescription> m_published;
    int m_rescans = 0;
    QTimer m_coalesce;
    QFileSystemWatcher* m_directories = nullptr;
    std::unique_ptr<QAbstractNativeEventFilter> m_deviceMessages;
};
