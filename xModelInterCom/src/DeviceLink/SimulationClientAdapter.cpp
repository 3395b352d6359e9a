#include "DeviceLink/SimulationClientAdapter.h"

#include "Host/HostRequest.h"
#include "DeviceLink/LinkSend.h"
#include "Link/ModelPath.h"
#include "DeviceLink/SimulationClient.h"

namespace XModel {

namespace {

constexpr const char* kTransferInProgress = "file transfer in progress";
constexpr const char* kTransferUnavailable = "file transfer not available";
constexpr const char* kConnectionClosed = "connection closed";

// What the other device is asked for: the path without its device part.
std::string localText(const std::string& path) { return ModelPath(path).toString(true); }

} // namespace

SimulationClientAdapter::SimulationClientAdapter(Device& device, std::int32_t handle)
    : device_(&device), deviceHandle_(handle)
{
}

// Clients outliving the adapter are cut loose quietly: no close request and
// no handler hears of it; their holders get status 4 from then on.
SimulationClientAdapter::~SimulationClientAdapter()
{
    const std::vector<SimulationClient*> clients(attached_.begin(), attached_.end());
    for (SimulationClient* client : clients)
        client->detach();
    pendingRequests_.clear();
    fileTransfers_.clear();
}

std::shared_ptr<ParameterClient> SimulationClientAdapter::getParameterClient(const std::string& path)
{
    std::weak_ptr<ParameterClient>& held = parameterClients_[path];
    if (std::shared_ptr<ParameterClient> live = held.lock())
        return live;
    const std::string name = ModelPath(path).device;
    const auto slot = clientsByDevice_.find(name);
    std::shared_ptr<SimulationClient> client;
    if (slot != clientsByDevice_.end())
        client = slot->second.client.lock();
    if (!client) {
        // A slot without a live client is one whose connect is still out:
        // the new client takes that connection over instead of asking for
        // a second one.
        const bool connectOutstanding = slot != clientsByDevice_.end();
        client = std::make_shared<SimulationClient>(*this, name);
        attached_.insert(client.get());
        clientsByDevice_[name] = DeviceSlot{client, 0};
        if (!connectOutstanding)
            enqueueHostRequestConnect(deviceHandle_, name);
    }
    auto made = std::make_shared<ParameterClient>(path, client);
    held = made;
    return made;
}

void SimulationClientAdapter::addEventHandler(IClientEventHandler* handler)
{
    if (handler != nullptr)
        eventHandlers_.insert(handler);
}

void SimulationClientAdapter::removeEventHandler(IClientEventHandler* handler) { eventHandlers_.erase(handler); }

// Handlers may add or remove handlers from inside a call; one removed
// before its turn is not called.
template <class Call>
void SimulationClientAdapter::notify(Call&& call)
{
    const std::vector<IClientEventHandler*> handlers(eventHandlers_.begin(), eventHandlers_.end());
    for (IClientEventHandler* handler : handlers)
        if (eventHandlers_.count(handler) != 0)
            call(*handler);
}

void SimulationClientAdapter::notifyDiscoveryService(bool available)
{
    notify([&](IClientEventHandler& h) { h.OnDeviceDiscoveryService(available); });
}

void SimulationClientAdapter::requestDevice(const std::string& text) { enqueueHostRequestText(deviceHandle_, text); }

void SimulationClientAdapter::closeConnection(std::int32_t connection)
{
    enqueueHostRequestClose(deviceHandle_, connection);
}

void SimulationClientAdapter::releasePath(const std::string& path)
{
    const auto found = parameterClients_.find(path);
    if (found != parameterClients_.end() && found->second.expired())
        parameterClients_.erase(found);
}

// The one close of a device client's connection comes from here, when its
// last parameter client goes; a client that never connected has nothing to
// close, and its connect, if still out, is closed when it arrives.
void SimulationClientAdapter::clientGone(SimulationClient& client)
{
    attached_.erase(&client);
    const auto slot = clientsByDevice_.find(client.deviceName());
    const bool own = slot != clientsByDevice_.end() && slot->second.client.expired();
    if (client.connection() != 0) {
        closeConnection(client.connection());
        if (own && slot->second.connection == client.connection())
            clientsByDevice_.erase(slot);
        return;
    }
    if (own)
        pendingRequests_.erase(client.deviceName());
}

void SimulationClientAdapter::forget(SimulationClient& client) { attached_.erase(&client); }

bool SimulationClientAdapter::deferred(std::int32_t connection, const std::string& path, Deferred again)
{
    if (connection != 0)
        return false;
    pendingRequests_[ModelPath(path).device].push_back(std::move(again));
    return true;
}

template <class Record, class Fill>
void SimulationClientAdapter::request(std::int32_t connection, const std::string& path, Deferred again, Fill&& fill)
{
    if (deferred(connection, path, std::move(again)))
        return;
    auto record = std::make_shared<Record>();
    record->path = localText(path);
    fill(*record);
    sendICMessage(deviceHandle_, connection, record);
}

void SimulationClientAdapter::get(std::int32_t connection, const std::string& path, std::int32_t format)
{
    request<ICMessageGet>(
        connection, path, [this, path, format](std::int32_t c) { get(c, path, format); },
        [&](ICMessageGet& r) { r.format = format; });
}

void SimulationClientAdapter::set(std::int32_t connection, const std::string& path, std::int32_t format,
                                  const ValueWithMembers& value)
{
    request<ICMessageSet>(
        connection, path, [this, path, format, value](std::int32_t c) { set(c, path, format, value); },
        [&](ICMessageSet& r) {
            r.format = format;
            r.value = value;
        });
}

void SimulationClientAdapter::subscribe(std::int32_t connection, const std::string& path, std::int32_t format)
{
    request<ICMessageSubscribe>(
        connection, path, [this, path, format](std::int32_t c) { subscribe(c, path, format); },
        [&](ICMessageSubscribe& r) { r.format = format; });
}

void SimulationClientAdapter::unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format)
{
    request<ICMessageUnsubscribe>(
        connection, path, [this, path, format](std::int32_t c) { unsubscribe(c, path, format); },
        [&](ICMessageUnsubscribe& r) { r.format = format; });
}

