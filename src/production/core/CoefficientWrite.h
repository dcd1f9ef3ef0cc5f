#pragma once
// Writing one range's three ADC coefficients into the device outside a calibration run: the operator
// corrects one of them by hand in the calibration table. On a thread of its own the writer opens the
// port by name, sends setNewADC, waits for the acknowledgement and closes the port; the outcome comes
// back through finished(), queued to the thread that owns the writer.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class DevicePort;
class QThread;

class TCoefficientWrite : public QObject
{
    Q_OBJECT
public:
    // The longest wait for the acknowledgement, from the end of the send.
    static constexpr int kAckTimeoutMs = 20000;

    struct Job
    {
        QString ComPort;
        int Code = 0; // the range's ADC calibration code (a character code)
        double CAL0 = 0;
        double CALP = 0;
        double CALM = 0;
        int ackTimeoutMs = kAckTimeoutMs;
    };

    explicit TCoefficientWrite(QObject* parent = nullptr);
    // Cancels a running write (honoured within 100 ms) and joins its thread.
    ~TCoefficientWrite() override;

    // Starts the write; false (and nothing happens) while one runs.
    bool start(const Job& job);
    bool isRunning() const { return m_running.load(); }
    // Ends a running write without a result text; finished(false, "") follows.
    void cancel() { m_cancel.store(true); }

    // Waits on an open port for the device's acknowledgement frame of a write (BenchLink::waitAck): status
    // 0x04 accepts; 0x05 fails with "Ошибка контрольной суммы!", 0x06 with "Произошла неизвестная
    // ошибка!"; other frames and bytes outside frames are skipped; nothing decisive within timeoutMs fails
    // with "Ошибка ожидания ответа!". A lost port fails with its error text; a cancel fails with an empty
    // text. Checks cancel at least every 100 ms.
    static bool WaitAck(DevicePort& port, int timeoutMs, const std::atomic<bool>& cancel, QString* error);

Q_SIGNALS:
    void logLine(const QString& text);
    // ok: the device accepted the coefficients; LastErrorDesc: why not (empty after a cancel).
    void finished(bool ok, const QString& LastErrorDesc);

private:
    void run(const Job& job);
    void join();

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
};
