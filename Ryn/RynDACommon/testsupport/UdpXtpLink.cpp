/*
 * Exchanges frames with a loopback peer over a connected UDP socket and manages the child process
 * that can play that peer. Outgoing frames leave on the caller's thread, while a second thread
 * polls for answers and delivers them to the transport. The simulator is started first, because
 * its port is what the link connects to.
 */
#include "Ryn/RynDACommon/testsupport/UdpXtpLink.h"

#include "Types/testsupport/ChildFirstLine.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ryntest {

UdpXtpLink::UdpXtpLink(ryn::XtpTransport& transport, std::uint8_t device, std::uint16_t port)
    : transport_(transport), device_(device)
{
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0)
        throw std::runtime_error("udp socket: " + std::string(std::strerror(errno)));
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
        ::close(socket_);
        throw std::runtime_error("udp connect: " + std::string(std::strerror(errno)));
    }
    // Started last among the steps that can fail, because a throw from the constructor with a
    // running thread member would end the program.
    thread_ = std::thread([this] { receive(); });
    transport_.setLink(device_, this);
}

UdpXtpLink::~UdpXtpLink()
{
    // Unregistered first, then the flag is set before shutdown wakes the poll, so the loop finds
    // it set. The socket closes only after the join, as the thread still uses its number.
    transport_.setLink(device_, nullptr);
    stopping_ = true;
    ::shutdown(socket_, SHUT_RDWR);
    thread_.join();
    ::close(socket_);
}

void UdpXtpLink::send(std::uint64_t handle, const std::uint8_t* data, std::size_t length)
{
    std::vector<std::uint8_t> datagram(8 + length);
    // Handle 0x0102 gives six zero bytes, then 0x01 and 0x02; receive rebuilds it in the same
    // order.
    for (int i = 0; i < 8; ++i)
        datagram[i] = static_cast<std::uint8_t>(handle >> (56 - 8 * i));
    std::memcpy(datagram.data() + 8, data, length);
    if (::send(socket_, datagram.data(), datagram.size(), 0) < 0)
        throw std::runtime_error("udp send: " + std::string(std::strerror(errno)));
}

void UdpXtpLink::receive()
{
    std::vector<std::uint8_t> buffer(2048);
    while (!stopping_) {
        pollfd p{socket_, POLLIN, 0};
        // The 200 ms timeout bounds how long the loop goes without checking stopping_.
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(socket_, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            // On a connected UDP socket a refusal of an earlier datagram surfaces here.
            if (errno == ECONNREFUSED && !stopping_)
                transport_.linkLost(device_);
            continue;
        }
        if (n == 0 && stopping_)
            break;
        if (n < 8)
            continue;
        std::uint64_t handle = 0;
        for (int i = 0; i < 8; ++i)
            handle = (handle << 8) | buffer[i];
        ++received_;
        transport_.deliver(handle, buffer.data() + 8, static_cast<std::size_t>(n - 8));
    }
}

XtpSimProcess::XtpSimProcess(const char* program, const char* mode)
{
    const XModel::testsupport::StartedChild child = XModel::testsupport::startChildReadFirstLine({program, mode});
    if (child.pid < 0)
        throw std::runtime_error("cannot start xtp-sim");
    pid_ = child.pid;
    const std::string& line = child.firstLine;
    port_ = static_cast<std::uint16_t>(std::strtoul(line.c_str(), nullptr, 10));
    if (port_ == 0) {
        // The destructor does not run when a constructor throws, so the child is ended here.
        kill();
        throw std::runtime_error("xtp-sim gave no port: " + line);
    }
}

XtpSimProcess::~XtpSimProcess()
{
    kill();
}

void XtpSimProcess::kill()
{
    // Makes a second call harmless, and keeps -1 from ::kill, where it would address every process
    // that may be signalled.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace ryntest
