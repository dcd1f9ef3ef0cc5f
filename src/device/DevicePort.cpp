/*
 * Turns a port name into a port object. An override creator wins over a creator registered for
 * that exact name, then comes the replay prefix, and what is left is opened as a serial port.
 * Recording is added by wrapping the finished port, which the wrapper then owns. The settings sit
 * in one shared state behind a mutex, and changing them affects later create() calls, not ports
 * already made.
 */
#include "DevicePort.h"

#include "SerialDevicePort.h"
#include "TrafficLog.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
struct FactoryState
{
    QMutex mutex;
    QHash<QString, DevicePortFactory::Creator> named;
    DevicePortFactory::Creator override;
    QString trafficLog;
    bool captureReady = false;
};

// Built on first use, so a registration made during static initialisation of another source file
// already finds it constructed.
FactoryState& state()
{
    static FactoryState s;
    return s;
}
} // namespace

std::unique_ptr<DevicePort> DevicePortFactory::create(const QString& name)
{
    DevicePortFactory::Creator creator;
    QString logPath;
    bool captureReady = false;
    {
        // The settings are copied under the lock and used after it is released: QMutex is not
        // recursive, so a creator that called back into the factory would otherwise deadlock.
        QMutexLocker lock(&state().mutex);
        if (state().override)
            creator = state().override;
        else
            creator = state().named.value(name);
        logPath = state().trafficLog;
        captureReady = state().captureReady;
    }
    std::unique_ptr<DevicePort> port;
    if (creator)
        port = creator(name);
    else if (name.startsWith(QLatin1String(TrafficLog::kReplayPrefix)))
        port = std::make_unique<ReplayDevicePort>(name);
    else
        port = std::make_unique<SerialDevicePort>(name);
    if (!logPath.isEmpty())
        port = std::make_unique<RecordingDevicePort>(std::move(port), logPath);
    // Independent of the log file: with both set, the capture wrapper encloses the log wrapper,
    // which encloses the port.
    if (captureReady)
        port = std::make_unique<RecordingDevicePort>(std::move(port), TrafficLog::capture());
    return port;
}

void DevicePortFactory::setCaptureReady(bool on)
{
    QMutexLocker lock(&state().mutex);
    state().captureReady = on;
}

bool DevicePortFactory::captureReady()
{
    QMutexLocker lock(&state().mutex);
    return state().captureReady;
}

void DevicePortFactory::setTrafficLog(const QString& path)
{
    QMutexLocker lock(&state().mutex);
    state().trafficLog = path;
}

QString DevicePortFactory::trafficLog()
{
    QMutexLocker lock(&state().mutex);
    return state().trafficLog;
}

void DevicePortFactory::registerName(const QString& name, Creator creator)
{
    QMutexLocker lock(&state().mutex);
    if (creator)
        state().named.insert(name, std::move(creator));
    else
        state().named.remove(name);
}

bool DevicePortFactory::isRegistered(const QString& name)
{
    QMutexLocker lock(&state().mutex);
    return state().named.contains(name);
}

// The order is that of QHash, which is unspecified.
QStringList DevicePortFactory::registeredNames()
{
    QMutexLocker lock(&state().mutex);
    return state().named.keys();
}

void DevicePortFactory::setOverride(Creator creator)
{
    QMutexLocker lock(&state().mutex);
    state().override = std::move(creator);
}
