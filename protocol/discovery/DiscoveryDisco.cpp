// The disco exchange of DiscoveryService: requests, replies and the paced
// UDP replies.

#include "discovery/DiscoveryService.h"
#include "transport/IpAddressText.h"

#include "discovery/IDiscoveryEngine.h"
#include "messages/AsciiCase.h"
#include "messages/Disco.h"
#include "messages/NumberText.h"
#include "transport/BuildInfo.h"
#include "transport/NetworkInfo.h"
#include "transport/Socket.h"
#include "transport/TcpSocket.h"
#include "transport/UdpSocket.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace Quintrel {

namespace {

// Fields of a chosen-field request, by number; 22 has no field.
const char* const kFieldNames[] = {"classname", "container", "descriptorversion", "devicelisttime", "devicestate",
                                   "dhcp", "exclusions", "family", "fingerprint", "gateway", "guid", "ip", "label",
                                   "locating", "location", "mac", "manufacturer", "mode", "model", "name", "port",
                                   "protocolversion", nullptr, "serialnumber", "subnetmask", "version"};

} // namespace

Disco DiscoveryService::BuildStandardDiscoRequest() const
{
    Disco request;
    for (const char* const* n = Disco::Names(); *n; ++n) {
        const std::string name = *n;
        if (name == "devicelisttime" || name == "error" || name == "replyport")
            continue;
        request.SetParameter(*n, *n);
    }
    return request;
}

void DiscoveryService::SendDiscoRequest(uint16_t port)
{
    if (!_engine)
        return;
    Disco request = BuildStandardDiscoRequest();
    if (_replyPort != DiscoveryPort)
        request.SetParameter("replyport", std::to_string(_replyPort).c_str());
    _engine->SendMulticastMessage(request.Build(true), port);
}

void DiscoveryService::SendOwnDiscoRequestTo(const boost::asio::ip::address& address, uint16_t port,
                                             const std::string& network, Socket* answering)
{
    if (!_engine)
        return;
    Disco request = BuildStandardDiscoRequest();
    if (_replyPort != DiscoveryPort)
        request.SetParameter("replyport", std::to_string(_replyPort).c_str());
    std::string line = request.Build(true);
    // Sent in answer to a datagram, it is bounded like every answer.
    if (answering && !AdmitDatagramReply(answering, line.size(), false))
        return;
    _engine->SendFrame(line, address, port, _replyPort, network);
}

void DiscoveryService::SendDisco(const std::shared_ptr<TcpSocket>& connection, const std::vector<int>& fields,
                                 const MessageForwardInfo& info)
{
    if (!_engine)
        return;
    Disco request;
    request.SetMessageForwardInfo(info);
    for (int f : fields)
        if (f >= 0 && f < static_cast<int>(std::size(kFieldNames)) && kFieldNames[f])
            request.SetParameter(kFieldNames[f], kFieldNames[f]);
    SendOn(connection.get(), request.Build(true), true);
}

void DiscoveryService::SendDiscoAllFields(const std::shared_ptr<TcpSocket>& connection,
                                          const MessageForwardInfo& info)
{
    // The keep-alive sends this to every device every interval: the line
    // after the routing header never changes, so it is built once.
    static const std::string unrouted = [] {
        Disco request;
        for (const char* name : kFieldNames)
            if (name)
                request.SetParameter(name, name);
        return request.Build(true);
    }();
    if (!_engine)
        return;
    if (info.IsEmpty()) {
        SendOn(connection.get(), unrouted, true);
        return;
    }
    std::ostringstream line;
    info.PutMessageForwardHeader(line);
    line << unrouted;
    SendOn(connection.get(), line.str(), true);
}

