#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quintrel {

class Socket;
class TcpSocket;

// One received line on its way through dispatch; lives on the stack of the
// sink call that made it.
struct Packet {
    Socket* source = nullptr;             // where to answer; not owned
    std::shared_ptr<TcpSocket> connHandle; // keeps a TCP connection alive; empty for UDP
    bool reliableTransport = false;
    bool isReply = false;
    // The received line without its line end; it views the receiver's
    // buffer, which holds the line until dispatch returns.
    std::string_view data;
    // data holds no "\n": a connection's framer cut the line at its first
    // (a datagram may hold several).
    bool lineFeedFree = false;
    int64_t requestSentTicks = 0;          // 100-ns ticks since 1970; 0 for UDP
    int64_t replyReceivedTicks = 0;
};

} // namespace Quintrel
