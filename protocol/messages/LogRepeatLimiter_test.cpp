#include "messages/LogRepeatLimiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds lines at given times and keeps what the log would have written, the
// summaries in their place before the line that brought them.
struct Fed {
    LogRepeatLimiter limiter;
    std::vector<std::string> written;

    void Log(const std::string& line, int64_t ms)
    {
        std::vector<std::string> summaries;
        const bool admitted = limiter.Admit(line, ms, summaries);
        written.insert(written.end(), summaries.begin(), summaries.end());
        if (admitted)
            written.push_back(line);
    }
};

const std::string kFull = "TCPS QN7219W TCP message not queued for 3a4f; queue is full";

} // namespace

TEST(LogRepeatLimiter, ShapesGroupLinesByModuleCodeAndSubjectOrByTextWithoutNumbers)
{
    struct Case {
        const char* line;
        const char* shape;
    };
    const Case cases[] = {
        {"TCPS QN7219W TCP message not queued for 3a4f; queue is full", "TCPS QN7219W TCP"},
        {"QN7219W TCP message not queued", "QN7219W TCP"},
        {"QDEV QND031E disco-interval must be between 2000 and 60000 milliseconds", "QDEV QND031E disco-interval"},
        {"QDEV QND030I log-level set to (3)", "QDEV QND030I log-level"},
        {"KLOG QN8001E Log file could not be opened, path : /x", "KLOG QN8001E Log"},
        // The word after the code, digits masked.
        {"UDPS QN7317I 1234 bytes", "UDPS QN7317I ####"},
        {"QN7219W ", "QN7219W "},
        // No code among the first two words: the text, digits masked.
        {"read 1234 bytes from 10.0.0.5", "read #### bytes from ##.#.#.#"},
        {"QDEV text QN7219W later", "QDEV text QN####W later"},
        // Not codes: too few digits, lower case, no closing letter.
        {"QN12W short", "QN##W short"},
        {"qn7219w lower", "qn####w lower"},
        {"QN7219 open", "QN#### open"},
        {"", ""},
        {"QN7219W", "QN7219W"},
        {"a QN7219W", "a QN7219W"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogRepeatLimiter::Shape(c.line), c.shape) << c.line;
    const std::string longLine(200, 'x');
    EXPECT_EQ(LogRepeatLimiter::Shape(longLine), std::string(64, 'x'));
}

TEST(LogRepeatLimiter, AFloodWritesTheFirstLinesThenOneSummaryWithTheNextLine)
{
    Fed fed;
    fed.limiter.SetLimit(3, 1000);
    for (int i = 0; i < 10; ++i)
        fed.Log(kFull, 100 + i);
    ASSERT_EQ(fed.written.size(), 3u);
    // Another kind of line within the interval passes and brings nothing.
    fed.Log("DISC QN2012I SendDiscoReply on (lo)", 500);
    ASSERT_EQ(fed.written.size(), 4u);
    // The first line after the interval brings the count, ahead of itself.
    fed.Log("DISC QN2012I SendDiscoReply on (lo)", 1100);
    ASSERT_EQ(fed.written.size(), 6u);
    EXPECT_EQ(fed.written[4], "KLOG QN8002W suppressed 7 lines like \"TCPS QN7219W TCP\" within 1000 ms");
    EXPECT_EQ(fed.written[5], "DISC QN2012I SendDiscoReply on (lo)");
    // A new interval writes its first lines again; no second summary.
    fed.Log(kFull, 1200);
    fed.Log(kFull, 1201);
    EXPECT_EQ(fed.written.size(), 8u);
    fed.Log("x", 5000);
    EXPECT_EQ(fed.written.back(), "x");
    EXPECT_EQ(fed.written.size(), 9u);
}

TEST(LogRepeatLimiter, IntervalBoundariesAndALineOfTheSameKindBringingItsOwnSummary)
{
    struct Case {
        const char* name;
        int64_t nextAt;
        std::vector<std::string> tail;
    };
    const std::string summary = "KLOG QN8002W suppressed 2 lines like \"TCPS QN7219W TCP\" within 1000 ms";
    const std::vector<Case> cases = {
        {"one ms before the end", 999, {}},
        {"at the end", 1000, {summary, kFull}},
        {"long after", 90000, {summary, kFull}},
        // A clock that went back ends the interval rather than holding it.
        {"clock went back", -5, {summary, kFull}},
    };
    for (const auto& c : cases) {
        Fed fed;
        fed.limiter.SetLimit(2, 1000);
        for (int i = 0; i < 4; ++i)
            fed.Log(kFull, 0);
        fed.Log(kFull, c.nextAt);
        std::vector<std::string> want = {kFull, kFull};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(fed.written, want) << c.name;
    }
}

TEST(LogRepeatLimiter, ZeroLinesWritesEverythingAndHandsOutHeldCounts)
{
    Fed fed;
    fed.limiter.SetLimit(1, 60000);
    fed.Log(kFull, 0);
    fed.Log(kFull, 1);
    fed.Log(kFull, 2);
    EXPECT_EQ(fed.written.size(), 1u);
    fed.limiter.SetLimit(0, 60000);
    fed.Log(kFull, 3);
    ASSERT_EQ(fed.written.size(), 3u);
    EXPECT_EQ(fed.written[1], "KLOG QN8002W suppressed 2 lines like \"TCPS QN7219W TCP\" within 60000 ms");
    for (int i = 0; i < 500; ++i)
        fed.Log(kFull, 4);
    EXPECT_EQ(fed.written.size(), 503u);
}

TEST(LogRepeatLimiter, DefaultsAreGenerous)
{
    LogRepeatLimiter limiter;
    EXPECT_EQ(limiter.Lines(), 100u);
    EXPECT_EQ(limiter.IntervalMs(), 10000u);
    std::vector<std::string> summaries;
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(limiter.Admit(kFull, i, summaries)) << i;
    EXPECT_FALSE(limiter.Admit(kFull, 100, summaries));
    EXPECT_TRUE(summaries.empty());
}

// Ever new shapes cannot grow the table: the oldest burst gives way, its
// count written as it leaves.
TEST(LogRepeatLimiter, ManyShapesEvictTheOldestWithItsSummary)
{
    Fed fed;
    fed.limiter.SetLimit(1, 60000);
    fed.Log("MODA QN0001W first", 0);
    fed.Log("MODA QN0001W first", 1);
    for (std::size_t i = 1; i < LogRepeatLimiter::MaxShapes; ++i)
        fed.Log("MODA QN" + std::to_string(1000 + i) + "W other", static_cast<int64_t>(10 + i));
    EXPECT_EQ(fed.written.size(), LogRepeatLimiter::MaxShapes);
    fed.Log("MODB QN9999W newcomer", 5000);
    ASSERT_EQ(fed.written.size(), LogRepeatLimiter::MaxShapes + 2);
    EXPECT_EQ(fed.written[LogRepeatLimiter::MaxShapes],
              "KLOG QN8002W suppressed 1 lines like \"MODA QN0001W first\" within 60000 ms");
    EXPECT_EQ(fed.written.back(), "MODB QN9999W newcomer");
}
