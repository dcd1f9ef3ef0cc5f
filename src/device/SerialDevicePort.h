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

    // What QSerialPort is given for a port name. QSerialPort looks for a name without a leading '/'
    // under /dev, so a relative path (a name with a '/' or a leading '.', such as dir/tty or ./tty)
    // is made absolute from the current folder; plain names (ttyACM0, COM7) and absolute paths stay
    // as they are. Windows names are never paths.
    static QString systemPath(const QString& name);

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
