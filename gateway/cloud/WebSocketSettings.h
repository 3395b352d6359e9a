#pragma once

#include "core/ConfigRecords.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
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
//   "/gateway/connectioninfo/webendpointmaxvalues" the JSON values one message
//                                                  may hold, 1 or more;
//                                                  empty or absent means
//                                                  100000
//   "/gateway/connectioninfo/webendpointmaxqueuedtotal" the bytes of texts not
//                                                  yet written that all
//                                                  clients may hold together,
//                                                  1 or more; empty or absent
//                                                  means 256 MiB
//   "/gateway/connectioninfo/webendpointmaxclients" the clients connected at
//                                                  once, 1 or more; empty or
//                                                  absent means 500
//   "/gateway/connectioninfo/webendpointmaxclientsperaddress" the clients
//                                                  of one source address at
//                                                  once, 1 or more; empty or
//                                                  absent means half of
//                                                  webendpointmaxclients, or
//                                                  all of them when the
//                                                  address listened on is a
//                                                  loopback one
//   "/gateway/connectioninfo/webendpointfirstrequesttimeout" the seconds a
//                                                  connection has for its
//                                                  upgrade, and then for its
//                                                  first message, 1 or more;
//                                                  empty or absent means 10
// A client that sends no "Origin" header (a program, not a browser page) is
// always let in; one whose "Origin" is not listed is refused with 403.
struct WebSocketSettings {
    static constexpr unsigned short DefaultPort = 8182;
    // What one session may hold of texts not yet written to a slow client;
    // a text beyond it is dropped (and logged). A text that finds the
    // queue empty is always taken, whatever its size.
    static constexpr std::size_t DefaultMaxQueuedBytes = 64u * 1024u * 1024u;
    // The values of a message are counted before its tree is built: a text
    // of 16 MiB of "[0,0,..." costs some 100 bytes a value once parsed, and
    // holds the loop that all clients share while it is. Commands hold a
    // few thousand at most.
    static constexpr std::size_t DefaultMaxValues = 100000;
    // What all sessions together may hold; past it the one that holds most
    // is dropped.
    static constexpr std::size_t DefaultMaxQueuedTotalBytes = 256u * 1024u * 1024u;
    // Each client costs a descriptor; a connection beyond the bound is
    // closed as soon as it is accepted, so the host keeps descriptors for
    // its devices and files (the common limit is 1024).
    static constexpr std::size_t DefaultMaxClients = 500;
    // A connection that holds a place without using it (no upgrade, or no
    // message after it) gives the place back after this; at the bound the
    // oldest of them gives way to a new connection at once.
    static constexpr std::chrono::seconds DefaultFirstRequestTimeout{10};
    // A client that sends no message for this long is dropped, unless it
    // holds a subscription: the stream's own idle time, which the pongs of
    // a client that only answers pings would put off for ever.
    static constexpr std::chrono::seconds DefaultIdleTimeout{300};
    // A connection that has not spoken yet gives its place up first, once it
    // has had this long to speak: a client that has just come, and whose
    // first message is under way, does not give way to the next newcomer
    // (an attacker opening again the connection it was dropped for).
    static constexpr std::chrono::milliseconds DefaultFirstMessageGrace{1000};

    boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::make_address_v4("127.0.0.1"), DefaultPort};
    std::vector<std::string> allowedOrigins;
    std::size_t maxQueuedBytes = DefaultMaxQueuedBytes;
    std::size_t maxValues = DefaultMaxValues;
    std::size_t maxQueuedTotalBytes = DefaultMaxQueuedTotalBytes;
    std::size_t maxClients = DefaultMaxClients;
    // 0: no bound of its own.
    std::size_t maxClientsPerAddress = 0;
    std::chrono::seconds firstRequestTimeout = DefaultFirstRequestTimeout;
    std::chrono::seconds idleTimeout = DefaultIdleTimeout;
    std::chrono::milliseconds firstMessageGrace = DefaultFirstMessageGrace;
};

// "webendpointmaxvalues" as ReadWebSocketSettings reads it: the values one
// message may hold, and the device values one request may ask for (each of
// its devices times each of its paths), as a message of kilobytes may name
// a thousand devices and a thousand paths.
extern const NumberSetting WebSocketMaxValuesSetting;

// True when a handshake that carried `origin` may go on: it is one of
// `allowed`, compared without regard to ASCII case (scheme and host are not
// case sensitive).
bool IsOriginAllowed(const std::vector<std::string>& allowed, std::string_view origin);

// Reads the settings through ConfigManager into `settings`. A port text
// that holds no number, or one outside 1 to 65535, an address that does
// not parse, and a bound that is no number of at least 1 are logged at
// CRITICAL and give false; the library then does not start its server.
bool ReadWebSocketSettings(WebSocketSettings& settings);

// The entries of a comma-separated list, blanks around each trimmed, empty
// ones left out.
std::vector<std::string> SplitOriginList(std::string_view text);
