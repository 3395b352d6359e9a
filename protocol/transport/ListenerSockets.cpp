/*
 * Opens and closes the network sockets behind each listening endpoint. OpenEndpoint makes a TCP
 * server and a UDP socket for the address, plus a pair of UDP sockets on the any addresses when
 * the port has none yet, and stores them only once every bind has worked. CloseEndpoint undoes
 * this and lets the shared pair go with the last endpoint of its port. The server list and the
 * record of failures are guarded by _serverLock, while the UDP lists rely on the lock of the
 * calling listener table.
 */
#include "transport/ListenerSockets.h"

#include "transport/OnLoop.h"
#include "transport/SocketSink.h"
#include "transport/TcpServer.h"
#include "transport/TcpServerEventSink.h"
#include "transport/TcpSocket.h"
#include "transport/UdpSocket.h"

#include <boost/system/system_error.hpp>

#include <algorithm>
#include <sstream>

namespace Quintrel {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The endpoint and the system's words for the error, without the source
// place that the exception's own text carries.
std::string ErrorDetail(const std::string& address, uint16_t port, const boost::system::system_error& e)
{
    return address + ":" + std::to_string(port) + ": " + e.code().message() + " (error " +
           std::to_string(e.code().value()) + ")";
}

// Takes null, because an opening that failed early has not made all of its sockets.
void CloseQuietly(const std::shared_ptr<UdpSocket>& s)
{
    if (s)
        s->Close();
}

} // namespace

// Keeps references to the contexts and sinks, so they must outlive this object.
ListenerSockets::ListenerSockets(boost::asio::io_context& io, boost::asio::ssl::context& tls, SocketSink& sink,
                                 TcpServerEventSink& serverSink, std::function<void()> ensureTls)
    : QuintrelLoggable("QDRV"), _io(io), _tls(tls), _sink(sink), _serverSink(serverSink),
      _ensureTls(std::move(ensureTls))
{
}

ListenerSockets::~ListenerSockets()
{
    CloseUdp();
    CloseServers();
}

// Returns a socket that is configured but not yet bound. It copies the switch as it stands now, so
// a value set before the endpoint opens still reaches it. An any-address socket carries the name
// and MAC of the endpoint that first opened the port, even when it later serves others.
std::shared_ptr<UdpSocket> ListenerSockets::MakeUdp(uint16_t port, const ListenerEndpoint& ep, bool anyAddress)
{
    auto udp = std::make_shared<UdpSocket>(_io, port);
    if (anyAddress)
        udp->SetBroadcastUdp(_broadcastUdp);
    else
        udp->SetSubnetUdp(_subnetUdp);
    udp->SetNetworkName(ep.name);
    udp->SetSink(&_sink);
    udp->SetMacAddress(ep.mac);
    return udp;
}

void ListenerSockets::LogOpenFailure(const char* text, const ListenerEndpoint& ep, const std::string& detail)
{
    bool first = false;
    {
        Guard lock(_serverLock);
        // The key joins endpoint, text and detail, and insert reports whether it is new. A second
        // "address in use" on the same endpoint is therefore quiet, while a different error on it
        // is a new key and warns again. The lock covers only the set, so logging runs outside this
        // block.
        first = _failing.insert(ep.address + ":" + std::to_string(ep.port) + " " + text + " " + detail).second;
    }
    if (first)
        LogWarning(*this, text, detail);
    else
        LogDebug(*this, text, detail);
}

// Carries what OpenSockets has made so far out to the catch blocks of OpenEndpoint. The stage is
// set before each bind, which is how LogBindFailure knows the step that threw.
struct ListenerSockets::Opening {
    enum class Stage { Other, Tcp, Udp, Any4, Any6 };

    // Whatever was made is closed, so that no half-open endpoint stays
    // behind and the next reconciliation finds its ports free.
    void CloseAll() const
    {
        CloseQuietly(any6);
        CloseQuietly(any4);
        CloseQuietly(udp);
        if (server)
            server->Close();
    }

    std::shared_ptr<TcpServer> server;
    std::shared_ptr<UdpSocket> udp;
    // Both stay null when the port already has its pair of any-address sockets.
    std::shared_ptr<UdpSocket> any4;
    std::shared_ptr<UdpSocket> any6;
    Stage stage = Stage::Other;
};

