/*
 * Runs a UDP listener as a receive loop that renews itself, beside a set of sends that all end in
 * SendDataTo. BindTo opens, configures and binds the socket and arms the first receive; each
 * completion goes through PostDoReceive to OnReceive, whose result decides whether the next one is
 * armed. OnReceive filters the datagram, splits it into lines and passes them to the sink through
 * Notify, which keeps the sink's exceptions out of the event loop. A send reports back in
 * OnSendComplete, where a failure may cost the listener its place. Close sets _closed, and
 * handlers that complete later check it and do nothing more.
 */
#include "transport/UdpSocket.h"

#include "transport/IpAddressText.h"
#include "transport/LineText.h"
#include "transport/SocketSink.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <sstream>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace Quintrel {

using boost::asio::ip::udp;

namespace {

// 255.255.255.255. As the destination given to SendMulticastMessage it asks for a broadcast
// instead of naming one address to send to.
const boost::asio::ip::address_v4 LimitedBroadcast = boost::asio::ip::address_v4::broadcast();

// The index of the interface that holds the IPv6 address, 0 when none does.
uint32_t InterfaceHolding(const boost::asio::ip::address_v6& address)
{
    ifaddrs* list = nullptr;
    // On failure there is no list to free, so returning early is correct; past this point the list
    // must reach freeifaddrs.
    if (::getifaddrs(&list) != 0)
        return 0;
    uint32_t index = 0;
    const auto wanted = address.to_bytes();
    for (const ifaddrs* i = list; i != nullptr && index == 0; i = i->ifa_next) {
        // An interface may have an entry without an address, and the cast below holds for AF_INET6
        // entries only.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET6)
            continue;
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
        // Only the 16 address bytes are compared, not the scope id. If the name no longer
        // resolves, index stays 0 and the search goes on.
        if (std::equal(wanted.begin(), wanted.end(), in6->sin6_addr.s6_addr))
            index = ::if_nametoindex(i->ifa_name);
    }
    ::freeifaddrs(list);
    return index;
}

// The interface an IPv6 listener belongs to: a link-local address names it
// by its scope id, any other by the listener's interface name, else by the
// interface that holds the address.
uint32_t InterfaceOf(const boost::asio::ip::address_v6& address, const std::string& interfaceName)
{
    if (address.scope_id() != 0)
        return static_cast<uint32_t>(address.scope_id());
    // An unknown name is not an error: it falls through to the search by address, so ::1 with a
    // misspelt name still finds the loopback interface.
    if (!interfaceName.empty())
        if (const unsigned int index = ::if_nametoindex(interfaceName.c_str()); index != 0)
            return index;
    return InterfaceHolding(address);
}

} // namespace

// In ff12 the 1 marks a transient group and the 2 link-local scope. A link-local group means
// nothing without an interface, hence _interfaceIndex in both the join and the send.
const boost::asio::ip::address UdpSocket::MulticastGroup = ParseIpAddressOrAny("ff12::1");

// The socket is only tied to the io_context here and stays closed until BindTo opens it.
UdpSocket::UdpSocket(boost::asio::io_context& io, uint16_t port) : Socket(io, port, "UDPS"), _socket(io) {}

UdpSocket::~UdpSocket() = default;

// An exception that left a completion handler would come out of the io_context's run call, so it
// is logged here under the callback's name and dropped. Without a sink the call is skipped. In
// both cases variables that the call captures by reference may keep their initial values, so
// callers must choose those with care.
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