void DiscoveryService::OnDiscoRequest(MessageSignalData& data)
{
    Message* request = data.Command();
    if (data.IsReliableTransport()) {
        Disco reply;
        PrepareDiscoReply(reply, data);
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
        if (_engine)
            SendOn(static_cast<Socket*>(data.Source()), reply.Build(false), false);
        return;
    }
    auto* source = static_cast<Socket*>(data.Source());
    boost::asio::ip::address from = source ? source->RemoteAddress() : boost::asio::ip::address_v4::any();
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        const auto target = _sendDiscoAddress;
        if (source && !target.is_unspecified() && target == from &&
            (!target.is_v6() || target.to_v6().scope_id() == from.to_v6().scope_id())) {
            LogDetail(*this, "QN2008I Stopping senddisco to ", target.to_string());
            DestroyTimer(_sendDiscoTimer);
        }
    }
    const char* replyPortText = request->GetParameter("replyport");
    const uint16_t port =
        replyPortText ? static_cast<uint16_t>(LeadingInt64(replyPortText) & 0xFFFF) : DiscoveryPort;
    if (!_discoReply && port == DiscoveryPort) {
        LogDebug(*this, "QN2009I Ignoring disco requests");
        return;
    }
    if (!source || !_engine)
        return;
    if (_engine->IsOwnEndpoint(from, source->RemotePort())) {
        LogDebug(*this, "QN2010I Ignoring own disco requests");
        return;
    }
    std::string network = source->NetworkName();
    if (!_engine->GetSubnetInterface(from, network))
        return;
    if (_discoSend && replyPortText && port != DiscoveryPort) {
        LogDebug(*this, "QN2011I Redirecting disco to reply-port", std::to_string(port));
        SendOwnDiscoRequestTo(from, port, network, source);
    }
    if (!_discoReply)
        return;
    LogDebug(*this, "QN2012I SendDiscoReply on", network);
    Disco reply;
    PrepareDiscoReply(reply, data);
    QueueDatagramReply(source, reply.Build(false), network, from, port);
}

// The network a disco reply describes, with the texts taken from it once.
struct DiscoveryService::ReplyNetwork {
    const NetworkInfo& info;
    std::string dhcp;
    std::string ip;
};

bool DiscoveryService::PrepareDiscoReply(Disco& reply, MessageSignalData& data)
{
    const bool tcp = data.IsReliableTransport();
    auto connection = data.ConnHandle();
    if (tcp && !connection) {
        LogWarning(*this, "QN2035W TCP disco reply cannot be sent without a TcpSocketPtr reference");
        return false;
    }
    if (!_engine) {
        LogDebug(*this, "QN2044I PrepareDiscoReply no network information related to source");
        return false;
    }
    NetworkInfo network;
    if (tcp) {
        if (!FindTcpReplyNetwork(*connection, network))
            network = NetworkInfo();
    } else if (!FindUdpReplyNetwork(static_cast<Socket*>(data.Source()), network)) {
        return false;
    }
    ReplyNetwork facts{network, network.DhcpEnabled() ? "DHCP" : "Static", network.GetIPAddress().to_string()};
    LogDebug(*this, "QN2045I PrepareDiscoReply DHCP from enumeration", facts.dhcp);
    if (auto pct = facts.ip.find('%'); pct != std::string::npos)
        facts.ip.resize(pct);
    for (const auto& p : data.Command()->GetParameters()) {
        const std::string name = ToLowerAscii(p.ParameterName());
        if (name == "replyport")
            continue;
        const std::optional<std::string> value = DiscoReplyValue(name, facts);
        if (!value) {
            LogWarning(*this, "QN2056W Unhandled disco parameter", name);
            continue;
        }
        reply.SetParameter(name.c_str(), value->c_str());
    }
    return true;
}

DiscoveryService::ListenerMatch DiscoveryService::FindListenerNetwork(const std::string& iface, const char* noneCode,
                                                                      const char* foundCode, NetworkInfo& network)
{
    IDiscoveryEngine::Listeners listeners;
    _engine->GetInterfaceListeners(iface, listeners);
    if (listeners.empty()) {
        LogDebug(*this, noneCode, iface);
        return ListenerMatch::NoListeners;
    }
    for (const auto& [text, port] : listeners) {
        boost::asio::ip::address a;
        if (!ParseIpAddress(text, a))
            continue;
        if (_engine->FindInterfaceForAddress(a, &network)) {
            LogDebug(*this, foundCode, text);
            return ListenerMatch::Found;
        }
    }
    return ListenerMatch::NoneOnSubnet;
}

