#pragma once
#include "DeviceTransactions.h"

#include <QList>
#include <QMutex>

// The hand-over from the link thread to the owner's thread, bounded whatever the owner does.
//
// The link thread puts in groups: the notifications of one answer (with the completion of the
// transaction it finished, if any) or a single notification of its own. The owner takes everything
// at once when woken. When the owner falls behind, measurement groups coalesce: beyond
// kMaxMeasurementGroups waiting, the oldest is dropped (the latest wins) and counted. Every other
// group is kept; past kHighWater waiting entries the mailbox reports itself full, and the link
// thread stops reading the port until the owner has taken them.
class NotificationMailbox
{
public:
    static constexpr int kMaxMeasurementGroups = 64;
    static constexpr int kHighWater = 4096;

    struct Entry
    {
        DeviceNotification notification; // id 0: no notification, only a completion
        quint64 transaction = 0;         // a finished transaction (0: none)
        TransactionResult result;
    };

    // Returns true when the owner must be woken (nothing was waiting, or it was taken meanwhile).
    bool put(QList<Entry> group, bool measurement);

    struct Batch
    {
        QList<Entry> entries;
        qint64 dropped = 0;   // measurement groups dropped since the last take
        bool wasFull = false; // the link thread paused its reading and waits for resume
    };
    Batch take();

    bool isFull() const;
    qsizetype size() const;

private:
    struct Group
    {
        QList<Entry> entries;
        bool measurement = false;
    };
    mutable QMutex m_mutex;
    QList<Group> m_groups;
    qsizetype m_entries = 0;
    int m_measurementGroups = 0;
    qint64 m_dropped = 0;
    bool m_wakePending = false;
    bool m_fullReported = false;
};
