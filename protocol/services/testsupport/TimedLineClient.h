#pragma once

// A line client for loopback tests whose reads give up after a bounded
// wait, so that a missing line fails the test instead of hanging it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Quintrel::testing {

class TimedLineClient {
public:
    explicit TimedLineClient(uint16_t port)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect to the test host");
        int one = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~TimedLineClient() { Close(); }
    TimedLineClient(const TimedLineClient&) = delete;
    TimedLineClient& operator=(const TimedLineClient&) = delete;

    void Close()
    {
        if (_fd >= 0)
            ::close(_fd);
        _fd = -1;
    }
    void Send(const std::string& line)
    {
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::send(_fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }
    // The next line without its line feed; empty when none came in time.
    std::string ReadLine(std::chrono::milliseconds wait = std::chrono::milliseconds(5000))
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto end = _buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = _buffer.substr(0, end);
                _buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[4096];
            const ssize_t n = ::recv(_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return {};
            _buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    std::string Ask(const std::string& line)
    {
        Send(line);
        return ReadLine();
    }
    int Handle() const { return _fd; }

private:
    int _fd = -1;
    std::string _buffer;
};

} // namespace Quintrel::testing
