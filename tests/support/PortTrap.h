#pragma once
// Hands a test the in-memory port the link thread creates, in place of a real one.
#include "MemoryDevicePort.h"

#include <QMutex>
#include <QPointer>

struct PortTrap
{
    QMutex mutex;
    QPointer<MemoryDevicePort> port;
    bool refuse = false; // the next ports refuse to open

    void install()
    {
        DevicePortFactory::setOverride([this](const QString& name) {
            auto p = std::make_unique<MemoryDevicePort>(name);
            QMutexLocker lock(&mutex);
            if (refuse)
                p->refuseOpen(2, QStringLiteral("No such file or directory"));
            port = p.get();
            return p;
        });
    }
    MemoryDevicePort* get()
    {
        QMutexLocker lock(&mutex);
        return port.data();
    }
};
