#pragma once
// Hands a test the in-memory port the link thread creates, in place of a real one.
#include "MemoryDevicePort.h"

#include <QMutex>

#include <utility>

struct PortTrap
{
    QMutex mutex;
    // Set and cleared on the link thread under the mutex: a QPointer would be read here on the test's
    // thread while the port is deleted on the link thread.
    MemoryDevicePort* port = nullptr;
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
            auto p = std::make_unique<TrappedPort>(name, this);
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
        return port;
    }
    QString name()
    {
        QMutexLocker lock(&mutex);
        return port ? port->name() : QString();
    }

    // The port goes with its link: these do nothing and say false, or give nothing, once it has gone,
    // so a test that outlives its link fails on a check instead of a null pointer.
    [[nodiscard]] bool feed(const QByteArray& bytes)
    {
        QMutexLocker lock(&mutex);
        if (port)
            port->feed(bytes);
        return port != nullptr;
    }
    [[nodiscard]] bool fail(int code, const QString& text)
    {
        QMutexLocker lock(&mutex);
        if (port)
            port->fail(code, text);
        return port != nullptr;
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

private:
    // Leaves the trap before anything of the port is torn down, so a call under the mutex never meets a
    // port half gone.
    class TrappedPort : public MemoryDevicePort
    {
    public:
        TrappedPort(const QString& name, PortTrap* trap) : MemoryDevicePort(name), m_trap(trap) {}
        ~TrappedPort() override
        {
            QMutexLocker lock(&m_trap->mutex);
            if (m_trap->port == this)
                m_trap->port = nullptr;
        }

    private:
        PortTrap* m_trap;
    };
};