// The object must already belong to a shared_ptr, because the final DoReceive calls
// shared_from_this. A step that throws after the open leaves the socket open until Close or
// destruction.
bool UdpSocket::BindTo(const boost::asio::ip::address& address, uint16_t port, const std::string& interfaceName)
{
    LogTrace(*this, "QN7300I BindTo addr (" + address.to_string() + ") port (" + std::to_string(port) +
                        ") iface (" + interfaceName + ")");
    const udp::endpoint endpoint(address, port);
    boost::system::error_code ec;
    _socket.open(endpoint.protocol(), ec);
    if (ec)
        throw boost::system::system_error(ec, "open");
    // This option and v6_only below act on the bind, so they have to be set before it.
    _socket.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
    if (endpoint.address().is_v4()) {
        LogDebug(*this, "QN7301I Setting SO_BROADCAST");
        // Without this option the system refuses sends to a broadcast address.
        _socket.set_option(boost::asio::socket_base::broadcast(true), ec);
        if (ec)
            throw boost::system::system_error(ec, "set_option");
    } else {
        // Otherwise a socket bound to :: could also claim the port for IPv4 and collide with an
        // IPv4 listener on the same port.
        _socket.set_option(boost::asio::ip::v6_only(true), ec);
        if (ec)
            throw boost::system::system_error(ec, "set_option");
        // The group is joined on the listener's own interface: left to the
        // system, the join lands on whichever interface routes the group,
        // so only one network would hear it, and where nothing routes it
        // (a host with loopback only) the join fails and takes the listener
        // with it. Any-address sockets join nothing: a socket bound to ::
        // takes in the group's datagrams of every interface that a
        // listener joined it on.
        const auto v6 = endpoint.address().to_v6();
        if (!v6.is_unspecified()) {
            _interfaceIndex = InterfaceOf(v6, interfaceName);
            if (_interfaceIndex != 0) {
                _socket.set_option(boost::asio::ip::multicast::join_group(MulticastGroup.to_v6(), _interfaceIndex),
                                   ec);
                if (ec)
                    throw boost::system::system_error(ec, "set_option");
            } else {
                // The listener still binds and serves single peers; SendMulticastMessage later
                // skips its group sends because the index is 0.
                LogDebug(*this, "QN7331I UDP no interface for the IPv6 group", interfaceName);
            }
        }
    }
    _socket.bind(endpoint, ec);
    if (ec)
        throw boost::system::system_error(ec, "bind");
    // Port 0 asks the system for a port; keep the one it chose.
    _localEndpoint = _socket.local_endpoint(ec);
    // The requested endpoint stands in, so a request for port 0 would then be reported as port 0.
    if (ec)
        _localEndpoint = endpoint;
    DoReceive();
    return true;
}

// The receive buffer and _senderEndpoint belong to the pending receive, so the next one may be
// armed only when the previous datagram has been fully handled. The captured self keeps the socket
// alive until the completion runs.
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
    // A completion queued before Close may still arrive afterwards, with data or with an error;
    // neither is processed.
    if (_closed)
        return false;
    if (error) {
        // After Close the check above has already returned, so an abort seen here has another
        // cause, such as a cancel through GetSocket.
        if (error == boost::asio::error::operation_aborted) {
            // Cancelled on purpose; the loop ends.
            if (_socket.is_open())
                LogInfo(*this, "QN7311I UDP operation canceled but socket is open", error.message());
            return false;
        }
        LogInfo(*this, "QN7312I UDP receive error (" + EndPointText(_senderEndpoint.address(), _senderEndpoint.port()) + ":" + error.message() + ")");
        // An error such as an ICMP report about an earlier send concerns
        // one datagram, not the socket: keep receiving, unless every receive
        // fails.
        if (++_receiveErrorsInRow >= MaxReceiveErrorsInRow) {
            // The sixteenth error in a row ends the loop, while fifteen followed by one good
            // datagram do not. The socket stays open, so it can still send.
            LogWarning(*this, "QN7329W UDP receive keeps failing; receive loop stopped", error.message());
            return false;
        }
        return true;
    }
    _receiveErrorsInRow = 0;
    if (_sink != nullptr) {
        // Stays false if the sink throws, so the datagram is then handled as a foreign one.
        bool own = false;
        Notify("IsOwnEndpoint",
               [&](SocketSink& s) { own = s.IsOwnEndpoint(_senderEndpoint.address(), _senderEndpoint.port()); });
        if (own) {
            LogDebug(*this, "QN7313I UDP local source (" + EndPointText(_senderEndpoint.address(), _senderEndpoint.port()) + ")");
            return true;
        }
    }
    // This switch and the next drop every datagram that gets this far, one sent directly to this
    // address included. The loop goes on, so switching back on takes effect with the next
    // datagram.
    if (!_broadcastUdp) {
        LogDebug(*this, "QN7314I UDP broadcast-udp disabled");
        return true;
    }
    if (!_subnetUdp) {
        LogDebug(*this, "QN7315I UDP subnet-udp disabled");
        return true;
    }
    LogDebug(*this, "QN7316I bytesReceived", bytes);
    // The number and size are set before Feed because the sink may read them through
    // DatagramNumber and DatagramBytes while the lines are delivered.
    ++_datagramNumber;
    _datagramBytes = bytes;
    _framer.Reset();
    _framer.Feed(_receiveBuffer.data(), bytes,
                 [this, bytes](std::string_view line) { return DeliverLine(std::string(line), bytes); });
    // For "abc\ndef" the line "abc\n" has been delivered and "def" is left over. Without the reset
    // it could be put in front of the next sender's first line.
    if (_framer.PendingBytes() != 0) {
        LogDetail(*this, "QN7330I UDP datagram ends inside a line; its last bytes are dropped",
                  std::to_string(_framer.PendingBytes()) + " bytes from " + EndPointText(_senderEndpoint.address(), _senderEndpoint.port()));
        _framer.Reset();
    }
    // A sink callback may have closed the socket while the lines were delivered.
    return !_closed;
}

