#include "transport/RefusalLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quintrel {
namespace {

using Say = RefusalLog::Say;
using namespace std::chrono_literals;

// One step: at second t, a refusal or a clear, and what the log must say.
struct RefusalStep {
    int t;
    bool refused;
    Say say;
    std::size_t count; // checked for MoreRefused and Ended
};

TEST(RefusalLog, AFloodSaysAFewLinesAndAnEpisodeEndsOnlyAfterTheInterval)
{
    const std::vector<RefusalStep> steps = {
        {0, true, Say::FirstRefusal, 1},
        {1, true, Say::Nothing, 0},
        {2, true, Say::Nothing, 0},
        {3, false, Say::Nothing, 0},  // clear again too soon: the episode goes on
        {4, true, Say::Nothing, 0},   // so this starts none
        {60, true, Say::MoreRefused, 4},
        {61, true, Say::Nothing, 0},
        {119, false, Say::Nothing, 0},
        {120, false, Say::Ended, 1},
        {121, false, Say::Nothing, 0}, // nothing to end
        {122, true, Say::FirstRefusal, 1},
    };
    RefusalLog log(60s);
    const auto start = RefusalLog::Clock::time_point{} + 1000s;
    for (const auto& step : steps) {
        const auto now = start + std::chrono::seconds(step.t);
        const Say said = step.refused ? log.Refused(now) : log.Clear(now);
        EXPECT_EQ(said, step.say) << "at " << step.t;
        if (said == Say::MoreRefused || said == Say::Ended) {
            EXPECT_EQ(log.Count(), step.count) << "at " << step.t;
        }
    }
    EXPECT_TRUE(log.InEpisode());
}

TEST(RefusalLog, TenThousandRefusalsInAMinuteSayOneLine)
{
    RefusalLog log(60s);
    const auto start = RefusalLog::Clock::time_point{} + 1000s;
    int lines = 0;
    for (int i = 0; i < 10000; ++i)
        if (log.Refused(start + std::chrono::milliseconds(i * 5)) != Say::Nothing)
            ++lines;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(log.Refused(start + 60s), Say::MoreRefused);
    EXPECT_EQ(log.Count(), 10000u);
}

} // namespace
} // namespace Quintrel
