#pragma once
#include <QObject>

#include <functional>

class QSocketNotifier;

// While it lives, Ctrl+C and SIGTERM (Ctrl+C, Ctrl+Break on Windows) no longer end the process:
// onInterrupt runs on the event loop of the thread that made it, so a command can close its link as
// usual. Unix: the signal handler only writes a byte into a socket pair that a QSocketNotifier
// watches. Windows: the console control handler posts to the event loop. The earlier handlers come
// back on destruction. One at a time.
class CliInterrupt : public QObject
{
public:
    explicit CliInterrupt(std::function<void()> onInterrupt, QObject* parent = nullptr);
    ~CliInterrupt() override;

    // The exit code of a command ended this way (128 + SIGINT, as shells report Ctrl+C).
    static constexpr int ExitCode = 130;

    void interrupt();

private:
    std::function<void()> m_onInterrupt;
    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};
