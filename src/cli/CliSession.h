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
