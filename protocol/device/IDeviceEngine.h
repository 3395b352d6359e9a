#pragma once

#include "discovery/IDeviceList.h"
#include "messages/QntlExport.h"
#include "discovery/IServiceBase.h"
#include "transport/TcpSocket.h"

#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quintrel {

class IDiscoveryService;
class IFileTransferService;
class MessageForwardInfo;

// What a device handle needs of the engine. The library's engine gives it
// through DriverDeviceEngine; unit tests give a fake, so that the handle's
// choices can be tested without a network.
class QNTL_API IDeviceEngine {
public:
    virtual ~IDeviceEngine() = default;

    // Starts an outgoing connection; the callback runs on the loop's thread.
    // Empty (and the callback dropped) when the attempt cannot start.
    virtual std::shared_ptr<TcpSocket> Connect(const std::string& address, uint16_t port,
                                               TcpSocket::ConnectCallback callback, const std::string& network) = 0;
    // The devices that hold an open connection of their own.
    virtual void GetConnectedDevices(ConnectedDeviceMap& out) = 0;
    virtual bool HasDiscovery() = 0;
    // This controller's own device name, the source of routed requests.
    virtual std::string OwnDeviceName() = 0;
    virtual void SendDisco(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& info) = 0;
    // Writes a built line on the connection. Connections belong to the
    // loop's thread, so the write happens there, in call order; prepare runs
    // first, on the same thread (the exec step uses it to hook the
    // connection's completion). Called on the loop's thread, the line may
    // leave before Write returns, and prepare run in it.
    virtual void Write(const std::shared_ptr<TcpSocket>& connection, std::string line, bool isRequest,
                       std::function<void(TcpSocket&)> prepare = {}) = 0;
    // Closes the connections on the loop's thread, where their reads and
    // writes run, and returns once they are closed. Called on the loop's
    // own thread (or with no loop running) it closes them at once.
    virtual void CloseConnections(std::vector<std::shared_ptr<TcpSocket>> connections) = 0;
    // Connects a handler to a command word that some service owns; an empty
    // connection when none does.
    virtual boost::signals2::connection ConnectHandler(const std::string& word,
                                                       IServiceBase::MessageHandler handler) = 0;
    // Connects a device handle's handler to a word: it hears the word's
    // messages that come on the connections the handle claimed, and those
    // passed on through a proxy. An engine that does not route by
    // connection offers the handle every message of the word.
    virtual boost::signals2::connection ConnectDeviceHandler(const void* owner, const std::string& word,
                                                             IServiceBase::MessageHandler handler)
    {
        (void)owner;
        return ConnectHandler(word, std::move(handler));
    }
    // A handle holds the connection (or no longer does); ForgetOwner drops
    // all it claimed and connected, for a handle going away.
    virtual void ClaimConnection(const void* owner, const Socket* connection) {}
    virtual void ReleaseConnection(const void* owner, const Socket* connection) {}
    virtual void ForgetOwner(const void* owner) {}
    // The services some requests go through; null when the engine runs
    // without them.
    virtual IDiscoveryService* Discovery() = 0;
    virtual IFileTransferService* FileTransfer() = 0;
    // Whether the services of the log words ("log", "sublog", "unsublog")
    // and of the event words run in the engine.
    virtual bool HasSubscriptionService() = 0;
    virtual bool HasEventSubscriptionService() = 0;
};

} // namespace Quintrel
