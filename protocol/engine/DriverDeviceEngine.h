#pragma once

#include "device/IDeviceEngine.h"
#include "device/ReplyRouter.h"

namespace Quintrel {

class QuintrelDriver;

// The device handle's face of the library's engine.
class QNTL_API DriverDeviceEngine : public IDeviceEngine {
public:
    explicit DriverDeviceEngine(QuintrelDriver& driver);

    std::shared_ptr<TcpSocket> Connect(const std::string& address, uint16_t port, TcpSocket::ConnectCallback callback,
                                       const std::string& network) override;
    void GetConnectedDevices(ConnectedDeviceMap& out) override;
    bool HasDiscovery() override;
    std::string OwnDeviceName() override;
    void SendDisco(const std::shared_ptr<TcpSocket>& connection, const MessageForwardInfo& info) override;
    void Write(const std::shared_ptr<TcpSocket>& connection, std::string line, bool isRequest,
               std::function<void(TcpSocket&)> prepare) override;
    void CloseConnections(std::vector<std::shared_ptr<TcpSocket>> connections) override;
    boost::signals2::connection ConnectHandler(const std::string& word, IServiceBase::MessageHandler handler) override;
    boost::signals2::connection ConnectDeviceHandler(const void* owner, const std::string& word,
                                                     IServiceBase::MessageHandler handler) override;
    void ClaimConnection(const void* owner, const Socket* connection) override;
    void ReleaseConnection(const void* owner, const Socket* connection) override;
    void ForgetOwner(const void* owner) override;
    IDiscoveryService* Discovery() override;
    IFileTransferService* FileTransfer() override;
    bool HasSubscriptionService() override;
    bool HasEventSubscriptionService() override;

private:
    QuintrelDriver& _driver;
    // Shared with the driver: a handle that outlives it may still forget
    // its claims.
    const std::shared_ptr<ReplyRouter> _router;
};

} // namespace Quintrel
