#include "XComPort.h"

TXComPort::TXComPort(const QString&, const QString&, QObject* parent) : QObject(parent) {}
TXComPort::~TXComPort() = default;
void TXComPort::setAutoDetect(bool) {}
bool TXComPort::AutoDetect() const
{
    return false;
}
void TXComPort::setComPortName(const QString&) {}
QString TXComPort::ComPortName() const
{
    return QString();
}
void TXComPort::setTimeOut(int) {}
int TXComPort::TimeOut() const
{
    return 0;
}
void TXComPort::Connect() {}
void TXComPort::Disconnect() {}
void TXComPort::SendData(const QByteArray&) {}
bool TXComPort::isOpen() const
{
    return false;
}
