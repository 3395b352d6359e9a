#include "transport/LineSender.h"

#include "transport/IpAddressText.h"

#include "messages/Message.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageForwardInfo.h"
#include "transport/HostAdapters.h"
#include "transport/LineText.h"
#include "transport/ListenerSockets.h"
#include "transport/ListenerTable.h"
#include "transport/UdpSocket.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Quintrel {

LineSender::LineSender(boost::asio::io_context& io, boost::asio::ssl::context& tls, ListenerTable& listeners,
                       ListenerSockets& sockets, SocketSink& sink, PostJob post, ReplyPort replyPort,
                       const std::atomic<bool>& stopped, const QuintrelLoggable& log)
    : _ioContext(io), _tlsContext(tls), _listeners(listeners), _listenerSockets(sockets), _sink(sink),
      _post(std::move(post)), _replyPort(std::move(replyPort)), _stopped(stopped), _log(log)
{
}

void LineSender::SendLineToSource(Socket* source, const std::string& line, bool isRequest)
{
    if (!source)
        return;
    // The answer goes back to whoever asked: on the connection it came on,
    // or as a datagram to the sender of the datagram being handled (never
    // as a broadcast to every network, which would tell everyone).
    if (source->IsReliable()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(source))
            tcp->SendData(line, isRequest, false);
        return;
    }
    if (auto* udp = dynamic_cast<UdpSocket*>(source))
        udp->SendDataTo(line, udp->RemoteAddress(), udp->RemotePort());
}

void LineSender::SendMessage(Socket* socket, const Message* message, bool isRequest)
{
    if (!message)
        return;
    SendLine(socket, message->Build(isRequest), isRequest);
}

void LineSender::SendLine(Socket* socket, std::string&& line, bool isRequest)
{
    if (socket && socket->IsReliable()) {
        // The connection takes the line over: a reply costs no copy of it.
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
            tcp->SendData(std::move(line), isRequest, false);
        return;
    }
    SendMulticastMessage(line, DiscoveryPort);
}

void LineSender::PostMessage(Socket* socket, const Message* message, bool isRequest)
{
    if (!message)
        return;
    std::string line = message->Build(isRequest);
    // The job holds the connection weakly: a connection that closes before
    // the job runs is simply not written to.
    std::weak_ptr<TcpSocket> connection;
    bool reliable = socket && socket->IsReliable();
    if (reliable)
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
            connection = tcp->weak_from_this();
    _post([this, reliable, connection, line = std::move(line), isRequest] {
        if (reliable) {
            if (auto tcp = connection.lock())
                tcp->SendData(line, isRequest, false);
            return;
        }
        SendMulticastMessage(line, DiscoveryPort);
    });
}

void LineSender::SendMessageToSource(Socket* socket, const Message* message, bool isRequest)
{
    if (!socket || !message)
        return;
    std::string line = message->Build(isRequest);
    if (socket->IsReliable()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
            tcp->SendData(std::move(line), isRequest, false);
        return;
    }
    const uint16_t localPort = _replyPort();
    SendFrame(line, socket->RemoteAddress(), socket->RemotePort(), localPort, socket->NetworkName());
}

void LineSender::SendData(Socket* socket, const std::string& line, bool isRequest)
{
    if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
        tcp->SendData(line, isRequest, false);
}

void LineSender::SendRequestLine(Socket* socket, const std::string& line, std::string_view key)
{
    if (socket && socket->IsReliable()) {
        if (auto* tcp = dynamic_cast<TcpSocket*>(socket))
            tcp->SendData(line, true, false, key);
        return;
    }
    SendMulticastMessage(line, DiscoveryPort);
}

void LineSender::SendFrame(const std::string& line, const boost::asio::ip::address& destination,
                               uint16_t destinationPort, uint16_t localPort, const std::string& network)
{
    LogDebug(_log, "QN7885I SendFrame to " + destination.to_string() + ":" + std::to_string(destinationPort) +
                        " from port " + std::to_string(localPort) + " on " + network);
    if (localPort == 0) {
        LogError(_log, "QN7886E SendFrame port is zero");
        return;
    }
    auto socket = std::make_shared<UdpSocket>(_ioContext, localPort);
    socket->SetSubnetUdp(_subnetUdp);
    socket->SetLocalhostBroadcast(_localhostBroadcast);
    socket->SetSink(&_sink);
    const auto limited = boost::asio::ip::address_v4::broadcast();
    const bool toBroadcast = destination.is_v4() && destination.to_v4() == limited;
    // The socket's family is the destination's: an IPv4 socket drops a
    // datagram for an IPv6 peer.
    boost::asio::ip::address bind = boost::asio::ip::address_v4::any();
    if (destination.is_v6())
        bind = boost::asio::ip::address_v6::any();
    if (!network.empty()) {
        LogDebug(_log, "QN7889I SendFrame setting socket interface to", network);
        socket->SetNetworkName(network);
        if (toBroadcast) {
            LogDebug(_log, "QN7890I SendFrame wants the local IP");
            std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
            for (const auto& r : _listeners.Adapters()) {
                LogDebug(_log, "QN7891I SendFrame i._name", r.name);
                if (r.name != network || !r.isUp)
                    continue;
                if (!r.ipv4.empty()) {
                    bind = boost::asio::ip::make_address_v4(r.ipv4);
                    LogDebug(_log, "QN7892I SendFrame source address", r.ipv4);
                } else if (!r.ipv6.empty()) {
                    bind = boost::asio::ip::make_address_v6(r.ipv6);
                    LogDebug(_log, "QN7893I SendFrame source address", r.ipv6);
                } else {
                    continue;
                }
                break;
            }
        }
    }
    LogDebug(_log, "QN7894I SendFrame binding to " + bind.to_string() + ":" + std::to_string(localPort));
    socket->BindTo(bind, localPort, network);
    LogDebug(_log, "QN7895I SendFrame UDP bind ok");
    if (toBroadcast) {
        try {
            const auto local = socket->LocalAddress().to_v4();
            const uint32_t top = local.to_uint();
            uint32_t mask = 0xFFFFFFFFu;
            if ((top & 0x80000000u) == 0)
                mask = 0xFF000000u;
            else if ((top & 0xC0000000u) == 0x80000000u)
                mask = 0xFFFF0000u;
            else if ((top & 0xE0000000u) == 0xC0000000u)
                mask = 0xFFFFFF00u;
            socket->SetSubnetMask(boost::asio::ip::address_v4(mask));
            const auto bytes = boost::asio::ip::address_v4(mask).to_bytes();
            const uint32_t wire = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                  uint32_t(bytes[3]) << 24;
            LogDebug(_log, "QN7896I SendFrame netmask", wire);
        } catch (const std::exception&) {
            LogDebug(_log, "QN7897I Cannot determine subnetwork mask for", destination.to_string());
        }
    }
    socket->SetCloseAfterSend(true);
    _post([this, socket, line, destination, destinationPort] {
        if (_stopped)
            return;
        socket->SendMulticastMessage(line, destination, destinationPort, _broadcast, _subnetBroadcast);
    });
}

