/*
 * Checks the three converters through objects made from small class definitions. Each helper
 * writes a class body, defines the class and makes one object of it; the tests then set
 * parameters, call execute() directly and read the outputs. Calling it directly makes each result
 * that of a single known pass. Some tests omit parameters on purpose, to see the values that
 * members hold before any notification.
 */
#include "logic/LogicConverters.h"

#include "Exceptions/XModelException.h"
#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace XModel {
namespace {

class LogicConvertersTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    // The script goes into an XML attribute, so callers write &gt; and &lt; for the comparison
    // signs and use single quotes inside it. Each input is both a port and a parameter of the same
    // name, which is what prepareScript() needs to bind it.
    LogicObject& expression(const std::string& name, const std::string& script)
    {
        std::string body = "<StringAttribute Name=\"Script\" Default=\"" + script + "\"/>";
        for (const char* in : {"in1", "in2"})
            body += std::string("<Input Name=\"") + in + "\" Type=\"Any\"/>" + floatParameter(in);
        body += "<Output Name=\"q\" Type=\"Any\"/>" + floatParameter("q", 0, 100) + "<Output Name=\"r\" Type=\"Any\"/>" +
                floatParameter("r", 0, 100);
        defineClass("test." + name, "velmor.logic.expression", {}, {}, body);
        return make("test." + name, name);
    }
    // Both outputs start at 50, so one that the pass fails to write differs from the other and
    // shows up in the comparison.
    double run(LogicObject& e)
    {
        set(e, "q", 50.0);
        set(e, "r", 50.0);
        e.execute();
        EXPECT_EQ(value(e, "q"), value(e, "r"));
        return value(e, "q");
    }
    // Without its level parameters the converter keeps its start values.
    LogicObject& discrete(const std::string& name, bool levels)
    {
        // The range of "out" reaches 200 to leave room for the start value of 100.
        std::string body = floatParameter("in", 0, 2) + floatParameter("out", 0, 200);
        if (levels)
            body += floatParameter("Output On Level", 0, 1) + floatParameter("Output Off Level", 0, 1);
        defineClass("test." + name, "velmor.logic.discrete-converter", {}, {}, body);
        return make("test." + name, name);
    }
    LogicObject& percentage(const std::string& name, int mode, double precision, bool range = true)
    {
        std::string body = attribute("Mode", mode) +
                           attribute("Equality Precision", precision, "Float32Attribute") +
                           floatParameter("in", 0, 2) + floatParameter("out") + floatParameter("Threshold") +
                           floatParameter("Operator", 0, 10) + floatParameter("Get From Input", 0, 1);
        // Without these parameters no notification can replace the start values of the range
        // members.
        if (range)
            body += floatParameter("Range Start") + floatParameter("Range Stop") +
                    floatParameter("Range Start Compare", 0, 5) + floatParameter("Range Stop Compare", 0, 5);
        defineClass("test." + name, "velmor.logic.percentage-converter", {}, {}, body);
        return make("test." + name, name);
    }
    static double convert(LogicObject& o, double x)
    {
        set(o, "in", x);
        o.execute();
        return value(o, "out");
    }
};

TEST_F(LogicConvertersTest, ExpressionsWriteTheirNumberToEveryOutput)
{
    struct Case {
        const char* script;
        double result;
    };
    // A true comparison counts as 1 and a false one as 0; '42' is read as a number, while 'x' and
    // an undefined name fall back to 0. In the bit case in1 is 0.75, so 3 masked with 7 is 3, and
    // 1 shifted by 4 adds 16. Nine days after the start of 1970 is the 10th in UTC, which the "!"
    // asks for.
    const Case cases[] = {{"1 &gt; 0", 1.0}, {"1 &gt; 2", 0.0}, {"'42'", 42.0}, {"'x'", 0.0}, {"", 0.0},
                          {"in1 &gt; 0.5 and in2 &lt; 0.2", 1.0}, {"undefinedName", 0.0},
                          // The libraries class files use: bit and the clock and calendar of os.
                          {"bit.band(in1 * 4, 7) + bit.lshift(1, 4)", 19.0},
                          {"os.difftime(os.time({year = 2001, month = 1, day = 2}), "
                           "os.time({year = 2001, month = 1, day = 1})) / 3600",
                           24.0},
                          {"_G.tonumber(os.date('!%d', 86400 * 9))", 10.0}};
    int n = 0;
    for (const Case& c : cases) {
        // The running number gives each case a class and an object of its own, so no script state
        // passes between cases.
        LogicObject& e = expression("e" + std::to_string(n++), c.script);
        set(e, "in1", 0.75);
        set(e, "in2", 0.1);
        EXPECT_EQ(run(e), c.result) << c.script;
    }
    // The script stays the same between the two runs, so the second result shows that input values
    // are read again although the expression is kept.
    LogicObject& live = expression("live", "in1 * 10");
    set(live, "in1", 0.25);
    EXPECT_DOUBLE_EQ(run(live), 2.5);
    set(live, "in1", 0.5);
    EXPECT_DOUBLE_EQ(run(live), 5.0) << "the input as it is at the pass";
}

