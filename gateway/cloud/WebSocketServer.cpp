#include "cloud/WebSocketServer.h"

#include "core/ABSLoggable.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"

#include <boost/asio/dispatch.hpp>

#include <map>
#include <stdexcept>

namespace net = boost::asio;

namespace {

// On the gateway's own context the server takes the strand every gateway
// entry point shares, so commands reach the end point there.
WebSocketStrand ChooseStrand(net::io_context& io, std::optional<WebSocketStrand> given)
{
    if (given)
        return *given;
    try {
        if (&GetGatewayIoContext() == &io)
            return GetGatewayStrand();
    } catch (const std::logic_error&) {
        // No gateway context is stored: a server of its own.
    }
    return net::make_strand(io);
}

} // namespace

WebSocketServer::WebSocketServer(net::io_context& io, const WebSocketSettings& settings, WebSocketSink sink,
                                 std::optional<WebSocketStrand> strand,
                                 std::shared_ptr<WebSocketParsers> parsers)
    : _strand(ChooseStrand(io, std::move(strand)))
    , _settings(settings)
    , _sink(std::move(sink))
    , _acceptor(_strand)
    , _acceptPause(_strand)
    , _bound(settings.endpoint)
    , _budget(std::make_shared<WebSocketQueueBudget>(settings.maxQueuedTotalBytes))
    , _parsers(parsers ? std::move(parsers) : std::make_shared<WebSocketParsers>())
{
    boost::system::error_code error;
    const char* step = "open";
    _acceptor.open(settings.endpoint.protocol(), error);
    if (!error) {
        step = "set_option.reuse_address";
        _acceptor.set_option(net::socket_base::reuse_address(true), error);
    }
    if (!error) {
        step = "bind";
        _acceptor.bind(settings.endpoint, error);
    }
    if (!error) {
        step = "listen";
        _acceptor.listen(net::socket_base::max_listen_connections, error);
    }
    if (error) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << step << ": " << error.message() << "endabsl";
        boost::system::error_code ignored;
        _acceptor.close(ignored);
        return;
    }
    const net::ip::tcp::endpoint bound = _acceptor.local_endpoint(error);
    if (!error)
        _bound = bound;
}

WebSocketServer::~WebSocketServer() = default;

bool WebSocketServer::Run()
{
    if (!_acceptor.is_open()) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "WebSocket Initialization failed" << "endabsl";
        return false;
    }
    // Posted, not run in the send that went over: that send may come from
    // a handler, which must not meet a client's disconnect inside it.
    _budget->onOver = [weak = weak_from_this(), strand = _strand] {
        net::post(strand, [weak] {
            if (const std::shared_ptr<WebSocketServer> self = weak.lock())
                self->ShedQueues();
        });
    };
    net::dispatch(_strand, [self = shared_from_this()] { self->DoAccept(); });
    return true;
}

void WebSocketServer::Stop()
{
    net::dispatch(_strand, [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->_acceptor.close(ignored);
        self->_acceptPause.cancel();
        self->LogCountsIfDue(true);
        // Sessions leave the list through their own failure path.
        const std::vector<std::shared_ptr<WebSocketSession>> sessions = self->_sessions;
        for (const std::shared_ptr<WebSocketSession>& session : sessions)
            session->Close();
    });
}

void WebSocketServer::DoAccept()
{
    // The new socket takes the acceptor's executor: the strand.
    _acceptor.async_accept(
        [self = shared_from_this()](boost::system::error_code error, net::ip::tcp::socket socket) {
            self->OnAccept(error, std::move(socket));
        });
}

void WebSocketServer::OnAccept(boost::system::error_code error, net::ip::tcp::socket socket)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "WebSocket:: On accept connection invoked" << "endabsl";
    if (error) {
        ABSLoggable::GetInstance(ABS_CRITICAL) << "accept" << ": " << error.message() << "endabsl";
        if (!_acceptor.is_open())
            return;
        // Out of descriptors, most often: they come back as clients and
        // devices go, and a retry at once would only spin.
        _acceptPause.expires_after(AcceptPause);
        _acceptPause.async_wait([self = shared_from_this()](boost::system::error_code waited) {
            if (!waited && self->_acceptor.is_open())
                self->DoAccept();
        });
        return;
    }
    boost::system::error_code peerError;
    const net::ip::address peer = socket.remote_endpoint(peerError).address();
    if (!TakePlace(peer)) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return DoAccept();
    }
    // Replies are whole messages written at once; waiting to coalesce the
    // tail of a long one with data that never comes costs the client the
    // peer's delayed acknowledgement.
    boost::system::error_code ignored;
    socket.set_option(net::ip::tcp::no_delay(true), ignored);
    auto session = std::make_shared<WebSocketSession>(std::move(socket), _strand, _sink, _settings.allowedOrigins,
                                                      _settings.maxQueuedBytes, _settings.maxValues, _budget,
                                                      _settings.firstRequestTimeout, _parsers, _settings.idleTimeout);
    _sessions.push_back(session);
    // The list holds the session, so the session only watches the server:
    // a server whose loop ended before its sessions closed is still freed.
    session->Run([weak = weak_from_this()](const std::shared_ptr<WebSocketSession>& closed) {
        if (const std::shared_ptr<WebSocketServer> self = weak.lock())
            self->RemoveSession(closed);
    });
    ABSLoggable::GetInstance(ABS_DEBUG) << "WebSocket session started" << "endabsl";
    DoAccept();
}