// Works as all or nothing: false means that no socket of this attempt is left open or listed, so
// the caller can simply try again later.
bool ListenerSockets::OpenEndpoint(const ListenerEndpoint& ep)
{
    Opening opening;
    try {
        OpenSockets(ep, opening);
        KeepOpened(ep, opening);
        return true;
    } catch (const boost::system::system_error& e) {
        LogBindFailure(ep, opening, e);
    } catch (const std::exception& e) {
        // Not in the table of expected failures.
        LogOpenFailure("QN7884W Listen error", ep, ep.address + ":" + std::to_string(ep.port) + ": " + e.what());
    }
    opening.CloseAll();
    return false;
}

void ListenerSockets::OpenSockets(const ListenerEndpoint& ep, Opening& opening)
{
    using Stage = Opening::Stage;
    opening.server = std::make_shared<TcpServer>(_io, _tls, true);
    opening.server->SetNetworkName(ep.name);
    opening.server->SetEventSink(&_serverSink);
    opening.stage = Stage::Tcp;
    if (_ensureTls)
        _ensureTls();
    opening.server->Listen(ep.ip, ep.port);
    LogDebug(*this, "QN7873I Listen TCP bind ok");

    // Back to Other while the next socket is made, so that an error there is not reported as a
    // bind error.
    opening.stage = Stage::Other;
    opening.udp = MakeUdp(ep.port, ep, false);
    opening.stage = Stage::Udp;
    opening.udp->BindTo(ep.ip, ep.port, ep.name);
    LogDebug(*this, "QN7876I Listen UDP bind ok");
    // The table gives a usable mask for IPv4 endpoints only.
    if (ep.ip.is_v4())
        opening.udp->SetSubnetMask(ep.mask.to_v4());

    // One pair of sockets on the any addresses serves every endpoint of a
    // port.
    opening.stage = Stage::Other;
    if (std::any_of(_anyUdpSockets.begin(), _anyUdpSockets.end(),
                    [&](const auto& s) { return s->LocalPort() == ep.port; }))
        return;
    opening.any4 = MakeUdp(ep.port, ep, true);
    opening.any6 = MakeUdp(ep.port, ep, true);
    opening.stage = Stage::Any4;
    opening.any4->BindTo(boost::asio::ip::address_v4::any(), ep.port, "");
    LogDebug(*this, "QN7879I Listen RAW bind ok for IPv4 inaddr_any");
    opening.stage = Stage::Any6;
    opening.any6->BindTo(boost::asio::ip::address_v6::any(), ep.port, "");
    LogDebug(*this, "QN7882I Listen Raw bind ok for IPv6 inaddr_any");
    opening.stage = Stage::Other;
}

void ListenerSockets::KeepOpened(const ListenerEndpoint& ep, const Opening& opening)
{
    // The two are made together, so testing one of them is enough.
    if (opening.any4) {
        // IPv6 goes in first, and readers of the list may count on that order within a pair.
        _anyUdpSockets.push_back(opening.any6);
        _anyUdpSockets.push_back(opening.any4);
    }
    _udpSockets.push_back(opening.udp);
    Guard lock(_serverLock);
    _tcpServers.push_back(opening.server);
    const std::string opened = ep.address + ":" + std::to_string(ep.port) + " ";
    // With its keys gone, an endpoint that opens and later fails again is warned about afresh.
    std::erase_if(_failing, [&](const std::string& key) { return key.starts_with(opened); });
}

void ListenerSockets::LogBindFailure(const ListenerEndpoint& ep, const Opening& opening,
                                     const boost::system::system_error& e)
{
    switch (opening.stage) {
    case Opening::Stage::Tcp:
        return LogOpenFailure("QN7874W Listen TCP bind error", ep, ErrorDetail(ep.address, ep.port, e));
    case Opening::Stage::Udp:
        return LogOpenFailure("QN7877W Listen UDP bind error", ep, ErrorDetail(ep.address, ep.port, e));
    // This case does not go through LogOpenFailure, so nothing enters _failing and each attempt
    // logs the same detail line. The endpoint still counts as failed.
    case Opening::Stage::Any4: {
        std::ostringstream os;
        os << "0.0.0.0; " << e.code() << " " << e.what();
        return LogDetail(*this, "QN7880I Listen RAW bind error", os.str());
    }
    case Opening::Stage::Any6:
        return LogOpenFailure("QN7883W Listen RAW bind error", ep, ErrorDetail("::", ep.port, e));
    case Opening::Stage::Other:
        break;
    }
    LogOpenFailure("QN7884W Listen error", ep, ErrorDetail(ep.address, ep.port, e));
}

