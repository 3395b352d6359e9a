#pragma once

// A loopback TCP port nothing listens on at the moment of the call. The
// kernel may hand the same free port to two probes in a row, since each
// probe lets it go again; the ports given out are remembered for the life of
// the process, so the devices of one test network and their controller never
// share one even before any of them has bound it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <mutex>
#include <set>

namespace Quintrel::Testing {

inline uint16_t FreePort()
{
    static std::mutex lock;
    static std::set<uint16_t> given;
    boost::asio::io_context io;
    for (;;) {
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        const uint16_t port = probe.local_endpoint().port();
        std::lock_guard<std::mutex> guard(lock);
        if (given.insert(port).second)
            return port;
    }
}

} // namespace Quintrel::Testing
