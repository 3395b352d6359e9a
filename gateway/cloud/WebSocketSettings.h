#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where and for whom the local WebSocket server listens, read from the
// gateway settings:
//   "/gateway/connectioninfo/webendpointport"     the port, 1 to 65535; empty
//                                                  or absent means 8182
//   "/gateway/connectioninfo/webendpointaddress"  the address to listen on;
//                                                  empty or absent means
//                                                  127.0.0.1 (this host only)
//   "/gateway/connectioninfo/webendpointorigins"  the browser origins let in,
//                                                  comma-separated (as
//                                                  "http://localhost:8080");
//                                                  empty or absent lets no
//                                                  browser page in
// A client that sends no "Origin" header (a program, not a browser page) is
// always let in; one whose "Origin" is not listed is refused with 403.
struct WebSocketSettings {
    static constexpr unsigned short DefaultPort = 8182;
    // What one session may hold of texts not yet written to a slow client;
    // a text beyond it is dropped (and logged). A text that finds the
    // queue empty is always taken, whatever its size.
    static constexpr std::size_t DefaultMaxQueuedBytes = 64u * 1024u * 1024u;

    boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::make_address_v4("127.0.0.1"), DefaultPort};
    std::vector<std::string> allowedOrigins;
    std::size_t maxQueuedBytes = DefaultMaxQueuedBytes;
};

// True when a handshake that carried `origin` may go on: it is one of
// `allowed`, compared without regard to ASCII case (scheme and host are not
// case sensitive).
bool IsOriginAllowed(const std::vector<std::string>& allowed, std::string_view origin);

// Reads the three settings through ConfigManager into `settings`. A port
// text that holds no number, or one outside 1 to 65535, and an address
// that does not parse are logged at CRITICAL and give false; the library
// then does not start its server.
bool ReadWebSocketSettings(WebSocketSettings& settings);

// The entries of a comma-separated list, blanks around each trimmed, empty
// ones left out.
std::vector<std::string> SplitOriginList(std::string_view text);
