#include "PortWatcher.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QThreadStorage>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <dbt.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Windows tells every top-level window of a device arrival or removal; a port that comes or goes is
// one of them.
class DeviceChangeFilter : public QAbstractNativeEventFilter
{
public:
    explicit DeviceChangeFilter(PortWatcher* watcher) : m_watcher(watcher) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_DEVICECHANGE &&
            (msg->wParam == DBT_DEVICEARRIVAL || msg->wParam == DBT_DEVICEREMOVECOMPLETE ||
             msg->wParam == DBT_DEVNODES_CHANGED))
            m_watcher->scheduleRescan();
        return false;
    }

private:
    PortWatcher* m_watcher;
};
#endif

QThreadStorage<PortWatcher*>& sharedWatchers()
{
    static QThreadStorage<PortWatcher*> watchers;
    return watchers;
}

// The main thread's watcher goes while the application still exists (its event dispatcher included);
// other threads' watchers go when their thread ends.
void deleteMainThreadWatcher()
{
    if (sharedWatchers().hasLocalData())
        sharedWatchers().setLocalData(nullptr);
}

} // namespace

PortWatcher::PortWatcher(QObject* parent) : QObject(parent), m_scanner(&systemPortDescriptions)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &PortWatcher::rescan);
#if defined(Q_OS_LINUX)
    // Only /dev: the system's list never holds pseudo-terminals (they are typed), so a terminal opening
    // in /dev/pts is no reason to scan.
    watchDirectories({QStringLiteral("/dev")});
#elif defined(Q_OS_WIN)
    watchDeviceMessages();
#endif
    m_scanned = m_scanner();
    m_rescans = 1;
    m_published = ports();
}

PortWatcher::PortWatcher(Scanner scanner, const QStringList& directories, QObject* parent)
    : QObject(parent), m_scanner(std::move(scanner))
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(kCoalesceMs);
    connect(&m_coalesce, &QTimer::timeout, this, &PortWatcher::rescan);
    watchDirectories(directories);
    if (m_scanner)
        m_scanned = m_scanner();
    m_rescans = 1;
    m_published = ports();
}

PortWatcher::~PortWatcher()
{
    if (m_deviceMessages && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_deviceMessages.get());
}

PortWatcher* PortWatcher::instance()
{
    QThreadStorage<PortWatcher*>& watchers = sharedWatchers();
    if (!watchers.hasLocalData()) {
        watchers.setLocalData(new PortWatcher);
        const QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread())
            qAddPostRoutine(deleteMainThreadWatcher);
    }
    return watchers.localData();
}

void PortWatcher::watchDirectories(const QStringList& directories)
{
    // Only existing folders: /dev/pts is missing in some containers, and a missing path is no error here.
    QStringList present;
    for (const QString& dir : directories) {
        if (QFileInfo(dir).isDir())
            present.append(dir);
    }
    if (present.isEmpty())
        return;
    m_directories = new QFileSystemWatcher(this);
    m_directories->addPaths(present);
    connect(m_directories, &QFileSystemWatcher::directoryChanged, this, &PortWatcher::scheduleRescan);
}

void PortWatcher::watchDeviceMessages()
{
#ifdef Q_OS_WIN
    // Window messages reach the filters on the application's thread only.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != thread())
        return;
    m_deviceMessages = std::make_unique<DeviceChangeFilter>(this);
    app->installNativeEventFilter(m_deviceMessages.get());
#endif
}

QList<TPortDescription> PortWatcher::ports() const
{
    return m_scanned + registeredPortDescriptions();
}

bool PortWatcher::watchesChanges() const
{
    return m_deviceMessages || !watchedDirectories().isEmpty();
}

QStringList PortWatcher::watchedDirectories() const
{
    // A watched folder that is removed drops out of the list.
    return m_directories ? m_directories->directories() : QStringList();
}

void PortWatcher::refresh()
{
    if (watchesChanges())
        publish();
    else
        rescan();
}

void PortWatcher::scheduleRescan()
{
    if (!m_coalesce.isActive())
        m_coalesce.start();
}

void PortWatcher::rescan()
{
    m_coalesce.stop();
    ++m_rescans;
    m_scanned = m_scanner ? m_scanner() : QList<TPortDescription>();
    publish();
}

void PortWatcher::publish()
{
    QList<TPortDescription> now = ports();
    if (now == m_published)
        return;
    m_published = std::move(now);
    Q_EMIT portsChanged();
}
