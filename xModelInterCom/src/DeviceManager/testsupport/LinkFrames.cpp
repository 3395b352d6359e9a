#include "xModelInterCom/src/DeviceManager/testsupport/LinkFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace XModel::testsupport {

namespace {

// Runs `io` (send or recv) until all `size` bytes went; false on a failure
// or the end of the stream.
template <class Bytes, class Io>
bool transferAll(Bytes* data, std::size_t size, Io&& io)
{
    while (size > 0) {
        const ssize_t n = io(data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size, int flags = 0)
{
    return transferAll(data, size,
                       [fd, flags](const char* d, std::size_t n) { return ::send(fd, d, n, MSG_NOSIGNAL | flags); });
}

bool readAll(int fd, char* data, std::size_t size)
{
    return transferAll(data, size, [fd](char* d, std::size_t n) { return ::recv(fd, d, n, 0); });
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

// The length is held back by MSG_MORE and leaves with the bytes, which are
// sent from where they lie instead of being copied behind it first.
bool writeFrame(int fd, std::string_view bytes)
{
    const std::uint32_t size = htonl(static_cast<std::uint32_t>(bytes.size()));
    const auto* prefix = reinterpret_cast<const char*>(&size);
    if (bytes.empty())
        return writeAll(fd, prefix, sizeof size);
    return writeAll(fd, prefix, sizeof size, MSG_MORE) && writeAll(fd, bytes.data(), bytes.size());
}

bool readFrame(int fd, std::string& bytes)
{
    std::uint32_t size = 0;
    if (!readAll(fd, reinterpret_cast<char*>(&size), sizeof size))
        return false;
    size = ntohl(size);
    if (size > kMaxFrame)
        return false;
    bytes.resize(size);
    return readAll(fd, bytes.data(), size);
}

int listenLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

int connectLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace XModel::testsupport
