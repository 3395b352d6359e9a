#pragma once

#include "cloud/IClientConnection.h"
#include "handlers/RequestHandlerFactory.h"

#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// Where every command enters the gateway, from the cloud link or a local
// WebSocket session: the command's name picks its handler, which gets the
// command with the sender and a reply callback. Unknown, empty and refused
// names get {"command":"unknown","status":7,"message":"Invalid Request"}
// through the sender's SendText. Also keeps the connections registered
// under a key (WebSocket sessions under "register"), the audience of
// broadcast replies.
//
// Thread contract: any thread. One mutex guards the registry; it is never
// held while a handler or a connection is called.
class GatewayConnectionEndPoint : public std::enable_shared_from_this<GatewayConnectionEndPoint> {
public:
    // The process-wide end point, made on first use and after ReleaseInstance.
    static std::shared_ptr<GatewayConnectionEndPoint> GetInstance();
    // Drops the process-wide reference; the end point and its handlers go
    // with their last user.
    static void ReleaseInstance();

    // One received command; `requestId` is fresh for it. The command is
    // handed on to its handler's queue: it is moved in, not copied.
    void OnMessage(const std::string& requestId, const std::shared_ptr<IClientConnection>& connection,
                   Json::Value&& command);
    void ProcessCommand(const std::string& requestId, const std::shared_ptr<IClientConnection>& connection,
                        Json::Value&& command);

    void RegisterConnection(const std::string& key, std::shared_ptr<IClientConnection> connection);
    // Drops the connection under every key and tells the handlers that keep
    // per-client state (only those that exist).
    void OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection);
    // Whether a handler that exists keeps state for the connection (a
    // subscription to devices or to their event logs).
    bool KeepsStateFor(const std::shared_ptr<IClientConnection>& connection);

    // The status of the name's handler, made if needed; false when the name
    // has no handler.
    bool GetHandlerStatus(const std::string& name, const Json::Value& argument, Json::Value& status);

    // A broadcast goes to every connection registered under `command` (as
    // a tree); a direct reply to `connection` (which takes it over, a line
    // as it is), false without one.
    bool ReplyToClient(const std::string& command, const std::shared_ptr<IClientConnection>& connection,
                       Reply reply, bool broadcast);

    RequestHandlerFactory& Factory() { return _factory; }

private:
    std::mutex _mutex;
    std::multimap<std::string, std::shared_ptr<IClientConnection>> _connections;
    RequestHandlerFactory _factory;
};
