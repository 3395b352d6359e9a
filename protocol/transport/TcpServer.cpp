#include "transport/TcpServer.h"

#include "transport/ConnectionBounds.h"
#include "transport/IpAddressText.h"
#include "transport/OnLoop.h"
#include "transport/TcpServerEventSink.h"
#include "transport/TcpSocket.h"

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <sstream>

namespace Quintrel {

using boost::asio::ip::tcp;

namespace {

// Errors that concern the connection being accepted, not the listener.
bool IsConnectionError(const boost::system::error_code& error)
{
    namespace e = boost::asio::error;
    return error == e::connection_aborted || error == e::connection_reset || error == e::timed_out ||
           error == e::network_down || error == e::network_unreachable || error == e::host_unreachable ||
           error == e::try_again || error == e::would_block || error == e::interrupted ||
           error == boost::system::error_code(EPROTO, boost::asio::error::get_system_category());
}

} // namespace

TcpServer::TcpServer(boost::asio::io_context& io, boost::asio::ssl::context& tls, bool tlsProvisioned)
    : QuintrelLoggable("TCPV"), _tlsContext(tls), _tlsProvisioned(tlsProvisioned), _ioContext(io), _acceptor(io),
      _retryTimer(io), _bounds(ConnectionBounds::Process())
{
}

void TcpServer::Listen(const boost::asio::ip::address& address, uint16_t port)
{
    const tcp::endpoint endpoint(address, port);
    std::lock_guard<std::mutex> acceptorGuard(_acceptorMutex);
    boost::system::error_code ec;
    _acceptor.open(endpoint.protocol(), ec);
    if (ec)
        throw boost::system::system_error(ec, "open");
    _acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (!ec)
        _acceptor.set_option(boost::asio::socket_base::keep_alive(true), ec);
    if (!ec)
        _acceptor.set_option(tcp::no_delay(true), ec);
    if (ec)
        throw boost::system::system_error(ec, "set_option");
    _acceptor.bind(endpoint, ec);
    if (ec)
        throw boost::system::system_error(ec, "bind");
    _acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec)
        throw boost::system::system_error(ec, "listen");
    StartAccept(port);
}

void TcpServer::StartAccept(uint16_t port)
{
    auto socket = std::make_shared<TcpSocket>(_ioContext, _tlsContext, false, TcpSocket::DefaultPort);
    {
        std::lock_guard<std::recursive_mutex> guard(_socketsMutex);
        // Close may run on another thread while an accept completes here:
        // once it has taken the list, no new pending socket may join it.
        if (_closing)
            return;
        // Connections that have ended are dropped here, so the list does not
        // grow with every connection the engine forgot to remove.
        _sockets.erase(std::remove_if(_sockets.begin(), _sockets.end(),
                                      [](const std::shared_ptr<TcpSocket>& s) { return s->IsClosed(); }),
                       _sockets.end());
        _sockets.push_back(socket);
    }
    socket->SetNetworkName(_networkName);
    socket->SetTlsProvisioned(_tlsProvisioned);
    auto self = shared_from_this();
    _acceptor.async_accept(socket->LowestLayer(), [self, socket, port](const boost::system::error_code& error) {
        self->OnAcceptComplete(socket, error, port);
    });
}

void TcpServer::OnAcceptComplete(const std::shared_ptr<TcpSocket>& socket, const boost::system::error_code& error,
                                 uint16_t port)
{
    if (_closing)
        return;
    bool atOnce = true;
    try {
        atOnce = HandleAccept(socket, error);
    } catch (const std::exception& e) {
        // A connection that cannot be started (its options could not be set)
        // costs only that connection.
        LogWarning(*this, "QN7510W TCP server could not start connection", e.what());
        socket->Close();
    }
    if (error == boost::asio::error::operation_aborted)
        return;
    // Close sets _closing before it takes the lock: past this check under
    // the lock, the acceptor is still open and Close will abort what starts.
    std::lock_guard<std::mutex> acceptorGuard(_acceptorMutex);
    if (_closing || !_acceptor.is_open())
        return;
    if (atOnce) {
        StartAccept(port);
        return;
    }
    auto weak = weak_from_this();
    _retryTimer.expires_after(AcceptRetryDelay);
    _retryTimer.async_wait([weak, port](const boost::system::error_code& waitError) {
        auto self = weak.lock();
        if (!self || waitError)
            return;
        std::lock_guard<std::mutex> guard(self->_acceptorMutex);
        if (self->_closing)
            return;
        self->StartAccept(port);
    });
}

