/*
 * Runs the "print" and "trace" commands on small wired graphs and checks both their success flag
 * and their text. Most tests create objects, wire them, build the graph and then set names, so the
 * names have already propagated when a command reads them. Results are parsed back from JSON and
 * compared element by element. Further cases cover missing objects and arguments, warnings that
 * must be logged just once, and a feedback loop that both commands have to leave.
 */
#include "processing/PO_SignalNaming.h"

#include "processing/testsupport/NamingFixture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

namespace XModel::signal_naming_reports_test {
namespace {

using testsupport::NamingFixture;

// Adds two classes to the fixture: a source whose control output begins a name and can be muted,
// and a mixer whose input passes nothing on to its output.
class NamingReports : public ::testing::Test, public NamingFixture {
protected:
    NamingReports()
    {
        // The mute property holds the name of the "Mute" parameter beside it, which isMuted looks
        // up as a path.
        defineClass("velmor.test.Src", number("Mute") + output(1, false,
                                                               {{"XModel.SignalNaming.Control.Out", ""},
                                                                {"XModel.SignalNaming.Mute", "Mute"}}));
        defineClass("velmor.test.Mixer", input(1, {{"XModel.SignalNaming.Mixer.In", "0"}}) + output(1, true));
    }

    // Runs a command of the naming object: its success and its text.
    std::pair<bool, std::string> run(const std::string& command, const std::vector<std::string>& arguments)
    {
        std::vector<AnyValue> values;
        for (const std::string& a : arguments)
            values.emplace_back(MString(a));
        // The preset text shows whether a command wrote a result at all: if it comes back, the
        // command left the result alone.
        AnyValue result(MString("untouched"));
        const bool ok = naming().getCommand(command, kAdministratorAddress).execute(values, result,
                                                                                   kAdministratorAddress);
        return {ok, result.as<MString>()};
    }
    // Text that is not JSON fails the running test here, but the test carries on with whatever
    // value was parsed.
    static Json::Value parse(const std::string& text)
    {
        Json::Value value;
        EXPECT_TRUE(Json::Reader().parse(text, value));
        return value;
    }
    static std::vector<std::string> route(const std::string& text)
    {
        std::vector<std::string> out;
        const Json::Value value = parse(text);
        for (const Json::Value& element : value["route"])
            out.push_back(element.asString());
        return out;
    }
};

TEST_F(NamingReports, PrintOfAContainerWithoutRootsIsAnEmptyArray)
{
    build();
    // The line break at the end comes from the JSON writer and belongs to the expected text.
    EXPECT_EQ(run("print", {}), std::make_pair(true, std::string("[]\n")));
}

TEST_F(NamingReports, PrintFollowsNamesDownstreamFromTheRoots)
{
    make("A", "velmor.test.Src");
    make("X", "velmor.test.Stage");
    make("M", "velmor.test.Mixer");
    ASSERT_TRUE(wire("A", "Out1", "X", "In1"));
    ASSERT_TRUE(wire("X", "Out1", "M", "In1"));
    build();
    set("X", "Ovr1", "$ (proc)");
    set("A", "NameOut1", "Vox");
    const auto [ok, text] = run("print", {});
    ASSERT_TRUE(ok);
    const Json::Value trees = parse(text);
    // There is one tree because A's control output is the only root: the inputs of X and M are
    // both fed, so collectRoots leaves them out.
    ASSERT_EQ(trees.size(), 1u);
    const Json::Value& a = trees[0];
    EXPECT_EQ(a["A/NameOut1"].asString(), "Vox");
    const Json::Value& x = a["to"][0];
    EXPECT_EQ(x["X/NameIn1"].asString(), "Vox");
    const Json::Value& out = x["to"][0];
    EXPECT_EQ(out["X/NameOut1"].asString(), "Vox (proc)");
    // A mixer input names itself and feeds nothing.
    const Json::Value& mixer = out["to"][0];
    EXPECT_EQ(mixer["M/NameIn1"].asString(), "Vox (proc)");
    EXPECT_EQ(mixer["to"], Json::Value(Json::arrayValue));
}

TEST_F(NamingReports, AnInputWithoutItsOneToOneOutputIsReportedOnceHoweverOftenItIsPrinted)
{
    // In2 has index 1 while the class has a single output at index 0, so the one-to-one partner is
    // missing.
    defineClass("velmor.test.Narrow", input(1) + input(2) + output(1, true));
    make("A", "velmor.test.Src");
    make("N", "velmor.test.Narrow");
    ASSERT_TRUE(wire("A", "Out1", "N", "In2"));
    build();
    set("A", "NameOut1", "Vox");
    for (int round = 0; round < 3; ++round) {
        const auto [ok, text] = run("print", {});
        ASSERT_TRUE(ok);
        // The input is still listed, feeding nothing.
        const Json::Value trees = parse(text);
        const Json::Value& input = trees[0]["to"][0];
        EXPECT_EQ(input["N/NameIn2"].asString(), "Vox");
        EXPECT_EQ(input["to"], Json::Value(Json::arrayValue));
    }
    // The count stays at 1 after three rounds because the warning is remembered by object path,
    // input and text. The propagation warning has a different text and is counted separately
    // below.
    EXPECT_EQ(logged("printSink: missing 1:1 output parameter"), 1u);
    // Propagation says it once too, however often the name changes.
    set("A", "NameOut1", "Keys");
    set("A", "NameOut1", "Bass");
    EXPECT_EQ(logged("propagateSink: missing 1:1 output parameter"), 1u);
}

TEST_F(NamingReports, TraceReadsTheRouteUpstreamAndMarksMutedPorts)
{
    make("A", "velmor.test.Src");
    make("X", "velmor.test.Stage");
    ASSERT_TRUE(wire("A", "Out1", "X", "In1"));
    build();
    set("A", "NameOut1", "Vox");
    auto [ok, text] = run("trace", {"/Audio/X", "In1"});
    EXPECT_TRUE(ok);
    // The asked port comes first and the origin last, against the direction of the signal.
    EXPECT_EQ(route(text), (std::vector<std::string>{"/Audio/X/In1", "/Audio/A/Out1"}));
    // Muting changes no wiring, so the second trace has the same route with a mark on A's output.
    p("A", "Mute").setFromNumber(1, kAdministratorAddress, {.notify = true});
    std::tie(ok, text) = run("trace", {"/Audio/X", "In1"});
    EXPECT_EQ(route(text), (std::vector<std::string>{"/Audio/X/In1", "/Audio/A/Out1,Muted"}));
}

TEST_F(NamingReports, TraceAnswersForEveryKindOfRequest)
{
    make("X", "velmor.test.Stage");
    build();
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        std::string result;
    };
    const Case cases[] = {
        // No port: nothing to trace, and the result is left alone.
        {{"/Audio/X", ""}, true, "untouched"},
        {{"/Audio/Nowhere", "In1"}, false, ""},
        {{"/Audio/X", "Missing"}, false, ""},
    };
    // The pair compares success and text together, so a failed trace must also have replaced the
    // preset text with an empty one.
    for (const Case& c : cases)
        EXPECT_EQ(run("trace", c.arguments), std::make_pair(c.ok, c.result)) << c.arguments[0] << c.arguments[1];
    EXPECT_EQ(logged("exec trace path: /Audio/Nowhere, port: In1 not found."), 1u);
    // A missing argument is an exception inside the command: reported, and
    // the command did not succeed.
    const auto [ok, text] = run("trace", {"/Audio/X"});
    // With one argument, reading "port" throws inside the command, which turns the exception into
    // a failed result.
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.rfind("error - path not found", 0), 0u);
}

