#pragma once
#include "DeviceLinkController.h"
#include "DeviceSession.h"

#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

struct DeviceNotification;

// Where a command writes: its output and its messages.
struct Streams
{
    QTextStream& out;
    QTextStream& err;
};

// One connection from the command line: connects, collects what the command needs, disconnects.
// A request that fails prints the window's error text and ends the command with 1, so does the
// link's end; the command's own time-out does too.
class QCommandLineParser;

// The global options every command that talks to the device shares: --timeout, --record and the port
// (--port, --emulator or detection by the device's USB identity).
class CliLinkOptions
{
public:
    // A day: longer waits for a first answer are typing errors, and larger values would overflow.
    static constexpr int kMaxTimeoutSec = 86400;

    CliLinkOptions() = default;
    CliLinkOptions(const CliLinkOptions&) = delete;
    CliLinkOptions& operator=(const CliLinkOptions&) = delete;
    // Ends the traffic log started by openPort().
    ~CliLinkOptions();

    // --timeout in seconds (20 by default); false, after the message, when it is not 1..kMaxTimeoutSec.
    static bool readTimeout(const QCommandLineParser& global, Streams io, int* seconds);
    // Starts the traffic log of --record for this object's lifetime and names the port; empty, after the
    // message, when no device is found.
    QString openPort(const QCommandLineParser& global, Streams io);

private:
    bool m_trafficLog = false;
};

class CliSession : public QObject
{
public:
    CliSession(Streams io, QString port, int timeoutMs);
    ~CliSession() override;

    // Connects, runs until finish(), disconnects; returns the exit code.
    int run();

protected:
    // Every notification of the link once it is up, after the controller has handled it.
    virtual void handle(const DeviceNotification& n) = 0;

    void finish(int code);
    bool finished() const { return m_exitCode >= 0; }

    Streams m_io;
    QString m_port;
    DeviceSession m_session{nullptr};
    DeviceLinkController& m_controller = *m_session.controller();
    bool m_linked = false;

private:
    void onNotification(const DeviceNotification& n);

    QTimer m_timeout;
    int m_checksumRun = 0; // answers that failed their checksum since the last good one
    QEventLoop m_loop;
    int m_exitCode = -1;
};
