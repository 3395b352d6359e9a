#pragma once

// A test's side of datagrams to a qntldev on loopback: sockets bound to a
// loopback address of the test's choice, datagrams packed with lines, and
// the answers that come back, counted; and the resident memory of a process.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The largest payload one IPv4 datagram carries.
inline constexpr std::size_t kMaxDatagram = 65507;

// The line as many times as one datagram holds it.
inline std::string PackedLines(const std::string& line)
{
    std::string payload;
    while (payload.size() + line.size() <= kMaxDatagram)
        payload += line;
    return payload;
}

struct Answers {
    std::size_t datagrams = 0;
    std::size_t bytes = 0;
    std::vector<std::string> lines;
};

// A UDP socket bound to the address, with room for every answer of an
// unbounded burst, so that a count is the sender's and not the receive
// buffer's; -1 when it cannot be had.
inline int BoundUdpSocket(const std::string& address = "127.0.0.1")
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return fd;
    const int room = 16 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline void SendDatagram(int fd, uint16_t port, const std::string& payload)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Takes in what comes back to the socket: the first answer may take a while
// (the device handles every line of a datagram first; many seconds in a
// sanitized build on a loaded machine, so the wait only keeps a broken run
// from hanging), then it stops when nothing has come for `quietMs`.
inline Answers CollectAnswers(int fd, int quietMs)
{
    Answers got;
    const timeval first{120, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &first, sizeof first);
    std::vector<char> buffer(70000);
    while (true) {
        const auto n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        if (got.datagrams++ == 0) {
            const timeval quiet{quietMs / 1000, (quietMs % 1000) * 1000};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
        }
        got.bytes += static_cast<std::size_t>(n);
        got.lines.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    return got;
}

// The resident memory of a process in kB, 0 when it cannot be read.
inline std::size_t ResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}
