#pragma once

#include "messages/QntlExport.h"

#include <chrono>
#include <cstdint>

namespace Quintrel {

// What a device does with the answer to a failed "authenticate" proof, by
// how many proofs have failed on the connection so far: the first few are
// answered at once (a controller with a stale code, a typo), then each
// answer waits longer, and then the connection is closed. Guessing the code
// therefore costs a new connection every few tries and seconds per try,
// instead of thousands of answers a second. No I/O.
class QNTL_API ProofPenalty {
public:
    static constexpr uint32_t DefaultFreeFailures = 3;
    static constexpr uint32_t DefaultCloseAtFailure = 8;
    static constexpr std::chrono::milliseconds DefaultDelayStep{1000};

    enum class Action { Answer, AnswerLater, Close };
    struct Decision {
        Action action = Action::Answer;
        std::chrono::milliseconds delay{0}; // for AnswerLater
    };

    ProofPenalty() = default;
    // freeFailures: failures answered at once; closeAtFailure: the failure
    // that closes the connection (0: never); delayStep: the wait added per
    // failure past the free ones.
    ProofPenalty(uint32_t freeFailures, uint32_t closeAtFailure, std::chrono::milliseconds delayStep)
        : _free(freeFailures), _closeAt(closeAtFailure), _step(delayStep)
    {
    }

    // failures: the count including the failure being answered (1 for the
    // first).
    Decision ForFailure(uint32_t failures) const
    {
        if (_closeAt != 0 && failures >= _closeAt)
            return {Action::Close, {}};
        if (failures <= _free)
            return {Action::Answer, {}};
        return {Action::AnswerLater, _step * static_cast<int64_t>(failures - _free)};
    }

    uint32_t FreeFailures() const { return _free; }
    uint32_t CloseAtFailure() const { return _closeAt; }

private:
    uint32_t _free = DefaultFreeFailures;
    uint32_t _closeAt = DefaultCloseAtFailure;
    std::chrono::milliseconds _step = DefaultDelayStep;
};

} // namespace Quintrel
