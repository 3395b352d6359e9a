#pragma once

// A loopback TCP port nothing listens on at the moment of the call. Ports
// come from just below the kernel's ephemeral range, so the outgoing
// connections of other tests (which take their source ports from that range)
// cannot take one between this probe and the caller's bind; each process
// walks that stretch from its own starting point, so test programs run side
// by side rarely probe the same port. The ports given out are remembered for
// the life of the process, so the devices of one test network and their
// controller never share one even before any of them has bound it. Without
// room below the ephemeral range, the kernel picks as before.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <set>

namespace Quintrel::Testing {

inline uint32_t EphemeralPortsStart()
{
    uint32_t low = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
    return low;
}

inline uint16_t FreePort()
{
    constexpr uint32_t Span = 12000;
    static std::mutex lock;
    static std::set<uint16_t> given;
    static const uint32_t low = EphemeralPortsStart();
    static uint32_t next = static_cast<uint32_t>(::getpid()) * 7919u;
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    boost::asio::io_context io;
    std::lock_guard<std::mutex> guard(lock);
    if (low > Span + 1024 && low <= 65535) {
        for (uint32_t tries = 0; tries < Span; ++tries) {
            const auto port = static_cast<uint16_t>(low - Span + next++ % Span);
            if (given.count(port) != 0)
                continue;
            boost::system::error_code error;
            boost::asio::ip::tcp::acceptor probe(io);
            probe.open(boost::asio::ip::tcp::v4(), error);
            if (!error)
                probe.bind({loopback, port}, error);
            if (error)
                continue;
            given.insert(port);
            return port;
        }
    }
    for (;;) {
        boost::asio::ip::tcp::acceptor probe(io, {loopback, 0});
        const uint16_t port = probe.local_endpoint().port();
        if (given.insert(port).second)
            return port;
    }
}

} // namespace Quintrel::Testing