TEST_F(NamingReports, ReportsOfAFeedbackLoopStopWhereTheyCameFrom)
{
    feedbackLoop();
    set("X", "NameIn1", "Loop");
    const auto [printed, tree] = run("print", {"/Audio/X"});
    ASSERT_TRUE(printed);
    // X's input, then X's output below it down to Y and back to X's input,
    // where it stops.
    const Json::Value trees = parse(tree);
    // One tree starts at X's input and the other at X's output, because printing a path lists each
    // port of the object.
    ASSERT_EQ(trees.size(), 2u);
    const Json::Value& yIn = trees[0]["to"][0]["to"][0];
    EXPECT_EQ(yIn["Y/NameIn1"].asString(), "Loop");
    // Below Y's output comes X's input again, which is still on the path, so no entry is added and
    // the list stays empty.
    EXPECT_EQ(yIn["to"][0]["to"], Json::Value(Json::arrayValue));
    // Renews the run orders. Both inputs of the loop are fed, so both outputs get run order 1, and
    // the trace climbs through them instead of stopping at the first output.
    naming().collectRoots();
    const auto [traced, text] = run("trace", {"/Audio/X", "In1"});
    EXPECT_TRUE(traced);
    EXPECT_EQ(route(text),
              (std::vector<std::string>{"/Audio/X/In1", "/Audio/Y/Out1", "/Audio/Y/In1", "/Audio/X/Out1"}));
}

// The failed lookup of the object reaches the command as an exception, and its message follows the
// word "error" in the result.
TEST_F(NamingReports, PrintOfAPathThatNamesNoObjectFails)
{
    build();
    const auto [ok, text] = run("print", {"/Audio/Nowhere"});
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.rfind("error", 0), 0u);
}

} // namespace
} // namespace XModel::signal_naming_reports_test