void LineSender::SendMulticastMessage(const std::string& line, uint16_t port)
{
    LogDebug(_log, "QN7898I SendMulticastMessage(buffer, port)");
    if (port == 0)
        return;
    std::lock_guard<std::recursive_mutex> lock(_listeners.Lock());
    const auto& sockets = _listenerSockets.UdpSockets();
    auto hasListener = [&](bool v4, const std::string& name) {
        return std::find_if(sockets.begin(), sockets.end(), [&](const auto& s) {
                   return s->LocalAddress().is_v4() == v4 && s->NetworkName() == name;
               }) != sockets.end();
    };
    // Per network, its IPv4 listener sends the broadcasts (it knows its
    // subnet and obeys both switches) and its IPv6 listener the group
    // datagram, so that peers that speak only one of the families hear it
    // too. Only a network without an IPv4 listener has its limited
    // broadcast relayed by the IPv6 listener.
    const auto limited = boost::asio::ip::address_v4::broadcast();
    std::vector<std::string> used4;
    std::vector<std::string> used6;
    for (const bool v4 : {true, false})
        for (const auto& s : sockets) {
            auto& used = v4 ? used4 : used6;
            const std::string& name = s->NetworkName();
            if (s->LocalAddress().is_v4() != v4 || std::find(used.begin(), used.end(), name) != used.end())
                continue;
            used.push_back(name);
            if (v4) {
                s->SendMulticastMessage(line, limited, port, _broadcast, _subnetBroadcast);
                continue;
            }
            s->SendMulticastMessage(line, UdpSocket::MulticastGroup, port, _broadcast, _subnetBroadcast);
            if (!hasListener(true, name))
                s->SendMulticastMessage(line, limited, port, _broadcast, _subnetBroadcast);
        }
}

void LineSender::SendRawCommand(Socket* socket, const char* text, const MessageForwardInfo& info)
{
    const std::string typed = text ? text : "";
    std::string word;
    std::string body;
    Quintrel::SplitCommandLine(typed, word, body);
    const MessageCreateFunction factory = MessageFactoryMap::Find(word);
    if (!factory)
        return;
    std::unique_ptr<Message> message(factory());
    if (!message) {
        LogError(_log, "QN7857E Message factory failed");
        return;
    }
    message->SetIsReply(false);
    std::string error;
    if (!message->FromNetworkFormat(true, typed, error)) {
        LogError(_log, "QN7858E Unidentified raw command");
        return;
    }
    message->SetMessageForwardInfo(info);
    SendMessage(socket, message.get(), true);
}

std::shared_ptr<TcpSocket> LineSender::Connect(const char* address, uint16_t port,
                                                   TcpSocket::ConnectCallback callback, std::string network)
{
    if (port == 0) {
        LogError(_log, "QN7859E Connect port zero");
        return {};
    }
    boost::system::error_code ec;
    boost::asio::ip::address destination;
    if (address)
        ParseIpAddress(address, destination, ec);
    if (!address || ec) {
        LogError(_log, "QN7860E Connect bad IP", address ? address : "null");
        return {};
    }
    auto socket = std::make_shared<TcpSocket>(_ioContext, _tlsContext, true, port);
    socket->SetSink(&_sink);
    if (destination.is_v4()) {
        socket->Connect(destination, port, network, std::move(callback));
        return socket;
    }
    auto wanted = destination.to_v6();
    const auto prefix = wanted.to_bytes();
    std::vector<ListenerInfo> records;
    HostAdapters::TableSource()(records);
    for (const auto& r : records) {
        if (!network.empty() && r.name != network)
            continue;
        if (r.ipv6.empty())
            continue;
        boost::system::error_code pe;
        auto own = boost::asio::ip::make_address_v6(r.ipv6, pe);
        if (pe)
            continue;
        const auto bytes = own.to_bytes();
        if (!std::equal(bytes.begin(), bytes.begin() + 8, prefix.begin()))
            continue;
        wanted.scope_id(own.scope_id());
        socket->Connect(wanted, port, network, std::move(callback));
        return socket;
    }
    // Without an adapter on the destination's prefix no connect starts, and
    // none would ever complete: refused like a bad address, so that the
    // caller's attempt ends now instead of waiting for ever.
    LogError(_log, "QN7875E Connect no adapter for IPv6 address",
             std::string(address) + (network.empty() ? std::string() : " on " + network));
    return {};
}

} // namespace Quintrel
