/*
 * Runs the delay and pulse objects by hand: pass() sets an input and executes the object once,
 * ticks() lets time go by in steps of 100 ms. The timed delay takes its time from nanos, the clock
 * value of the fixture, instead. An edge needs a pass to be seen and an expiry needs a tick, so
 * the order of the two calls decides the results.
 */
#include "logic/LogicDelays.h"

#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

class LogicDelaysTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    LogicObject& timed(const std::string& typeId, const std::string& name, int first, int second, int mode = -1,
                       std::initializer_list<std::string> inputs = {"in"})
    {
        // For the delays the two numbers are the on and the off delay, for the pulse its width and
        // the delay before it.
        std::string body = attribute("First", first) + attribute("Second", second);
        if (mode >= 0)
            body += attribute("Mode", mode, "ByteAttribute");
        defineClass("test." + name, typeId, inputs, {"q"}, body);
        return make("test." + name, name);
    }
    // One pass of the object with its input at x.
    static void pass(LogicObject& o, double x, const std::string& input = "in")
    {
        set(o, input, x);
        o.execute();
    }
    static void ticks(LogicObject& o, int count, std::uint32_t ms = 100)
    {
        for (int i = 0; i < count; ++i)
            o.tick(ms);
    }
};

TEST_F(LogicDelaysTest, TheOnDelayTurnsOnAtTheTenthTickAndAShortPulseLeavesItOff)
{
    LogicObject& d = timed("velmor.logic.delay", "D", 10, 0);
    set(d, "q", 1.0);
    pass(d, 1.0);
    EXPECT_DOUBLE_EQ(value(d, "q"), 0.0) << "dropped at the rise";
    ticks(d, 9);
    EXPECT_DOUBLE_EQ(value(d, "q"), 0.0);
    // Cleared so that the request seen below can only come from the tenth tick, at 1000 ms.
    container->setPending(false);
    ticks(d, 1);
    EXPECT_DOUBLE_EQ(value(d, "q"), 1.0);
    EXPECT_TRUE(container->isPending());
    pass(d, 0.0);
    ticks(d, 1);
    EXPECT_DOUBLE_EQ(value(d, "q"), 0.0) << "off delay 0: the next tick";

    LogicObject& s = timed("velmor.logic.delay", "Short", 10, 10);
    pass(s, 1.0);
    ticks(s, 3);
    pass(s, 0.0);
    ticks(s, 20);
    EXPECT_DOUBLE_EQ(value(s, "q"), 0.0) << "the fall cancelled and started nothing";
}

TEST_F(LogicDelaysTest, OnlyTheLastInputCounts)
{
    LogicObject& d = timed("velmor.logic.delay", "Two", 1, 1, -1, {"a", "b"});
    // Input a is not the last port, so its rise starts no run.
    pass(d, 1.0, "a");
    ticks(d, 2);
    EXPECT_DOUBLE_EQ(value(d, "q"), 0.0);
    pass(d, 1.0, "b");
    ticks(d, 1);
    EXPECT_DOUBLE_EQ(value(d, "q"), 1.0);
}

TEST_F(LogicDelaysTest, TheTimedDelayReadsTheClockHoweverTheTicksAreSpaced)
{
    LogicObject& d = timed("velmor.logic.timeddelay", "T", 2, 0);
    pass(d, 1.0);
    nanos += 1999000000;
    // 1.999 s on the clock count as one whole second; the millisecond added below completes the
    // second one.
    d.tick(1);
    EXPECT_DOUBLE_EQ(value(d, "q"), 0.0);
    nanos += 1000000;
    d.tick(7);
    EXPECT_DOUBLE_EQ(value(d, "q"), 1.0);
}

TEST_F(LogicDelaysTest, SinglePulseModes)
{
    LogicObject& p0 = timed("velmor.logic.singlepulsetrigger", "M0", 10, 5, 0);
    pass(p0, 1.0);
    ticks(p0, 4);
    pass(p0, 0.0);
    pass(p0, 1.0); // ignored while running
    // Fifth tick since the first rise: 500 ms, the whole delay.
    ticks(p0, 1);
    EXPECT_DOUBLE_EQ(value(p0, "q"), 1.0) << "about 500 ms after the trigger";
    ticks(p0, 9);
    EXPECT_DOUBLE_EQ(value(p0, "q"), 1.0);
    ticks(p0, 1);
    EXPECT_DOUBLE_EQ(value(p0, "q"), 0.0) << "1 s later";

    LogicObject& p2 = timed("velmor.logic.singlepulsetrigger", "M2", 10, 5, 2);
    pass(p2, 1.0);
    ticks(p2, 5);
    ASSERT_DOUBLE_EQ(value(p2, "q"), 1.0);
    ticks(p2, 3);
    pass(p2, 0.0);
    EXPECT_DOUBLE_EQ(value(p2, "q"), 0.0) << "a fall ends the pulse at once";
    pass(p2, 1.0);
    // 300 ms plus these two ticks make the 500 ms of the delay.
    ticks(p2, 2);
    EXPECT_DOUBLE_EQ(value(p2, "q"), 1.0) << "the counted 300 ms carry into the next delay";

    LogicObject& p3 = timed("velmor.logic.singlepulsetrigger", "M3", 1, 1, 3);
    pass(p3, 1.0);
    ticks(p3, 10);
    EXPECT_DOUBLE_EQ(value(p3, "q"), 0.0) << "mode 3 never starts";
}

} // namespace
} // namespace XModel
