#pragma once

#include "messages/QntlExport.h"

#include <chrono>
#include <cstdint>

namespace Quintrel {

// The device-wide budget of failed proofs of the verification code, across
// every peer address: a guesser with many addresses gets past the count of
// each one (PeerProofFailures), not past this. Up to a second's worth of
// checks may run at once; past that each check takes its turn, at most the
// budget's number a second, so a guess waits instead of being refused and
// the answers the guessers get slow down together. A check that was right
// gives its turn back, so only failures spend the budget. No I/O.
class QNTL_API ProofBudget {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr uint32_t DefaultFailuresPerSecond = 100;

    explicit ProofBudget(uint32_t failuresPerSecond = DefaultFailuresPerSecond) { SetFailuresPerSecond(failuresPerSecond); }
    // 0: no budget, every check runs at once.
    void SetFailuresPerSecond(uint32_t failures);
    uint32_t FailuresPerSecond() const { return _rate; }

    // Takes a check's turn: true when it may run now; false while the
    // budget is spent (nothing is taken; ask again at NextCheck).
    bool TakeCheck(TimePoint now);
    // The time from which TakeCheck succeeds again.
    TimePoint NextCheck() const;
    // A check that was taken turned out right, or was not made after all.
    void GiveBack();

private:
    static constexpr std::chrono::nanoseconds Burst = std::chrono::seconds(1);
    uint32_t _rate = 0;
    std::chrono::nanoseconds _interval{0};
    // When the budget would be whole again if no check came.
    TimePoint _due{};
};

} // namespace Quintrel
