#include "DevicePort.h"

#include "SerialDevicePort.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
struct FactoryState
{
    QMutex mutex;
    QHash<QString, DevicePortFactory::Creator> named;
    DevicePortFactory::Creator override;
};

FactoryState& state()
{
    static FactoryState s;
    return s;
}
} // namespace

std::unique_ptr<DevicePort> DevicePortFactory::create(const QString& name)
{
    DevicePortFactory::Creator creator;
    {
        QMutexLocker lock(&state().mutex);
        if (state().override)
            creator = state().override;
        else
            creator = state().named.value(name);
    }
    if (creator)
        return creator(name);
    return std::make_unique<SerialDevicePort>(name);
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
