/*
 * Carries requests from device threads to host threads through one process-wide queue. The enqueue
 * functions fill fields their kind does not use with 0 or an empty text, and pass the service
 * switch before they push. Taking does not look at the switch, so requests queued earlier can
 * still be collected after it goes off.
 */
#include "Host/HostRequest.h"

namespace XModel {

std::atomic<bool> routerServiceActive{false};

void HostRequestQueue::push(HostRequest request)
{
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    // Notified after the lock is let go, so the woken taker does not run straight into a held
    // mutex.
    ready_.notify_one();
}

HostRequestQueue::Taken HostRequestQueue::take(std::chrono::milliseconds wait, HostRequest& request)
{
    std::unique_lock lock(mutex_);
    if (requests_.empty()) {
        // The steady clock, so that a change of the system time neither
        // stretches nor cuts the host's wait.
        if (wait.count() <= 0 ||
            ready_.wait_until(lock, std::chrono::steady_clock::now() + wait) == std::cv_status::timeout) {
            // A request may arrive just as the time runs out, so a time-out counts only if the
            // queue is still empty.
            if (requests_.empty())
                return Taken::TimedOut;
        }
        // There is one wait and no loop: a spurious wake, or another taker being faster, ends the
        // call early with request untouched.
        if (requests_.empty())
            return Taken::WokenEmpty;
    }
    request = std::move(requests_.front());
    requests_.pop_front();
    return Taken::Request;
}

std::size_t HostRequestQueue::size() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

HostRequestQueue& hostRequestQueue()
{
    static HostRequestQueue queue;
    return queue;
}

namespace {

// Forces the function's static queue to be built during load instead of at the first request.
[[maybe_unused]] const bool requestQueueMadeAtLoad = (hostRequestQueue(), true);

bool enqueue(HostRequestKind kind, std::int32_t device, std::int32_t connection, std::string data)
{
    if (!routerServiceActive.load())
        return false;
    hostRequestQueue().push(HostRequest{kind, device, connection, std::move(data)});
    return true;
}

} // namespace

bool enqueueHostRequestConnect(std::int32_t device, const std::string& deviceName)
{
    return enqueue(HostRequestKind::Connect, device, 0, deviceName);
}

bool enqueueHostRequestClose(std::int32_t device, std::int32_t connection)
{
    return enqueue(HostRequestKind::Close, device, connection, {});
}

bool enqueueHostRequestDeviceRemoved(std::int32_t device)
{
    return enqueue(HostRequestKind::DeviceRemoved, device, 0, {});
}

bool enqueueHostRequestSend(std::int32_t device, std::int32_t connection, std::string bytes)
{
    return enqueue(HostRequestKind::Send, device, connection, std::move(bytes));
}

bool enqueueHostRequestText(std::int32_t device, const std::string& text)
{
    return enqueue(HostRequestKind::Text, device, 0, text);
}

} // namespace XModel
