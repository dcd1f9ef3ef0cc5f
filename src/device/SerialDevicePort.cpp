#include "SerialDevicePort.h"

#include "DevicePorts.h"

#include <QDir>

SerialDevicePort::SerialDevicePort(const QString& name, QObject* parent) : DevicePort(name, parent)
{
    m_port.setPortName(systemPath(name));
    connect(&m_port, &QSerialPort::readyRead, this, &DevicePort::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialDevicePort::onError);
}

SerialDevicePort::~SerialDevicePort()
{
    close();
}

QString SerialDevicePort::systemPath(const QString& name)
{
#ifdef Q_OS_WIN
    return name;
#else
    return resolvePortName(name, QDir::currentPath());
#endif
}

bool SerialDevicePort::open()
{
    clearError();
    if (m_port.isOpen())
        return true;
    // A reader that falls behind leaves the bytes in the driver; unbounded, the port would take
    // everything the device sends into memory.
    m_port.setReadBufferSize(kReadBufferBytes);
    if (!m_port.open(QIODevice::ReadWrite)) {
        setError(int(m_port.error()), m_port.errorString());
        return false;
    }
    // A USB virtual COM port ignores line settings; a pseudo-terminal refuses DTR/RTS. Neither matters.
    m_configuring = true;
    m_port.setDataTerminalReady(true);
    m_port.setRequestToSend(true);
    m_configuring = false;
    if (purgeOnOpen())
        m_port.clear();
    m_port.clearError();
    Q_EMIT statusEvent(THookSerialReason::HR_Connect, QString());
    return true;
}

void SerialDevicePort::close()
{
    if (!m_port.isOpen())
        return;
    m_port.close();
    Q_EMIT statusEvent(THookSerialReason::HR_SerialClose, QString());
}

bool SerialDevicePort::isOpen() const
{
    return m_port.isOpen();
}

bool SerialDevicePort::write(const QByteArray& data)
{
    if (!m_port.isOpen())
        return false;
    const qint64 written = m_port.write(data);
    if (written != data.size())
        return false;
    // Push the bytes out now: a blocking user may not run an event loop before its next read.
    m_port.flush();
    Q_EMIT statusEvent(THookSerialReason::HR_WriteCount, QString::number(written));
    return true;
}

qint64 SerialDevicePort::bytesAvailable() const
{
    return m_port.isOpen() ? m_port.bytesAvailable() : 0;
}

QByteArray SerialDevicePort::readAll()
{
    if (!m_port.isOpen())
        return {};
    QByteArray data = m_port.readAll();
    if (!data.isEmpty())
        Q_EMIT statusEvent(THookSerialReason::HR_ReadCount, QString::number(data.size()));
    return data;
}

bool SerialDevicePort::waitForReadyRead(int msecs)
{
    if (!m_port.isOpen()) {
        if (lastError() == NoError)
            setError(ErrNotOpen, QStringLiteral("Port is not open"));
        return false;
    }
    if (m_port.bytesAvailable() > 0)
        return true;
    if (m_port.waitForReadyRead(msecs))
        return true;
    if (m_port.isOpen() && lastError() == NoError)
        setError(ErrTimeout, timeoutText());
    return false;
}

void SerialDevicePort::purge()
{
    if (m_port.isOpen())
        m_port.clear();
}

void SerialDevicePort::onError(QSerialPort::SerialPortError error)
{
    if (m_configuring)
        return;
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError: // reported by waitForReadyRead() itself
        return;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // A vanished peer keeps firing ReadError while the port stays open: close at once.
        fail(int(error), m_port.errorString());
        return;
    default:
        if (m_port.isOpen())
            fail(int(error), m_port.errorString());
        return;
    }
}

void SerialDevicePort::fail(int code, const QString& text)
{
    const bool wasOpen = m_port.isOpen();
    setError(code, text);
    if (wasOpen)
        m_port.close();
    if (wasOpen)
        Q_EMIT errorOccurred(code, text);
}
