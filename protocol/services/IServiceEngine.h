#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/ip/address.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Quintrel {

class Message;
class Socket;
struct ConnectionResult;

// What the services need of the engine that owns them: sending, a few
// questions about this host, the connection events and the loop. The engine
// implements it; tests give the services a fake in its place.
class QNTL_API IServiceEngine {
public:
    virtual ~IServiceEngine() = default;

    // Writes the message's line on the socket when it is a TCP connection,
    // otherwise broadcasts it by UDP to the discovery port. The message stays
    // the caller's.
    virtual void SendMessage(Socket* socket, const Message* message, bool isRequest) = 0;
    // A line already built (ending with "\n") sent as SendMessage sends the
    // line of a message, the line taken over.
    virtual void SendLine(Socket* socket, std::string&& line, bool isRequest) = 0;
    // Sends a request line already built (ending with "\n") as SendMessage
    // would. On a TCP connection, a line with a key replaces a queued line
    // of the same key that is not written yet, so a slow peer gets the
    // newest news rather than a backlog.
    virtual void SendRequestLine(Socket* socket, const std::string& line, std::string_view key) = 0;
    // Writes on a TCP connection, or sends one datagram back to the remote
    // address and port of the socket a request came on; nothing without one.
    virtual void SendMessageToSource(Socket* socket, const Message* message, bool isRequest) = 0;
    // True when the address and port are one of this engine's listeners.
    virtual bool IsOwnEndpoint(const boost::asio::ip::address& address, uint16_t port) = 0;
    // True when the MAC text names an interface of this host (case ignored).
    virtual bool IsHostMacAddress(const std::string& mac) const = 0;
    // Emitted on the loop's thread when a connection is made, fails or closes.
    virtual boost::signals2::signal<void(ConnectionResult&)>& ConnectionResults() = 0;
    // Runs the job later on the loop's thread. Services use it for changes
    // that may come from other threads, so that their tables are only ever
    // touched on the loop's thread.
    virtual void Post(std::function<void()> job) = 0;
};

} // namespace Quintrel
