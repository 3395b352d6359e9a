#pragma once

#include "cloud/WebSocketSession.h"
#include "cloud/WebSocketSettings.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The local WebSocket server: listens on one TCP endpoint and makes every
// accepted connection a WebSocketSession that talks to `sink`.
//
//     auto server = std::make_shared<WebSocketServer>(GetGatewayIoContext(), settings, sink);
//     if (server->Run()) ... "WebSocket bound at " << server->LocalEndpoint()
//     ...
//     server->Stop();
//
// Thread contract: the acceptor, the session list and every session run on
// one strand of `io`, so the sink is called on it: the one given; else, on
// the gateway io_context, the gateway strand (GetGatewayStrand) that every
// gateway entry point shares; else one of its own. Large messages are
// parsed off the strand by the parsers given, else by a thread of the
// server's own (see WebSocketParsers). Run and Stop may be called from any thread; Stop posts its
// work to the strand, so it takes effect once the io_context runs.
//
// A failed accept (most often "Too many open files") is logged and
// accepting resumes after AcceptPause. Places are bounded by the settings:
// a connection from an address that holds maxClientsPerAddress of them
// takes the place of that address's oldest unused one, else of its
// quietest one, or is closed at once; at maxClients the oldest unused
// connection is dropped for the new one, else the quietest of the address
// that holds the most places (the new one's own, or one that holds more
// than the new one's would), or the new one is closed. Unused: still in its
// upgrade, silent since, or silent for firstRequestTimeout with nothing
// left to be written and no subscription (the sink's keepsState); one that
// has not spoken yet gives way first only after firstMessageGrace. Quietest:
// the longest since its last message (or its accept), subscribers
// included, of those with nothing left to be written.
// Refusals are counted, and the counts logged at most once per
// RefusalLogInterval.
class WebSocketServer : public std::enable_shared_from_this<WebSocketServer> {
public:
    static constexpr std::chrono::milliseconds AcceptPause{200};
    static constexpr std::chrono::seconds RefusalLogInterval{10};

    // What the bounds of places did, since the server was made.
    struct PlaceCounts {
        std::size_t refusedAtBound = 0;
        std::size_t refusedForAddress = 0;
        std::size_t gaveWay = 0;
    };

    // Opens, binds and listens; a failing step is logged at CRITICAL and
    // leaves the server closed. Never throws.
    WebSocketServer(boost::asio::io_context& io, const WebSocketSettings& settings, WebSocketSink sink,
                    std::optional<WebSocketStrand> strand = std::nullopt,
                    std::shared_ptr<WebSocketParsers> parsers = nullptr);
    ~WebSocketServer();

    // True when accepting has started; false when the listening socket is
    // not ready.
    bool Run();
    // Stops accepting and closes every session.
    void Stop();

    // The endpoint bound (the system's port when the settings named 0);
    // the settings' endpoint when binding failed.
    const boost::asio::ip::tcp::endpoint& LocalEndpoint() const { return _bound; }

    // Any thread.
    PlaceCounts Counts() const;

    // Takes a session out of the list; the body of each session's close
    // handler.
    void RemoveSession(const std::shared_ptr<WebSocketSession>& session);

    WebSocketServer(const WebSocketServer&) = delete;
    WebSocketServer& operator=(const WebSocketServer&) = delete;

private:
    void DoAccept();
    // Drops the sessions that hold most until all together hold no more
    // than their bound.
    void ShedQueues();
    void OnAccept(boost::system::error_code error, boost::asio::ip::tcp::socket socket);
    // False, counted, when the connection gets no place; may drop the
    // oldest unused session to make one.
    bool TakePlace(const boost::asio::ip::address& peer);
    void LogCountsIfDue(bool force);

    WebSocketStrand _strand;
    WebSocketSettings _settings;
    WebSocketSink _sink;
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::steady_timer _acceptPause;
    boost::asio::ip::tcp::endpoint _bound;
    std::vector<std::shared_ptr<WebSocketSession>> _sessions;
    std::shared_ptr<WebSocketQueueBudget> _budget;
    std::shared_ptr<WebSocketParsers> _parsers;
    mutable std::mutex _countsLock;
    PlaceCounts _counts;
    // What the last counts line reported, and when.
    PlaceCounts _logged;
    std::chrono::steady_clock::time_point _loggedAt{};
};
