#pragma once

#include "DeviceLink/ClientTransfer.h"
#include "Link/IClientEventHandler.h"
#include "Link/LinkAdapters.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel {

class Device;
class SimulationClient;

// A device's client side. Model objects name another device only by its
// device name ("//amp/Level"); the adapter asks the host to connect to that
// device, holds the requests made before the connection exists and sends
// them, in request order, as soon as the host reports it open. Replies and
// publishes are handed to every registered handler with their paths
// qualified by the device the connection leads to; records on a connection
// this adapter did not open are dropped, so a peer cannot speak for another
// device. One device client per device name, one connection per client.
//
// Thread contract: no lock of its own; every entry point runs with the
// owning device's mutex held (the queue's handlers on the worker, model
// objects and activation under the same mutex).
class SimulationClientAdapter final : public IClientAdapter {
public:
    SimulationClientAdapter(Device& device, std::int32_t handle);
    ~SimulationClientAdapter() override;
    SimulationClientAdapter(const SimulationClientAdapter&) = delete;
    SimulationClientAdapter& operator=(const SimulationClientAdapter&) = delete;

    std::shared_ptr<ParameterClient> getParameterClient(const std::string& path) override;
    void addEventHandler(IClientEventHandler* handler) override;
    void removeEventHandler(IClientEventHandler* handler) override;
    void notifyDiscoveryService(bool available) override;
    void requestDevice(const std::string& text) override;
    void closeConnection(std::int32_t connection) override;
    void releasePath(const std::string& path) override;

    void get(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void set(std::int32_t connection, const std::string& path, std::int32_t format,
             const ValueWithMembers& value) override;
    void subscribe(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void unsubscribe(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void exec(std::int32_t connection, const std::string& path, const std::string& command,
              const MDString& args) override;
    void getFile(std::int32_t connection, const std::string& path, std::uint64_t blocksize) override;
    void putFile(std::int32_t connection, const std::string& path, std::uint64_t blocksize) override;
    void listFiles(std::int32_t connection, const std::string& path) override;
    void deleteFile(std::int32_t connection, const std::string& path) override;

    void handleGetResponse(std::int32_t connection, const std::string& path, std::int32_t format,
                           const ValueWithMembers& value) override;
    void handleSetResponse(std::int32_t connection, const std::string& path, std::int32_t format,
                           const ValueWithMembers& value) override;
    void handleSubscribeResponse(std::int32_t connection, const std::string& path, std::int32_t format,
                                 const ValueWithMembers& value) override;
    void handleUnsubscribeResponse(std::int32_t connection, const std::string& path, std::int32_t format) override;
    void handleExecResponse(std::int32_t connection, const std::string& error) override;
    void handlePublish(std::int32_t connection, const std::string& path, std::int32_t format,
                       const ValueWithMembers& value) override;
    void handleClose(std::int32_t connection) override;
    void handleConnection(std::int32_t connection, const std::string& destination) override;
    void handleConnectionError(const std::string& destination, std::int32_t error) override;
    void handleDeviceDiscovery(const std::string& device, bool added) override;
    void handleGetFileResponse(std::int32_t connection, std::uint64_t length, std::uint64_t blocksize,
                               const std::string& error) override;
    void handlePutFileResponse(std::int32_t connection, std::uint64_t blocksize, const std::string& error) override;
    void handleBlock(std::int32_t connection, std::uint64_t blockno, const MBlock& data) override;
    void handleBlockResponse(std::int32_t connection, std::uint64_t blockno, const std::string& error) override;
    void handleListFilesResponse(std::int32_t connection, const std::string& path, const MDString& files,
                                 const std::string& error) override;
    void handleDeleteFileResponse(std::int32_t connection, const std::string& error) override;

    // How file transfers begin once their connection is open; without one a
    // getfile or putfile is answered "file transfer not available".
    void setTransferStarter(ClientTransferStarter starter) { startTransfer_ = std::move(starter); }

    // Called by a device client: when its last parameter client goes, and
    // when it is detached.
    void clientGone(SimulationClient& client);
    void forget(SimulationClient& client);

    Device* device() const { return device_; }
    std::int32_t deviceHandle() const { return deviceHandle_; }
    // The device a connection this adapter opened leads to; empty if none.
    std::string deviceOf(std::int32_t connection) const;
    std::size_t pendingCount(const std::string& deviceName) const;

private:
    // The client for a device name; `connection` 0 while the host's connect
    // is outstanding, which a client that went meanwhile leaves behind so
    // that the late connection is closed rather than kept open for no one.
    struct DeviceSlot {
        std::weak_ptr<SimulationClient> client;
        std::int32_t connection = 0;
    };
    using Deferred = std::function<void(std::int32_t connection)>;

    // Keeps `again` under the path's device while there is no connection.
    bool deferred(std::int32_t connection, const std::string& path, Deferred again);
    // Sends the record on an open connection, or defers `again`.
    template <class Record, class Fill>
    void request(std::int32_t connection, const std::string& path, Deferred again, Fill&& fill);
    template <class Call>
    void notify(Call&& call);
    // The reply's path with the connection's device as its device part;
    // false (drop it) for a connection this adapter did not open.
    bool qualify(std::int32_t connection, const std::string& path, std::string& qualified) const;
    // Calls every handler with the qualified path, if there is one.
    template <class Call>
    void deliver(std::int32_t connection, const std::string& path, Call&& call);
    void beginTransfer(ClientTransfer::Kind kind, std::int32_t connection, const std::string& path,
                       std::uint64_t blocksize);
    void endTransfer(ClientTransfer::Kind kind, const std::string& result);
    template <class Feed>
    void feedTransfer(std::int32_t connection, Feed&& feed);

    std::map<std::string, DeviceSlot> clientsByDevice_;
    std::map<std::int32_t, std::string> deviceByConnection_;
    std::map<std::string, std::weak_ptr<ParameterClient>> parameterClients_;
    std::map<std::string, std::vector<Deferred>> pendingRequests_;
    std::set<IClientEventHandler*> eventHandlers_;
    std::map<std::int32_t, std::unique_ptr<ClientTransfer>> fileTransfers_;
    // Every client still attached, in or out of clientsByDevice_ (one whose
    // connect failed is out of it and still attached): all are detached when
    // the adapter goes, so none is left pointing at it.
    std::set<SimulationClient*> attached_;
    ClientTransferStarter startTransfer_;
    Device* device_;
    std::int32_t deviceHandle_;
};

} // namespace XModel