bool TcpServer::HandleAccept(const std::shared_ptr<TcpSocket>& socket, const boost::system::error_code& error)
{
    if (error == boost::asio::error::operation_aborted) {
        LogDetail(*this, "QN7502I TCP server socket closing");
        return false;
    }
    if (error) {
        LogWarning(*this, "QN7503W TCP server accept error", error.message());
        std::lock_guard<std::recursive_mutex> guard(_socketsMutex);
        _sockets.erase(std::remove(_sockets.begin(), _sockets.end(), socket), _sockets.end());
        return IsConnectionError(error);
    }
    // Past the limit the connection is closed before anyone hears of it;
    // accepting goes on, so that the ones that wait are closed too instead
    // of filling the backlog.
    boost::system::error_code remoteError;
    const auto remote = socket->LowestLayer().remote_endpoint(remoteError);
    auto admission = _bounds->Admit(socket, _ioContext, remoteError ? std::string("?") : remote.address().to_string());
    if (!admission) {
        socket->Close();
        return true;
    }
    socket->SetAdmission(std::move(admission));
    LogDetail(*this, "QN7504I TCP server accept ok");
    // The setting as it stands when the connection arrives.
    socket->SetMaxLineLength(_maxLineLength);
    if (_eventSink != nullptr) {
        try {
            _eventSink->OnAccept(socket);
        } catch (const std::exception& e) {
            LogError(*this, "QN7506E Exception from server event sink", e.what());
        } catch (...) {
            LogError(*this, "QN7506E Exception from server event sink", "unknown exception");
        }
    }
    socket->StartAccepted();
    return true;
}

void TcpServer::Close()
{
    _closing = true;
    // The port is free when Close returns, so the listener may be opened
    // again at once; the pending accept completes aborted on the loop.
    boost::system::error_code endpointError;
    boost::system::error_code closeError;
    tcp::endpoint endpoint;
    {
        std::lock_guard<std::mutex> acceptorGuard(_acceptorMutex);
        _retryTimer.cancel();
        endpoint = _acceptor.local_endpoint(endpointError);
        _acceptor.close(closeError);
    }
    std::vector<std::shared_ptr<TcpSocket>> sockets;
    {
        std::lock_guard<std::recursive_mutex> guard(_socketsMutex);
        sockets.swap(_sockets);
    }
    // The connections take no lock: they are closed on the event-loop thread.
    RunOnLoop(_ioContext, [sockets] {
        for (const auto& socket : sockets)
            socket->Close();
    });
    if (!endpointError)
        LogInfo(*this, "QN7500I Closing listener (" + EndPointText(endpoint.address(), endpoint.port()) + ")");
    if (closeError)
        LogWarning(*this, "QN7500W TCP server close error", closeError.message());
}

bool TcpServer::IsListeningOn(const boost::asio::ip::address& address, uint16_t port) const
{
    std::lock_guard<std::mutex> acceptorGuard(_acceptorMutex);
    boost::system::error_code ec;
    const auto endpoint = _acceptor.local_endpoint(ec);
    if (ec)
        return false;
    // address equality covers the family, the bytes and an IPv6 scope id.
    return endpoint.address() == address && endpoint.port() == port;
}

tcp::endpoint TcpServer::LocalEndpoint() const
{
    std::lock_guard<std::mutex> acceptorGuard(_acceptorMutex);
    boost::system::error_code ec;
    auto endpoint = _acceptor.local_endpoint(ec);
    if (ec)
        throw boost::system::system_error(ec, "local_endpoint");
    return endpoint;
}

bool TcpServer::HasSocket(const TcpSocket* socket) const
{
    std::lock_guard<std::recursive_mutex> guard(_socketsMutex);
    return std::any_of(_sockets.begin(), _sockets.end(),
                       [socket](const std::shared_ptr<TcpSocket>& s) { return s.get() == socket; });
}

void TcpServer::RemoveSocket(const TcpSocket* socket)
{
    if (_closing)
        return;
    std::lock_guard<std::recursive_mutex> guard(_socketsMutex);
    _sockets.erase(std::remove_if(_sockets.begin(), _sockets.end(),
                                  [socket](const std::shared_ptr<TcpSocket>& s) { return s.get() == socket; }),
                   _sockets.end());
}

std::size_t TcpServer::SocketCount() const
{
    std::lock_guard<std::recursive_mutex> guard(_socketsMutex);
    return _sockets.size();
}

} // namespace Quintrel
