#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Quintrel {

class IServiceBase;
class Message;
class NetworkInfo;
struct SETIP_SETTINGS;
class Socket;
class TcpSocket;
class Timer;
struct ConnectionResult;

// What the discovery service needs of the engine: sending, the listening
// networks, the timers and the loop. DriverDiscoveryEngine maps it onto the
// engine; tests give the service a fake in its place.
class QNTL_API IDiscoveryEngine {
public:
    using Listeners = std::vector<std::pair<std::string, uint16_t>>;

    virtual ~IDiscoveryEngine() = default;

    virtual void Post(std::function<void()> job) = 0;
    // True on the thread that runs the posted jobs: a job posted from there
    // runs only after the caller returns.
    virtual bool OnLoopThread() = 0;
    virtual Timer* CreateTimer(const std::string& name) = 0;
    virtual void DestroyTimer(Timer* timer) = 0;
    virtual boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() = 0;

    virtual std::string ProtocolVersion() = 0;
    virtual void UpdateDeviceName() = 0;

    virtual void SendData(Socket* socket, const std::string& line, bool isRequest) = 0;
    virtual void SendMessage(Socket* socket, const Message* message, bool isRequest) = 0;
    virtual void SendMessageToSource(Socket* socket, const Message* message, bool isRequest) = 0;
    virtual void SendFrame(const std::string& line, const boost::asio::ip::address& destination, uint16_t port,
                           uint16_t localPort, const std::string& network) = 0;
    virtual void SendMulticastMessage(const std::string& line, uint16_t port) = 0;

    virtual bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) = 0;
    virtual bool FindInterfaceForAddress(const boost::asio::ip::address& address, NetworkInfo* out) = 0;
    // Replaces the name with that of the host interface whose network holds
    // the address (IPv4: address and mask; IPv6: the scope id of a
    // link-local address, else the /64 prefix); false when there is none.
    virtual bool GetSubnetInterface(const boost::asio::ip::address& address, std::string& name) = 0;
    virtual std::string GetEndPointInterface(const boost::asio::ip::address& address) = 0;
    virtual void GetInterfaceListeners(const std::string& name, Listeners& out) = 0;
    virtual void GetListenAddresses(Listeners& out) = 0;
    virtual bool IsHostMacAddress(const std::string& mac) = 0;
    virtual bool IsAcceptedConnection(const TcpSocket* connection) = 0;
    virtual void ForgetConnection(const TcpSocket* connection) = 0;
    virtual void RefreshNetworks() = 0;
    // The device state service, owner of "setip"; null when there is none.
    virtual IServiceBase* DeviceStateService() = 0;
    // "setip" through the device state service, by UDP on every listener or
    // on the socket; nothing when there is no such service.
    virtual void SendSetIPToAll(const SETIP_SETTINGS& settings) = 0;
    virtual void SendSetIP(Socket* socket, const SETIP_SETTINGS& settings) = 0;
    // The folder navigator's listing of this device's own store below the
    // path, one level or the whole tree; false when there is no navigator.
    virtual bool ListOwnStore(const std::string& path, bool recursive, std::string& text) = 0;

    virtual void SetBroadcast(bool on) = 0;
    virtual void SetSubnetBroadcast(bool on) = 0;
    virtual void SetBroadcastUdp(bool on) = 0;
    virtual void SetLocalhostBroadcast(bool on) = 0;
    virtual void SetSubnetUdp(bool on) = 0;
};

} // namespace Quintrel
