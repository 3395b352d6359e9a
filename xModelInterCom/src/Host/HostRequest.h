#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace XModel {

// What a device asks of the host, which owns every connection.
enum class HostRequestKind : std::int32_t { Connect = 1, Close = 2, DeviceRemoved = 3, Send = 4, Text = 5 };

struct HostRequest {
    HostRequestKind kind;
    std::int32_t device = 0;
    std::int32_t connection = 0;
    std::string data;
};

// Off at load; while off, devices' requests are refused and the host's
// connection events queue nothing. Read by every thread without a lock.
extern std::atomic<bool> routerServiceActive;

// The process-wide queue of requests to the host, first in first out and
// unbounded: a device never waits for the host to drain it.
//
// Thread contract: any thread appends; any number of host threads take. The
// mutex is held only to append or take one request; each append wakes one
// taker.
class HostRequestQueue {
public:
    enum class Taken { Request, TimedOut, WokenEmpty };

    void push(HostRequest request);
    // Waits up to the time for a request when there is none; 0 or less does
    // not wait. WokenEmpty when a wake found the queue emptied by another
    // taker.
    Taken take(std::chrono::milliseconds wait, HostRequest& request);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<HostRequest> requests_;
};

HostRequestQueue& hostRequestQueue();

// Each refuses (false, nothing queued) while the service is off.
bool enqueueHostRequestConnect(std::int32_t device, const std::string& deviceName);
bool enqueueHostRequestClose(std::int32_t device, std::int32_t connection);
bool enqueueHostRequestDeviceRemoved(std::int32_t device);
bool enqueueHostRequestSend(std::int32_t device, std::int32_t connection, std::string bytes);
bool enqueueHostRequestText(std::int32_t device, const std::string& text);

} // namespace XModel
