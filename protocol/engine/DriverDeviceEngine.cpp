#include "engine/DriverDeviceEngine.h"

#include "discovery/IDiscoveryService.h"
#include "engine/QuintrelDriver.h"

namespace Quintrel {

DriverDeviceEngine::DriverDeviceEngine(QuintrelDriver& driver) : _driver(driver), _router(driver.DeviceReplies()) {}

std::shared_ptr<TcpSocket> DriverDeviceEngine::Connect(const std::string& address, uint16_t port,
                                                       TcpSocket::ConnectCallback callback,
                                                       const std::string& network)
{
    return _driver.Connect(address.c_str(), port, std::move(callback), network);
}

void DriverDeviceEngine::GetConnectedDevices(ConnectedDeviceMap& out) { _driver.GetConnectedDevices(out); }

bool DriverDeviceEngine::HasDiscovery() { return _driver.GetDiscoveryService() != nullptr; }

std::string DriverDeviceEngine::OwnDeviceName()
{
    auto* discovery = _driver.GetEngineDiscoveryService();
    return discovery ? discovery->DeviceName() : std::string();
}

void DriverDeviceEngine::SendDisco(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& info)
{
    if (auto* discovery = _driver.GetDiscoveryService())
        discovery->SendDiscoAllFields(connection, info);
}

void DriverDeviceEngine::Write(const std::shared_ptr<TcpSocket>& connection, std::string line, bool isRequest,
                               std::function<void(TcpSocket&)> prepare)
{
    // On the loop with nothing posted before it, the line leaves now rather
    // than after the caller's handler and the loop's next turn. Only when
    // it cannot close the connection: the caller may be inside a handler
    // that a close would call back into.
    if (connection && _driver.MayWriteNow() && connection->RoomFor(line.size())) {
        if (prepare)
            prepare(*connection);
        connection->SendData(std::move(line), isRequest, false);
        return;
    }
    // Weak: a connection that closes before the job runs is not written to.
    std::weak_ptr<TcpSocket> weak = connection;
    _driver.Post([weak, line = std::move(line), isRequest, prepare = std::move(prepare)]() mutable {
        auto tcp = weak.lock();
        if (!tcp)
            return;
        if (prepare)
            prepare(*tcp);
        tcp->SendData(std::move(line), isRequest, false);
    });
}

void DriverDeviceEngine::CloseConnections(std::vector<std::shared_ptr<TcpSocket>> connections)
{
    if (connections.empty())
        return;
    _driver.RunOnLoop([&connections] {
        for (auto& c : connections)
            c->Close();
    });
}

boost::signals2::connection DriverDeviceEngine::ConnectHandler(const std::string& word,
                                                               IServiceBase::MessageHandler handler)
{
    return _driver.ConnectMessageHandler(word, std::move(handler));
}

boost::signals2::connection DriverDeviceEngine::ConnectDeviceHandler(const void* owner, const std::string& word,
                                                                     IServiceBase::MessageHandler handler)
{
    return _router->Connect(owner, word, std::move(handler));
}

void DriverDeviceEngine::ClaimConnection(const void* owner, const Socket* connection)
{
    _router->Claim(owner, connection);
}

void DriverDeviceEngine::ReleaseConnection(const void* owner, const Socket* connection)
{
    _router->Release(owner, connection);
}

void DriverDeviceEngine::ForgetOwner(const void* owner) { _router->Forget(owner); }

IDiscoveryService* DriverDeviceEngine::Discovery() { return _driver.GetDiscoveryService(); }

IFileTransferService* DriverDeviceEngine::FileTransfer() { return _driver.GetFileTransferService(); }

bool DriverDeviceEngine::HasSubscriptionService() { return _driver.GetSubscriptionService() != nullptr; }

bool DriverDeviceEngine::HasEventSubscriptionService() { return _driver.GetEventSubscriptionService() != nullptr; }

} // namespace Quintrel
