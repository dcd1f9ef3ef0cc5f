#include "CoefficientWrite.h"

#include "DevicePort.h"
#include "Model_DeviceCommands.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr char kAccepted = 0x04;
constexpr char kChecksumError = 0x05;
constexpr char kUnknownError = 0x06;
constexpr int kSliceMs = 100;

const QString kChecksumText = QStringLiteral("Ошибка контрольной суммы!");
const QString kUnknownText = QStringLiteral("Произошла неизвестная ошибка!");
const QString kTimeoutText = QStringLiteral("Ошибка ожидания ответа!");

} // namespace

TCoefficientWrite::TCoefficientWrite(QObject* parent) : QObject(parent) {}

TCoefficientWrite::~TCoefficientWrite()
{
    m_cancel.store(true);
    join();
}

void TCoefficientWrite::join()
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
}

bool TCoefficientWrite::start(const Job& job)
{
    if (m_running.load())
        return false;
    join(); // the last write's thread has ended or is just returning
    m_cancel.store(false);
    m_running.store(true);
    m_thread.reset(QThread::create([this, job] { run(job); }));
    m_thread->setObjectName(QStringLiteral("CoefficientWrite"));
    m_thread->start();
    return true;
}

bool TCoefficientWrite::WaitAck(DevicePort& port, int timeoutMs, const std::atomic<bool>& cancel,
                                QString* error)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (cancel.load()) {
            *error = QString();
            return false;
        }
        if (port.bytesAvailable() > 0 ||
            port.waitForReadyRead(int(qMin<qint64>(kSliceMs, deadline.remainingTime())))) {
            for (const char byte : port.readAll()) {
                if (byte == kAccepted) {
                    error->clear();
                    return true;
                }
                if (byte == kChecksumError) {
                    *error = kChecksumText;
                    return false;
                }
                if (byte == kUnknownError) {
                    *error = kUnknownText;
                    return false;
                }
            }
        } else if (!port.isOpen()) {
            *error = port.lastErrorText().isEmpty() ? kTimeoutText : port.lastErrorText();
            return false;
        }
        if (deadline.hasExpired()) {
            *error = kTimeoutText;
            return false;
        }
    }
}

void TCoefficientWrite::run(const Job& job)
{
    QString LastErrorDesc;
    bool ok = false;
    Q_EMIT logLine(QStringLiteral("Initialization Com port..."));
    std::unique_ptr<DevicePort> port = DevicePortFactory::create(job.ComPort);
    Q_EMIT logLine(QStringLiteral("Initialization Com port is OK!"));
    if (!port) {
        LastErrorDesc = QStringLiteral("Не удалось открыть порт %1").arg(job.ComPort);
    } else if (!port->open()) {
        LastErrorDesc = port->lastErrorText();
        if (LastErrorDesc.isEmpty())
            LastErrorDesc = QStringLiteral("Не удалось открыть порт %1").arg(job.ComPort);
    } else {
        TDeviceCommands commands;
        const QByteArray packet = commands.setNewADC(char(job.Code), job.CAL0, job.CALP, job.CALM);
        if (packet.isEmpty())
            LastErrorDesc = kUnknownText;
        else if (!port->write(packet))
            LastErrorDesc = port->lastErrorText().isEmpty() ? kTimeoutText : port->lastErrorText();
        else
            ok = WaitAck(*port, job.ackTimeoutMs, m_cancel, &LastErrorDesc);
        if (ok)
            Q_EMIT logLine(QStringLiteral("Save new measure ADC is OK!"));
    }
    Q_EMIT logLine(QStringLiteral("Finalize Com port..."));
    if (port && port->isOpen())
        port->close();
    port.reset();
    Q_EMIT logLine(QStringLiteral("Finalize Com port is Ok!"));
    m_running.store(false);
    Q_EMIT finished(ok, LastErrorDesc);
}
