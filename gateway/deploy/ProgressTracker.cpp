#include "deploy/ProgressTracker.h"

#include "core/ABSLoggable.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
using Clock = std::chrono::steady_clock;

std::mutex wallClockLock;
std::function<std::chrono::system_clock::time_point()> wallClock;

std::chrono::system_clock::time_point WallNow()
{
    std::lock_guard<std::mutex> guard(wallClockLock);
    return wallClock ? wallClock() : std::chrono::system_clock::now();
}
} // namespace

void SetScriptSliceWallClock(std::function<std::chrono::system_clock::time_point()> clock)
{
    std::lock_guard<std::mutex> guard(wallClockLock);
    wallClock = std::move(clock);
}

bool WaitScriptSlice(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                     const std::function<bool()>& released, Clock::time_point start, int64_t sliceEnd)
{
    for (;;) {
        const auto left = start + std::chrono::milliseconds(sliceEnd) - Clock::now();
        if (condition.wait_until(lock, WallNow() + left, released))
            return true;
        const int64_t actual =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (actual >= sliceEnd)
            return false;
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: Wait condition unlocked unexpectedly. Expected duration(ms): "
                                           << sliceEnd << " And Actual duration(ms): " << actual << "endabsl";
        ABSLoggable::GetInstance(ABS_INFO) << "FWUPGRADE: continuing wait for execution with pending time(ms): "
                                           << sliceEnd - actual << "endabsl";
    }
}

ProgressTracker::ProgressTracker(Report progress, Report error)
    : _progress(std::move(progress))
    , _error(std::move(error))
{
}

void ProgressTracker::Send(const std::string& info, float percent)
{
    if (_progress)
        _progress(info, static_cast<int32_t>(percent), {_deviceId});
}

void ProgressTracker::CreateProgressStep(int32_t seconds, const std::string& info)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Creating progress step, Info: " << info
                                        << " And Time in seconds: " << seconds << "endabsl";
    // Held to the 32-bit range, so that a script's large or negative figure
    // cannot wrap the total.
    const int64_t duration = std::clamp<int64_t>(static_cast<int64_t>(seconds) * 1000, 0, INT32_MAX);
    _totalDuration = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{_totalDuration} + duration));
    ProgressStep step;
    step.duration = static_cast<int32_t>(duration);
    step.info = info;
    _pending.push_back(std::move(step));
}

void ProgressTracker::CheckProgress()
{
    float base = 20.0f;
    if (_started) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Reporting Progress on CheckProgress. Info: "
                                            << _current.info << "Percentage: " << _current.maxPercentage
                                            << "device ID: " << _deviceId << "endabsl";
        Send(_current.info, _current.maxPercentage);
        base = _current.maxPercentage;
    } else {
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: First call for CheckProgress for current FW Upgrade"
                                            << "endabsl";
        _started = true;
    }
    if (_totalDuration == 0) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE:_TotalDuration is 0 . Failed to report progress"
                                            << "endabsl";
        return;
    }
    if (_pending.empty()) {
        ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: 0 progress steps exists for Upgrade: " << _deviceId
                                            << "endabsl";
        return;
    }
    _current = std::move(_pending.front());
    _pending.pop_front();
    _current.progress = base;
    _current.maxPercentage =
        static_cast<float>(_current.duration) * 80.0f / static_cast<float>(_totalDuration) + base;
    // A step of no duration has no rate.
    _current.rate =
        _current.duration > 0 ? (_current.maxPercentage - base) / static_cast<float>(_current.duration) : 0.0f;
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: CheckProgress Next Progress Info : " << _current.info
                                        << " Max Percentage: " << _current.maxPercentage
                                        << " Max time in seconds: " << _current.duration
                                        << " Last Report progress: " << _current.progress
                                        << " Progress for seconds: " << _current.rate << "endabsl";
}

void ProgressTracker::ProgressEnd(bool success, const std::string& info)
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Reporting Progress End to client. Status: " << success
                                        << " and Info: " << info << "endabsl";
    if (success)
        Send(info, 100.0f);
    else if (_error)
        _error(info, FailureStatus, {_deviceId});
}

uint64_t ProgressTracker::Arm()
{
    std::lock_guard<std::mutex> guard(_waitLock);
    _waiting = true;
    return ++_ticket;
}

void ProgressTracker::UnlockExecution()
{
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Wait condition satisfied. unlocking execution" << "endabsl";
    {
        std::lock_guard<std::mutex> guard(_waitLock);
        _waiting = false;
    }
    _waitCondition.notify_all();
}

void ProgressTracker::UnlockExecution(uint64_t ticket)
{
    {
        std::lock_guard<std::mutex> guard(_waitLock);
        if (ticket != _ticket)
            return;
    }
    UnlockExecution();
}

void ProgressTracker::Stop()
{
    {
        std::lock_guard<std::mutex> guard(_waitLock);
        _stopped = true;
    }
    _waitCondition.notify_all();
}

bool ProgressTracker::Stopped() const
{
    std::lock_guard<std::mutex> guard(_waitLock);
    return _stopped;
}

bool ProgressTracker::WaitForExecution(int32_t seconds)
{
    if (seconds == 0)
        return WaitWithoutLimit();
    const int64_t max = static_cast<int64_t>(seconds) * 1000;
    std::unique_lock<std::mutex> lock(_waitLock);
    ABSLoggable::GetInstance(ABS_DEBUG) << "FWUPGRADE: Wait for execution started. Max duration(ms): " << max
                                        << " For device: " << _deviceId << "endabsl";
    const auto start = Clock::now();
    const auto released = [this] { return !_waiting || _stopped; };
    int64_t waited = 0;
    int64_t slice = SliceMs;
    // Deadlines count from the start of the whole wait, so that an early
    // wake-up does not stretch it.
    while (waited < max) {
        if (WaitScriptSlice(lock, _waitCondition, released, start, waited + slice))
            return !_stopped;
        waited += slice;
        const float estimate = _current.progress + static_cast<float>(slice) * _current.rate;
        if (_current.maxPercentage > estimate) {
            _current.progress = estimate;
            slice = SliceMs;
            lock.unlock();
            Send(_current.info, estimate);
            lock.lock();
        } else {
            slice = max - waited;
        }
    }
    if (released())
        return !_stopped;
    _waiting = false;
    ABSLoggable::GetInstance(ABS_CRITICAL) << "FWUPGRADE: Wait For Execution Timed out : Condition failed "
                                           << _deviceId << "endabsl";
    return false;
}

bool ProgressTracker::WaitWithoutLimit()
{
    std::unique_lock<std::mutex> lock(_waitLock);
    while (_waiting && !_stopped) {
        const float estimate = _current.progress + static_cast<float>(SliceMs) * _current.rate;
        if (_current.maxPercentage > estimate) {
            _current.progress = estimate;
            lock.unlock();
            Send(_current.info, estimate);
            lock.lock();
        }
        _waitCondition.wait_for(lock, std::chrono::milliseconds(SliceMs), [this] { return !_waiting || _stopped; });
    }
    return !_stopped;
}
