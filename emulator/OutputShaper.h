#pragma once
#include "EmulatorOptions.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>

// The line from the emulated device to the PC: takes whole answers and hands them on as chunks,
// shaped by the pacing (latency, bytes per second) and by the split and merge faults. With instant
// pacing and neither fault, an answer leaves synchronously inside push().
class OutputShaper : public QObject
{
    Q_OBJECT
public:
    explicit OutputShaper(QObject* parent = nullptr);

    void setPacing(const EmulatorPacing& pacing);
    void setShape(int splitInto, int mergeAnswers, int splitGapMs, int mergeWindowMs);

    void push(const QByteArray& answer);
    // Drops everything not yet handed on.
    void clear();
    // Bytes accepted but not yet handed on.
    qint64 pendingBytes() const { return m_pendingBytes; }

Q_SIGNALS:
    void chunk(const QByteArray& bytes);
    // Everything accepted has been handed on.
    void drained();

private:
    struct Item
    {
        QByteArray bytes;
        qint64 readyAt = 0; // ms on m_clock
    };

    void enqueue(const QByteArray& bytes);
    void flushMerge();
    void pump();
    void scheduleAt(qint64 atMs);

    EmulatorPacing m_pacing;
    int m_splitInto = 1;
    int m_mergeAnswers = 1;
    int m_splitGapMs = 2;
    int m_mergeWindowMs = 20;

    QElapsedTimer m_clock;
    std::deque<Item> m_queue;
    qint64 m_lastReadyAt = 0;
    qint64 m_pendingBytes = 0;
    double m_tokens = 0;
    qint64 m_lastRefill = 0;
    bool m_pumping = false;

    QByteArray m_merge;
    int m_mergeCount = 0;
    QTimer m_mergeTimer{this}; // children, so that they follow the shaper to another thread
    QTimer m_pumpTimer{this};
};
