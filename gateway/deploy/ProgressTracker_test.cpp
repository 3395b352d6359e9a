#include "deploy/ProgressTracker.h"

#include "core/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include <string>
#include <thread>
#include <vector>

namespace {

// Every report as "p:<text>:<value>:<ids>" or "e:<text>:<value>:<ids>".
struct TrackerReports {
    std::vector<std::string> seen;
    ProgressTracker tracker{Record("p"), Record("e")};

    ProgressTracker::Report Record(const std::string& kind)
    {
        return [this, kind](const std::string& text, int32_t value, const std::vector<std::string>& ids) {
            std::string list;
            for (const std::string& id : ids)
                list += "[" + id + "]";
            seen.push_back(kind + ":" + text + ":" + std::to_string(value) + ":" + list);
        };
    }
};

TEST(ProgressTrackerTest, StepsShareEightyPercentAfterTwenty)
{
    TrackerReports r;
    r.tracker.SetDeviceId("G");
    r.tracker.CreateProgressStep(10, "copy");
    r.tracker.CreateProgressStep(30, "flash");
    r.tracker.CheckProgress();
    EXPECT_TRUE(r.seen.empty()) << "the first call only starts the first step";
    EXPECT_FLOAT_EQ(r.tracker.Current().maxPercentage, 40.0f);
    r.tracker.CheckProgress();
    EXPECT_FLOAT_EQ(r.tracker.Current().maxPercentage, 100.0f);
    r.tracker.CheckProgress();
    EXPECT_EQ(r.seen, (std::vector<std::string>{"p:copy:40:[G]", "p:flash:100:[G]"}));
}

TEST(ProgressTrackerTest, CheckWithoutStepsStartsAllTheSame)
{
    TrackerReports r;
    r.tracker.CheckProgress();
    EXPECT_TRUE(r.seen.empty());
    r.tracker.CreateProgressStep(5, "later");
    r.tracker.CheckProgress();
    // The second call reports the (empty) current step before it starts
    // the new one, weighed from 0.
    EXPECT_EQ(r.seen, (std::vector<std::string>{"p::0:[]"}));
    EXPECT_FLOAT_EQ(r.tracker.Current().maxPercentage, 80.0f);
}

TEST(ProgressTrackerTest, EndReportsHundredOrFailureWithTheDeviceList)
{
    TrackerReports r;
    r.tracker.ProgressEnd(true, "done");
    r.tracker.ProgressEnd(false, "broken");
    r.tracker.SetDeviceId("D1");
    r.tracker.ProgressEnd(false, "x");
    EXPECT_EQ(r.seen, (std::vector<std::string>{"p:done:100:[]", "e:broken:2:[]", "e:x:2:[D1]"}));
}

TEST(ProgressTrackerTest, HugeOrNegativeStepsDoNotWrapTheTotal)
{
    TrackerReports r;
    r.tracker.CreateProgressStep(-5, "negative");
    r.tracker.CreateProgressStep(INT32_MAX, "huge");
    r.tracker.CreateProgressStep(INT32_MAX, "huge too");
    r.tracker.CheckProgress();
    EXPECT_FLOAT_EQ(r.tracker.Current().maxPercentage, 20.0f);
    r.tracker.CheckProgress();
    EXPECT_GT(r.tracker.Current().maxPercentage, 20.0f);
    EXPECT_LE(r.tracker.Current().maxPercentage, 100.0f);
}

TEST(ProgressTrackerTest, AnUnlockBetweenArmAndWaitIsKept)
{
    // A reply that arrives before the script thread reaches its wait.
    for (int32_t seconds : {0, 5}) {
        TrackerReports r;
        r.tracker.Arm();
        r.tracker.UnlockExecution();
        EXPECT_TRUE(r.tracker.WaitForExecution(seconds)) << seconds;
    }
}

TEST(ProgressTrackerTest, UnlimitedWaitEndsOnUnlockFromAnotherThread)
{
    TrackerReports r;
    r.tracker.Arm();
    std::thread unlock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.tracker.UnlockExecution();
    });
    EXPECT_TRUE(r.tracker.WaitForExecution(0));
    unlock.join();
}

TEST(ProgressTrackerTest, NegativeWaitTimesOutAtOnceAndStopEndsWaits)
{
    TrackerReports r;
    r.tracker.Arm();
    EXPECT_FALSE(r.tracker.WaitForExecution(-1));
    r.tracker.Arm();
    std::thread stop([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        r.tracker.Stop();
    });
    EXPECT_FALSE(r.tracker.WaitForExecution(0));
    stop.join();
    r.tracker.Arm();
    EXPECT_FALSE(r.tracker.WaitForExecution(30)) << "a stopped tracker does not wait";
    EXPECT_TRUE(r.seen.empty());
}

TEST(ProgressTrackerTest, TimedOutWaitReportsOneEstimatePerSlice)
{
    TrackerReports r;
    r.tracker.SetDeviceId("G");
    r.tracker.CreateProgressStep(10, "copy");
    r.tracker.CreateProgressStep(30, "flash");
    r.tracker.CheckProgress();
    r.tracker.Arm();
    // One slice of 3 s at 0.002 percent per millisecond: 26 percent.
    EXPECT_FALSE(r.tracker.WaitForExecution(1));
    EXPECT_EQ(r.seen, (std::vector<std::string>{"p:copy:26:[G]"}));
    // The time-out left nothing armed: an unlock that comes late does not
    // end the next wait early, the next Arm does.
    r.tracker.UnlockExecution();
    r.tracker.Arm();
    r.tracker.Stop();
    EXPECT_FALSE(r.tracker.WaitForExecution(1));
}

// The wall clock is set 2 s forward just after the first slice was set on
// it: that slice ends 2 s early, and the wait goes on for what it has left.
TEST(ProgressTrackerTest, AWallClockSetForwardDoesNotShortenTheWait)
{
    struct Restore {
        ~Restore() { SetScriptSliceWallClock(nullptr); }
    } restore;
    std::atomic<bool> first{true};
    SetScriptSliceWallClock([&first] {
        const auto now = std::chrono::system_clock::now();
        return first.exchange(false) ? now - std::chrono::seconds(2) : now;
    });
    LogCapture log;
    TrackerReports r;
    r.tracker.SetDeviceId("G");
    r.tracker.Arm();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(r.tracker.WaitForExecution(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ProgressTracker::SliceMs));
    EXPECT_EQ(log.Count("FWUPGRADE: Wait condition unlocked unexpectedly. Expected duration(ms): 3000 And Actual "
                        "duration(ms): "),
              1u);
    EXPECT_EQ(log.Count("FWUPGRADE: continuing wait for execution with pending time(ms): "), 1u);
    EXPECT_EQ(log.Count("FWUPGRADE: Wait For Execution Timed out : Condition failed G"), 1u);
}

TEST(ProgressTrackerTest, ALateAnswerDoesNotReleaseTheNextWait)
{
    TrackerReports r;
    const uint64_t first = r.tracker.Arm();
    EXPECT_FALSE(r.tracker.WaitForExecution(-1));
    const uint64_t second = r.tracker.Arm();
    r.tracker.UnlockExecution(first);
    EXPECT_FALSE(r.tracker.WaitForExecution(-1)) << "the first wait's answer came late";
    r.tracker.Arm();
    r.tracker.UnlockExecution(second + 1);
    EXPECT_TRUE(r.tracker.WaitForExecution(-1));
}

} // namespace