void SimulationClientAdapter::exec(std::int32_t connection, const std::string& path, const std::string& command,
                                   const MDString& args)
{
    request<ICMessageExec>(
        connection, path, [this, path, command, args](std::int32_t c) { exec(c, path, command, args); },
        [&](ICMessageExec& r) {
            r.command = command;
            r.args = args;
        });
}

void SimulationClientAdapter::listFiles(std::int32_t connection, const std::string& path)
{
    request<ICMessageListFile>(
        connection, path, [this, path](std::int32_t c) { listFiles(c, path); }, [](ICMessageListFile&) {});
}

void SimulationClientAdapter::deleteFile(std::int32_t connection, const std::string& path)
{
    request<ICMessageDeleteFile>(
        connection, path, [this, path](std::int32_t c) { deleteFile(c, path); }, [](ICMessageDeleteFile&) {});
}

void SimulationClientAdapter::getFile(std::int32_t connection, const std::string& path, std::uint64_t blocksize)
{
    if (!deferred(connection, path, [this, path, blocksize](std::int32_t c) { getFile(c, path, blocksize); }))
        beginTransfer(ClientTransfer::Kind::GetFile, connection, path, blocksize);
}

void SimulationClientAdapter::putFile(std::int32_t connection, const std::string& path, std::uint64_t blocksize)
{
    if (!deferred(connection, path, [this, path, blocksize](std::int32_t c) { putFile(c, path, blocksize); }))
        beginTransfer(ClientTransfer::Kind::PutFile, connection, path, blocksize);
}