bool WebSocketServer::TakePlace(const net::ip::address& peer)
{
    const auto count = [this](std::size_t PlaceCounts::*counter) {
        {
            std::lock_guard<std::mutex> guard(_countsLock);
            ++(_counts.*counter);
        }
        LogCountsIfDue(false);
    };
    // The list is in order of arrival: the first that may give way is the
    // oldest. A session that has said nothing for the first-request time
    // holds its place no better than one that never spoke.
    const auto now = std::chrono::steady_clock::now();
    const auto giveWay = [&](const auto& among) {
        for (const std::shared_ptr<WebSocketSession>& session : _sessions) {
            if (!among(*session) || !session->MayGiveWay(now, _settings.firstRequestTimeout))
                continue;
            const std::shared_ptr<WebSocketSession> unused = session;
            // Drop takes it out of the list.
            unused->DropQuietly("gave its place to a new connection");
            count(&PlaceCounts::gaveWay);
            return true;
        }
        return false;
    };
    // Places held by each address, subscribers included.
    std::map<net::ip::address, std::size_t> held;
    for (const std::shared_ptr<WebSocketSession>& session : _sessions)
        ++held[session->PeerAddress()];
    const std::size_t same = held[peer];
    // Past the unused places: the session quiet the longest, though the
    // sink keeps state for it (a subscriber that only answers pings), of
    // the address that holds the most places among those for which `may`
    // holds; one with a text still to be written keeps its place.
    const auto makeRoom = [&](const auto& may) {
        std::shared_ptr<WebSocketSession> quietest;
        std::size_t most = 0;
        for (const std::shared_ptr<WebSocketSession>& session : _sessions) {
            const std::size_t places = held[session->PeerAddress()];
            if (!may(*session) || places < most)
                continue;
            if (places == most && quietest && session->LastMessage() >= quietest->LastMessage())
                continue;
            if (!session->MayGiveWay(now, std::chrono::steady_clock::duration::zero(), true))
                continue;
            quietest = session;
            most = places;
        }
        if (!quietest)
            return false;
        quietest->DropQuietly("gave its place to a new connection");
        count(&PlaceCounts::gaveWay);
        return true;
    };
    const auto ownAddress = [&](const WebSocketSession& session) { return session.PeerAddress() == peer; };
    // The oldest session that has not spoken yet, though it has had the
    // grace to, of those `among` takes: one look at each, no question to
    // the sink.
    const auto silent = [&](const auto& among) {
        return giveWay([&](const WebSocketSession& session) {
            return among(session) && !session.HasReceived() &&
                   now - session.LastMessage() >= _settings.firstMessageGrace;
        });
    };
    if (_settings.maxClientsPerAddress > 0 && same >= _settings.maxClientsPerAddress) {
        // The address's own silent places go first, so that it stays within
        // its bound, then its quietest one; else it is refused.
        if (silent(ownAddress) || makeRoom(ownAddress))
            return true;
        count(&PlaceCounts::refusedForAddress);
        return false;
    }
    if (_sessions.size() < _settings.maxClients)
        return true;
    // A full house: a session that has not spoken yet goes first; then an
    // address that holds more than the new one would, or the new one's own,
    // gives up its quietest one (a client that keeps talking is never the
    // quietest, however many sessions of its address only answer pings);
    // then the oldest unused place of any address.
    if (silent([](const WebSocketSession&) { return true; }) ||
        makeRoom([&](const WebSocketSession& session) {
            return ownAddress(session) || held[session.PeerAddress()] > same + 1;
        }) ||
        giveWay([](const WebSocketSession&) { return true; }))
        return true;
    count(&PlaceCounts::refusedAtBound);
    return false;
}

void WebSocketServer::LogCountsIfDue(bool force)
{
    PlaceCounts now;
    {
        std::lock_guard<std::mutex> guard(_countsLock);
        const auto at = std::chrono::steady_clock::now();
        if (!force && _loggedAt != std::chrono::steady_clock::time_point{} && at - _loggedAt < RefusalLogInterval)
            return;
        now = _counts;
        if (now.refusedAtBound == _logged.refusedAtBound && now.refusedForAddress == _logged.refusedForAddress &&
            now.gaveWay == _logged.gaveWay)
            return;
        _loggedAt = at;
        _logged = now;
    }
    ABSLoggable::GetInstance(ABS_WARNING)
        << "WebSocket places: " << now.refusedAtBound << " connections refused at the bound of "
        << _settings.maxClients << " clients, " << now.refusedForAddress << " over the bound of "
        << _settings.maxClientsPerAddress << " per address, " << now.gaveWay
        << " unused connections dropped for new ones, since the start" << "endabsl";
}

WebSocketServer::PlaceCounts WebSocketServer::Counts() const
{
    std::lock_guard<std::mutex> guard(_countsLock);
    return _counts;
}

void WebSocketServer::ShedQueues()
{
    while (_budget->bytes.load() > _budget->maxBytes) {
        std::shared_ptr<WebSocketSession> largest;
        for (const std::shared_ptr<WebSocketSession>& session : _sessions)
            if (!largest || session->HeldBytes() > largest->HeldBytes())
                largest = session;
        if (!largest || largest->HeldBytes() == 0)
            return;
        ABSLoggable::GetInstance(ABS_WARNING)
            << "WebSocket clients hold " << _budget->bytes.load() << " bytes of replies and messages read, over the bound of "
            << _budget->maxBytes << " for all; dropping the client that holds " << largest->HeldBytes() << " bytes"
            << "endabsl";
        // Drop takes it out of the list.
        largest->Drop("send queue over the bound for all clients");
    }
}

void WebSocketServer::RemoveSession(const std::shared_ptr<WebSocketSession>& session)
{
    for (auto it = _sessions.begin(); it != _sessions.end(); ++it) {
        if (*it == session) {
            _sessions.erase(it);
            return;
        }
    }
}
