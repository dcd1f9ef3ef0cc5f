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
// name "REPLAY:<file>" plays a recorded file back as if the device answered again.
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
} // namespace TrafficLog

// Wraps a port and appends everything that passes through it to a traffic log.
class RecordingDevicePort : public DevicePort
{
    Q_OBJECT
public:
    RecordingDevicePort(std::unique_ptr<DevicePort> inner, const QString& logPath);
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
    void record(char direction, const QByteArray& bytes);
    void takeError();

    std::unique_ptr<DevicePort> m_inner;
    QFile m_log;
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
