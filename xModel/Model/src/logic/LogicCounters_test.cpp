/*
 * Drives the two counter objects through their parameters and checks the steps they take. The
 * trigger is checked after a call of execute(), as it looks for edges once a pass. The shifter
 * steps while "in" is being set, so value() is read with no pass between, and only the test of its
 * output ports runs one.
 */
#include "logic/LogicCounters.h"

#include "Log/testsupport/LogCapture.h"
#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

class LogicCountersTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    // The ports b0, b1 and so on are declared apart from the width: with the default of 3 a
    // register of 8 bits shows just its lowest three.
    LogicCounterShifterObject& shifter(const std::string& name, int width, int mode, int ports = 3)
    {
        std::string body = attribute("Width", width) + attribute("Mode", mode, "ByteAttribute") +
                           floatParameter("in") + floatParameter("reset") + floatParameter("direction");
        for (int i = 0; i < ports; ++i)
            body += "<Output Name=\"b" + std::to_string(i) + "\" Type=\"Any\"/>" + floatParameter("b" + std::to_string(i));
        defineClass("test." + name, "velmor.logic.countershifter", {}, {}, body);
        return make<LogicCounterShifterObject>("test." + name, name);
    }
    // The step comes with the 1.0. The 0.0 is no step but makes the next 1.0 a change again.
    static void pulseIn(ModelObject& o)
    {
        set(o, "in", 1.0);
        set(o, "in", 0.0);
    }
};

TEST_F(LogicCountersTest, TheTriggerCountsRisingEdgesFromPassToPass)
{
    defineClass("test.trigger", "velmor.logic.countertrigger", {}, {},
                attribute("Count", 3) + floatParameter("in") + floatParameter("reset") + floatParameter("out"));
    LogicCounterTriggerObject& t = make<LogicCounterTriggerObject>("test.trigger", "T");
    // The rises are at indexes 1, 3 and 5, so the count reaches its target of 3 in the last pass.
    const double in[] = {0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i) {
        set(t, "in", in[i]);
        t.execute();
        EXPECT_DOUBLE_EQ(value(t, "out"), i == 5 ? 1.0 : 0.0) << i;
    }
    set(t, "reset", 1.0);
    t.execute();
    EXPECT_DOUBLE_EQ(value(t, "out"), 0.0);
    set(t, "reset", 0.0);
    t.execute();
    EXPECT_DOUBLE_EQ(value(t, "out"), 0.0) << "in stayed on: no new edge";

    defineClass("test.once", "velmor.logic.countertrigger", {}, {},
                floatParameter("in") + floatParameter("reset") + floatParameter("out"));
    LogicCounterTriggerObject& once = make<LogicCounterTriggerObject>("test.once", "Once");
    set(once, "in", 1.0);
    once.execute();
    EXPECT_DOUBLE_EQ(value(once, "out"), 1.0) << "without Count the first edge fires";
}

TEST_F(LogicCountersTest, CounterAndShifterSteps)
{
    LogicCounterShifterObject& c = shifter("Counter", 8, 0);
    for (int i = 0; i < 255; ++i)
        pulseIn(c);
    EXPECT_EQ(c.value(), 255u);
    pulseIn(c);
    EXPECT_EQ(c.value(), 0u) << "width 8 wraps 255 to 0";
    set(c, "direction", 1.0);
    pulseIn(c);
    EXPECT_EQ(c.value(), 255u);

    LogicCounterShifterObject& s = shifter("Shifter", 4, 1);
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        pulseIn(s);
        seen.push_back(s.value());
    }
    // The fifth step leaves bit 3, the top of the 4 bits, and comes round to bit 0.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 4, 8, 1}));
    set(s, "direction", 1.0);
    seen.clear();
    for (int i = 0; i < 5; ++i) {
        pulseIn(s);
        seen.push_back(s.value());
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{8, 4, 2, 1, 8}));
    set(s, "reset", 1.0);
    // In shift mode a reset puts the one bit at position 0 instead of clearing the register, and
    // does so without a pass.
    EXPECT_EQ(s.value(), 1u);
    set(s, "in", 0.6);
    set(s, "in", 0.9);
    // Direction is still on, so the two changes go from 1 to 8 and on to 4.
    EXPECT_EQ(s.value(), 4u) << "every change above 0.5 steps";
}

TEST_F(LogicCountersTest, TheOutputsShowTheBits)
{
    LogicCounterShifterObject& c = shifter("Bits", 8, 0);
    // Five steps give binary 101, hence b0 and b2 on and b1 off.
    for (int i = 0; i < 5; ++i)
        pulseIn(c);
    c.execute();
    EXPECT_EQ(std::vector<double>({value(c, "b0"), value(c, "b1"), value(c, "b2")}),
              (std::vector<double>{1.0, 0.0, 1.0}));
}

TEST_F(LogicCountersTest, WidthsThatWouldShiftNegativelyOrPastTheWordAreRefusedOnce)
{
    for (int width : {0, -3, 33}) {
        // The capture has to exist before the object, because the refusal is logged while the
        // object is being made.
        testsupport::LogCapture log;
        LogicCounterShifterObject& s = shifter("W" + std::to_string(width + 10), width, 1);
        std::size_t refusals = 0;
        for (const auto& line : log.snapshot())
            refusals += line.level == Log::Warning && line.text.find("refused") != std::string::npos;
        EXPECT_EQ(refusals, 1u) << width;
        set(s, "direction", 1.0);
        pulseIn(s);
        EXPECT_EQ(s.value(), 128u) << "the register keeps its 8 bits";
    }
    LogicCounterShifterObject& full = shifter("Full", 32, 0);
    set(full, "direction", 1.0);
    pulseIn(full);
    EXPECT_EQ(full.value(), 0xFFFFFFFFu);
}

} // namespace
} // namespace XModel
