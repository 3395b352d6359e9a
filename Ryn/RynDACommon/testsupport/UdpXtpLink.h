#pragma once

#include "Ryn/RynDACommon/XtpTransport.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace ryntest {

// Carries XTP frames to a word memory on loopback UDP: each datagram is the
// 8-byte request handle (most significant byte first), then the frame; the
// answers come back the same way and go to the transport from a receive
// thread of the link's own. A refused datagram (the peer is gone) tells the
// transport that the link is lost.
class UdpXtpLink : public ryn::XtpDeviceLink {
public:
    UdpXtpLink(ryn::XtpTransport& transport, std::uint8_t device, std::uint16_t port);
    UdpXtpLink(const UdpXtpLink&) = delete;
    UdpXtpLink& operator=(const UdpXtpLink&) = delete;
    // Leaves the transport's table, then stops the receive thread.
    ~UdpXtpLink() override;

    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override;
    std::uint64_t received() const { return received_; }

private:
    void receive();

    ryn::XtpTransport& transport_;
    std::uint8_t device_;
    int socket_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> received_{0};
    std::thread thread_;
};

// Starts the xtp-sim program with the mode; its port is read from its
// first output line. Killed and reaped by the destructor or by kill().
class XtpSimProcess {
public:
    explicit XtpSimProcess(const char* program, const char* mode = "normal");
    ~XtpSimProcess();
    std::uint16_t port() const { return port_; }
    void kill();

private:
    int pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace ryntest
