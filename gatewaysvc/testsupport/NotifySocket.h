#pragma once

#include "core/testsupport/TempFolder.h"

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The service manager's end of NOTIFY_SOCKET, for tests: a datagram socket
// at a file in a fresh folder or at an abstract name ("@..."), named in the
// environment (and so in that of child processes) while the object lives.
class NotifySocket {
public:
    explicit NotifySocket(bool abstractName = false, int patienceSeconds = 30)
    {
        _fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name =
            abstractName ? "@qcvgtwysvc-test-" + std::to_string(::getpid()) : _folder.File("notify");
        name.copy(address.sun_path, sizeof address.sun_path - 1);
        if (abstractName)
            address.sun_path[0] = '\0';
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size()));
        timeval wait{patienceSeconds, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifySocket()
    {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message; none when none came in time.
    std::optional<std::string> Receive()
    {
        char buffer[256];
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<size_t>(n)));
    }

private:
    TempFolder _folder{"notify"};
    int _fd = -1;
};
