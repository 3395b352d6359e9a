#pragma once

#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quintrel {

class ConnectionBounds;
class TcpSocket;
class TcpServerEventSink;

// The TCP listener of one listening address and port. It keeps one accept
// pending, hands every accepted connection to its event sink before starting
// it, and holds the connections it made so the engine can ask which server
// owns a connection and close them all with the listener.
//
// Must be owned by a shared pointer: the pending accept holds shared
// ownership. Completions run on the event-loop thread; the other operations
// may be called from the thread that changes the listeners, which may hold
// its own locks meanwhile (ListenerTable's). The acceptor and the retry
// timer are touched only under _acceptorMutex, and nothing is called out
// under it (not the event sink, not the connections), so the loop never
// waits there for a lock the closing thread holds. Close frees the port at
// once; the connections are closed on the loop.
class QNTL_API TcpServer : public QuintrelLoggable, public std::enable_shared_from_this<TcpServer> {
public:
    // After an accept error that is not about one connection (no descriptors
    // left, no memory), the next accept waits this long instead of failing
    // again at once.
    static constexpr std::chrono::milliseconds AcceptRetryDelay{100};

    TcpServer(boost::asio::io_context& io, boost::asio::ssl::context& tls, bool tlsProvisioned);

    void SetEventSink(TcpServerEventSink* sink) { _eventSink = sink; }
    const std::string& NetworkName() const { return _networkName; }
    // Longest line an accepted connection may send; 0 keeps the default.
    std::size_t MaxLineLength() const { return _maxLineLength; }
    void SetMaxLineLength(std::size_t bytes) { _maxLineLength = bytes; }
    void SetNetworkName(const std::string& name) { _networkName = name; }
    // The bounds that admit its connections: the process's unless a test
    // gives its own. Set before Listen.
    void SetBounds(std::shared_ptr<ConnectionBounds> bounds) { _bounds = std::move(bounds); }

    // Opens, configures, binds and listens, then starts accepting. Raises a
    // Boost system error naming the failed step ("open", "set_option",
    // "bind", "listen").
    void Listen(const boost::asio::ip::address& address, uint16_t port);
    bool IsListeningOn(const boost::asio::ip::address& address, uint16_t port) const;
    bool HasSocket(const TcpSocket* socket) const;
    void RemoveSocket(const TcpSocket* socket);
    void Close();

    // The bound endpoint (port 0 asks the system for a free port).
    boost::asio::ip::tcp::endpoint LocalEndpoint() const;
    std::size_t SocketCount() const;

private:
    friend struct TcpServerTestAccess;

    // Called with _acceptorMutex held.
    void StartAccept(uint16_t port);
    void OnAcceptComplete(const std::shared_ptr<TcpSocket>& socket, const boost::system::error_code& error,
                          uint16_t port);
    // True when the next accept may follow at once.
    bool HandleAccept(const std::shared_ptr<TcpSocket>& socket, const boost::system::error_code& error);

    boost::asio::ssl::context& _tlsContext;
    bool _tlsProvisioned;
    boost::asio::io_context& _ioContext;
    boost::asio::ip::tcp::acceptor _acceptor;
    boost::asio::steady_timer _retryTimer;
    std::string _networkName;
    TcpServerEventSink* _eventSink = nullptr;
    std::shared_ptr<ConnectionBounds> _bounds;
    std::atomic<bool> _closing{false};
    std::atomic<std::size_t> _maxLineLength{0};
    // Guards _acceptor and _retryTimer; taken before _socketsMutex.
    mutable std::mutex _acceptorMutex;
    std::vector<std::shared_ptr<TcpSocket>> _sockets;
    mutable std::recursive_mutex _socketsMutex;
};

} // namespace Quintrel
