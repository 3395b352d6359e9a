#pragma once

#include "Ryn/RynDACommon/RynHost.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace sditest {

// A service channel to svc-sim over loopback TCP: requests go out as JSON
// lines on the caller's thread, answers come back on the channel's own
// reader thread.
class SvcSimChannel : public ryn::ServiceChannel {
public:
    explicit SvcSimChannel(std::uint16_t port);
    ~SvcSimChannel() override;

    void setErrorHandler(Handler handler) override;
    void setResponseHandler(Handler handler) override;
    void send(const std::string& command, std::int32_t context, const std::string& payload) override;

    bool connected() const { return fd_ >= 0; }
    // Answers the reader thread has handed on.
    std::size_t delivered() const { return delivered_.load(); }

private:
    void read();

    int fd_ = -1;
    std::mutex mutex_;
    Handler error_;
    Handler response_;
    std::atomic<std::size_t> delivered_{0};
    std::thread reader_;
};

} // namespace sditest
