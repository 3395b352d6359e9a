/*
 * Drives the source, pulse and locate objects through the fixture's container and checks their
 * output parameters and the container's pending flag. Each test defines a class as XML text, makes
 * an object of it, then changes parameters or calls tick directly. Pulse tests that check the
 * reported lengths also move the fixture's clock, nanos, because tick milliseconds and measured
 * time are separate inputs. Clearing the pending flag just before an action shows that a later
 * request came from that action.
 */
#include "logic/LogicSources.h"

#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

std::string textParameter(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.string\"/>";
}

// The helpers build the class body from the settings a test varies, so the remaining attributes
// and parameters stay the same between tests.
class LogicSourcesTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    // kind picks both the value parameter's name and its range, and must be 0, 1 or 2. The ranges
    // end at 1, 4 and 10, so a continuous value of 1 normalizes to 0.25. extra adds further
    // attributes to the body.
    LogicSrcObject& source(const std::string& name, int kind, int autoOff, const std::string& extra = {})
    {
        static const char* const kValues[] = {"Binary Value", "Continuous Value", "Multistate Value"};
        const std::string body = attribute("Class", kind) + attribute("Auto Off", autoOff) + extra +
                                 floatParameter(kValues[kind], 0, kind == 0 ? 1 : kind == 1 ? 4 : 10);
        defineClass("test." + name, "velmor.logic.source", {}, {"out"}, body);
        return make<LogicSrcObject>("test." + name, name);
    }
    LogicPulseObject& pulse(int on, int off, int single)
    {
        // The order of the attributes matters: the object reads them by the ids 0x8000, 0x8001 and
        // 0x8002, not by name.
        const std::string body = attribute("On", on) + attribute("Off", off) +
                                 attribute("Single", single, "ByteAttribute") + textParameter("OnTimeMeter") +
                                 textParameter("OffTimeMeter");
        defineClass("test.pulse", "velmor.logic.pulse", {}, {"q"}, body);
        return make<LogicPulseObject>("test.pulse", "P");
    }
    static std::string text(ModelObject& o, const std::string& name)
    {
        return parameter(o, name).getAnyValue(kAdministratorAddress, {}).toString();
    }
};

TEST_F(LogicSourcesTest, ABinarySourceWritesItsValueAndAnUnchangedWriteLeavesAPendingPass)
{
    LogicSrcObject& s = source("S", 0, 0);
    // Cleared here so that the flag checked below can come only from the first write.
    container->setPending(false);
    set(s, "Binary Value", 1.0);
    EXPECT_DOUBLE_EQ(value(s, "out"), 1.0);
    EXPECT_TRUE(container->isPending());
    set(s, "Binary Value", 1.0);
    EXPECT_TRUE(container->isPending()) << "an unchanged write must not cancel the pass";
}

TEST_F(LogicSourcesTest, ContinuousAndMultistateOutputs)
{
    LogicSrcObject& c = source("Cont", 1, 0);
    set(c, "Continuous Value", 1.0);
    // 1 in the range 0 to 4 is a quarter of the way.
    EXPECT_DOUBLE_EQ(value(c, "out"), 0.25);

    // A non-zero "Connectors" selects the single scaled output instead of one port for each state.
    const std::string states = attribute("Number of States", 4) + attribute("Connectors", 1);
    LogicSrcObject& m = source("Multi", 2, 0, states);
    set(m, "Multistate Value", 3.0);
    // (2 * 3 + 1) / (2 * 4) = 7/8, the middle of the last of four bands.
    EXPECT_DOUBLE_EQ(value(m, "out"), 0.875);
    set(m, "Multistate Value", 0.0);
    // State 0 gives 1/8 rather than 0, since the output is the middle of its band.
    EXPECT_DOUBLE_EQ(value(m, "out"), 0.125);

    // With zero states the output must be written as 0. It is set to 0.5 beforehand, so an output
    // left alone would show.
    LogicSrcObject& none = source("None", 2, 0, attribute("Number of States", 0) + attribute("Connectors", 1));
    set(none, "out", 0.5);
    set(none, "Multistate Value", 2.0);
    EXPECT_DOUBLE_EQ(value(none, "out"), 0.0);
}