bool DiscoveryService::FindTcpReplyNetwork(const TcpSocket& connection, NetworkInfo& network)
{
    const auto local = connection.LocalAddress();
    if (_engine->FindInterfaceForAddress(local, &network))
        return true;
    LogDebug(*this, "QN2036I PrepareDiscoReply TCP no listener on subnetwork for", local.to_string());
    std::string iface = connection.NetworkName();
    if (iface.empty())
        iface = _engine->GetEndPointInterface(local);
    const ListenerMatch match = FindListenerNetwork(iface, "QN2037I PrepareDiscoReply TCP no listener on interface",
                                                    "QN2038I PrepareDiscoReply listener found", network);
    if (match != ListenerMatch::NoListeners)
        return match == ListenerMatch::Found;
    IDiscoveryEngine::Listeners all;
    _engine->GetListenAddresses(all);
    boost::asio::ip::address a;
    return !all.empty() && ParseIpAddress(all.front().first, a) && _engine->FindInterfaceForAddress(a, &network);
}

bool DiscoveryService::FindUdpReplyNetwork(const Socket* source, NetworkInfo& network)
{
    if (!source) {
        LogDebug(*this, "QN2043I PrepareDiscoReply UDP no socket object");
        LogDebug(*this, "QN2044I PrepareDiscoReply no network information related to source");
        return false;
    }
    const auto from = source->RemoteAddress();
    if (_engine->FindInterfaceForAddress(from, &network))
        return true;
    LogDebug(*this, "QN2040I PrepareDiscoReply UDP no listener on subnetwork for", from.to_string());
    std::string iface = source->NetworkName();
    if (iface.empty())
        iface = _engine->GetEndPointInterface(from);
    if (FindListenerNetwork(iface, "QN2041I PrepareDiscoReply UDP no listener on interface",
                            "QN2042I PrepareDiscoReply listener found", network) == ListenerMatch::Found)
        return true;
    LogDebug(*this, "QN2044I PrepareDiscoReply no network information related to source", from.to_string());
    return false;
}

std::optional<std::string> DiscoveryService::DiscoReplyValue(const std::string& name, const ReplyNetwork& network)
{
    const NetworkInfo& info = network.info;
    if (name == "classname")
        return _config.ClassName();
    if (name == "container")
        return _config.Container();
    if (name == "descriptorversion")
        return _config.DescriptorVersion();
    if (name == "devicelisttime")
        return std::to_string(_deviceListTime.load());
    if (name == "devicestate")
        return _config.DeviceState();
    if (name == "dhcp")
        return network.dhcp;
    if (name == "exclusions")
        return _config.Exclusions();
    if (name == "family")
        return _config.Family();
    if (name == "fingerprint")
        return _config.Fingerprint();
    if (name == "gateway")
        return info.GatewayStr();
    if (name == "guid")
        return _config.Guid();
    if (name == "ip")
        return network.ip;
    if (name == "label")
        return _config.Label();
    if (name == "locating")
        return _config.Locating();
    if (name == "location")
        return _config.Location();
    if (name == "mac")
        return info.MacAddressToString();
    if (name == "manufacturer")
        return _config.Manufacturer();
    if (name == "mode")
        return std::string(_discoSend ? "controller" : "device");
    if (name == "model")
        return _config.Model();
    if (name == "name")
        return _config.Name();
    if (name == "port")
        return std::to_string(info.PortNo());
    if (name == "protocolversion")
        return std::string(ProtocolVersion);
    if (name == "serialnumber")
        return _config.SerialNumber();
    if (name == "subnetmask")
        return info.SubnetMaskStr();
    if (name == "version")
        return _config.Version();
    return std::nullopt;
}