TEST_F(LogicConvertersTest, AnExpressionRunsItsScriptAsItIsAtThePass)
{
    LogicObject& e = expression("edited", "in1 * 10");
    set(e, "in1", 0.5);
    EXPECT_DOUBLE_EQ(run(e), 5.0);
    // The text is set directly and not through XML. The result is 0.5 * 100 + 0.25 * 10 = 52.5, so
    // the new script has replaced the old one.
    e.setAttributeFromText(e.getAttributeId("Script"), "in1 * 100 + in2 * 10", kAdministratorAddress);
    set(e, "in2", 0.25);
    EXPECT_DOUBLE_EQ(run(e), 52.5);
    // The function assigns to an input's name and to a global. If the global outlived the pass,
    // the second run would return 2.
    e.setAttributeFromText(e.getAttributeId("Script"), "(function() in1 = 0 seen = (seen or 0) + 1 return seen end)()",
                           kAdministratorAddress);
    EXPECT_DOUBLE_EQ(run(e), 1.0);
    EXPECT_DOUBLE_EQ(run(e), 1.0) << "nothing one pass assigned is seen at the next";
    EXPECT_DOUBLE_EQ(value(e, "in1"), 0.5) << "an assignment to an input's name stays in the script";
}

TEST_F(LogicConvertersTest, AnUnknownNameInAComparisonFailsTheEvaluation)
{
    LogicObject& e = expression("bad", "nowhere &gt; 1");
    set(e, "q", 7.0);
    // An undefined name alone yields 0, but comparing nil with a number is an error in Lua.
    // execute() is called without run(), which would overwrite the 7 that must survive in "q".
    EXPECT_THROW(e.execute(), XModelException);
    EXPECT_DOUBLE_EQ(value(e, "q"), 7.0);
}

TEST_F(LogicConvertersTest, TheDiscreteConverterTakesExactlyOneAsOn)
{
    LogicObject& fresh = discrete("Fresh", false);
    EXPECT_DOUBLE_EQ(convert(fresh, 1.0), 100.0) << "the on value before any notification";
    EXPECT_DOUBLE_EQ(convert(fresh, 0.0), 0.0);
    // The levels range from 0 to 1, so the normalized values that the converter stores equal the
    // numbers set here.
    LogicObject& d = discrete("D", true);
    set(d, "Output On Level", 0.5);
    set(d, "Output Off Level", 0.25);
    EXPECT_DOUBLE_EQ(convert(d, 1.0), 0.5);
    EXPECT_DOUBLE_EQ(convert(d, 0.999), 0.25);
    EXPECT_DOUBLE_EQ(convert(d, 2.0), 0.25);
}

TEST_F(LogicConvertersTest, ThresholdOperatorsWithTolerance)
{
    LogicObject& p = percentage("P", 0, 0.01);
    set(p, "Threshold", 0.5);
    set(p, "Operator", 2);
    // With precision 0.01 the threshold 0.5 equals anything from about 0.49 to 0.51, which takes
    // in 0.505 but not 0.52.
    EXPECT_EQ(convert(p, 0.505), 1.0);
    EXPECT_EQ(convert(p, 0.52), 0.0);
    set(p, "Operator", 5);
    // Strictly greater leaves out the tolerance as well: 0.505 is above 0.5 but still counts as
    // equal.
    EXPECT_EQ(convert(p, 0.505), 0.0);
    EXPECT_EQ(convert(p, 0.52), 1.0);
    set(p, "Operator", 7);
    EXPECT_EQ(convert(p, 0.52), 0.0) << "no such operator";
    set(p, "in", 0.3);
    set(p, "Get From Input", 1.0);
    // The trigger has gone back to zero by itself, so setting it to 1 again would copy again.
    EXPECT_DOUBLE_EQ(value(p, "Get From Input"), 0.0);
    EXPECT_NEAR(value(p, "Threshold"), 0.3, 1e-6);
    set(p, "Operator", 2);
    // Equality at 0.3 shows that the copy reached the cached threshold and not just the parameter,
    // since execute() reads only the member.
    EXPECT_EQ(convert(p, 0.3), 1.0) << "the copied threshold is in use";

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN equals nothing, so "not equal" is the one operator that holds.
    for (int op = 0; op <= 5; ++op)
        EXPECT_EQ(LogicPercentageConverterObject::compare(op, nan, {0.5, 0.01}), op == 3) << op;
}

TEST_F(LogicConvertersTest, RangesWithTheirEndsIncludedOrNotAndDefinedBeforeAnyNotification)
{
    LogicObject& fresh = percentage("Fresh", 1, 0, false);
    EXPECT_EQ(convert(fresh, 0.5), 1.0) << "the whole of [0, 1] until told otherwise";
    EXPECT_EQ(convert(fresh, 1.5), 0.0);

    LogicObject& r = percentage("R", 1, 0);
    set(r, "Range Start", 0.2);
    set(r, "Range Stop", 0.8);
    struct Case {
        double startCompare, stopCompare, x, out;
    };
    // With precision 0 the ends are exact. The first four cases put x on an end, where the compare
    // of that end decides; the last lies inside and is on even with both ends left out.
    for (const Case c : {Case{0, 0, 0.2, 1.0}, Case{1, 0, 0.2, 0.0}, Case{0, 1, 0.8, 0.0}, Case{0, 0, 0.8, 1.0},
                         Case{1, 1, 0.5, 1.0}}) {
        set(r, "Range Start Compare", c.startCompare);
        set(r, "Range Stop Compare", c.stopCompare);
        EXPECT_NEAR(convert(r, c.x), c.out, 0) << c.startCompare << c.stopCompare << " " << c.x;
    }
    set(r, "Range Start Compare", 3);
    set(r, "out", 0.5);
    set(r, "in", 0.5);
    // "out" was set to 0.5, which is neither the on nor the off value, so any write by this pass
    // would show.
    r.execute();
    EXPECT_DOUBLE_EQ(value(r, "out"), 0.5) << "a compare of 3 writes nothing";
}

} // namespace
} // namespace XModel
