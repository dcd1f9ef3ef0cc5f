#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

enum class TEventStatusComPort
{
    XComPort_Close,
    XComPort_Connect,
    XComPort_CanRead,
    XComPort_CanWrite,
    XComPort_ReadCount,
    XComPort_WriteCount,
    XComPort_Wait,
    XComPort_Unknown
};

// A device port with its own listening thread. What it reads, its status, events and errors go to the
// message bus ("subscribeComPortData", "subscribeComPortStatus", "subscribeComPortEventStatus",
// "subscribeComPortError").
class TXComPort : public QObject
{
    Q_OBJECT
public:
    explicit TXComPort(const QString& pidvid = QString(), const QString& portsGuid = QString(),
                       QObject* parent = nullptr);
    ~TXComPort() override;

    void setAutoDetect(bool on);
    bool AutoDetect() const;
    // With AutoDetect the name is found by the device's VID/PID when connecting.
    void setComPortName(const QString& name);
    QString ComPortName() const;
    void setTimeOut(int ms);
    int TimeOut() const;

    void Connect();
    void Disconnect();
    // Thread-safe with respect to the reader.
    void SendData(const QByteArray& value);
    bool isOpen() const;
};
