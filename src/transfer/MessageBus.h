#pragma once
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A message posted on the bus: a text and an error code (0: none).
struct TMessageEvent
{
    QString Text;
    qint32 ErrorCode = 0;
};

class ISubscribeMessage
{
public:
    virtual ~ISubscribeMessage();
    virtual TMessageEvent MessageEvent() const = 0;
    virtual QByteArray Data() const = 0;
};
using SubscribeMessagePtr = std::shared_ptr<const ISubscribeMessage>;

// The plain message: an event and bytes, both fixed when it is made.
class TSubscribeMessage : public ISubscribeMessage
{
public:
    TSubscribeMessage(TMessageEvent event, QByteArray data)
        : m_event(std::move(event)), m_data(std::move(data))
    {
    }
    TMessageEvent MessageEvent() const override { return m_event; }
    QByteArray Data() const override { return m_data; }

    static SubscribeMessagePtr make(const QString& text, qint32 errorCode = 0, const QByteArray& data = {});

private:
    TMessageEvent m_event;
    QByteArray m_data;
};

// The process-wide message bus. Messages are delivered on the thread of qApp: at once, before post()
// returns, when posted on that thread; queued from any other thread and then delivered in posting
// order. Names are matched without regard to letter case; a name nobody subscribed to is dropped.
class TMessageManager : public QObject
{
    Q_OBJECT
public:
    static TMessageManager& instance();

    // handler runs on the UI thread; the subscription ends when receiver is destroyed or
    // unsubscribe(receiver)
    void subscribe(const QString& name, QObject* receiver,
                   std::function<void(const SubscribeMessagePtr&)> handler);
    void unsubscribe(QObject* receiver);
    void post(const QString& name, SubscribeMessagePtr message); // thread-safe

    // Messages posted from other threads and not yet delivered.
    int queuedCount() const;

private:
    TMessageManager();

    struct Subscription
    {
        quint64 id;
        QString name; // case-folded
        QObject* receiver;
        std::shared_ptr<std::function<void(const SubscribeMessagePtr&)>> handler;
    };
    struct Queued
    {
        QString name;
        SubscribeMessagePtr message;
    };

    void deliver(const QString& folded, const SubscribeMessagePtr& message);
    void drain();
    bool isSubscribed(quint64 id) const;

    mutable QMutex m_mutex;
    std::vector<Subscription> m_subscriptions;
    std::vector<QObject*> m_watched; // receivers whose destruction ends their subscriptions
    std::deque<Queued> m_queue;
    bool m_drainScheduled = false;
    quint64 m_nextId = 1;
};
