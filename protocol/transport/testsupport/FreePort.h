#pragma once

// A loopback TCP port nothing listens on at the moment of the call. Ports
// come from just below the kernel's ephemeral range, so the outgoing
// connections of other tests (which take their source ports from that range)
// cannot take one between this probe and the caller's bind.
//
// A port given out is reserved until the process ends, for every test
// program on the machine: the process holds an abstract local socket named
// after it (ReservePort), which the kernel drops with the process and which
// leaves no file behind. Another program's FreePort skips a reserved port,
// so two programs side by side never hand one port to two listeners, even
// while a child they start has yet to bind it. Without room below the
// ephemeral range, the kernel picks as before.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

namespace Quintrel::Testing {

// Takes the machine-wide reservation of a port for the rest of this process's
// life; false when another process holds it (or no socket could be made).
// A child started after the call does not hold it (close on exec).
inline bool ReservePort(uint16_t port)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name: its first byte is zero and it has no file. Made
    // without allocating, so a child between fork and exec may call it too.
    static constexpr char Prefix[] = "quintrel-test-port-";
    char* const start = address.sun_path + 1;
    std::memcpy(start, Prefix, sizeof Prefix - 1);
    char* const digits = start + sizeof Prefix - 1;
    char* const end = std::to_chars(digits, address.sun_path + sizeof address.sun_path, port).ptr;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (end - address.sun_path));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return false;
    }
    // Kept open on purpose: the reservation ends with the process.
    return true;
}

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
            if (error || !ReservePort(port))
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
