#pragma once

#include "messages/MessageForwardInfo.h"
#include "services/IEventSubscriptionService.h"
#include "messages/IGiveMessageMapToMessageReceiver.h"
#include "discovery/IServiceBaseImpl.h"
#include "messages/ISignalObserver.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Quintrel {

class EventCommand;
class IServiceEngine;
struct ConnectionResult;

// Device side of the event subscriptions: a registry of connections (known
// by their socket handle) and the paths they subscribed to, read and
// changed on the engine's loop thread only.
class QNTL_API EventSubscriptionService : public IGiveMessageMapToMessageReceiver,
                                          public IServiceBaseImpl<IEventSubscriptionService>,
                                          public ISignalObserver<ConnectionResult>,
                                          public ISignalObserver<MessageSignalData> {
public:
    explicit EventSubscriptionService(IServiceEngine* engine);
    // Owns the engine face (the engine's own factory uses this one).
    explicit EventSubscriptionService(std::unique_ptr<IServiceEngine> engine);
    ~EventSubscriptionService() override;

    void GiveMessageMapToMessageReceiver(ICombineMessageSignalMaps* receiver) override;

    void SendEventReply(Socket* socket, const char* path, const MessageForwardInfo& info, const char* value) override;
    void AddEventPath(const char* path) override;
    void PublishEvent(const char* path, const std::vector<std::string>& values) override;
    void PublishEvent(const char* path, const std::map<std::string, std::string>& values) override;
    void PublishEvent(const char* path, const char* value) override;
    void SendSubscribeEvent(Socket* socket, const MessageForwardInfo& info, const char* path) override;
    void SendUnsubscribeEvent(Socket* socket, const MessageForwardInfo& info, const char* path) override;

    // A connection that closed or failed leaves every subscription.
    void OnSignal(ConnectionResult& result) override;
    void OnSignal(MessageSignalData& data) override;

    // The registry operations, on the loop's thread. A null path means all
    // events (subscribe) or all paths (unsubscribe).
    bool Subscribe(void* handle, const MessageForwardInfo& info, const char* path);
    bool Unsubscribe(void* handle, const char* path);
    // The paths a connection holds; empty when it has no record.
    std::set<std::string> PathsOf(void* handle) const;
    bool SubscribedToAll(void* handle) const { return _allEvents.count(handle) > 0; }
    std::size_t SubscriberCount() const { return _subscribers.size(); }

private:
    struct Subscriber {
        void* handle = nullptr;
        MessageForwardInfo info; // of its first path subscription, never updated
        std::set<std::string> paths;
    };

    void Register();
    void MakePath(const std::string& path);
    void Publish(const std::string& path, EventCommand& event);
    void Reply(MessageSignalData& data, Message& reply);

    std::unique_ptr<IServiceEngine> _ownedEngine;
    IServiceEngine* _engine;
    ObservableSignal<MessageSignalData> _eventSignal;
    boost::signals2::connection _eventConnection;
    ObservableSignal<MessageSignalData> _subscribeSignal;
    boost::signals2::connection _subscribeConnection;
    ObservableSignal<MessageSignalData> _unsubscribeSignal;
    boost::signals2::connection _unsubscribeConnection;
    boost::signals2::scoped_connection _connectionResults;
    std::map<void*, Subscriber> _subscribers;
    // Entries are never removed; their sets may become empty.
    std::map<std::string, std::set<void*>> _byPath;
    std::set<void*> _allEvents;
};

} // namespace Quintrel
