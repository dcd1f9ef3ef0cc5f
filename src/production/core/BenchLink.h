#pragma once
// The device link shared by the bench runs (calibration, coefficient writing, checks), used on a worker
// thread: the port opened by name with its status lines in the log, requests sent, the answers cut into
// frames, acknowledgements and answers waited for with their time limits, answers checked and stored in
// the device state. A stop request ends every wait and pause within 100 ms.
//
// Failures are thrown: BenchFailed carries the text for the run's LastErrorDesc, BenchStopped tells that
// the stop was requested. The run catches both where it ends.

#include "DeviceCodec.h"
#include "DevicePort.h"
#include "InstrumentDriver.h"
#include "MessageKinds.h"
#include "Model_DeviceIR.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A link step failed; text is the reason the run reports.
struct BenchFailed
{
    QString text;
};

// The stop was requested while the link waited.
struct BenchStopped
{
};

// The stop request of a run, shared by the thread that owns the run and its worker. Pauses and waits
// end as soon as it is set. A flag of the owner's may be followed as well (polled every 100 ms).
class BenchStop
{
public:
    BenchStop() = default;
    explicit BenchStop(const std::atomic<bool>* follow) : m_follow(follow) {}

    void request();
    bool requested() const;
    // Sleeps up to ms; false as soon as the stop is requested.
    bool sleep(int ms);
    // Runs f under the lock and wakes the waits: for answers handed to the worker.
    template <typename F> void update(F&& f)
    {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_wake.notify_all();
    }
    // Waits until ready() (called under the lock) holds or the stop is requested; false on the stop.
    template <typename P> bool waitUntil(P&& ready)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (ready())
                return true;
            if (stoppedLocked())
                return false;
            m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs));
        }
    }

    static constexpr int kPollMs = 100;

private:
    bool stoppedLocked() const { return m_stop || (m_follow && m_follow->load()); }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    const std::atomic<bool>* m_follow = nullptr;
};

class BenchLink
{
    Q_DECLARE_TR_FUNCTIONS(BenchLink)

public:
    static constexpr int kAnswerWaitMs = 20000;       // acknowledgements and answers
    static constexpr int kInstrumentTimeOutMs = 1000; // Connect, Oper, Stby and the switch calls
    static constexpr int kPollMs = BenchStop::kPollMs;
    static constexpr int kSettleAnswerMs = 3000; // the least a settle() waits for the request's answers

    // The texts of the link's failures.
    static QString waitAnswerErrorText(); // "Ошибка ожидания ответа!"
    static QString crcErrorText();        // "Ошибка контрольной суммы!"
    static QString unknownErrorText();    // "Произошла неизвестная ошибка!"
    // A value the calibrator has not accepted in time: "Калибратор не принял значение %s!"
    static QString valueNotAcceptedText(const QString& dotName);
    // "MessageData=" and the packet in hexadecimal.
    static QString packetText(const QByteArray& packet);

    using LogFn = std::function<void(const QString&)>;
    // Called for every answer whose CRC is right, after the link stored what it knows of it (the codes
    // '0', '7', '9', '<', 'D', 'E', 'K'): the run's own codes and what it shows of the known ones.
    using AnswerFn = std::function<void(char code, const QStringList& fields)>;

    BenchLink(std::shared_ptr<BenchStop> stop, LogFn log);
    ~BenchLink();
    BenchLink(const BenchLink&) = delete;
    BenchLink& operator=(const BenchLink&) = delete;

    void setAnswerHook(AnswerFn hook) { m_answerHook = std::move(hook); }

    // --- the port ---
    // Creates the port object for the name ("Initialization Com port...", its status events as
    // "**HR_…" lines); nothing is opened yet.
    void init(const QString& portName);
    // Works on a port someone else owns and has opened (it must outlive the link).
    void borrow(DevicePort* port);
    // Opens the port made by init(); fails with the port's error text.
    void open();
    // "Finalize Com port...": closes and drops the port ("Finalize Com port is Ok!").
    void close();
    bool isOpen() const;
    DevicePort* port() const { return m_port; }

