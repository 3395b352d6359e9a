#pragma once

#include "core/GatewayExport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A planned part of a script's work. The first CheckProgress starts at 20
// percent; the steps share the other 80 in proportion to their durations.
struct ProgressStep {
    float maxPercentage = 0.0f; // the overall percentage when the step ends
    int32_t duration = 0;       // planned, milliseconds
    std::string info;           // shown with the step's reports
    float progress = 0.0f;      // the last percentage reported within the step
    float rate = 0.0f;          // percent per millisecond while the step runs
};

// One slice of a script native's timed wait (`lock` held on entry and on
// return): waits on `condition` until `released` holds (true) or until
// `sliceEnd` milliseconds of the whole wait, begun at `start`, have passed
// (false). The slice's end is set on the wall clock, which may be set forward
// while it runs: a slice that it ends before its time on the steady clock is
// waited on for what is left, with two INFO lines saying so.
QCVGTWY_API bool WaitScriptSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                                 const std::function<bool()>& released, std::chrono::steady_clock::time_point start,
                                 int64_t sliceEnd);
// The wall clock the slices are set on; null puts the system's back. For
// tests that set the clock forward.
QCVGTWY_API void SetScriptSliceWallClock(std::function<std::chrono::system_clock::time_point()> clock);

// The progress steps and timed waits of one deployment script.
//
// A native that waits for a device first calls Arm, then starts the device
// operation, then blocks in WaitForExecution until UnlockExecution (from the
// device's callback) or its time is up. Arming before the request goes out
// keeps a reply that comes back at once from being lost: the unlock clears
// the armed flag and the wait finds it clear.
//
// While a wait runs it reports an estimated percentage every 3 seconds, as
// long as the estimate stays below the current step's maximum.
//
// Every report carries the list of one device id (empty text for a runtime
// without a device).
//
// Thread contract: the script thread calls everything but UnlockExecution
// and Stop, which any thread may call. The callbacks run on the script
// thread, without the wait mutex held.
class QCVGTWY_API ProgressTracker {
public:
    using Report = std::function<void(const std::string& text, int32_t value, const std::vector<std::string>& ids)>;
    static constexpr int32_t SliceMs = 3000;
    static constexpr int32_t FailureStatus = 2;

    ProgressTracker(Report progress, Report error);
    ProgressTracker(const ProgressTracker&) = delete;
    ProgressTracker& operator=(const ProgressTracker&) = delete;

    void CreateProgressStep(int32_t seconds, const std::string& info);
    // Reports the end of the current step and starts the next one.
    void CheckProgress();
    // 100 percent as progress, or the info as an error with status 2.
    void ProgressEnd(bool success, const std::string& info);

    // Marks a wait as pending; call before the request whose answer will
    // call UnlockExecution. The ticket names this wait: an answer that
    // comes after it has ended cannot release a later one.
    uint64_t Arm();
    // Seconds > 0: true when unlocked in time, false at the time-out.
    // 0: waits without limit. Below 0: false at once. False as soon as the
    // tracker is stopped.
    bool WaitForExecution(int32_t seconds);
    void UnlockExecution();
    void UnlockExecution(uint64_t ticket);
    // Ends the current wait and every later one with false.
    void Stop();
    bool Stopped() const;

    // Set by the owner before the script starts.
    void SetDeviceId(const std::string& id) { _deviceId = id; }
    const std::string& DeviceId() const { return _deviceId; }
    const ProgressStep& Current() const { return _current; }

private:
    bool WaitWithoutLimit();
    void Send(const std::string& info, float percent);

    Report _progress;
    Report _error;
    mutable std::mutex _waitLock;
    std::condition_variable _waitCondition;
    ProgressStep _current;
    std::deque<ProgressStep> _pending;
    bool _started = false;
    bool _waiting = false; // guarded by _waitLock
    bool _stopped = false; // guarded by _waitLock
    uint64_t _ticket = 0;  // guarded by _waitLock
    int32_t _totalDuration = 0;
    std::string _deviceId;
};
