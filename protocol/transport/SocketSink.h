#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Quintrel {

class Socket;
class TcpSocket;
class UdpSocket;

// What the sockets report to the engine. Every call comes from the event-loop
// thread, inside a completion of the socket. The sockets do no message
// parsing: a received line is handed over whole (routing header, text and
// its "\n"), with only the reply verdict the lock-step needs.
//
// An exception thrown by an implementation is caught and logged by the
// socket that called it; it never reaches the event loop.
class QNTL_API SocketSink {
public:
    // An accepted connection: the engine makes itself the socket's sink.
    virtual void AttachSocket(const std::shared_ptr<TcpSocket>& socket) = 0;
    // An outgoing connection is established (outgoing true) or an accepted
    // one is started (outgoing false).
    virtual void OnTcpConnected(const std::shared_ptr<TcpSocket>& socket, bool outgoing) = 0;
    virtual void OnTlsEstablished(const std::shared_ptr<TcpSocket>& socket) = 0;
    // An outgoing connect or a TLS handshake failed. After a failed handshake
    // the socket is closed as well, and OnTcpClosed is not reported for it.
    virtual void OnTcpConnectFailed(const std::shared_ptr<TcpSocket>& socket) = 0;
    // The connection was closed; reported once per connection.
    virtual void OnTcpClosed(const std::shared_ptr<TcpSocket>& socket) = 0;
    virtual void OnUdpReceived(const std::shared_ptr<UdpSocket>& socket, const std::string& line, bool isReply) = 0;
    // requestSentTicks is the send time of the request a reply answers (0
    // for a request, or a reply nothing waited for); times are 100 ns ticks
    // since 1970-01-01 UTC.
    // line views the connection's buffer and holds only during the call.
    virtual void OnTcpReceived(const std::shared_ptr<TcpSocket>& socket, std::string_view line, bool isReply,
                               int64_t requestSentTicks, int64_t replyReceivedTicks) = 0;
    // A "block" request has been written completely. routingHeader is the
    // line's routing header as it stood on the wire ("[..][..]"), empty when
    // the line had none; the engine reads it into its forward information.
    virtual void OnBlockSent(const std::shared_ptr<TcpSocket>& socket, const std::string& routingHeader) = 0;
    // An "@block" reply has been written completely.
    virtual void OnBlockReplySent(const std::shared_ptr<TcpSocket>& socket) = 0;
    virtual void DumpUdpTraffic(bool received, const boost::asio::ip::udp::endpoint& remote,
                                const std::string& text) = 0;
    virtual void DumpTcpTraffic(bool received, const boost::asio::ip::tcp::endpoint& remote, std::string_view line,
                                bool tls) = 0;
    virtual bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) = 0;
    virtual bool RemoveListener(const std::string& address, uint16_t port) = 0;
    // The IPv4 address text and port of a listener of that network; both
    // outputs keep their values when there is none.
    virtual void GetNetworkIPv4(std::string& address, uint16_t& port, const std::string& network) = 0;
    // Closes the socket from a job posted to the event loop.
    virtual void CloseLater(const std::shared_ptr<Socket>& socket) = 0;

protected:
    // Not owned through this interface.
    ~SocketSink() = default;
};

} // namespace Quintrel
