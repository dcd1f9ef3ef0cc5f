/*
 * Logs the traffic of a device port as text, one line per write or read with its time, direction
 * ('>' to the device, '<' from it) and bytes in hex, and plays such a log back as a port.
 * RecordingDevicePort forwards calls and signals to the port it wraps and hands the bytes to a
 * mutex-guarded Sink, its own or a shared one. ReplayDevicePort loads the log on open and releases
 * the device's bytes as m_clock reaches their times, by timer or when polled; m_pending holds
 * those due but not yet read.
 */
#include "TrafficLog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

namespace TrafficLog {

// Times become offsets from the first valid line: a line stamped 1.5 s after it gets 1500. Damaged
// lines are counted and passed over; only a failure of the whole file returns false, and then
// entries and skipped are left untouched.
bool read(const QString& path, QList<Entry>* entries, int* skipped, QString* error)
{
    QFile file(path);
    if (QFileInfo(path).size() > kMaxReplayBytes) {
        *error = QStringLiteral("%1: the traffic log is too large").arg(path);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Trimming lets the header match with either kind of line ending.
    if (file.readLine().trimmed() != kHeader) {
        *error = QStringLiteral("%1: not a traffic log").arg(path);
        return false;
    }
    entries->clear();
    *skipped = 0;
    QDateTime first;
    while (!file.atEnd()) {
        const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
        if (parts.size() == 1 && parts.first().isEmpty())
            continue;
        // A line without exactly three parts gets an invalid time, which ends the test below
        // before parts.at(1) could run out of range.
        const QDateTime at = parts.size() == 3
                                 ? QDateTime::fromString(QString::fromLatin1(parts.at(0)), Qt::ISODateWithMs)
                                 : QDateTime();
        const QByteArray hex = parts.value(2);
        // Checked beforehand because fromHex() silently skips characters that are not hex digits.
        const bool hexOk = hex.size() % 2 == 0 && std::all_of(hex.begin(), hex.end(),
                                                              [](char c) { return std::isxdigit(uchar(c)); });
        if (!at.isValid() || (parts.at(1) != "<" && parts.at(1) != ">") || !hexOk) {
            ++*skipped;
            continue;
        }
        if (!first.isValid())
            first = at;
        // The clamp covers a wall clock set back during the recording: such a line gets 0, not a
        // negative offset.
        entries->append({qMax<qint64>(0, first.msecsTo(at)), parts.at(1) == "<", QByteArray::fromHex(hex)});
    }
    return true;
}

Sink::~Sink()
{
    close();
}

bool Sink::open(const QString& path, bool append, QString* error)
{
    QMutexLocker lock(&m_mutex);
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(path);
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | QIODevice::Text | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!m_file.open(mode)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, m_file.errorString());
        return false;
    }
    // Appending to a log that already has content must not put a second header among its lines,
    // where read() would count it as damaged.
    if (m_file.size() == 0) {
        m_file.write(kHeader);
        m_file.write("\n");
        m_file.flush();
    }
    return true;
}

void Sink::close()
{
    QMutexLocker lock(&m_mutex);
    if (m_file.isOpen())
        m_file.close();
}

bool Sink::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen();
}

QString Sink::fileName() const
{
    QMutexLocker lock(&m_mutex);
    return m_file.isOpen() ? m_file.fileName() : QString();
}

void Sink::record(char direction, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    // Bytes 02 41 become "0241". The line is built before locking, so the mutex is held only for
    // the file access.
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1() + ' ' +
                            direction + ' ' + bytes.toHex().toUpper() + '\n';
    QMutexLocker lock(&m_mutex);
    if (!m_file.isOpen())
        return;
    m_file.write(line);
    m_file.flush();
}

std::shared_ptr<Sink> capture()
{
    static const std::shared_ptr<Sink> sink = std::make_shared<Sink>();
    return sink;
}

bool startCapture(const QString& path, QString* error)
{
    // A capture is a file of its own: the user chose it (and agreed to replace it) for this recording.
    return capture()->open(path, false, error);
}

void stopCapture()
{
    capture()->close();
}

QString capturePath()
{
    return capture()->fileName();
}

} // namespace TrafficLog

// ---------------------------------------------------------------------------------------------

RecordingDevicePort::RecordingDevicePort(std::unique_ptr<DevicePort> inner, const QString& logPath)
    : RecordingDevicePort(std::move(inner), std::make_shared<TrafficLog::Sink>())
{
    // Appended, not replaced: a support log keeps every session until someone deletes it.
    m_sink->open(logPath, true);
}

// The base is initialised before m_inner, so inner->name() is read while inner still owns the
// port.
RecordingDevicePort::RecordingDevicePort(std::unique_ptr<DevicePort> inner,
                                         std::shared_ptr<TrafficLog::Sink> sink)
    : DevicePort(inner->name()), m_inner(std::move(inner)), m_sink(std::move(sink))
{
    connect(m_inner.get(), &DevicePort::readyRead, this, &DevicePort::readyRead);
    connect(m_inner.get(), &DevicePort::statusEvent, this, &DevicePort::statusEvent);
    // The error is copied first, so a slot that asks this port for lastError() finds the one being
    // announced.
    connect(m_inner.get(), &DevicePort::errorOccurred, this, [this](int code, const QString& text) {
        takeError();
        Q_EMIT errorOccurred(code, text);
    });
}

RecordingDevicePort::~RecordingDevicePort() = default;