    // Sends one packet, logged as "MessageData=…" when asked; a failed write fails with the port's text.
    void send(const QByteArray& packet, bool logPacket = false);
    // Drops what waits in the port and the frames read.
    void purge();
    // Reads what arrives within ms into the frames; a lost port fails with its text.
    void readSome(int ms);

    // The acknowledgement of the last request: status 0x04 returns, 0x05 fails with crcErrorText(),
    // 0x06 with unknownErrorText(); other frames are skipped; none within timeoutMs fails with
    // waitAnswerErrorText().
    void waitAck(int timeoutMs = kAnswerWaitMs);
    // Waits up to ms for an acknowledgement and takes it from the frames; false when none came.
    bool takeAck(int ms);
    // The device's settling after a request that changes its work: ms paused, then what came dropped.
    // The request's acknowledgement and, with answerCode, that answer are waited for within ms (and for
    // at least leastWaitMs), so that one that comes late is never read as a later request's.
    void settle(int ms, char answerCode = 0, int leastWaitMs = kSettleAnswerMs);
    // The answer with the code: answers are parsed as they come; the expected code or an accepting
    // acknowledgement returns true. Another answer gives `text`, a refusing acknowledgement its status
    // text, no complete answer within timeoutMs waitAnswerErrorText(), each in *error with false. A
    // damaged answer is only logged.
    bool waitAnswer(char code, const QString& text, QString* error, int timeoutMs = kAnswerWaitMs);
    // Reads and parses answers for up to ms, until one with the code has come; true when it did.
    bool readAnswersUntil(char code, int ms);
    // Checks one frame ("Parse Answer: " and its text in the log; a wrong CRC logs crcErrorText()),
    // stores it in the device state and hands it to the answer hook. Its code; 0 when it has none or
    // its CRC is wrong.
    char parseAnswer(const QByteArray& frame);

    // The device state the answers fill.
    TDeviceIR& ir() { return m_ir; }
    const TDeviceIR& ir() const { return m_ir; }
    TModeWork modeWork() const
    {
        return m_ir.read([](const TDeviceIRState& s) { return s.FModeWork; });
    }
    void setModeWork(TModeWork mode)
    {
        m_ir.update([mode](TDeviceIRState& s) { s.FModeWork = mode; });
    }
    // Old firmware by the device's identity answer; `assumed` before one came.
    bool oldFirmware(bool assumed) const;

    // --- the stop and the operator ---
    void checkStop() const;
    // A pause that the stop ends at once.
    void pause(int ms) const;
    // Asks the operator through the Prompter on a thread of its own (the prompter may block until the
    // box is closed); the answer's button code. The stop ends the wait.
    int askOperator(const QString& text, TMessageKinds::TMesssageIcon icon,
                    TMessageKinds::TMessageButton buttons) const;

    // The calibrator's Voltage repeated every 100 ms until it accepts the value; not accepted within
    // limitMs fails with valueNotAcceptedText(dotName).
    void applyValue(TCalibratorDriver& calibrator, double value, const QString& units, int frequency,
                    int timeOutMs, int limitMs, const QString& dotName) const;

private:
    [[noreturn]] void fail(const QString& text) const;
    [[noreturn]] void failPort() const;
    // One step of a wait that began at the clock's start: the stop checked, then up to 100 ms read of
    // what is left of timeoutMs; false, with nothing read, once that is up.
    bool readWithin(const QElapsedTimer& clock, int timeoutMs);
    // Reads until a frame with the answer code is among the frames (left there, unparsed); false when
    // none has come by timeoutMs of the clock.
    bool waitFrame(char code, const QElapsedTimer& clock, int timeoutMs);
    void log(const QString& text) const
    {
        if (m_log)
            m_log(text);
    }

    std::shared_ptr<BenchStop> m_stop;
    LogFn m_log;
    AnswerFn m_answerHook;
    std::unique_ptr<DevicePort> m_ownPort;
    DevicePort* m_port = nullptr;
    QString m_portName;
    AnswerFramer m_framer;
    QList<QByteArray> m_frames;
    TDeviceIR m_ir;
};
