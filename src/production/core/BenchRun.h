#pragma once
// What the bench runs (calibration, checks) share on the side of the thread that owns them: how a run
// ended, and the worker thread that carries one run at a time.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// How a bench run ended. Each run has its own outcome type with what it adds and the party it starts with.
struct TBenchOutcome
{
    bool completed = false; // every row was processed (normal end)
    bool stopped = false;   // ended by stop()
    QString LastErrorDesc;  // the text that ended the run; empty when none
    int CurrentComPort;     // the party of the error: 0 device, 1 switch, 2 calibrator; any other none
    QString exceptionText;  // a failure outside the steps (database, …); empty when none
    // Why a run that has no error text for the window ended early: the text of a box the run has
    // already shown, or a value the calibrator cannot apply. For reports such as the command line's; the
    // window shows nothing more.
    QString endReason;
    int id_header = -1; // the header record made for the run, -1 when none
    int kalib_num = -1; // its number

    static QString partyText(int party); // "ROZU", "Переключатель", "Калибратор"; "" for any other

protected:
    explicit TBenchOutcome(int party) : CurrentComPort(party) {}
    // "Произошла ошибка:" with the failure's text and the party's line ("\r\n(name)", none for an empty
    // name): a failure outside the steps before the party; a step's error text after it when partyFirst.
    // Empty when the run ended without an error.
    QString errorBox(const QString& partyName, bool partyFirst) const;

    Q_DECLARE_TR_FUNCTIONS(TBenchOutcome)
};

// The worker thread of a run object: one run at a time, joined before the next starts and when the
// run object goes.
class BenchRunThread
{
public:
    BenchRunThread() = default;
    ~BenchRunThread() { join(); }
    BenchRunThread(const BenchRunThread&) = delete;
    BenchRunThread& operator=(const BenchRunThread&) = delete;

    // From start() until the outcome has been handed over.
    bool isRunning() const { return m_running.load(); }

    // Runs work() on a thread named `name` and hands its outcome to finished() on owner's thread, where
    // isRunning() has turned false first; finished() is dropped when the owner is destroyed before. Does
    // nothing while a run is on.
    template <typename Outcome>
    void start(QObject* owner, const QString& name, std::function<Outcome()> work,
               std::function<void(const Outcome&)> finished)
    {
        if (m_running.load())
            return;
        join(); // the previous run has ended; its thread is on its way out
        m_running.store(true);
        // A QThread, not a bare std::thread: the serial port needs the event dispatcher a QThread has for
        // its socket notifiers.
        m_thread.reset(QThread::create([this, owner, work = std::move(work), finished = std::move(finished)] {
            const Outcome outcome = work();
            QMetaObject::invokeMethod(
                owner,
                [this, finished, outcome] {
                    m_running.store(false);
                    finished(outcome);
                },
                Qt::QueuedConnection);
        }));
        m_thread->setObjectName(name);
        m_thread->start();
    }

    // Waits for the thread to end.
    void join()
    {
        if (m_thread) {
            m_thread->wait();
            m_thread.reset();
        }
    }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_running{false};
};
