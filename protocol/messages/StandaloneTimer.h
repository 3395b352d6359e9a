#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace Quintrel {

// A periodic timer with a thread of its own, for work that must go on
// whatever the event loop is doing. The next period starts when the
// callback has returned. The callback must not Start or Stop its own timer.
class StandaloneTimer {
public:
    StandaloneTimer() = default;
    ~StandaloneTimer();
    StandaloneTimer(const StandaloneTimer&) = delete;
    StandaloneTimer& operator=(const StandaloneTimer&) = delete;

    // False, with nothing changed, for an empty callback, 0 ms, or a timer
    // that is already started.
    bool Start(uint64_t milliseconds, std::function<void()> callback);
    // Waits for a running callback to return and for the thread to end.
    // Called from the timer's own callback it throws std::system_error
    // (resource_deadlock_would_occur) and the timer keeps running.
    void Stop();

private:
    void Run();

    std::thread _thread;
    std::condition_variable _wakeup;
    std::mutex _controlLock;
    std::mutex _loopLock;
    bool _stopRequested = false;
    uint64_t _interval = 0;
    std::function<void()> _callback;
    // The thread running Run, so Stop can tell a call from the callback
    // without touching _thread while Start may be writing it.
    std::atomic<std::thread::id> _runThread{};
};

} // namespace Quintrel
