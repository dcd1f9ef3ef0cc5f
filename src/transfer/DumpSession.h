#pragma once
#include "XComPort.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class AnswerFramer;

// The memory dump without its window: the device's whole memory, 16777216 bytes, read into one
// buffer reserved up front and saved to a file. Lives on the UI thread and never waits there: the
// port listens on its own thread and delivers through the message bus, steps run from those
// messages and from a 250 ms pass timer, and files are written on a worker thread.
//
// Sequence: stop the device's USB stream (repeated every pass until any byte comes back), ask its
// version (firmware from "0023", or 2.06, on), ask its memory state, then request the dump and
// collect the raw stream until 16777216 bytes have arrived (a last chunk past that is cut there).
class DumpSession : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMemorySize = 16777216;
    static constexpr int kPassMs = 250;

    enum class Step
    {
        TurnOff,
        TurnDone,
        GetVersion,
        GetVersionDone,
        GetMemoryState,
        GetMemoryStateDone,
        GetDump,
        GetDumpWait,
        GetDumpDone,
        Error,
    };
    Q_ENUM(Step)

    explicit DumpSession(QObject* parent = nullptr);
    ~DumpSession() override;

    // Starts from an empty buffer on port (empty: the device's port by detection). A running
    // sequence is stopped first.
    void start(const QString& port);
    // Ends the sequence and closes the port; the bytes received so far stay (see save()).
    void stop();
    bool isRunning() const { return m_running; }
    // The port stop() let go of is still closing; portClosed() follows.
    bool isPortClosing() const { return m_port && m_port->isClosing(); }

    Step step() const { return m_step; }
    // The bytes expected: 0 until the memory state has been answered, then 16777216.
    qint64 memorySize() const { return m_memorySize; }
    qint64 received() const { return m_buffer ? m_buffer->size() : 0; }
    // The bytes received so far (a view of the one buffer; valid until the next start()).
    QByteArray data() const;
    QString firmware() const { return m_firmware; }
    // The memory bytes are arriving: the device's three-button cancel is worth telling about.
    bool isStreaming() const { return m_step == Step::GetDumpWait; }
    // "%s из %s [%s%%]": bytes received and expected in the program's units, and the percentage.
    QString progressText() const { return progressText(received(), m_memorySize); }
    // The percentage with at most two decimals and '.' on any locale; 0 when total is 0.
    static QString progressText(qint64 received, qint64 total);
    // "Прошло времени: hh:mm:ss" since the dump request; empty before it.
    QString elapsedText() const;
    // Status bar text of the last port event ("Reading...", "Read: 4096" ...).
    QString portEventText() const { return m_portEvent; }
    // Whether "Получить дамп памяти" may be pressed.
    bool canStart() const { return m_canStart; }

    // Writes the first `bytes` received (all when negative) to path through a QSaveFile on a worker
    // thread: the file appears whole under its name or not at all. saved() tells the outcome.
    // Returns false, and writes nothing, while another save is running.
    bool save(const QString& path, qint64 bytes = -1);
    bool isSaving() const { return m_saving; }

    // The chosen file name with ".RERIDOR" appended unless it holds "reridor" in any case.
    static QString withDumpExtension(const QString& name);
    // Firmware new enough for the dump: "00" and a number from 23 on, or a number from 2.06 on.
    static bool versionAllowsDump(const QString& version);
    static QString refusedText();

    // Least time between two progressChanged() while bytes stream (the last one always comes).
    void setProgressInterval(int ms) { m_progressIntervalMs = ms; }

Q_SIGNALS:
    // Received bytes, step, elapsed time or button state changed; at most every progress interval
    // while the bytes stream.
    void progressChanged();
    void firmwareChanged(const QString& version);
    void portEventChanged(const QString& text);
    void log(const QString& line);
    // All bytes are in; the window asks where to save them.
    void completed();
    // The firmware cannot give a dump (refusedText()); the sequence has ended.
    void refused(const QString& text);
    // The port failed (its error text); the sequence has ended, the bytes received so far stay.
    void failed(const QString& text);
    void saved(const QString& path, bool ok, const QString& error);
    // The port of the last link has closed: someone else may open it.
    void portClosed();

private:
    void onData(const QByteArray& bytes);
    void onEvent(int status, const QString& text);
    void onError(const QString& text);
    void onAnswer(char code, const QStringList& fields);
    void pass();
    void finish();
    void setStep(Step step);
    void setCanStart(bool on);
    void notifyProgress(bool force);

    std::unique_ptr<TXComPort> m_port;
    std::shared_ptr<QByteArray> m_buffer;
    std::unique_ptr<AnswerFramer> m_framer; // answer frames before the memory stream
    Step m_step = Step::Error;
    bool m_running = false;
    bool m_linked = false; // this link's port has connected
    bool m_canStart = true;
    bool m_saving = false;
    qint64 m_memorySize = 0;
    QString m_firmware;
    QString m_portEvent;
    QElapsedTimer m_started; // since the dump request
    QElapsedTimer m_lastProgress;
    int m_progressIntervalMs = 250;
    QTimer m_passTimer;
    QTimer m_progressTimer;
};
