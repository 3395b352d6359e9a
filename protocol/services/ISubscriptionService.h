#pragma once

#include "messages/QntlExport.h"
#include "discovery/IServiceBase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quintrel {

struct LOGROW;

class MessageForwardInfo;
class ObjectParamContainer;
class Socket;

// The subscription service: pushes changes of the store's values to the
// connections that subscribed them ("subscribe", "unsubscribe", "publish",
// "list" of "publishers"), serves named polled subscriptions and the
// device's log rows, and carries the controller-side senders of those words.
//
// The parameter store sees only the two change calls. Every other operation
// has an empty default body so that a store-side change handler (a recorder
// in the store's tests, a bridge) needs to implement nothing else.
class QNTL_API ISubscriptionService : public IServiceBase {
public:
    ~ISubscriptionService() override = default;

    void AddMessageHandler(const std::string&, MessageHandler) override {}
    boost::signals2::connection ConnectMessageHandler(const std::string&, MessageHandler) override { return {}; }

    // Parses the row's JSON text and broadcasts it; nothing when it does not parse.
    virtual void BroadcastLogRowJson(const std::string&) {}
    virtual void SendSubscribe(Socket*, const char* /*path*/, const char* /*format*/) {}
    virtual void SendUnsubscribe(Socket*, const char* /*path*/) {}
    virtual void SendSubscribeObjects(Socket*, ObjectParamContainer&, const MessageForwardInfo&) {}
    virtual void SendUnsubscribeObjects(Socket*, ObjectParamContainer&, const MessageForwardInfo&) {}
    virtual void SendSubscribePoll(Socket*, const char* /*name*/, const std::vector<std::string>& /*paths*/,
                                   const MessageForwardInfo&, const char* /*format*/)
    {
    }
    virtual void SendUnsubscribePoll(Socket*, const MessageForwardInfo&, const char* /*name*/) {}
    virtual void SendPoll(Socket*, const char* /*name*/, const MessageForwardInfo&) {}
    virtual void SendListPublishers(Socket*, const MessageForwardInfo&) {}
    // Sends the row to every log subscriber whose threshold it reaches.
    virtual void BroadcastLogRow(const LOGROW&) {}
    virtual void SendLogRow(Socket*, const LOGROW&, const MessageForwardInfo&) {}
    virtual void SendSubLog(Socket*, int64_t /*mark*/, int /*priority*/, const MessageForwardInfo&) {}
    virtual void SendUnsubLog(Socket*, const MessageForwardInfo&) {}

    // A value set or a rename of a list entry: path, format, the new value as
    // text, the parameter's type (or the list name ".enums"/".flags"), and a
    // flag the store always passes as true. Called on the thread that made
    // the change.
    virtual void ValueChanged(const char* path, const char* format, const char* value, const char* type,
                              bool flag) = 0;
    // An attribute write: the attribute's full path, format, the value text
    // and the same flag.
    virtual void ValueChanged(const char* path, const char* format, const char* value, bool flag) = 0;

    // Drops everything the connection holds: subscriptions, polled
    // subscriptions and its log subscription.
    virtual void OnConnectionClosed(Socket*) {}
};

} // namespace Quintrel
