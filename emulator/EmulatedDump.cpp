/*
 * Streams the memory image to the PC piece by piece, so that a large dump neither fills the output
 * queues nor blocks the event loop. start() resets the position, and pump() sends until a backlog
 * is full, then returns and relies on being called again. m_sent is the address of the next byte
 * and carries the progress between those calls.
 */
#include "EmulatedDump.h"

#include "DadoEmulator.h"

#include <QTimer>

#include <algorithm>

EmulatedDump::EmulatedDump(DadoEmulator& emulator)
    : EmulatedSubsystem(emulator), m_timer(new QTimer(&emulator))
{
    m_timer->setSingleShot(true);
    QObject::connect(m_timer, &QTimer::timeout, &emulator, [this] { pump(); });
}

bool EmulatedDump::handle(const EmulatedRequest& r)
{
    if (r.command != '3' || quint8(r.sub) != 0x99)
        return false;
    start();
    return true;
}

void EmulatedDump::start()
{
    m_active = true;
    m_sent = 0;
    m_startAt = QDeadlineTimer(0);
    if (m_e.isHoldingOutput()) {
        // A delayed request holds the whole dump back; the device is busy meanwhile.
        m_startAt = QDeadlineTimer(m_e.heldOutputMs());
        m_timer->start(m_e.heldOutputMs());
        return;
    }
    pump();
}

void EmulatedDump::cancel()
{
    m_active = false;
    m_timer->stop();
}

void EmulatedDump::pump()
{
    // A call that arrives while the loop below is running returns here, and the outer loop carries
    // on.
    if (!m_active || m_inPump)
        return;
    // A drained line can call pump() before the delay is over, so the timer is set again for the
    // rest.
    if (!m_startAt.hasExpired()) {
        m_timer->start(int(std::max<qint64>(1, m_startAt.remainingTime())));
        return;
    }
    m_inPump = true;
    const EmulatorTiming& t = m_e.m_options.timing;
    const qint64 total = std::max<qint64>(0, t.dumpSize);
    const qint64 chunk = std::max(1, t.dumpChunkBytes);
    // At least 256 KiB: chunks of 4096 bytes give 262144, chunks of 100000 give 400000.
    const qint64 window = std::max<qint64>(4 * chunk, 256 * 1024);
    int produced = 0;
    while (m_active && m_sent < total) {
        if (m_e.lineBacklog() >= window)
            break; // resumed by the line's drained()
        if (m_e.readerBacklog() >= window)
            break; // resumed by outputConsumed()
        if (produced >= 16) {
            m_timer->start(0); // let other events in between
            break;
        }
        const qint64 n = std::min(chunk, total - m_sent);
        const QByteArray bytes = EmulatedFiles::memoryImage(m_e.m_files, m_sent, n);
        // Moved on before sending, so the position is already right if the send has side effects.
        m_sent += n;
        ++produced;
        m_e.sendRaw(bytes);
    }
    if (m_sent >= total)
        m_active = false;
    m_inPump = false;
}