TEST_F(LogicSourcesTest, AMultistateSourceWithoutConnectorsIsOneHotOverItsPorts)
{
    // Without a "Connectors" attribute the default 0 applies. The class is built by hand because
    // source() declares just the port "out".
    std::string body = attribute("Class", 2) + floatParameter("Multistate Value", 0, 10);
    defineClass("test.hot", "velmor.logic.source", {}, {"s0", "s1", "s2"}, body);
    LogicSrcObject& m = make<LogicSrcObject>("test.hot", "Hot");
    set(m, "Multistate Value", 1.0);
    EXPECT_EQ(value(m, "s0") + value(m, "s2"), 0.0);
    EXPECT_DOUBLE_EQ(value(m, "s1"), 1.0);
    set(m, "Multistate Value", 5.0);
    // State 5 lies past the three ports, so none of them is on.
    EXPECT_EQ(value(m, "s0") + value(m, "s1") + value(m, "s2"), 0.0);
}

TEST_F(LogicSourcesTest, AutoOffCountsMillisecondsSoShortTicksSwitchOffToo)
{
    struct Case {
        std::uint32_t tick;
        int ticksToOff;
    };
    // Each pair multiplies to 3000 ms, the auto-off time of 30 steps: 100 * 30, 50 * 60 and 30 *
    // 100.
    for (const Case c : {Case{100, 30}, Case{50, 60}, Case{30, 100}}) {
        LogicSrcObject& s = source("A" + std::to_string(c.tick), 0, 30);
        set(s, "Binary Value", 1.0);
        for (int i = 1; i < c.ticksToOff; ++i)
            s.tick(c.tick);
        // One tick short of the time, the value must still be on.
        EXPECT_DOUBLE_EQ(value(s, "Binary Value"), 1.0) << c.tick;
        s.tick(c.tick);
        EXPECT_DOUBLE_EQ(value(s, "Binary Value"), 0.0) << c.tick;
        EXPECT_DOUBLE_EQ(value(s, "out"), 0.0) << c.tick;
    }
}

TEST_F(LogicSourcesTest, APulseAlternatesReportsItsPhasesInMicrosecondsAndASingleShotStops)
{
    // 500 ms on and 1000 ms off, repeating.
    LogicPulseObject& p = pulse(5, 10, 0);
    for (int i = 0; i < 9; ++i) {
        // 100,000,000 ns is the same 100 ms as the tick, so the meters agree with the counted
        // phases.
        nanos += 100000000;
        p.tick(100);
    }
    // Nine ticks make 900 ms, still short of the 1000 ms off phase.
    EXPECT_DOUBLE_EQ(value(p, "q"), 0.0);
    container->setPending(false);
    nanos += 100000000;
    p.tick(100);
    EXPECT_DOUBLE_EQ(value(p, "q"), 1.0) << "on after 1000 ms";
    EXPECT_TRUE(container->isPending());
    EXPECT_EQ(text(p, "OffTimeMeter"), "1000000us");
    for (int i = 0; i < 5; ++i) {
        nanos += 100000000;
        p.tick(100);
    }
    EXPECT_DOUBLE_EQ(value(p, "q"), 0.0);
    EXPECT_EQ(text(p, "OnTimeMeter"), "500000us");
    // 5000 ms is 4000 more than the off phase needs. If the excess were carried over, the next
    // tick would already end the 500 ms on phase.
    p.tick(5000);
    EXPECT_DOUBLE_EQ(value(p, "q"), 1.0) << "a long tick switches once";
    p.tick(100);
    EXPECT_DOUBLE_EQ(value(p, "q"), 1.0) << "the excess is not carried over";
}

