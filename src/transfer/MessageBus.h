#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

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

// The process-wide message bus. Messages are delivered on the thread of qApp in the order they were
// posted: at once when posted on that thread, queued from any other thread. Names are matched without
// regard to case.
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

private:
    TMessageManager();
};
