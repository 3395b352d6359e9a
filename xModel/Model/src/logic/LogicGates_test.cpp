/*
 * Checks each gate against a table of input values and the level expected of them, then the cases
 * where ports or their parameters are absent. The table goes through gate(), which defines a class
 * with a given number of inputs and two outputs, and evaluate(), which runs one pass and returns
 * the shared level.
 */
#include "logic/LogicGates.h"

#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace XModel {
namespace {

class LogicGatesTest : public ::testing::Test, public testsupport::LogicFixture {
protected:
    // A gate of the type id with `inputs` inputs (in ranges of [-10, 10] so
    // that every test value fits) and two outputs.
    LogicObject& gate(const std::string& typeId, std::size_t inputs, const std::string& name)
    {
        std::string body;
        for (std::size_t i = 0; i < inputs; ++i) {
            const std::string port = "i" + std::to_string(i);
            body += "<Input Name=\"" + port + "\" Type=\"Any\"/>" + floatParameter(port, -10, 10);
        }
        const std::string className = "test." + name;
        defineClass(className, typeId, {}, {"q1", "q2"}, body);
        return make(className, name);
    }
    double evaluate(LogicObject& g, const std::vector<double>& inputs)
    {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            g.findParameter("i" + std::to_string(i), kAdministratorAddress)
                .setFromAnyValue(AnyValue(inputs[i]), kAdministratorAddress, {.force = true});
        set(g, "q1", 0.5);
        set(g, "q2", 0.5);
        // Both outputs hold 0.5 before the pass, a value no gate writes, so an output left out
        // would be noticed.
        g.execute();
        EXPECT_EQ(value(g, "q1"), value(g, "q2")) << "every output gets the same level";
        return value(g, "q1");
    }
};

TEST_F(LogicGatesTest, TheTableOfEveryGate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* typeId;
        std::vector<double> inputs;
        double level;
    };
    // An input is on above 0.5: 0.51 counts, while 0.5, NaN and negative values do not. With no
    // inputs the start value decides, so And gives 1 and Nand 0. Xor is on for an odd number of
    // inputs that are on, and Not follows the last one: {1.0, 0.0} gives 1.
    const Case cases[] = {
        {"velmor.logic.and", {1.0, 0.7, 0.51}, 1.0}, {"velmor.logic.and", {1.0, 0.5}, 0.0},
        {"velmor.logic.and", {nan, 1.0}, 0.0},       {"velmor.logic.and", {}, 1.0},
        {"velmor.logic.nand", {1.0, 1.0}, 0.0},      {"velmor.logic.nand", {1.0, 0.2}, 1.0},
        {"velmor.logic.nand", {}, 0.0},              {"velmor.logic.or", {0.0, 0.6}, 1.0},
        {"velmor.logic.or", {0.5, -3.0}, 0.0},       {"velmor.logic.or", {}, 0.0},
        {"velmor.logic.nor", {nan}, 1.0},            {"velmor.logic.nor", {0.0, 2.0}, 0.0},
        {"velmor.logic.nor", {}, 1.0},               {"velmor.logic.xor", {1.0, 1.0, 1.0}, 1.0},
        {"velmor.logic.xor", {1.0, 0.0, 1.0}, 0.0},  {"velmor.logic.xor", {}, 0.0},
        {"velmor.logic.not", {1.0, 0.0}, 1.0},       {"velmor.logic.not", {0.0, 1.0}, 0.0},
        {"velmor.logic.not", {1.0, nan}, 1.0},       {"velmor.logic.not", {}, 0.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case a class and an object name of its own.
        LogicObject& g = gate(c.typeId, c.inputs.size(), "g" + std::to_string(n++));
        EXPECT_EQ(evaluate(g, c.inputs), c.level) << c.typeId << " case " << n;
    }
}

TEST_F(LogicGatesTest, AGateWithoutOutputsStillReadsItsInputsAndAMissingParameterFails)
{
    defineClass("test.bare", "velmor.logic.and", {"a"}, {});
    LogicObject& g = make("test.bare", "Bare");
    EXPECT_EQ(g.execute(), 0);
    defineClass("test.broken", "velmor.logic.or", {"a"}, {"q"}, "", false);
    LogicObject& broken = make("test.broken", "Broken");
    EXPECT_THROW(broken.execute(), BadParameterException);

    // Port q2 has no parameter behind it. Input a is off, so Nor gives 1, which reaches q1 before
    // the write to q2 throws.
    const std::string body = "<Input Name=\"a\" Type=\"Any\"/>" + floatParameter("a") +
                             "<Output Name=\"q1\" Type=\"Any\"/>" + floatParameter("q1") +
                             "<Output Name=\"q2\" Type=\"Any\"/>";
    defineClass("test.half", "velmor.logic.nor", {}, {}, body);
    LogicObject& half = make("test.half", "Half");
    // The second round shows that the failure is met again in the next pass and that q1 is still
    // written.
    for (int pass = 0; pass < 2; ++pass) {
        set(half, "q1", 0.0);
        EXPECT_THROW(half.execute(), BadParameterException) << pass;
        EXPECT_DOUBLE_EQ(value(half, "q1"), 1.0) << "the port before the missing one was written";
    }
}

} // namespace
} // namespace XModel
