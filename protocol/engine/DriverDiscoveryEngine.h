#pragma once

#include "discovery/IDiscoveryEngine.h"

namespace Quintrel {

class QuintrelDriver;

// The discovery service's face of the real engine.
class QNTL_API DriverDiscoveryEngine : public IDiscoveryEngine {
public:
    explicit DriverDiscoveryEngine(QuintrelDriver& driver) : _driver(driver) {}

    void Post(std::function<void()> job) override;
    bool OnLoopThread() override;
    Timer* CreateTimer(const std::string& name) override;
    void DestroyTimer(Timer* timer) override;
    boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() override;
    std::string ProtocolVersion() override;
    void UpdateDeviceName() override;
    void SendData(Socket* socket, const std::string& line, bool isRequest) override;
    void SendMessage(Socket* socket, const Message* message, bool isRequest) override;
    void SendMessageToSource(Socket* socket, const Message* message, bool isRequest) override;
    void SendFrame(const std::string& line, const boost::asio::ip::address& destination, uint16_t port,
                   uint16_t localPort, const std::string& network) override;
    void SendMulticastMessage(const std::string& line, uint16_t port) override;
    bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) override;
    bool FindInterfaceForAddress(const boost::asio::ip::address& address, NetworkInfo* out) override;
    bool GetSubnetInterface(const boost::asio::ip::address& address, std::string& name) override;
    std::string GetEndPointInterface(const boost::asio::ip::address& address) override;
    void GetInterfaceListeners(const std::string& name, Listeners& out) override;
    void GetListenAddresses(Listeners& out) override;
    bool IsHostMacAddress(const std::string& mac) override;
    bool IsAcceptedConnection(const TcpSocket* connection) override;
    void ForgetConnection(const TcpSocket* connection) override;
    void RefreshNetworks() override;
    IServiceBase* DeviceStateService() override;
    void SendSetIPToAll(const SETIP_SETTINGS& settings) override;
    void SendSetIP(Socket* socket, const SETIP_SETTINGS& settings) override;
    bool ListOwnStore(const std::string& path, bool recursive, std::string& text) override;
    void SetBroadcast(bool on) override;
    void SetSubnetBroadcast(bool on) override;
    void SetBroadcastUdp(bool on) override;
    void SetLocalhostBroadcast(bool on) override;
    void SetSubnetUdp(bool on) override;

    QuintrelDriver& Driver() { return _driver; }

private:
    QuintrelDriver& _driver;
};

} // namespace Quintrel