void RecordingDevicePort::takeError()
{
    setError(m_inner->lastError(), m_inner->lastErrorText());
}

bool RecordingDevicePort::open()
{
    m_inner->setPurgeOnOpen(purgeOnOpen());
    const bool ok = m_inner->open();
    takeError();
    return ok;
}

void RecordingDevicePort::close()
{
    m_inner->close();
}

bool RecordingDevicePort::isOpen() const
{
    return m_inner->isOpen();
}

bool RecordingDevicePort::write(const QByteArray& data)
{
    const bool ok = m_inner->write(data);
    takeError();
    // Only a write the inner port accepted is logged; a refused one leaves no line.
    if (ok)
        m_sink->record('>', data);
    return ok;
}

qint64 RecordingDevicePort::bytesAvailable() const
{
    return m_inner->bytesAvailable();
}

QByteArray RecordingDevicePort::readAll()
{
    const QByteArray data = m_inner->readAll();
    m_sink->record('<', data);
    return data;
}

bool RecordingDevicePort::waitForReadyRead(int msecs)
{
    const bool ok = m_inner->waitForReadyRead(msecs);
    takeError();
    return ok;
}

void RecordingDevicePort::purge()
{
    m_inner->purge();
}

// ---------------------------------------------------------------------------------------------

ReplayDevicePort::ReplayDevicePort(const QString& name, QObject* parent) : DevicePort(name, parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Bytes stay in m_pending until readAll() or purge(), so a reader that leaves them is
        // signalled again when the next entry comes due. A slot may also close the port here;
        // scheduleNext() then starts nothing.
        if (m_open && !takeDue().isEmpty())
            Q_EMIT readyRead();
        scheduleNext();
    });
}

bool ReplayDevicePort::open()
{
    clearError();
    QList<TrafficLog::Entry> all;
    int skipped = 0;
    QString error;
    const QString path = name().mid(int(qstrlen(TrafficLog::kReplayPrefix)));
    if (!TrafficLog::read(path, &all, &skipped, &error)) {
        setError(2, error);
        return false;
    }
    m_entries.clear();
    for (const TrafficLog::Entry& e : all) {
        if (e.fromDevice)
            m_entries.append(e);
    }
    // The device's first answer comes as long after the open as it came after the first request.
    const qint64 start = all.isEmpty() ? 0 : all.first().msecsSinceStart;
    // With the first request at 0 and the answer at 120, the answer comes due 120 ms after m_clock
    // starts.
    for (TrafficLog::Entry& e : m_entries)
        e.msecsSinceStart -= start;
    m_next = 0;
    m_pending.clear();
    m_open = true;
    m_clock.start();
    Q_EMIT statusEvent(THookSerialReason::HR_Connect, QString());
    scheduleNext();
    return true;
}

void ReplayDevicePort::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_timer.stop();
    Q_EMIT statusEvent(THookSerialReason::HR_SerialClose, QString());
}

bool ReplayDevicePort::isOpen() const
{
    return m_open;
}

bool ReplayDevicePort::write(const QByteArray& data)
{
    // The data is discarded: playback follows the clock alone, whatever is requested.
    return m_open && !data.isNull();
}

// Moves the due entries into m_pending and returns all of it, older unread bytes included. Entries
// go strictly in log order, so one with an earlier time waits behind its predecessor.
QByteArray ReplayDevicePort::takeDue()
{
    const qint64 now = m_clock.elapsed();
    while (m_next < m_entries.size() && m_entries.at(m_next).msecsSinceStart <= now)
        m_pending += m_entries.at(m_next++).bytes;
    return m_pending;
}

void ReplayDevicePort::scheduleNext()
{
    if (!m_open || m_next >= m_entries.size())
        return;
    // An overdue entry gives 0 and fires at once. A wait beyond a day is cut to a day, which keeps
    // it within int; the timer then finds nothing due and is started again.
    m_timer.start(int(qBound(qint64(0), m_entries.at(m_next).msecsSinceStart - m_clock.elapsed(),
                             qint64(24 * 3600 * 1000))));
}

qint64 ReplayDevicePort::bytesAvailable() const
{
    // The cast lets a const query collect what has come due, so a caller that polls without an
    // event loop still sees new bytes.
    return m_open ? const_cast<ReplayDevicePort*>(this)->takeDue().size() : 0;
}

QByteArray ReplayDevicePort::readAll()
{
    if (!m_open)
        return {};
    takeDue();
    QByteArray out;
    out.swap(m_pending);
    return out;
}

bool ReplayDevicePort::waitForReadyRead(int msecs)
{
    QElapsedTimer waited;
    waited.start();
    while (m_open) {
        if (!takeDue().isEmpty())
            return true;
        const qint64 left = msecs - waited.elapsed();
        // Once the log is used up nothing more can arrive, so the wait ends early and is reported
        // as a timeout.
        if (left <= 0 || m_next >= m_entries.size())
            break;
        // Sleeps until the next entry or the end of the wait, whichever is sooner: with 500 ms
        // left and an entry due in 200, it sleeps 200. The minimum of 1 keeps the loop from
        // spinning.
        QThread::msleep(
            ulong(qBound<qint64>(1, m_entries.at(m_next).msecsSinceStart - m_clock.elapsed(), left)));
    }
    if (m_open)
        setError(ErrTimeout, timeoutText());
    return false;
}

void ReplayDevicePort::purge()
{
    // Due entries are collected first so that they are discarded too; later ones still arrive at
    // their times.
    takeDue();
    m_pending.clear();
}