void SimulationClientAdapter::beginTransfer(ClientTransfer::Kind kind, std::int32_t connection,
                                            const std::string& path, std::uint64_t blocksize)
{
    std::string error;
    if (fileTransfers_.count(connection) != 0) {
        error = kTransferInProgress;
    } else if (!startTransfer_) {
        error = kTransferUnavailable;
    } else if (auto transfer = startTransfer_(kind, connection, localText(path), blocksize, error)) {
        fileTransfers_[connection] = std::move(transfer);
        return;
    }
    endTransfer(kind, error);
}

void SimulationClientAdapter::endTransfer(ClientTransfer::Kind kind, const std::string& result)
{
    if (kind == ClientTransfer::Kind::GetFile)
        notify([&](IClientEventHandler& h) { h.OnGetFileResponse(result); });
    else
        notify([&](IClientEventHandler& h) { h.OnPutFileResponse(result); });
}

template <class Feed>
void SimulationClientAdapter::feedTransfer(std::int32_t connection, Feed&& feed)
{
    const auto found = fileTransfers_.find(connection);
    if (found == fileTransfers_.end())
        return;
    const std::optional<std::string> result = feed(*found->second);
    if (!result)
        return;
    const ClientTransfer::Kind kind = found->second->kind();
    fileTransfers_.erase(found);
    endTransfer(kind, *result);
}

void SimulationClientAdapter::handleGetFileResponse(std::int32_t connection, std::uint64_t length,
                                                    std::uint64_t blocksize, const std::string& error)
{
    feedTransfer(connection, [&](ClientTransfer& t) { return t.getFileResponse(length, blocksize, error); });
}

void SimulationClientAdapter::handlePutFileResponse(std::int32_t connection, std::uint64_t blocksize,
                                                    const std::string& error)
{
    feedTransfer(connection, [&](ClientTransfer& t) { return t.putFileResponse(blocksize, error); });
}

void SimulationClientAdapter::handleBlock(std::int32_t connection, std::uint64_t blockno, const MBlock& data)
{
    feedTransfer(connection, [&](ClientTransfer& t) { return t.block(blockno, data); });
}

void SimulationClientAdapter::handleBlockResponse(std::int32_t connection, std::uint64_t blockno,
                                                  const std::string& error)
{
    feedTransfer(connection, [&](ClientTransfer& t) { return t.blockResponse(blockno, error); });
}

bool SimulationClientAdapter::qualify(std::int32_t connection, const std::string& path, std::string& qualified) const
{
    const auto known = deviceByConnection_.find(connection);
    if (known == deviceByConnection_.end())
        return false;
    ModelPath full(path);
    full.device = known->second;
    qualified = full.toString();
    return true;
}

template <class Call>
void SimulationClientAdapter::deliver(std::int32_t connection, const std::string& path, Call&& call)
{
    std::string full;
    if (qualify(connection, path, full))
        notify([&](IClientEventHandler& h) { call(h, full); });
}

void SimulationClientAdapter::handleGetResponse(std::int32_t connection, const std::string& path,
                                                std::int32_t format, const ValueWithMembers& value)
{
    deliver(connection, path, [&](IClientEventHandler& h, const std::string& full) { h.OnGetResponse(full, format, value); });
}

void SimulationClientAdapter::handleSetResponse(std::int32_t connection, const std::string& path,
                                                std::int32_t format, const ValueWithMembers& value)
{
    deliver(connection, path, [&](IClientEventHandler& h, const std::string& full) { h.OnSetResponse(full, format, value); });
}

void SimulationClientAdapter::handleSubscribeResponse(std::int32_t connection, const std::string& path,
                                                      std::int32_t format, const ValueWithMembers& value)
{
    deliver(connection, path, [&](IClientEventHandler& h, const std::string& full) { h.OnSubscribeResponse(full, format, value); });
}

void SimulationClientAdapter::handleUnsubscribeResponse(std::int32_t connection, const std::string& path,
                                                        std::int32_t format)
{
    deliver(connection, path, [&](IClientEventHandler& h, const std::string& full) { h.OnUnsubscribeResponse(full, format); });
}

void SimulationClientAdapter::handlePublish(std::int32_t connection, const std::string& path, std::int32_t format,
                                            const ValueWithMembers& value)
{
    deliver(connection, path, [&](IClientEventHandler& h, const std::string& full) { h.OnPublish(full, format, value); });
}

