/*
 * Runs one coefficient write on a worker thread and reports the outcome by signal. start() claims
 * the writer through m_running and gives run() its own copy of the job; run() opens the port,
 * sends the packet, waits for the answer and ends with finished(). Both threads share m_cancel,
 * which the link's stop object watches.
 */
#include "CoefficientWrite.h"

#include "BenchLink.h"
#include "DevicePort.h"
#include "Model_DeviceCommands.h"

#include <QThread>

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
    // Reset only after join(), because the previous thread reads the same flag. A cancel() made
    // before start() therefore does not stop the new write.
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
    BenchLink link(std::make_shared<BenchStop>(&cancel), nullptr);
    link.borrow(&port);
    try {
        link.waitAck(qMax(0, timeoutMs));
        error->clear();
        return true;
    } catch (const BenchFailed& failed) {
        *error = failed.text;
    } catch (const BenchStopped&) {
        error->clear();
    }
    return false;
}

void TCoefficientWrite::run(const Job& job)
{
    QString LastErrorDesc;
    bool ok = false;
    BenchLink link(std::make_shared<BenchStop>(&m_cancel),
                   [this](const QString& text) { Q_EMIT logLine(text); });
    try {
        link.init(job.ComPort);
        link.open();
        const QByteArray packet = TDeviceCommands().setNewADC(char(job.Code), job.CAL0, job.CALP, job.CALM);
        if (packet.isEmpty())
            throw BenchFailed{BenchLink::unknownErrorText()};
        link.send(packet);
        link.waitAck(qMax(0, job.ackTimeoutMs));
        ok = true;
        Q_EMIT logLine(QStringLiteral("Save new measure ADC is OK!"));
    } catch (const BenchFailed& failed) {
        LastErrorDesc = failed.text;
    } catch (const BenchStopped&) {
        LastErrorDesc.clear();
    }
    link.close();
    // Cleared before finished() goes out, so a slot on the owner's thread can call start() again
    // at once; the join() there waits for the rest of this thread.
    m_running.store(false);
    Q_EMIT finished(ok, LastErrorDesc);
}
