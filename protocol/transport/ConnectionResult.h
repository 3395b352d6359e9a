#pragma once

#include "transport/NetworkInfo.h"

#include <cstdint>
#include <memory>

namespace Quintrel {

class Socket;
class TcpSocket;

// One connection event as the engine emits it: a new connection, or one
// that failed or closed (the two are not told apart).
struct ConnectionResult {
    Socket* source = nullptr;
    std::shared_ptr<TcpSocket> connHandle; // keeps the connection alive while observers run
    NetworkInfo peer;                      // address and port when connected
    NetworkInfo local;
    bool connected = false;
    bool outgoing = false;
    int64_t time = 0; // seconds since 1970 UTC
};

} // namespace Quintrel
