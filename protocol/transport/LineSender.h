#pragma once

#include "messages/QntlExport.h"
#include "messages/QuintrelLoggable.h"
#include "transport/TcpSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quintrel {

class ListenerSockets;
class ListenerTable;
class Message;
class MessageForwardInfo;
class Socket;
class SocketSink;

// The engine's way out: writes lines on connections, sends datagrams from
// the listeners or from one-shot sockets, and opens outgoing connections.
// Every socket it makes reports to the engine's sink.
//
// Threads: called on the loop's thread, except PostMessage, which may be
// called from any thread and writes later on the loop's thread. The switches
// are atomic. The listener table's lock is taken while the listeners' UDP
// sockets are walked.
class QNTL_API LineSender {
public:
    static constexpr uint16_t DiscoveryPort = 4197;
    using PostJob = std::function<void(std::function<void()>)>;
    // The local port replies to a datagram go out from; 0 when unknown.
    using ReplyPort = std::function<uint16_t()>;

    // Nothing given is owned; all of it outlives the sender. post runs a job
    // on the loop's thread; stopped is true once the engine shut down.
    LineSender(boost::asio::io_context& io, boost::asio::ssl::context& tls, ListenerTable& listeners,
               ListenerSockets& sockets, SocketSink& sink, PostJob post, ReplyPort replyPort,
               const std::atomic<bool>& stopped, const QuintrelLoggable& log);
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;

    // A TCP connection gets the message's line; anything else broadcasts it
    // to the discovery port. The message stays the caller's.
    void SendMessage(Socket* socket, const Message* message, bool isRequest);
    // A line already built (ending with "\n") sent as SendMessage sends a
    // message's line, the line taken over.
    void SendLine(Socket* socket, std::string&& line, bool isRequest);
    // The same, done later on the loop's thread; a connection closed by
    // then is not written to.
    void PostMessage(Socket* socket, const Message* message, bool isRequest);
    // A TCP connection gets the line; a datagram socket's sender gets one
    // datagram from the reply port.
    void SendMessageToSource(Socket* socket, const Message* message, bool isRequest);
    // The answer goes back to whoever asked: on the connection it came on,
    // or as a datagram to the sender of the datagram being handled.
    void SendLineToSource(Socket* source, const std::string& line, bool isRequest);
    void SendData(Socket* socket, const std::string& line, bool isRequest);
    // A request line already built: on a TCP connection a line with a key
    // replaces a queued, unsent one of the same key; without a connection
    // it is broadcast like a message.
    void SendRequestLine(Socket* socket, const std::string& line, std::string_view key);
    void SendFrame(const std::string& line, const boost::asio::ip::address& destination, uint16_t destinationPort,
                   uint16_t localPort, const std::string& network);
    void SendMulticastMessage(const std::string& line, uint16_t port);
    // Builds the typed line into its message and sends it; nothing for a
    // word without a message class or a line that does not parse.
    void SendRawCommand(Socket* socket, const char* text, const MessageForwardInfo& info);
    std::shared_ptr<TcpSocket> Connect(const char* address, uint16_t port, TcpSocket::ConnectCallback callback,
                                       std::string network);

    void SetBroadcast(bool on) { _broadcast = on; }
    void SetSubnetBroadcast(bool on) { _subnetBroadcast = on; }
    void SetLocalhostBroadcast(bool on) { _localhostBroadcast = on; }
    void SetSubnetUdp(bool on) { _subnetUdp = on; }

private:
    boost::asio::io_context& _ioContext;
    boost::asio::ssl::context& _tlsContext;
    ListenerTable& _listeners;
    ListenerSockets& _listenerSockets;
    SocketSink& _sink;
    PostJob _post;
    ReplyPort _replyPort;
    const std::atomic<bool>& _stopped;
    const QuintrelLoggable& _log;
    std::atomic<bool> _broadcast{true};
    std::atomic<bool> _subnetBroadcast{true};
    std::atomic<bool> _localhostBroadcast{true};
    std::atomic<bool> _subnetUdp{true};
};

} // namespace Quintrel
