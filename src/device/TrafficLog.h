#pragma once
#include "DevicePort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QTimer>

#include <memory>

// A link's traffic, both directions, time-stamped, as a text file for support:
//
//   # zorivurid traffic log 1
//   2026-12-14T15:34:38.123 > 023B333B303B36353B03      (PC to device)
//   2026-12-14T15:34:38.130 < 023B303B3234...           (device to PC)
//
// DevicePortFactory::setTrafficLog() makes every port it creates record to one such file; the port
// name "REPLAY:<file>" plays a recorded file back as if the device answered again. A capture
// (startCapture) records the ports that are open already as well: see DevicePortFactory::setCaptureReady.
namespace TrafficLog {
inline constexpr char kHeader[] = "# zorivurid traffic log 1";
inline constexpr char kReplayPrefix[] = "REPLAY:";
// A replay file larger than this is refused: it is read whole.
inline constexpr qint64 kMaxReplayBytes = qint64(256) << 20;

struct Entry
{
    qint64 msecsSinceStart = 0; // from the first entry
    bool fromDevice = false;
    QByteArray bytes;
};

// Reads a recorded file; malformed lines are skipped and counted. False with a reason when the file
// cannot be read or is not a traffic log.
bool read(const QString& path, QList<Entry>* entries, int* skipped, QString* error);

// One traffic log file that ports on any thread append to; opened and closed from any thread, a line
// is always written whole.
class Sink
{
public:
    Sink() = default;
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Opens path, appended to or started anew; a new or empty file gets the header line first. False
    // with the system's reason when it cannot be written.
    bool open(const QString& path, bool append, QString* error = nullptr);
    void close();
    bool isOpen() const;
    QString fileName() const;
    // One time-stamped line: direction '>' (PC to device) or '<' (device to PC). Nothing while closed.
    void record(char direction, const QByteArray& bytes);

private:
    mutable QMutex m_mutex;
    QFile m_file;
};

// The capture started and stopped while links run (the main window's "record the traffic"): the ports
// created while DevicePortFactory::captureReady() is on write into it whenever it is open, from the
// moment it starts, also when they were opened before.
std::shared_ptr<Sink> capture();
// Starts the capture into a new file at path (an older capture ends first); false with the reason.
bool startCapture(const QString& path, QString* error);
void stopCapture();
// The capture's file; empty when none runs.
QString capturePath();
} // namespace TrafficLog

// Wraps a port and appends everything that passes through it to a traffic log.
class RecordingDevicePort : public DevicePort
{
    Q_OBJECT
public:
    // Appends to the file at logPath.
    RecordingDevicePort(std::unique_ptr<DevicePort> inner, const QString& logPath);
    // Writes into sink while it is open (a capture that starts and stops while the port is open).
    RecordingDevicePort(std::unique_ptr<DevicePort> inner, std::shared_ptr<TrafficLog::Sink> sink);
    ~RecordingDevicePort() override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& data) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    bool waitForReadyRead(int msecs) override;
    void purge() override;

private:
    void takeError();

    std::unique_ptr<DevicePort> m_inner;
    std::shared_ptr<TrafficLog::Sink> m_sink;
};

// Plays the device side of a traffic log back with its original timing; what the PC writes is
// accepted and dropped. Usable event-driven (readyRead) and blocking (waitForReadyRead).
class ReplayDevicePort : public DevicePort
{
    Q_OBJECT
public:
    // name is "REPLAY:<path>".
    explicit ReplayDevicePort(const QString& name, QObject* parent = nullptr);

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray& data) override;
    qint64 bytesAvailable() const override;
    QByteArray readAll() override;
    bool waitForReadyRead(int msecs) override;
    void purge() override;

private:
    QByteArray takeDue();
    void scheduleNext();

    QList<TrafficLog::Entry> m_entries; // device-side entries only
    int m_next = 0;
    QByteArray m_pending;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_open = false;
};
