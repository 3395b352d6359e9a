#pragma once

#include "messages/QntlExport.h"
#include "transport/LineFramer.h"
#include "transport/Socket.h"

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Quintrel {

// The protocol over UDP: one socket bound to one local address and port.
// Each datagram is framed on its own: its complete lines go to the sink, and
// bytes after its last "\n" are dropped, so a datagram never completes the
// line of another one (another sender's, perhaps).
//
// Sending: SendDataTo sends one datagram; SendMulticastMessage picks unicast,
// subnet broadcast, local broadcast or IPv6 multicast for the engine's
// broadcasts. A failed send to one peer asks the engine to remove the
// listener; a failed broadcast or group send does not, since the network
// may only lack that kind of delivery.
//
// Must be owned by a shared pointer; pending operations hold shared
// ownership. Completions run on the event-loop thread.
class QNTL_API UdpSocket : public Socket, public std::enable_shared_from_this<UdpSocket> {
public:
    // The group IPv6 sockets join and send the engine's broadcasts to.
    static const boost::asio::ip::address MulticastGroup;

    UdpSocket(boost::asio::io_context& io, uint16_t port);
    ~UdpSocket() override;

    // Socket
    void Close() override;
    bool IsOpen() const override { return _socket.is_open(); }
    bool IsReliable() const override { return false; }
    boost::asio::ip::address LocalAddress() const override { return _localEndpoint.address(); }
    uint16_t LocalPort() const override { return _localEndpoint.port(); }
    boost::asio::ip::address RemoteAddress() const override { return _senderEndpoint.address(); }
    uint16_t RemotePort() const override { return _senderEndpoint.port(); }
    void DoReceive() override;

    // Opens, sets the options, binds and starts receiving. Raises a Boost
    // system error naming the failed step ("open", "set_option", "bind");
    // returns true otherwise. An IPv6 socket bound to an address joins the
    // group on that address's interface: the scope id's, else the named
    // one's, else the one that holds the address.
    virtual bool BindTo(const boost::asio::ip::address& address, uint16_t port, const std::string& interfaceName);
    virtual boost::asio::ip::udp::socket& GetSocket() { return _socket; }

    // IPv4 sockets: keeps the mask and the subnet's directed broadcast
    // address. Raises "local_endpoint" when the socket is not open.
    void SetSubnetMask(const boost::asio::ip::address_v4& mask);
    void SendDataTo(const std::string& text, const boost::asio::ip::address& address, uint16_t port);
    void SendMulticastMessage(const std::string& text, const boost::asio::ip::address& address, uint16_t port,
                              bool localBroadcast, bool subnetBroadcast);

    bool BroadcastUdp() const { return _broadcastUdp; }
    void SetBroadcastUdp(bool on) { _broadcastUdp = on; }
    bool SubnetUdp() const { return _subnetUdp; }
    void SetSubnetUdp(bool on) { _subnetUdp = on; }
    void SetLocalhostBroadcast(bool on) { _localhostBroadcast = on; }
    const std::string& MacAddress() const { return _macAddress; }
    void SetMacAddress(const std::string& mac) { _macAddress = mac; }
    const boost::asio::ip::address& NetAddress() const { return _netAddress; }
    const boost::asio::ip::address& NetMask() const { return _netMask; }
    const boost::asio::ip::udp::endpoint& LocalEndpoint() const { return _localEndpoint; }
    // The interface an IPv6 socket joins the group on and sends the group's
    // datagrams through; 0 when it has none (IPv4 and any-address sockets,
    // or an interface the system does not know).
    uint32_t InterfaceIndex() const { return _interfaceIndex; }
    // Counts the datagrams whose lines were handed on: while the lines of
    // one are delivered it tells them from those of the next, whoever sent
    // them.
    uint64_t DatagramNumber() const { return _datagramNumber; }
    // The size of the datagram whose lines are being handed on.
    std::size_t DatagramBytes() const { return _datagramBytes; }

private:
    // After this many receive errors in a row the loop gives up instead of
    // spinning on a socket that keeps failing.
    static constexpr int MaxReceiveErrorsInRow = 16;

    void PostDoReceive(const boost::system::error_code& error, std::size_t bytes);
    // True when the receive loop should go on.
    bool OnReceive(const boost::system::error_code& error, std::size_t bytes);
    void OnSendComplete(const boost::system::error_code& error, std::size_t bytes,
                        const boost::asio::ip::udp::endpoint& destination, const std::string& text);
    bool DeliverLine(const std::string& line, std::size_t datagramBytes);
    // A destination that stands for a whole network (the group, a limited or
    // the subnet's broadcast) rather than one peer.
    bool IsGroupDestination(const boost::asio::ip::address& address) const;

    template <typename Call>
    void Notify(const char* what, Call&& call);

    // Written by the thread that changes the engine's settings.
    std::atomic<bool> _broadcastUdp{true};
    std::atomic<bool> _subnetUdp{true};
    std::atomic<bool> _localhostBroadcast{true};
    std::string _macAddress;
    boost::asio::ip::udp::endpoint _localEndpoint{boost::asio::ip::address_v4::any(), 0};
    boost::asio::ip::udp::endpoint _senderEndpoint{boost::asio::ip::address_v4::any(), 0};
    boost::asio::ip::udp::socket _socket;
    uint32_t _interfaceIndex = 0;
    // A datagram can hold no more than the receive buffer.
    LineFramer _framer{ReceiveBufferSize};
    int _receiveErrorsInRow = 0;
    uint64_t _datagramNumber = 0;
    std::size_t _datagramBytes = 0;
};

} // namespace Quintrel
