#pragma once
#include "DevicePort.h"

#include <QSerialPort>

// A real serial port (or pseudo-terminal) through QSerialPort.
class SerialDevicePort : public DevicePort
{
    Q_OBJECT
public:
    // What the port buffers ahead of its reader.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;

    explicit SerialDevicePort(const QString& name, QObject* parent = nullptr);
    ~SerialDevicePort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& data) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    bool waitForReadyRead(int msecs) override;
    void purge() override;

private:
    void onError(QSerialPort::SerialPortError error);
    void fail(int code, const QString& text);

    QSerialPort m_port;
    bool m_configuring = false;
};
