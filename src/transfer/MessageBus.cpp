/*
 * Passes named messages from any thread to handlers on the application's thread. A post made on
 * that thread runs the handlers before it returns; a post from elsewhere goes into a queue that
 * drain() empties in batches from the event loop. One mutex guards the subscriptions and the
 * queue, and it is released while a handler runs, so a handler may post, subscribe or unsubscribe
 * itself.
 */
#include "MessageBus.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace {

// Queued messages handled in one turn of the UI thread's event loop, so a flood from a reader
// cannot keep the loop from painting and taking input.
constexpr int kDrainBatch = 256;

QString folded(const QString& name)
{
    return name.toCaseFolded();
}

} // namespace

ISubscribeMessage::~ISubscribeMessage() = default;

SubscribeMessagePtr TSubscribeMessage::make(const QString& text, qint32 errorCode, const QByteArray& data)
{
    return std::make_shared<TSubscribeMessage>(TMessageEvent{text, errorCode}, data);
}

TMessageManager::TMessageManager() = default;

TMessageManager& TMessageManager::instance()
{
    static TMessageManager manager;
    return manager;
}

void TMessageManager::subscribe(const QString& name, QObject* receiver,
                                std::function<void(const SubscribeMessagePtr&)> handler)
{
    if (!receiver || !handler)
        return;
    QMutexLocker lock(&m_mutex);
    // Each call adds a subscription, so a receiver that subscribes twice to one name has both
    // handlers run; its destruction is watched just once.
    m_subscriptions.push_back(
        {m_nextId++, folded(name), receiver,
         std::make_shared<std::function<void(const SubscribeMessagePtr&)>>(std::move(handler))});
    if (std::find(m_watched.begin(), m_watched.end(), receiver) == m_watched.end()) {
        m_watched.push_back(receiver);
        // Direct: runs in the destroying thread, before the receiver's memory is gone.
        connect(
            receiver, &QObject::destroyed, this, [this, receiver] { unsubscribe(receiver); },
            Qt::DirectConnection);
    }
}

void TMessageManager::unsubscribe(QObject* receiver)
{
    QMutexLocker lock(&m_mutex);
    m_subscriptions.erase(
        std::remove_if(m_subscriptions.begin(), m_subscriptions.end(),
                       [receiver](const Subscription& s) { return s.receiver == receiver; }),
        m_subscriptions.end());
    const auto watched = std::find(m_watched.begin(), m_watched.end(), receiver);
    if (watched != m_watched.end()) {
        m_watched.erase(watched);
        lock.unlock();
        disconnect(receiver, &QObject::destroyed, this, nullptr);
    }
}

void TMessageManager::post(const QString& name, SubscribeMessagePtr message)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // A direct delivery does not pass through the queue, so it overtakes messages from other
    // threads that still wait there.
    if (QThread::currentThread() == app->thread()) {
        deliver(folded(name), message);
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_queue.push_back({folded(name), std::move(message)});
    // One pending drain() serves the whole queue; the flag stays set until a drain finds the queue
    // empty.
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    lock.unlock();
    QMetaObject::invokeMethod(
        app, [this] { drain(); }, Qt::QueuedConnection);
}

int TMessageManager::queuedCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_queue.size());
}

// The caller must hold m_mutex: the mutex is not recursive, so locking it here would deadlock
// deliver().
bool TMessageManager::isSubscribed(quint64 id) const
{
    return std::any_of(m_subscriptions.begin(), m_subscriptions.end(),
                       [id](const Subscription& s) { return s.id == id; });
}

void TMessageManager::deliver(const QString& name, const SubscribeMessagePtr& message)
{
    // Copies taken under the lock keep a handler alive through its call even if it unsubscribes
    // itself, and a subscription added by a handler misses the current message.
    std::vector<Subscription> targets;
    {
        QMutexLocker lock(&m_mutex);
        for (const Subscription& s : m_subscriptions) {
            if (s.name == name)
                targets.push_back(s);
        }
    }
    for (const Subscription& s : targets) {
        {
            // A handler may unsubscribe (or destroy) a later receiver of the same message.
            QMutexLocker lock(&m_mutex);
            if (!isSubscribed(s.id))
                continue;
        }
        (*s.handler)(message);
    }
}

void TMessageManager::drain()
{
    // With 600 messages waiting and none added, three turns handle 256, 256 and 88, and the third
    // clears the flag.
    for (int i = 0; i < kDrainBatch; ++i) {
        Queued next;
        {
            QMutexLocker lock(&m_mutex);
            if (m_queue.empty()) {
                m_drainScheduled = false;
                return;
            }
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        deliver(next.name, next.message);
    }
    // More waiting: the rest in a later turn, after the events queued meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this] { drain(); }, Qt::QueuedConnection);
}