// Removes the endpoint from the lists at once, so that the caller sees it gone on return, although
// the UDP sockets may be closed a little later. An address that does not parse matches no server
// and no endpoint socket.
void ListenerSockets::CloseEndpoint(const std::string& address, uint16_t port)
{
    boost::system::error_code ec;
    auto ip = boost::asio::ip::make_address(address, ec);
    if (!ec) {
        Guard lock(_serverLock);
        for (auto it = _tcpServers.begin(); it != _tcpServers.end();) {
            if ((*it)->IsListeningOn(ip, port)) {
                (*it)->Close();
                it = _tcpServers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The sockets leave the lists here; they are closed on the event loop,
    // where their receives run (a listener may be removed from any thread).
    std::vector<std::shared_ptr<UdpSocket>> closing;
    for (auto it = _udpSockets.begin(); it != _udpSockets.end();) {
        // Compared as addresses: the texts of a scoped IPv6 address differ
        // between the adapter table (scope number) and the socket (name).
        if ((*it)->LocalPort() == port && !ec && (*it)->LocalAddress() == ip) {
            // The move leaves a null pointer in the list, and the erase right after removes it.
            // The searches below dereference every entry and could not cope with one left behind.
            closing.push_back(std::move(*it));
            it = _udpSockets.erase(it);
        } else {
            ++it;
        }
    }
    // Looked up after this endpoint's own socket has left the list, so only other endpoints on the
    // port can keep the any-address pair alive.
    bool portInUse = std::any_of(_udpSockets.begin(), _udpSockets.end(),
                                 [&](const auto& s) { return s->LocalPort() == port; });
    if (!portInUse) {
        for (auto it = _anyUdpSockets.begin(); it != _anyUdpSockets.end();) {
            if ((*it)->LocalPort() == port) {
                closing.push_back(std::move(*it));
                it = _anyUdpSockets.erase(it);
            } else {
                ++it;
            }
        }
    }
    // The captured pointers keep the sockets alive until the loop has closed them.
    if (!closing.empty())
        RunOnLoop(_io, [closing = std::move(closing)] {
            for (const auto& s : closing)
                s->Close();
        });
}

void ListenerSockets::SetBroadcastUdp(bool on)
{
    // Stored for sockets made later, then passed on to those already open.
    _broadcastUdp = on;
    for (auto& s : _anyUdpSockets)
        s->SetBroadcastUdp(on);
}

void ListenerSockets::SetSubnetUdp(bool on)
{
    _subnetUdp = on;
    for (auto& s : _udpSockets)
        s->SetSubnetUdp(on);
}

// Closes on the calling thread, unlike CloseEndpoint, and takes no lock of its own.
void ListenerSockets::CloseUdp()
{
    for (auto& s : _udpSockets)
        s->Close();
    for (auto& s : _anyUdpSockets)
        s->Close();
}

void ListenerSockets::CloseServers()
{
    Guard lock(_serverLock);
    for (auto& s : _tcpServers)
        s->Close();
}

// The pointer serves only as an identity to look up among the servers' accepted connections.
bool ListenerSockets::IsServerConnection(const TcpSocket* socket) const
{
    Guard lock(_serverLock);
    return std::any_of(_tcpServers.begin(), _tcpServers.end(), [&](const auto& s) { return s->HasSocket(socket); });
}

void ListenerSockets::DropServerConnection(const TcpSocket* socket)
{
    Guard lock(_serverLock);
    for (auto& s : _tcpServers)
        s->RemoveSocket(socket);
}

// Returns a copy, so a caller can walk it without the lock while endpoints come and go. The shared
// pointers keep a server valid even after it has left the list.
std::vector<std::shared_ptr<TcpServer>> ListenerSockets::TcpServers() const
{
    Guard lock(_serverLock);
    return _tcpServers;
}

} // namespace Quintrel
