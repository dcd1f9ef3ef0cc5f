#pragma once
// Hands a test the in-memory port the link thread creates, in place of a real one.
#include "MemoryDevicePort.h"

#include <QMutex>
#include <QPointer>

struct PortTrap
{
    QMutex mutex;
    QPointer<MemoryDevicePort> port;
    bool refuse = false; // the next ports refuse to open ("No such file or directory")
    int refuseCode = 0;  // or, when set, with this error code and text
    QString refuseText;

    void install()
    {
        DevicePortFactory::setOverride([this](const QString& name) {
            auto p = std::make_unique<MemoryDevicePort>(name);
            QMutexLocker lock(&mutex);
            if (refuseCode != 0)
                p->refuseOpen(refuseCode, refuseText);
            else if (refuse)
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
