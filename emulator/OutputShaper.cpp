/*
 * Turns whole answers into timed, rate-limited chunks. push() hands an answer to enqueue(),
 * directly or through the merge buffer, and enqueue() stamps its pieces with ready times in ms on
 * m_clock. pump() takes pieces from the head of the queue once they are due and the byte budget
 * allows; otherwise scheduleAt() arms m_pumpTimer to call it again. m_pendingBytes covers the
 * merge buffer and the queue together.
 */
#include "OutputShaper.h"

#include <algorithm>
#include <cmath>

OutputShaper::OutputShaper(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_mergeTimer.setSingleShot(true);
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_mergeTimer, &QTimer::timeout, this, [this] {
        flushMerge();
        pump();
    });
    connect(&m_pumpTimer, &QTimer::timeout, this, &OutputShaper::pump);
}

void OutputShaper::setPacing(const EmulatorPacing& pacing)
{
    m_pacing = pacing;
    // The budget starts empty from now, so time that passed at the old rate earns nothing at the
    // new one.
    m_tokens = 0;
    m_lastRefill = m_clock.elapsed();
    pump();
}

void OutputShaper::setShape(int splitInto, int mergeAnswers, int splitGapMs, int mergeWindowMs)
{
    m_splitInto = std::max(1, splitInto);
    m_mergeAnswers = std::max(1, mergeAnswers);
    m_splitGapMs = std::max(0, splitGapMs);
    m_mergeWindowMs = std::max(0, mergeWindowMs);
    // With merging off, push() bypasses m_merge, so answers left in it would be overtaken by later
    // ones.
    if (m_mergeAnswers <= 1 && !m_merge.isEmpty()) {
        flushMerge();
        pump();
    }
}

void OutputShaper::push(const QByteArray& answer)
{
    if (answer.isEmpty())
        return;
    m_pendingBytes += answer.size();
    if (m_mergeAnswers > 1) {
        m_merge.append(answer);
        // The window runs from the first answer held and is not extended: with 3 answers and 20
        // ms, the third flushes at once, or the timer flushes whatever came within 20 ms.
        if (++m_mergeCount >= m_mergeAnswers)
            flushMerge();
        else if (!m_mergeTimer.isActive())
            m_mergeTimer.start(m_mergeWindowMs);
    } else {
        enqueue(answer);
    }
    pump();
}

void OutputShaper::clear()
{
    m_queue.clear();
    m_merge.clear();
    m_mergeCount = 0;
    m_mergeTimer.stop();
    m_pumpTimer.stop();
    m_pendingBytes = 0;
    m_lastReadyAt = 0;
}

void OutputShaper::flushMerge()
{
    m_mergeTimer.stop();
    if (m_merge.isEmpty())
        return;
    QByteArray merged;
    merged.swap(m_merge);
    m_mergeCount = 0;
    enqueue(merged);
}

// Pending bytes were counted by push(); here they only move into the timed queue.
void OutputShaper::enqueue(const QByteArray& bytes)
{
    const qint64 now = m_clock.elapsed();
    // Ready times never decrease along the queue, so a lowered latency cannot let a new answer
    // pass an older one.
    qint64 readyAt = std::max(now + std::max(0, m_pacing.latencyMs), m_lastReadyAt);
    const int pieces = int(std::min<qint64>(m_splitInto, bytes.size()));
    if (pieces <= 1) {
        m_queue.push_back({bytes, readyAt});
    } else {
        const qint64 base = bytes.size() / pieces;
        qint64 pos = 0;
        for (int i = 0; i < pieces; ++i) {
            // The last piece takes the remainder: 10 bytes in 3 pieces go as 3, 3 and 4.
            const qint64 len = (i == pieces - 1) ? bytes.size() - pos : base;
            m_queue.push_back({bytes.mid(pos, len), readyAt});
            pos += len;
            readyAt += m_splitGapMs;
        }
        readyAt -= m_splitGapMs;
    }
    m_lastReadyAt = readyAt;
}

void OutputShaper::scheduleAt(qint64 atMs)
{
    const qint64 delay = std::max<qint64>(0, atMs - m_clock.elapsed());
    if (!m_pumpTimer.isActive() || m_pumpTimer.remainingTime() > delay)
        m_pumpTimer.start(int(std::min<qint64>(delay, 1000000)));
}

void OutputShaper::pump()
{
    // A slot on chunk() may call push(); the loop already running picks up what it queued.
    if (m_pumping)
        return;
    m_pumping = true;
    const bool hadPending = m_pendingBytes > 0;
    const qint64 now = m_clock.elapsed();
    const qint64 rate = m_pacing.bytesPerSecond;
    if (rate > 0) {
        // A small burst allowance keeps the chunks near one millisecond's worth of bytes.
        const double burst = std::max(64.0, double(rate) / 100.0);
        m_tokens = std::min(burst, m_tokens + double(rate) * double(now - m_lastRefill) / 1000.0);
        m_lastRefill = now;
    }
    while (!m_queue.empty()) {
        Item& head = m_queue.front();
        if (head.readyAt > now) {
            scheduleAt(head.readyAt);
            break;
        }
        QByteArray out;
        if (rate <= 0) {
            out = std::move(head.bytes);
            m_queue.pop_front();
        } else {
            // At 11520 bytes per second a slice is 11 bytes; with no tokens the wait is 0.95 ms,
            // rounded up to 1.
            const qint64 slice = std::min<qint64>(head.bytes.size(), std::max<qint64>(1, rate / 1000));
            if (m_tokens < double(slice)) {
                const double need = double(slice) - m_tokens;
                scheduleAt(now + std::max<qint64>(1, qint64(std::ceil(need * 1000.0 / double(rate)))));
                break;
            }
            const qint64 n = std::min<qint64>(head.bytes.size(), qint64(m_tokens));
            out = head.bytes.left(n);
            head.bytes.remove(0, n);
            m_tokens -= double(n);
            if (head.bytes.isEmpty())
                m_queue.pop_front();
        }
        m_pendingBytes -= out.size();
        Q_EMIT chunk(out);
    }
    // Reset before drained(), so that a slot which pushes the next answer can pump it.
    m_pumping = false;
    if (hadPending && m_pendingBytes == 0)
        Q_EMIT drained();
}