bool UdpSocket::DeliverLine(const std::string& line, std::size_t datagramBytes)
{
    // The preview is built only when the log level will show it, and a line that is a lone newline
    // is not worth an entry.
    if (line.size() > 1 && LogLevel() >= 5) {
        std::ostringstream os;
        os << "QN7317I UDP read " << datagramBytes << " bytes from " << _senderEndpoint.address().to_string() << " ("
           << LogPreview(line, line.size()) << "...)";
        LogDetail(*this, os.str());
    }
    if (_sink == nullptr)
        return true;
    const bool reply = LineFramer::IsReply(line);
    auto self = shared_from_this();
    // Two separate Notify calls, so an exception while dumping does not keep the line from
    // OnUdpReceived. Dumping first puts the request ahead of any answer the handler sends.
    Notify("DumpUdpTraffic", [&](SocketSink& s) { s.DumpUdpTraffic(true, _senderEndpoint, line); });
    Notify("OnUdpReceived", [&](SocketSink& s) { s.OnUdpReceived(self, line, reply); });
    return !_closed;
}

// Returns silently when the socket is closed, the address families differ or the localhost switch
// forbids the send. Later failures appear only in OnSendComplete, so a caller learns nothing from
// the return.
void UdpSocket::SendDataTo(const std::string& text, const boost::asio::ip::address& address, uint16_t port)
{
    if (_closed)
        return;
    LogTrace(*this, "QN7318I SendDataTo");
    const auto& local = _localEndpoint.address();
    // Such a send could only fail, and a failed send to one peer makes OnSendComplete ask for this
    // listener's removal.
    if (local.is_v6() != address.is_v6())
        return;
    if (local.is_v4() && local.to_v4().to_bytes()[0] == 127 && address.is_v4() &&
        address.to_v4() == LimitedBroadcast && !_localhostBroadcast) {
        LogDebug(*this, "QN7319I UDP broadcast from localhost disabled");
        return;
    }
    const udp::endpoint destination(address, port);
    // Dumped before the send starts, so a send that then fails has been dumped as well.
    Notify("DumpUdpTraffic", [&](SocketSink& s) { s.DumpUdpTraffic(false, destination, text); });
    auto self = shared_from_this();
    // The asynchronous send reads the bytes after this method has returned, when the caller's text
    // may be gone. The handler owns this copy until completion.
    auto data = std::make_shared<std::string>(text);
    _socket.async_send_to(boost::asio::buffer(*data), destination,
                          [self, destination, data](const boost::system::error_code& error, std::size_t bytes) {
                              self->OnSendComplete(error, bytes, destination, *data);
                          });
}