void SimulationClientAdapter::handleListFilesResponse(std::int32_t connection, const std::string& path,
                                                      const MDString& files, const std::string& error)
{
    deliver(connection, path, [&](IClientEventHandler& h, const std::string& full) { h.OnListFilesResponse(full, files, error); });
}

void SimulationClientAdapter::handleExecResponse(std::int32_t connection, const std::string& error)
{
    if (deviceByConnection_.count(connection) != 0)
        notify([&](IClientEventHandler& h) { h.OnExecResponse(error); });
}

void SimulationClientAdapter::handleDeleteFileResponse(std::int32_t connection, const std::string& error)
{
    if (deviceByConnection_.count(connection) != 0)
        notify([&](IClientEventHandler& h) { h.OnDeleteFileResponse(error); });
}

void SimulationClientAdapter::handleConnection(std::int32_t connection, const std::string& destination)
{
    notify([&](IClientEventHandler& h) { h.OnConnection(destination); });
    const auto slot = clientsByDevice_.find(destination);
    if (slot == clientsByDevice_.end())
        return;
    deviceByConnection_[connection] = destination;
    const std::shared_ptr<SimulationClient> client = slot->second.client.lock();
    if (!client) {
        // Everyone who wanted it went while the host connected.
        clientsByDevice_.erase(slot);
        pendingRequests_.erase(destination);
        closeConnection(connection);
        return;
    }
    client->setConnection(connection);
    slot->second.connection = connection;
    const auto pending = pendingRequests_.find(destination);
    if (pending == pendingRequests_.end())
        return;
    const std::vector<Deferred> replay = std::move(pending->second);
    pendingRequests_.erase(pending);
    for (const Deferred& again : replay)
        again(connection);
}

void SimulationClientAdapter::handleClose(std::int32_t connection)
{
    const auto known = deviceByConnection_.find(connection);
    if (known == deviceByConnection_.end())
        return;
    const std::string name = known->second;
    deviceByConnection_.erase(known);
    // The slot may already belong to a newer client on another connection,
    // which this close does not concern.
    const auto slot = clientsByDevice_.find(name);
    if (slot != clientsByDevice_.end() && slot->second.connection == connection) {
        if (const std::shared_ptr<SimulationClient> client = slot->second.client.lock())
            client->detach();
        clientsByDevice_.erase(slot);
        pendingRequests_.erase(name);
    }
    const auto transfer = fileTransfers_.find(connection);
    if (transfer != fileTransfers_.end()) {
        const ClientTransfer::Kind kind = transfer->second->kind();
        fileTransfers_.erase(transfer);
        endTransfer(kind, kConnectionClosed);
    }
    notify([&](IClientEventHandler& h) { h.OnClose(name); });
}

void SimulationClientAdapter::handleConnectionError(const std::string& destination, std::int32_t error)
{
    notify([&](IClientEventHandler& h) { h.OnConnectionError(destination, error); });
    const auto slot = clientsByDevice_.find(destination);
    if (slot == clientsByDevice_.end())
        return;
    if (const std::shared_ptr<SimulationClient> client = slot->second.client.lock())
        client->setConnection(0);
    clientsByDevice_.erase(slot);
    pendingRequests_.erase(destination);
}

void SimulationClientAdapter::handleDeviceDiscovery(const std::string& device, bool added)
{
    notify([&](IClientEventHandler& h) { h.OnDeviceDiscovery(device, added); });
}

std::string SimulationClientAdapter::deviceOf(std::int32_t connection) const
{
    const auto known = deviceByConnection_.find(connection);
    return known == deviceByConnection_.end() ? std::string() : known->second;
}

std::size_t SimulationClientAdapter::pendingCount(const std::string& deviceName) const
{
    const auto found = pendingRequests_.find(deviceName);
    return found == pendingRequests_.end() ? 0 : found->second.size();
}

} // namespace XModel
