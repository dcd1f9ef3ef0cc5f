/*
 * Plays a serial port with byte arrays in memory. feed() appends to m_incoming, which readAll()
 * empties, while write() collects its data in m_writes for a test to look at. m_mutex guards these
 * buffers, the open flag and the prepared refusal; waitForReadyRead() sleeps on m_arrived until
 * feed(), close() or fail() wakes it. Signals are emitted after the lock is released, so a slot
 * may call back into the port without a deadlock.
 */
#include "MemoryDevicePort.h"

#include <QDeadlineTimer>
#include <QMetaObject>

MemoryDevicePort::MemoryDevicePort(const QString& name, QObject* parent) : DevicePort(name, parent) {}

bool MemoryDevicePort::open()
{
    clearError();
    {
        QMutexLocker lock(&m_mutex);
        if (m_refuseCode != 0) {
            setError(m_refuseCode, m_refuseText);
            // A refusal serves one open() only; code 0 stands for none prepared.
            m_refuseCode = 0;
            return false;
        }
        m_open = true;
    }
    Q_EMIT statusEvent(THookSerialReason::HR_Connect, QString());
    return true;
}

void MemoryDevicePort::close()
{
    {
        QMutexLocker lock(&m_mutex);
        // A second close() is silent, so HR_SerialClose is emitted once per open port.
        if (!m_open)
            return;
        m_open = false;
        // Wakes a waiting reader, which then sees the closed port instead of sleeping until its
        // deadline.
        m_arrived.wakeAll();
    }
    Q_EMIT statusEvent(THookSerialReason::HR_SerialClose, QString());
}

bool MemoryDevicePort::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_open;
}

bool MemoryDevicePort::write(const QByteArray& data)
{
    QMutexLocker lock(&m_mutex);
    if (!m_open)
        return false;
    m_writes.append(data);
    return true;
}

qint64 MemoryDevicePort::bytesAvailable() const
{
    QMutexLocker lock(&m_mutex);
    return m_incoming.size();
}

QByteArray MemoryDevicePort::readAll()
{
    QMutexLocker lock(&m_mutex);
    QByteArray data;
    data.swap(m_incoming);
    return data;
}

bool MemoryDevicePort::waitForReadyRead(int msecs)
{
    // One deadline covers the whole wait, so a wake-up without bytes does not start the time
    // again.
    const QDeadlineTimer deadline(msecs);
    QMutexLocker lock(&m_mutex);
    while (m_open && m_incoming.isEmpty()) {
        if (!m_arrived.wait(&m_mutex, deadline)) {
            // Bytes or a close may come just as the time runs out; they win over the time-out.
            if (!m_open || !m_incoming.isEmpty())
                break;
            lock.unlock();
            setError(ErrTimeout, timeoutText());
            return false;
        }
    }
    if (!m_open) {
        lock.unlock();
        // An error already set is kept, so ErrNotOpen does not hide the cause of a failure.
        if (lastError() == NoError)
            setError(ErrNotOpen, QStringLiteral("Port is not open"));
        return false;
    }
    return true;
}

void MemoryDevicePort::purge()
{
    QMutexLocker lock(&m_mutex);
    m_incoming.clear();
}

void MemoryDevicePort::refuseOpen(int code, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_refuseCode = code;
    m_refuseText = text;
}

void MemoryDevicePort::feed(const QByteArray& bytes)
{
    {
        QMutexLocker lock(&m_mutex);
        m_incoming.append(bytes);
        m_arrived.wakeAll();
    }
    // Delivered on the port's own thread, like a real port's notification.
    QMetaObject::invokeMethod(this, &DevicePort::readyRead, Qt::QueuedConnection);
}

void MemoryDevicePort::fail(int code, const QString& text)
{
    // Runs later, from the event loop of the port's thread, so code and text are captured by
    // value.
    QMetaObject::invokeMethod(
        this,
        [this, code, text] {
            bool wasOpen;
            {
                QMutexLocker lock(&m_mutex);
                wasOpen = m_open;
                m_open = false;
                m_arrived.wakeAll();
            }
            setError(code, text);
            // The error is stored in either case, but the signal goes out only if the port was
            // open.
            if (wasOpen)
                Q_EMIT errorOccurred(code, text);
        },
        Qt::QueuedConnection);
}

QList<QByteArray> MemoryDevicePort::writes() const
{
    QMutexLocker lock(&m_mutex);
    return m_writes;
}

QByteArray MemoryDevicePort::written() const
{
    QMutexLocker lock(&m_mutex);
    QByteArray all;
    for (const QByteArray& w : m_writes)
        all.append(w);
    return all;
}

void MemoryDevicePort::clearWrites()
{
    QMutexLocker lock(&m_mutex);
    m_writes.clear();
}
