#pragma once
// Hands a test the in-memory port the link thread creates, in place of a real one.
#include "MemoryDevicePort.h"

#include <QMutex>
#include <QPointer>

#include <utility>

struct PortTrap
{
    QMutex mutex;
    QPointer<MemoryDevicePort> port;
    bool refuse = false; // the next ports refuse to open ("No such file or directory")
    int refuseCode = 0;  // or, when set, with this error code and text
    QString refuseText;
    // What the latest port had been given when it closed or failed, taken at that moment on the port's
    // thread, before the link hears of it (the port object goes with its link).
    QList<QByteArray> writesAtEnd;
    bool ended = false;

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
            ended = false;
            writesAtEnd.clear();
            MemoryDevicePort* raw = p.get();
            const auto takeEnd = [this, raw] {
                QMutexLocker endLock(&mutex);
                if (!std::exchange(ended, true))
                    writesAtEnd = raw->writes();
            };
            QObject::connect(
                raw, &DevicePort::statusEvent, raw,
                [takeEnd](THookSerialReason reason, const QString&) {
                    if (reason == THookSerialReason::HR_SerialClose)
                        takeEnd();
                },
                Qt::DirectConnection);
            QObject::connect(
                raw, &DevicePort::errorOccurred, raw, [takeEnd](int, const QString&) { takeEnd(); },
                Qt::DirectConnection);
            return p;
        });
    }
    MemoryDevicePort* get()
    {
        QMutexLocker lock(&mutex);
        return port.data();
    }

    // The port goes with its link: these do nothing and say false, or give nothing, once it has gone,
    // so a test that outlives its link fails on a check instead of a null pointer.
    [[nodiscard]] bool feed(const QByteArray& bytes)
    {
        QMutexLocker lock(&mutex);
        if (port)
            port->feed(bytes);
        return !port.isNull();
    }
    [[nodiscard]] bool fail(int code, const QString& text)
    {
        QMutexLocker lock(&mutex);
        if (port)
            port->fail(code, text);
        return !port.isNull();
    }
    QList<QByteArray> writes()
    {
        QMutexLocker lock(&mutex);
        return port ? port->writes() : QList<QByteArray>{};
    }
    bool isOpen()
    {
        QMutexLocker lock(&mutex);
        return port && port->isOpen();
    }
};
