#include "messages/StandaloneTimer.h"

#include "messages/QuintrelLoggable.h"

#include <chrono>
#include <system_error>

namespace Quintrel {

StandaloneTimer::~StandaloneTimer()
{
    try {
        Stop();
    } catch (const std::exception&) {
        // A destructor run on the timer's own thread cannot join it; the
        // thread is left to end with the process rather than aborting it.
        if (_thread.joinable())
            _thread.detach();
    }
}

bool StandaloneTimer::Start(uint64_t milliseconds, std::function<void()> callback)
{
    if (!callback || milliseconds == 0)
        return false;
    std::lock_guard<std::mutex> control(_controlLock);
    if (_callback || _interval != 0)
        return false;
    _interval = milliseconds;
    _callback = std::move(callback);
    _thread = std::thread([this] { Run(); });
    return true;
}

void StandaloneTimer::Stop()
{
    // Locking _loopLock from the callback would deadlock: refuse instead.
    if (_runThread.load() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "StandaloneTimer::Stop called from its own callback");
    std::lock_guard<std::mutex> control(_controlLock);
    if (!_callback || _interval == 0)
        return;
    {
        std::lock_guard<std::mutex> loop(_loopLock);
        _stopRequested = true;
    }
    _wakeup.notify_all();
    _thread.join();
    _stopRequested = false;
    _interval = 0;
    _callback = nullptr;
}

void StandaloneTimer::Run()
{
    static const QuintrelLoggable log("QTMR");
    _runThread = std::this_thread::get_id();
    std::unique_lock<std::mutex> loop(_loopLock);
    while (!_stopRequested) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(_interval);
        if (_wakeup.wait_until(loop, deadline, [this] { return _stopRequested; }))
            break;
        // An exception must not leave the thread: that would end the process.
        try {
            _callback();
        } catch (const std::exception& e) {
            LogError(log, "QN1102E Standalone timer callback failed", e.what());
        } catch (...) {
            LogError(log, "QN1102E Standalone timer callback failed", "unknown exception");
        }
    }
    _runThread = std::thread::id();
}

} // namespace Quintrel
