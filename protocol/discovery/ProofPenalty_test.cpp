#include "discovery/ProofPenalty.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

using namespace std::chrono_literals;
using Action = ProofPenalty::Action;

TEST(ProofPenalty, DefaultAnswersThreeAtOnceThenLaterThenCloses)
{
    const ProofPenalty penalty;
    struct Row {
        uint32_t failures;
        Action action;
        std::chrono::milliseconds delay;
    };
    const Row rows[] = {
        {1, Action::Answer, 0ms},         {2, Action::Answer, 0ms},         {3, Action::Answer, 0ms},
        {4, Action::AnswerLater, 1000ms}, {5, Action::AnswerLater, 2000ms}, {6, Action::AnswerLater, 3000ms},
        {7, Action::AnswerLater, 4000ms}, {8, Action::Close, 0ms},          {9, Action::Close, 0ms},
        {5000, Action::Close, 0ms},
    };
    for (const auto& r : rows) {
        const auto d = penalty.ForFailure(r.failures);
        EXPECT_EQ(d.action, r.action) << r.failures;
        EXPECT_EQ(d.delay, r.delay) << r.failures;
    }
}

TEST(ProofPenalty, CustomLimits)
{
    const ProofPenalty never(0, 0, 10ms);
    EXPECT_EQ(never.ForFailure(1).action, Action::AnswerLater);
    EXPECT_EQ(never.ForFailure(1).delay, 10ms);
    EXPECT_EQ(never.ForFailure(100000).action, Action::AnswerLater);

    const ProofPenalty strict(1, 2, 0ms);
    EXPECT_EQ(strict.ForFailure(1).action, Action::Answer);
    EXPECT_EQ(strict.ForFailure(2).action, Action::Close);
}

} // namespace
} // namespace Quintrel