// Phases of 100 ms steps too long for 32-bit milliseconds last as long as
// the range allows, however the ticks come; a negative phase is over at the
// first tick.
TEST_F(LogicSourcesTest, APulsePhaseBeyondTheMillisecondRangeIsClampedAndItsTimeSaturates)
{
    struct Case {
        std::int32_t offSteps;
        std::uint32_t tick; // after a first tick of 1000 ms
        int ticksToOn;      // 0: on after the first tick
    };
    const Case cases[] = {
        {30000000, 1u << 30, 2}, // 3e9 ms held at 2^31-1 ms: reached at the second 2^30 tick
        {30000000, 0x7FFFFFFFu, 1},
        {21474836, 1u << 30, 2}, // 2,147,483,600 ms fits; the sum of ticks does not
        {-30000000, 100, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "P" + std::to_string(n++);
        // The attributes span the whole int32 range so that the large and negative step counts
        // fit.
        const std::string body = "<Attribute Name=\"On\" Min=\"-2147483648\" Max=\"2147483647\" Default=\"1\"/>"
                                 "<Attribute Name=\"Off\" Min=\"-2147483648\" Max=\"2147483647\" Default=\"" +
                                 std::to_string(c.offSteps) + "\"/>" + attribute("Single", 0, "ByteAttribute") +
                                 textParameter("OnTimeMeter") + textParameter("OffTimeMeter");
        defineClass("test.pulse." + name, "velmor.logic.pulse", {}, {"q"}, body);
        LogicPulseObject& p = make<LogicPulseObject>("test.pulse." + name, name);
        // Stops the test if the attribute did not keep the step count, as the timings below would
        // then prove nothing.
        ASSERT_EQ(p.getAttribute(0x8001).getValue().toDouble(), c.offSteps) << name;
        // Leaves 1000 ms on the counter, so adding 2^31-1 ms goes past the 32-bit range. A
        // negative off time is already over here.
        p.tick(1000);
        EXPECT_DOUBLE_EQ(value(p, "q"), c.ticksToOn == 0 ? 1.0 : 0.0) << "off " << c.offSteps;
        if (c.ticksToOn == 0)
            continue;
        // Up to the last tick but one the pulse stays off: 1000 + 2^30 ms is about half of the
        // range.
        for (int i = 1; i < c.ticksToOn; ++i) {
            p.tick(c.tick);
            EXPECT_DOUBLE_EQ(value(p, "q"), 0.0) << "off " << c.offSteps << " tick " << i;
        }
        p.tick(c.tick);
        EXPECT_DOUBLE_EQ(value(p, "q"), 1.0) << "off " << c.offSteps;
    }
}

TEST_F(LogicSourcesTest, ASingleShotPulseEndsAfterItsFirstOnPhase)
{
    // Both phases last 100 ms, so each tick ends one until the single shot stops.
    LogicPulseObject& p = pulse(1, 1, 1);
    p.tick(100);
    EXPECT_DOUBLE_EQ(value(p, "q"), 1.0);
    p.tick(100);
    EXPECT_DOUBLE_EQ(value(p, "q"), 0.0);
    // Five is odd: a pulse that kept running would be on after these ticks, so the check below
    // tells the two apart.
    for (int i = 0; i < 5; ++i)
        p.tick(100);
    EXPECT_DOUBLE_EQ(value(p, "q"), 0.0);
}

TEST_F(LogicSourcesTest, LocateCopiesAChangedValueAndAsksForAPass)
{
    // Both parameters range from 0 to 10, and the expected 3.0 shows that the plain number is
    // copied, not the normalized 0.3.
    defineClass("test.locate", "velmor.logic.locate", {}, {},
                "<Output Name=\"out\" Type=\"Any\"/>" + floatParameter("out", 0, 10) +
                    floatParameter("LinkedParameter", 0, 10));
    LogicLocateObject& l = make<LogicLocateObject>("test.locate", "L");
    container->setPending(false);
    set(l, "LinkedParameter", 3.0);
    EXPECT_DOUBLE_EQ(value(l, "out"), 3.0);
    EXPECT_TRUE(container->isPending());
    // Cleared again, so a request made by the repeated write would show.
    container->setPending(false);
    set(l, "LinkedParameter", 3.0);
    EXPECT_FALSE(container->isPending()) << "an unchanged value does nothing";
}

} // namespace
} // namespace XModel
