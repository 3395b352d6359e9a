#pragma once

#include "discovery/IServiceBase.h"

#include <map>
#include <string>
#include <vector>

namespace Quintrel {

class MessageForwardInfo;
class Socket;

// The "event", "subscribeevent" and "unsubscribeevent" service. A device
// keeps which connection wants the events of which path and publishes to
// them; a controller sends the subscriptions (replies and events reach
// handlers connected to the words).
class QNTL_API IEventSubscriptionService : public IServiceBase {
public:
    virtual void SendEventReply(Socket* socket, const char* path, const MessageForwardInfo& info,
                                const char* value) = 0;
    // Makes the path known to the registry. The publishing operations may be
    // called from any thread: they run on the engine's loop thread.
    virtual void AddEventPath(const char* path) = 0;
    // Sends an "event" to every connection subscribed to the path or one of
    // its ancestors, once each.
    virtual void PublishEvent(const char* path, const std::vector<std::string>& values) = 0;
    virtual void PublishEvent(const char* path, const std::map<std::string, std::string>& values) = 0;
    virtual void PublishEvent(const char* path, const char* value) = 0;
    virtual void SendSubscribeEvent(Socket* socket, const MessageForwardInfo& info, const char* path) = 0;
    virtual void SendUnsubscribeEvent(Socket* socket, const MessageForwardInfo& info, const char* path) = 0;
};

} // namespace Quintrel
