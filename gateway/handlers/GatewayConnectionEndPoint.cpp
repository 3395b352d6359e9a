#include "handlers/GatewayConnectionEndPoint.h"

#include "core/ABSLoggable.h"
#include "core/CloudText.h"

#include <string_view>
#include <utility>
#include <vector>

namespace {

// How much of a command's name goes into the log.
constexpr std::size_t LoggedNameBytes = 256;

std::mutex gInstanceMutex;
std::shared_ptr<GatewayConnectionEndPoint> gInstance;

} // namespace

std::shared_ptr<GatewayConnectionEndPoint> GatewayConnectionEndPoint::GetInstance()
{
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    if (!gInstance)
        gInstance = std::make_shared<GatewayConnectionEndPoint>();
    return gInstance;
}

void GatewayConnectionEndPoint::ReleaseInstance()
{
    std::shared_ptr<GatewayConnectionEndPoint> released;
    {
        std::lock_guard<std::mutex> guard(gInstanceMutex);
        released.swap(gInstance);
    }
    // Destroyed here, outside the lock, if this was the last reference.
}

void GatewayConnectionEndPoint::OnMessage(const std::string& requestId,
                                          const std::shared_ptr<IClientConnection>& connection, Json::Value&& command)
{
    ProcessCommand(requestId, connection, std::move(command));
}

void GatewayConnectionEndPoint::ProcessCommand(const std::string& requestId,
                                               const std::shared_ptr<IClientConnection>& connection,
                                               Json::Value&& command)
{
    std::string name = CommandNameOf(command);
    // A command's name is a short word; a client's name of megabytes would
    // cost the log several copies of itself before the line is cut.
    ABSLoggable::GetInstance(ABS_INFO) << "Processing Command: "
                                       << std::string_view(name).substr(0, LoggedNameBytes)
                                       << (name.size() > LoggedNameBytes ? "..." : "") << "endabsl";

    std::shared_ptr<IRequestHandler> handler = name.empty() ? nullptr : _factory.GetHandler(name);
    if (!handler) {
        Json::Value refusal(Json::objectValue);
        refusal[CloudText::Command] = CloudText::Unknown;
        refusal[CloudText::Status] = 7;
        refusal[CloudText::Message] = CloudText::InvalidRequest;
        if (connection)
            connection->SendText(CloudText::InvalidRequest, refusal);
        return;
    }
    // The callback must not keep the end point alive past its release, so a
    // late broadcast after that reaches nobody; direct replies still reach
    // their sender.
    std::weak_ptr<GatewayConnectionEndPoint> self = weak_from_this();
    ReplyCallback reply = [self = std::move(self), connection, name](Reply message, bool broadcast) {
        if (std::shared_ptr<GatewayConnectionEndPoint> endPoint = self.lock())
            return endPoint->ReplyToClient(name, connection, std::move(message), broadcast);
        if (broadcast)
            return true;
        return connection ? connection->SendReply(std::move(message)) : false;
    };
    handler->ProcessRequest(requestId, std::move(command), connection, std::move(reply), std::move(name));
}

void GatewayConnectionEndPoint::RegisterConnection(const std::string& key,
                                                   std::shared_ptr<IClientConnection> connection)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _connections.emplace(key, std::move(connection));
}

void GatewayConnectionEndPoint::OnClientDisconnected(const std::shared_ptr<IClientConnection>& connection)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        for (auto entry = _connections.begin(); entry != _connections.end();) {
            if (entry->second == connection)
                entry = _connections.erase(entry);
            else
                ++entry;
        }
    }
    for (const std::string* name : {&CloudText::Subscribe, &CloudText::FirmwareUpgrade, &CloudText::SubLog}) {
        if (_factory.HasHandler(*name))
            _factory.GetHandler(*name)->OnClientDisconnected(connection);
    }
}

bool GatewayConnectionEndPoint::KeepsStateFor(const std::shared_ptr<IClientConnection>& connection)
{
    for (const std::string* name : {&CloudText::Subscribe, &CloudText::SubLog}) {
        if (_factory.HasHandler(*name) && _factory.GetHandler(*name)->KeepsStateFor(connection))
            return true;
    }
    return false;
}

bool GatewayConnectionEndPoint::GetHandlerStatus(const std::string& name, const Json::Value& argument,
                                                 Json::Value& status)
{
    std::shared_ptr<IRequestHandler> handler = _factory.GetHandler(name);
    if (!handler)
        return false;
    status = handler->GetStatus(argument);
    return true;
}

bool GatewayConnectionEndPoint::ReplyToClient(const std::string& command,
                                              const std::shared_ptr<IClientConnection>& connection,
                                              Reply reply, bool broadcast)
{
    if (!broadcast)
        return connection ? connection->SendReply(std::move(reply)) : false;
    std::vector<std::shared_ptr<IClientConnection>> audience;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        const auto range = _connections.equal_range(command);
        for (auto entry = range.first; entry != range.second; ++entry)
            audience.push_back(entry->second);
    }
    const Json::Value& tree = reply.Tree();
    for (const std::shared_ptr<IClientConnection>& client : audience)
        client->Send(tree);
    return true;
}
