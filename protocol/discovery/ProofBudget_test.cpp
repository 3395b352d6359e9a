#include "discovery/ProofBudget.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

using namespace std::chrono_literals;
using TimePoint = ProofBudget::TimePoint;

// A second's worth of checks at once, then one per turn; time brings the
// budget back; a right check gives its turn back.
TEST(ProofBudget, ASecondsWorthAtOnceThenOneAtATime)
{
    ProofBudget budget(100);
    const TimePoint start{std::chrono::hours(1)};
    int taken = 0;
    while (budget.TakeCheck(start))
        ++taken;
    EXPECT_EQ(taken, 100);
    EXPECT_EQ(budget.NextCheck(), start + 10ms);
    EXPECT_FALSE(budget.TakeCheck(start + 9ms));
    EXPECT_TRUE(budget.TakeCheck(start + 10ms));
    EXPECT_FALSE(budget.TakeCheck(start + 10ms));
    // A right proof gives its turn back at once.
    budget.GiveBack();
    EXPECT_TRUE(budget.TakeCheck(start + 10ms));
    // Over any long stretch, at most the budget's number a second.
    int later = 0;
    for (auto t = start + 10ms; t <= start + 10s + 10ms; t += 1ms)
        later += budget.TakeCheck(t);
    EXPECT_EQ(later, 1000);
    // Quiet for a second: a second's worth again.
    taken = 0;
    while (budget.TakeCheck(start + 12s))
        ++taken;
    EXPECT_EQ(taken, 100);
}

TEST(ProofBudget, NoBudgetChecksEverythingAtOnce)
{
    ProofBudget budget(0);
    const TimePoint start{std::chrono::hours(1)};
    for (int i = 0; i < 100000; ++i)
        ASSERT_TRUE(budget.TakeCheck(start)) << i;
    budget.SetFailuresPerSecond(2);
    EXPECT_TRUE(budget.TakeCheck(start));
    EXPECT_TRUE(budget.TakeCheck(start));
    EXPECT_FALSE(budget.TakeCheck(start));
    EXPECT_EQ(budget.FailuresPerSecond(), 2u);
}

} // namespace
} // namespace Quintrel
