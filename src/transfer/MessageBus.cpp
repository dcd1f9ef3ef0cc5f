#include "MessageBus.h"

ISubscribeMessage::~ISubscribeMessage() = default;

TMessageManager::TMessageManager() = default;

TMessageManager& TMessageManager::instance()
{
    static TMessageManager manager;
    return manager;
}

void TMessageManager::subscribe(const QString&, QObject*, std::function<void(const SubscribeMessagePtr&)>) {}

void TMessageManager::unsubscribe(QObject*) {}

void TMessageManager::post(const QString&, SubscribeMessagePtr) {}
