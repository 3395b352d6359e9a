#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A TCP relay on 127.0.0.1 to a port of the same host: it passes bytes both
// ways until Stall, after which it reads nothing more from either side and
// answers nothing, holding the connections open, as a broker that hangs.
// Resume lets new and held connections flow again. Its receive buffers are
// small, so a client writing into a stalled relay soon finds its writes
// make no progress.
class StallingProxy {
public:
    explicit StallingProxy(int targetPort)
        : _targetPort(targetPort)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const int small = 4096;
        ::setsockopt(_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _acceptor = std::thread([this] { Accept(); });
    }

    ~StallingProxy()
    {
        _quit = true;
        ::shutdown(_listener, SHUT_RDWR);
        _acceptor.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard<std::mutex> guard(_lock);
            pumps.swap(_pumps);
        }
        for (std::thread& pump : pumps)
            pump.join();
        ::close(_listener);
    }

    int Port() const { return _port; }
    void Stall() { _stalled = true; }
    void Resume() { _stalled = false; }
    // Passes `bytes` more from the target to the client, then stalls, as a
    // broker that hangs in the middle of a message.
    void StallAfter(long long bytes) { _budget = bytes; }
    // Connections accepted so far.
    int Accepted() const { return _accepted; }

private:
    void Accept()
    {
        while (!_quit) {
            pollfd ready{_listener, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            const int client = ::accept(_listener, nullptr, nullptr);
            if (client < 0)
                continue;
            ++_accepted;
            std::lock_guard<std::mutex> guard(_lock);
            _pumps.emplace_back([this, client] { Pump(client); });
        }
    }

    void Pump(int client)
    {
        const int broker = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<unsigned short>(_targetPort));
        if (::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::vector<char> buffer(4096);
            bool open = true;
            while (open && !_quit) {
                if (_stalled) {
                    // Holds both ends; whatever comes waits in the buffers.
                    pollfd none{-1, 0, 0};
                    ::poll(&none, 1, 10);
                    continue;
                }
                pollfd ends[2] = {{client, POLLIN, 0}, {broker, POLLIN, 0}};
                if (::poll(ends, 2, 20) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    std::size_t room = buffer.size();
                    const long long budget = _budget;
                    if (i == 1 && budget >= 0)
                        room = std::min<std::size_t>(room, static_cast<std::size_t>(budget));
                    if (room == 0) {
                        _stalled = true;
                        break;
                    }
                    const ssize_t got = ::recv(ends[i].fd, buffer.data(), room, 0);
                    if (got <= 0) {
                        open = false;
                        break;
                    }
                    if (i == 1 && budget >= 0)
                        _budget -= got;
                    open = SendAll(ends[1 - i].fd, buffer.data(), static_cast<std::size_t>(got));
                }
            }
        }
        ::close(broker);
        ::close(client);
    }

    static bool SendAll(int socket, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    int _targetPort;
    int _listener = -1;
    int _port = 0;
    std::atomic<bool> _quit{false};
    std::atomic<bool> _stalled{false};
    // Bytes still passed from the target before a stall; -1 for no bound.
    std::atomic<long long> _budget{-1};
    std::atomic<int> _accepted{0};
    std::mutex _lock;
    std::vector<std::thread> _pumps;
    std::thread _acceptor;
};
