#include "messages/ScopedLogCapture.h"

#include "messages/QuintrelLoggable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const QuintrelLoggable kModule{"CAPT"};

TEST(ScopedLogCapture, TakesTheLinesUpToItsLevelAndPutsTheLevelBack)
{
    const uint64_t before = QuintrelLog::Instance().GetLevel();
    {
        ScopedLogCapture log(4);
        EXPECT_EQ(QuintrelLog::Instance().GetLevel(), 4u);
        LogSummary(kModule, "QN0001I summary");
        LogDetail(kModule, "QN0002I detail");
        LogError(kModule, "QN0003E error", 12);
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{"CAPT QN0001I summary", "CAPT QN0003E error (12)"}));
        EXPECT_EQ(log.Count("QN000"), 2u);
        EXPECT_TRUE(log.Contains("QN0003E error (12)"));
        EXPECT_FALSE(log.Contains("QN0002I"));
        log.Clear();
        EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(QuintrelLog::Instance().GetLevel(), before);
}

TEST(ScopedLogCapture, LevelZeroSilencesEverything)
{
    ScopedLogCapture quiet(0);
    EXPECT_EQ(kModule.LogLevel(), 0u);
    LogError(kModule, "QN0010E not written");
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST(ScopedLogCapture, LevelAboveSevenIsClamped)
{
    ScopedLogCapture log(12);
    EXPECT_EQ(QuintrelLog::Instance().GetLevel(), 7u);
}

TEST(ScopedLogCapture, InnerCaptureTakesOverAndHandsBack)
{
    ScopedLogCapture outer(7);
    LogInfo(kModule, "QN0020I one");
    {
        ScopedLogCapture inner(3);
        LogInfo(kModule, "QN0021I two");
        LogDebug(kModule, "QN0022I below the inner level");
        EXPECT_EQ(inner.Lines(), std::vector<std::string>{"CAPT QN0021I two"});
    }
    EXPECT_EQ(QuintrelLog::Instance().GetLevel(), 7u);
    LogDebug(kModule, "QN0023I three");
    EXPECT_EQ(outer.Lines(), (std::vector<std::string>{"CAPT QN0020I one", "CAPT QN0023I three"}));
}

TEST(ScopedLogCapture, ExternalLoggerGetsNothingWhileACaptureRuns)
{
    QuintrelLog& process = QuintrelLog::Instance();
    const bool console = process.WriteConsole();
    const bool file = process.WriteFile();
    std::vector<std::string> external;
    {
        ScopedLogCapture outer(0);
        process.RegisterExternalLogger([&](std::string& line) { external.push_back(line); });
        {
            ScopedLogCapture log(3);
            LogInfo(kModule, "QN0030I captured");
            EXPECT_EQ(log.Count("QN0030I"), 1u);
        }
        process.SetLevel(3);
        LogInfo(kModule, "QN0031I external");
        process.RegisterExternalLogger(nullptr);
        // The outer capture is back in charge: the logger never saw these.
        EXPECT_EQ(outer.Lines(), std::vector<std::string>{"CAPT QN0031I external"});
    }
    // Registering a logger switched console and file off for good.
    process.SetWriteConsole(console);
    process.SetWriteFile(file);
    EXPECT_TRUE(external.empty());
}

// The engine writes from its loop thread while the test reads.
TEST(ScopedLogCapture, LinesFromOtherThreadsArriveWholeAndCanBeAwaited)
{
    ScopedLogCapture log(3);
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogInfo(kModule, "QN0040I line", std::to_string(t) + "." + std::to_string(i));
        });
    // Read while they write: a line once seen stays.
    std::size_t seen = 0;
    for (int i = 0; i < 50; ++i) {
        const std::size_t now = log.Count("QN0040I");
        EXPECT_GE(now, seen);
        seen = now;
    }
    for (auto& w : writers)
        w.join();
    EXPECT_EQ(log.Count("CAPT QN0040I line ("), static_cast<std::size_t>(kThreads * kLines));
    EXPECT_EQ(log.Count("(3.199)"), 1u);

    std::thread late([] {
        std::this_thread::sleep_for(20ms);
        LogWarning(kModule, "QN0041W late");
    });
    EXPECT_TRUE(log.WaitFor("QN0041W late", 10s));
    late.join();
    EXPECT_FALSE(log.WaitFor("QN0042W never", 30ms));
}

} // namespace
