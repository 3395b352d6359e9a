#include "transport/UdpSocket.h"

#include "transport/SocketSink.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <sstream>

namespace Quintrel {

using boost::asio::ip::udp;

namespace {

std::string EndpointText(const udp::endpoint& endpoint)
{
    std::ostringstream os;
    if (endpoint.address().is_v6())
        os << '[' << endpoint.address().to_string() << ']';
    else
        os << endpoint.address().to_string();
    os << ':' << endpoint.port();
    return os.str();
}

boost::asio::ip::address ParseGroup(const char* text)
{
    boost::system::error_code ec;
    auto v6 = boost::asio::ip::make_address_v6(text, ec);
    if (!ec)
        return v6;
    return boost::asio::ip::make_address_v4(text, ec);
}

const boost::asio::ip::address_v4 LimitedBroadcast = boost::asio::ip::address_v4::broadcast();

} // namespace

const boost::asio::ip::address UdpSocket::MulticastGroup = ParseGroup("ff12::1");

UdpSocket::UdpSocket(boost::asio::io_context& io, uint16_t port) : Socket(io, port, "UDPS"), _socket(io) {}

UdpSocket::~UdpSocket() = default;

template <typename Call>
void UdpSocket::Notify(const char* what, Call&& call)
{
    if (_sink == nullptr)
        return;
    try {
        call(*_sink);
    } catch (const std::exception& e) {
        LogError(*this, std::string("QN7328E Exception from socket sink in ") + what, e.what());
    } catch (...) {
        LogError(*this, std::string("QN7328E Exception from socket sink in ") + what, "unknown exception");
    }
}

bool UdpSocket::BindTo(const boost::asio::ip::address& address, uint16_t port, const std::string& interfaceName)
{
    LogTrace(*this, "QN7300I BindTo addr (" + address.to_string() + ") port (" + std::to_string(port) +
                        ") iface (" + interfaceName + ")");
    const udp::endpoint endpoint(address, port);
    boost::system::error_code ec;
    _socket.open(endpoint.protocol(), ec);
    if (ec)
        throw boost::system::system_error(ec, "open");
    _socket.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
    if (endpoint.address().is_v4()) {
        LogDebug(*this, "QN7301I Setting SO_BROADCAST");
        _socket.set_option(boost::asio::socket_base::broadcast(true), ec);
        if (ec)
            throw boost::system::system_error(ec, "set_option");
    } else {
        _socket.set_option(boost::asio::ip::v6_only(true), ec);
        if (ec)
            throw boost::system::system_error(ec, "set_option");
        _socket.set_option(boost::asio::ip::multicast::join_group(MulticastGroup), ec);
        if (ec)
            throw boost::system::system_error(ec, "set_option");
    }
    _socket.bind(endpoint, ec);
    if (ec)
        throw boost::system::system_error(ec, "bind");
    // Port 0 asks the system for a port; keep the one it chose.
    _localEndpoint = _socket.local_endpoint(ec);
    if (ec)
        _localEndpoint = endpoint;
    DoReceive();
    return true;
}

void UdpSocket::DoReceive()
{
    LogTrace(*this, "QN7308I DoReceive begin");
    if (_closed || !_socket.is_open())
        return;
    auto self = shared_from_this();
    _socket.async_receive_from(boost::asio::buffer(_receiveBuffer.data(), _receiveBuffer.size()), _senderEndpoint,
                               [self](const boost::system::error_code& error, std::size_t bytes) {
                                   self->PostDoReceive(error, bytes);
                               });
}

void UdpSocket::PostDoReceive(const boost::system::error_code& error, std::size_t bytes)
{
    LogDebug(*this, "QN7309I Posted DoReceive lambda");
    if (OnReceive(error, bytes))
        DoReceive();
}

bool UdpSocket::OnReceive(const boost::system::error_code& error, std::size_t bytes)
{
    LogTrace(*this, "QN7310I OnReceive begin");
    if (_closed)
        return false;
    if (error) {
        if (error == boost::asio::error::operation_aborted) {
            // Cancelled on purpose; the loop ends.
            if (_socket.is_open())
                LogInfo(*this, "QN7311I UDP operation canceled but socket is open", error.message());
            return false;
        }
        LogInfo(*this, "QN7312I UDP receive error (" + EndpointText(_senderEndpoint) + ":" + error.message() + ")");
        // An error such as an ICMP report about an earlier send concerns
        // one datagram, not the socket: keep receiving, unless every receive
        // fails.
        if (++_receiveErrorsInRow >= MaxReceiveErrorsInRow) {
            LogWarning(*this, "QN7329W UDP receive keeps failing; receive loop stopped", error.message());
            return false;
        }
        return true;
    }
    _receiveErrorsInRow = 0;
    if (_sink != nullptr) {
        bool own = false;
        Notify("IsOwnEndpoint",
               [&](SocketSink& s) { own = s.IsOwnEndpoint(_senderEndpoint.address(), _senderEndpoint.port()); });
        if (own) {
            LogDebug(*this, "QN7313I UDP local source (" + EndpointText(_senderEndpoint) + ")");
            return true;
        }
    }
    if (!_broadcastUdp) {
        LogDebug(*this, "QN7314I UDP broadcast-udp disabled");
        return true;
    }
    if (!_subnetUdp) {
        LogDebug(*this, "QN7315I UDP subnet-udp disabled");
        return true;
    }
    LogDebug(*this, "QN7316I bytesReceived", bytes);
    _framer.Reset();
    _framer.Feed(_receiveBuffer.data(), bytes,
                 [this, bytes](const std::string& line) { return DeliverLine(line, bytes); });
    if (_framer.PendingBytes() != 0) {
        LogDetail(*this, "QN7330I UDP datagram ends inside a line; its last bytes are dropped",
                  std::to_string(_framer.PendingBytes()) + " bytes from " + EndpointText(_senderEndpoint));
        _framer.Reset();
    }
    return !_closed;
}

bool UdpSocket::DeliverLine(const std::string& line, std::size_t datagramBytes)
{
    if (line.size() > 1 && LogLevel() >= 5) {
        std::ostringstream os;
        os << "QN7317I UDP read " << datagramBytes << " bytes from " << _senderEndpoint.address().to_string() << " ("
           << line.substr(0, std::min<std::size_t>(line.size() - 1, 60)) << "...)";
        LogDetail(*this, os.str());
    }
    if (_sink == nullptr)
        return true;
    const bool reply = LineFramer::IsReply(line);
    auto self = shared_from_this();
    Notify("DumpUdpTraffic", [&](SocketSink& s) { s.DumpUdpTraffic(true, _senderEndpoint, line); });
    Notify("OnUdpReceived", [&](SocketSink& s) { s.OnUdpReceived(self, line, reply); });
    return !_closed;
}

void UdpSocket::SendDataTo(const std::string& text, const boost::asio::ip::address& address, uint16_t port)
{
    if (_closed)
        return;
    LogTrace(*this, "QN7318I SendDataTo");
    const auto& local = _localEndpoint.address();
    if (local.is_v6() != address.is_v6())
        return;
    if (local.is_v4() && local.to_v4().to_bytes()[0] == 127 && address.is_v4() &&
        address.to_v4() == LimitedBroadcast && !_localhostBroadcast) {
        LogDebug(*this, "QN7319I UDP broadcast from localhost disabled");
        return;
    }
    const udp::endpoint destination(address, port);
    Notify("DumpUdpTraffic", [&](SocketSink& s) { s.DumpUdpTraffic(false, destination, text); });
    auto self = shared_from_this();
    auto data = std::make_shared<std::string>(text);
    _socket.async_send_to(boost::asio::buffer(*data), destination,
                          [self, destination, data](const boost::system::error_code& error, std::size_t bytes) {
                              self->OnSendComplete(error, bytes, destination, *data);
                          });
}

void UdpSocket::OnSendComplete(const boost::system::error_code& error, std::size_t bytes,
                               const udp::endpoint& destination, const std::string& text)
{
    if (_closed)
        return;
    if (error) {
        LogDetail(*this,
                  "QN7320I UDP write failed from " + _localEndpoint.address().to_string() + " to " +
                      EndpointText(destination),
                  error.message());
        if (_sink != nullptr) {
            const std::string address = _localEndpoint.address().to_string();
            LogTrace(*this, "QN7321I UDP removing listener (" + address + ":" +
                                std::to_string(_localEndpoint.port()) + ")");
            Notify("RemoveListener", [&](SocketSink& s) { s.RemoveListener(address, _localEndpoint.port()); });
        }
    } else if (bytes > 1 && LogLevel() >= 5) {
        std::ostringstream os;
        os << "QN7322I UDP wrote " << bytes - 1 << " bytes on " << _networkName << " to "
           << destination.address().to_string() << " (" << text.substr(0, std::min<std::size_t>(bytes - 1, 60))
           << "...)";
        LogDetail(*this, os.str());
    }
    if (_closeAfterSend)
        Close();
}

void UdpSocket::SendMulticastMessage(const std::string& text, const boost::asio::ip::address& address,
                                     uint16_t port, bool localBroadcast, bool subnetBroadcast)
{
    LogTrace(*this, "QN7323I SendMulticastMessage");
    if (!_socket.is_open())
        return;
    const bool toBroadcast = address.is_v4() && address.to_v4() == LimitedBroadcast;
    if (_localEndpoint.address().is_v6()) {
        if (!toBroadcast) {
            SendDataTo(text, MulticastGroup, port);
            return;
        }
        // An IPv4 broadcast asked of an IPv6 listener goes out through a
        // one-shot IPv4 socket on the network's IPv4 listener address. It
        // is a limited broadcast, so the switch of those applies to it.
        if (_sink == nullptr || !localBroadcast)
            return;
        std::string relayText;
        uint16_t relayPort = 0;
        Notify("GetNetworkIPv4", [&](SocketSink& s) { s.GetNetworkIPv4(relayText, relayPort, _networkName); });
        if (relayText.empty())
            return;
        boost::system::error_code ec;
        auto relayAddress = boost::asio::ip::make_address(relayText, ec);
        if (ec)
            return;
        auto relay = std::make_shared<UdpSocket>(_ioContext, relayPort);
        relay->SetNetworkName(_networkName);
        relay->BindTo(relayAddress, relayPort, _networkName);
        relay->SetCloseAfterSend(true);
        relay->SendDataTo(text, LimitedBroadcast, port);
        return;
    }
    if (!toBroadcast) {
        LogDebug(*this, "QN7324I Calling SendDataTo (unicast) to (" + address.to_string() + ")");
        SendDataTo(text, address, port);
        return;
    }
    if (!_netAddress.is_unspecified()) {
        LogDebug(*this, "QN7325I _netAddress is specified (" + _netAddress.to_string() + ")");
        if (subnetBroadcast) {
            LogDebug(*this, "QN7326I Calling SendDataTo (subnetwork broadcast) to (" + _netAddress.to_string() + ")");
            SendDataTo(text, _netAddress, port);
        }
    }
    if (!localBroadcast)
        return;
    LogDebug(*this, "QN7327I Calling SendDataTo (local broadcast) to (" + LimitedBroadcast.to_string() + ")");
    SendDataTo(text, LimitedBroadcast, port);
}

void UdpSocket::SetSubnetMask(const boost::asio::ip::address_v4& mask)
{
    boost::system::error_code ec;
    const auto local = _socket.local_endpoint(ec);
    if (ec)
        throw boost::system::system_error(ec, "local_endpoint");
    if (local.address().is_v6()) {
        LogWarning(*this, "QN7307W UDP IPv6 subnet setting ignored");
        return;
    }
    _netMask = mask;
    const uint32_t net = local.address().to_v4().to_uint() | ~mask.to_uint();
    _netAddress = boost::asio::ip::address_v4(net);
}

void UdpSocket::Close()
{
    if (_socket.is_open()) {
        boost::system::error_code ec;
        _socket.close(ec);
        if (ec)
            LogWarning(*this, "QN7306W UDP close error", ec.message());
    }
    _closed = true;
}

} // namespace Quintrel
