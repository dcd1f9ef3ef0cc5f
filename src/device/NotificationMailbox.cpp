/*
 * A mutex guards one list of groups and the counters that mirror it. Groups are added one at a
 * time and taken out together, flattened into one list in the order they went in.
 */
#include "NotificationMailbox.h"

bool NotificationMailbox::put(QList<Entry> group, bool measurement)
{
    QMutexLocker lock(&m_mutex);
    // The check comes before the append, so a 65th measurement group pushes out the oldest and 64
    // remain.
    if (measurement && m_measurementGroups >= kMaxMeasurementGroups) {
        for (qsizetype i = 0; i < m_groups.size(); ++i) {
            if (m_groups.at(i).measurement) {
                m_entries -= m_groups.at(i).entries.size();
                m_groups.removeAt(i);
                --m_measurementGroups;
                ++m_dropped;
                break;
            }
        }
    }
    m_entries += group.size();
    m_groups.append(Group{std::move(group), measurement});
    if (measurement)
        ++m_measurementGroups;
    // Stays set until take(), even if a later drop brings m_entries below the mark, so the batch
    // still reports the pause.
    if (m_entries >= kHighWater)
        m_fullReported = true;
    const bool wake = !m_wakePending;
    m_wakePending = true;
    return wake;
}

NotificationMailbox::Batch NotificationMailbox::take()
{
    QMutexLocker lock(&m_mutex);
    Batch batch;
    batch.entries.reserve(m_entries);
    for (Group& g : m_groups)
        batch.entries.append(std::move(g.entries));
    m_groups.clear();
    m_entries = 0;
    m_measurementGroups = 0;
    batch.dropped = m_dropped;
    m_dropped = 0;
    batch.wasFull = m_fullReported;
    m_fullReported = false;
    m_wakePending = false;
    return batch;
}

bool NotificationMailbox::isFull() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries >= kHighWater;
}

qsizetype NotificationMailbox::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}