bool DiscoveryService::AdmitDatagramReply(Socket* source, std::size_t bytes, bool error)
{
    if (!source || source->IsReliable())
        return true;
    // Only a UDP socket tells one datagram from the next (and only it
    // carries datagrams; the tests' stand-ins are not bounded).
    const auto* udp = dynamic_cast<const UdpSocket*>(source);
    if (!udp)
        return true;
    const DatagramReplyBounds::Datagram datagram{udp, udp->DatagramNumber(), udp->DatagramBytes(),
                                                 udp->RemoteAddress()};
    const auto now = std::chrono::steady_clock::now();
    const auto verdict = _datagramReplies.Admit(datagram, bytes, error, now);
    if (verdict == DatagramReplyBounds::Verdict::Sent) {
        const auto say = _pacedLog.Clear(now);
        if (say == RefusalLog::Say::Ended)
            LogInfo(*this, "QN2072I Replies to datagrams within their pace again; " +
                               std::to_string(_pacedLog.Count()) + " more had not been sent");
        return true;
    }
    const std::string from = udp->RemoteAddress().to_string();
    if (verdict == DatagramReplyBounds::Verdict::Paced) {
        // Forged senders come in floods: a few lines per episode.
        const auto say = _pacedLog.Refused(now);
        if (say == RefusalLog::Say::FirstRefusal)
            LogWarning(*this, "QN2071W Replies to one address over their pace, further ones not sent",
                       from + ", " + std::to_string(_datagramReplies.BytesPerSecond()) + " bytes a second");
        else if (say == RefusalLog::Say::MoreRefused)
            LogWarning(*this, "QN2073W Replies to datagrams still over their pace; " +
                                  std::to_string(_pacedLog.Count()) + " more not sent");
        return false;
    }
    if (_refusedSocket != udp || _refusedDatagram != udp->DatagramNumber()) {
        _refusedSocket = udp;
        _refusedDatagram = udp->DatagramNumber();
        LogWarning(*this, "QN2070W Replies to one datagram at their bound, its further lines not answered",
                   from + ", " + std::to_string(_datagramReplies.MaxRepliesPerDatagram()) + " replies");
    }
    return false;
}

void DiscoveryService::QueueDatagramReply(Socket* source, std::string line, const std::string& network,
                                          const boost::asio::ip::address& to, uint16_t port)
{
    // A full queue makes room by taking from the sender that holds the
    // most, so that forged senders cannot keep a peer's reply out; what
    // finds no room is dropped before it counts against its sender's pace.
    if (!_pendingReplies.Admits(to)) {
        LogDetail(*this, "QN2066I Disco reply queue full, request dropped from", to.to_string());
        return;
    }
    if (!AdmitDatagramReply(source, line.size(), false))
        return;
    _pendingReplies.Add(to, {source, std::move(line), network, to, port});
}

void DiscoveryService::DiscoResponderTick()
{
    const uint64_t lockstep = _lockstepTimeout;
    const uint64_t reply = _replyTimeout;
    for (const auto& d : DevicesCopy()) {
        d->CheckLockstepTimeout(lockstep);
        d->CheckReplyTimeout(reply);
    }
    SendQueuedDiscoReply();
}

void DiscoveryService::SendQueuedDiscoReply()
{
    const auto now = std::chrono::steady_clock::now();
    if (_pendingReplies.Empty()) {
        _pacingActive = false;
        return;
    }
    // One reply per tick, the senders taking turns. The timer re-arms after each
    // expiry, so its ticks come a little later than every 10 ms; against a
    // schedule that starts with the first tick of a burst, a tick that has
    // fallen a whole period behind sends one more, keeping 100 per second.
    if (!_pacingActive) {
        _pacingActive = true;
        _pacingStart = now;
        _pacingSent = 0;
    }
    const auto due = static_cast<uint64_t>((now - _pacingStart) / std::chrono::milliseconds(10)) + 1;
    int budget = 1;
    if (_pacingSent + 1 < due)
        budget = 2;
    PendingReply next;
    while (budget-- > 0 && _pendingReplies.Take(next)) {
        ++_pacingSent;
        if (_engine)
            _engine->SendFrame(next.line, next.address, next.port, _replyPort, next.network);
    }
}

} // namespace Quintrel
