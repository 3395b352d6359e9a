#pragma once

#include "messages/QntlExport.h"

#include <chrono>
#include <cstddef>

namespace Quintrel {

// Decides when a bound that refuses peers says so in the log, so that a
// flood of refusals writes a few lines, not one per refusal. No I/O: the
// caller logs what it is told to.
//
// The first refusal of an episode is told at once; later ones are counted
// and told as one line at most once per interval while they go on. The
// episode ends when the caller reports the bound clear again, but not
// before an interval has passed since the last line, so a peer that keeps
// going back and forth across the bound cannot start an episode per turn.
//
// Not thread-safe: the owner holds its lock around each call.
class QNTL_API RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds DefaultInterval{60};

    enum class Say {
        Nothing,
        FirstRefusal, // an episode starts
        MoreRefused,  // Count() more were refused since the last line
        Ended,        // the bound is clear; Count() were refused since the last line
    };

    explicit RefusalLog(Clock::duration interval = DefaultInterval) : _interval(interval) {}

    Say Refused(Clock::time_point now);
    Say Clear(Clock::time_point now);
    // The refusals since the last line, for MoreRefused and Ended.
    std::size_t Count() const { return _told; }
    bool InEpisode() const { return _active; }

private:
    Clock::duration _interval;
    bool _active = false;
    std::size_t _unreported = 0;
    std::size_t _told = 0;
    Clock::time_point _lastLine{};
};

} // namespace Quintrel