void UdpSocket::OnSendComplete(const boost::system::error_code& error, std::size_t bytes,
                               const udp::endpoint& destination, const std::string& text)
{
    // A send that fails after Close must not ask the sink to remove a listener that is already
    // closed.
    if (_closed)
        return;
    if (error) {
        LogDetail(*this,
                  "QN7320I UDP write failed from " + _localEndpoint.address().to_string() + " to " +
                      EndPointText(destination.address(), destination.port()),
                  error.message());
        if (IsGroupDestination(destination.address())) {
            // A network that takes no broadcast or multicast (loopback has
            // no multicast route) refuses only that kind of send; the
            // listener still serves its peers, so it stays.
            LogDetail(*this, "QN7333I UDP group send failed; listener kept",
                      _localEndpoint.address().to_string() + ":" + std::to_string(_localEndpoint.port()));
        } else if (_sink != nullptr) {
            const std::string address = _localEndpoint.address().to_string();
            LogTrace(*this, "QN7321I UDP removing listener (" + address + ":" +
                                std::to_string(_localEndpoint.port()) + ")");
            // The handler's self keeps this object alive even if the sink gives up its own
            // reference during the call.
            Notify("RemoveListener", [&](SocketSink& s) { s.RemoveListener(address, _localEndpoint.port()); });
        }
    } else if (bytes > 1 && LogLevel() >= 5) {
        std::ostringstream os;
        // The count leaves out one byte for the line end: "disco {}\n" sends 9 bytes and is logged
        // as 8.
        os << "QN7322I UDP wrote " << bytes - 1 << " bytes on " << _networkName << " to "
           << destination.address().to_string() << " (" << LogPreview(text, bytes) << "...)";
        LogDetail(*this, os.str());
    }
    // Reached after success and failure alike, so a one-shot relay is closed in both cases.
    if (_closeAfterSend)
        Close();
}

// The two switches matter only when the address is 255.255.255.255. An IPv4 listener then sends up
// to two datagrams, one per switch, while an IPv6 listener looks at localBroadcast alone. Other
// destinations ignore both.
void UdpSocket::SendMulticastMessage(const std::string& text, const boost::asio::ip::address& address,
                                     uint16_t port, bool localBroadcast, bool subnetBroadcast)
{
    LogTrace(*this, "QN7323I SendMulticastMessage");
    if (!_socket.is_open())
        return;
    const bool toBroadcast = address.is_v4() && address.to_v4() == LimitedBroadcast;
    if (_localEndpoint.address().is_v6()) {
        if (!toBroadcast && !address.is_multicast()) {
            // One peer (a reply through SendFrame): to that peer, not to
            // the group, or an IPv6 requester would never hear back.
            LogDebug(*this, "QN7324I Calling SendDataTo (unicast) to (" + address.to_string() + ")");
            SendDataTo(text, address, port);
            return;
        }
        if (!toBroadcast) {
            // The group is link-scoped: without the interface's scope id
            // the system would pick one interface for every listener.
            if (_interfaceIndex == 0) {
                LogDebug(*this, "QN7331I UDP no interface for the IPv6 group", _networkName);
                return;
            }
            // Any multicast address that was asked for ends up as this group; the caller's address
            // only selects the branch.
            auto group = MulticastGroup.to_v6();
            group.scope_id(_interfaceIndex);
            LogDebug(*this, "QN7332I Calling SendDataTo (multicast) to (" + group.to_string() + ")");
            SendDataTo(text, group, port);
            return;
        }
        // An IPv4 broadcast asked of an IPv6 listener goes out through a
        // one-shot IPv4 socket on the network's IPv4 listener address. It
        // is a limited broadcast, so the switch of those applies to it.
        if (_sink == nullptr || !localBroadcast)
            return;
        // Stays empty when the sink has no address to give or throws, and the broadcast is then
        // dropped.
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
        // Its exceptions pass to the caller of SendMulticastMessage.
        relay->BindTo(relayAddress, relayPort, _networkName);
        // Without this the relay's own pending receive would hold it alive and its port bound
        // after the send.
        relay->SetCloseAfterSend(true);
        relay->SendDataTo(text, LimitedBroadcast, port);
        return;
    }
    if (!toBroadcast) {
        LogDebug(*this, "QN7324I Calling SendDataTo (unicast) to (" + address.to_string() + ")");
        SendDataTo(text, address, port);
        return;
    }
    // Unspecified until SetSubnetMask has run, so before that subnetBroadcast sends nothing.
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

bool UdpSocket::IsGroupDestination(const boost::asio::ip::address& address) const
{
    if (address.is_multicast())
        return true;
    if (!address.is_v4())
        return false;
    return address.to_v4() == LimitedBroadcast || (!_netAddress.is_unspecified() && address == _netAddress);
}

// Has to follow BindTo, since the address is read from the socket itself and not from
// _localEndpoint.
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

// Closing cancels the pending operations; their handlers run later, find _closed set and release
// their hold on the object. The flag is set even if the socket was never opened, and DoReceive
// then refuses to start.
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
