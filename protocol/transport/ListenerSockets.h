#pragma once

#include "messages/QuintrelLoggable.h"
#include "transport/ListenerTable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace Quintrel {

class SocketSink;
class Socket;
class TcpServer;
class TcpServerEventSink;
class TcpSocket;
class UdpSocket;

// The sockets of the open endpoints: per endpoint a TCP server and a UDP
// socket bound to its address, per port in use a pair of UDP sockets bound
// to the IPv4 and IPv6 any-addresses.
class QNTL_API ListenerSockets : public IListenerSockets, public QuintrelLoggable {
public:
    // ensureTls makes sure TLS material exists before a server opens.
    ListenerSockets(boost::asio::io_context& io, boost::asio::ssl::context& tls, SocketSink& sink,
                    TcpServerEventSink& serverSink, std::function<void()> ensureTls);
    ~ListenerSockets() override;

    bool OpenEndpoint(const ListenerEndpoint& endpoint) override;
    void CloseEndpoint(const std::string& address, uint16_t port) override;

    void SetBroadcastUdp(bool on);
    void SetSubnetUdp(bool on);
    bool BroadcastUdp() const { return _broadcastUdp; }
    bool SubnetUdp() const { return _subnetUdp; }

    // Closes every socket and server; the lists keep their entries until the
    // engine goes, as closed sockets.
    void CloseUdp();
    void CloseServers();

    bool IsServerConnection(const TcpSocket* socket) const;
    void DropServerConnection(const TcpSocket* socket);

    // Callers hold the listener table's lock for the UDP lists.
    const std::vector<std::shared_ptr<UdpSocket>>& UdpSockets() const { return _udpSockets; }
    const std::vector<std::shared_ptr<UdpSocket>>& AnyUdpSockets() const { return _anyUdpSockets; }
    std::vector<std::shared_ptr<TcpServer>> TcpServers() const;


private:
    // The sockets of one endpoint while it opens, and the step it is at.
    struct Opening;

    std::shared_ptr<UdpSocket> MakeUdp(uint16_t port, const ListenerEndpoint& ep, bool anyAddress);
    // The steps of OpenEndpoint: each socket made and bound in turn, then
    // kept in the tables; a failed step is logged by the step it failed at.
    void OpenSockets(const ListenerEndpoint& ep, Opening& opening);
    void KeepOpened(const ListenerEndpoint& ep, const Opening& opening);
    void LogBindFailure(const ListenerEndpoint& ep, const Opening& opening, const boost::system::system_error& e);
    // A failure to open is a warning the first time; while the same
    // failure repeats at each reconciliation, it is logged at debug only.
    void LogOpenFailure(const char* text, const ListenerEndpoint& ep, const std::string& detail);

    boost::asio::io_context& _io;
    boost::asio::ssl::context& _tls;
    SocketSink& _sink;
    TcpServerEventSink& _serverSink;
    std::function<void()> _ensureTls;
    bool _broadcastUdp = true;
    bool _subnetUdp = true;
    std::vector<std::shared_ptr<TcpServer>> _tcpServers;
    std::vector<std::shared_ptr<UdpSocket>> _udpSockets;
    std::vector<std::shared_ptr<UdpSocket>> _anyUdpSockets;
    // Always taken after the listener table's lock.
    mutable std::recursive_mutex _serverLock;
    // The failures logged as warnings, until their endpoint opens.
    std::set<std::string> _failing;
};

} // namespace Quintrel
