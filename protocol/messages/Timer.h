#pragma once

#include "messages/QntlExport.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quintrel {

// A named periodic timer on an event loop. The callback runs on the thread
// that runs the loop; after each expiry the timer is armed again for the
// interval before the callback is called.
//
// Start and Stop may be called from any thread: they run at once when
// called on the loop's thread and are posted to it otherwise, so the timer
// itself needs no lock. Posted work and pending waits hold a shared
// reference, so a timer must be owned by a std::shared_ptr (Start raises
// std::bad_weak_ptr otherwise) and lives until its last wait has ended.
class QNTL_API Timer : public std::enable_shared_from_this<Timer> {
public:
    Timer(boost::asio::io_context& loop, const std::string& name);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    std::string Name() const { return _name; }

    // Restarts with the stored callback and a new interval.
    void Start(uint64_t milliseconds);
    // Restarts with a new interval and callback (an empty one calls nothing
    // but keeps the timer running). Replaces any pending wait.
    void Start(uint64_t milliseconds, std::function<void()> callback);
    // Ends the series; the interval and callback stay for a later Start.
    // From another thread the stop is posted: a call that the loop is
    // already making finishes, and none follows once the stop has run.
    void Stop();
    // Makes every later expiry inert, also after a new Start. Takes effect
    // at once from any thread.
    void Finalize();

private:
    void _WaitAsync();
    void OnExpiry(const boost::system::error_code& ec, uint64_t generation);

    uint64_t _interval = 0;
    const std::string _name;
    std::function<void()> _callback;
    boost::asio::steady_timer _timer;
    std::atomic<bool> _finalized{false};
    // Counts arms and stops on the loop thread: an expiry whose handler was
    // already queued when the timer was restarted or stopped sees a newer
    // count and calls nothing.
    uint64_t _generation = 0;
};

} // namespace Quintrel
