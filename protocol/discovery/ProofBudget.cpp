#include "discovery/ProofBudget.h"

#include <algorithm>

namespace Quintrel {

void ProofBudget::SetFailuresPerSecond(uint32_t failures)
{
    _rate = failures;
    _interval = failures == 0 ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(std::chrono::seconds(1)) / failures;
}

bool ProofBudget::TakeCheck(TimePoint now)
{
    if (_rate == 0)
        return true;
    const TimePoint due = std::max(_due, now);
    if (due - now > Burst - _interval)
        return false;
    _due = due + _interval;
    return true;
}

ProofBudget::TimePoint ProofBudget::NextCheck() const
{
    return _due - (Burst - _interval);
}

void ProofBudget::GiveBack()
{
    _due -= _interval;
}

} // namespace Quintrel
