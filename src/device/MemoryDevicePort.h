#pragma once
#include "DevicePort.h"

#include <QList>
#include <QMutex>
#include <QWaitCondition>

// An in-memory port for tests: records what was written, plays in bytes, fails on request.
// Thread-safe: a test thread may feed bytes while the port's own thread reads them.
class MemoryDevicePort : public DevicePort
{
    Q_OBJECT
public:
    explicit MemoryDevicePort(const QString& name = QStringLiteral("MEMORY"), QObject* parent = nullptr);

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& data) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    bool waitForReadyRead(int msecs) override;
    void purge() override;

    // Test controls.
    void refuseOpen(int code, const QString& text); // the next open() fails with this error
    void feed(const QByteArray& bytes);             // bytes the "device" sends; readyRead follows
    void fail(int code, const QString& text);       // a fatal port error: closes the port
    QList<QByteArray> writes() const;               // every write() call, in order
    QByteArray written() const;                     // all written bytes joined
    void clearWrites();

private:
    mutable QMutex m_mutex;
    QWaitCondition m_arrived;
    bool m_open = false;
    int m_refuseCode = 0;
    QString m_refuseText;
    QByteArray m_incoming;
    QList<QByteArray> m_writes;
};
