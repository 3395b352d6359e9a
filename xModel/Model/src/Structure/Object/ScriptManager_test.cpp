/*
 * Tests what expressions evaluate to, and what happens when a name is unknown, a run fails or a
 * limit is reached. Most tests use a fixture that joins one ScriptManager to a variable context
 * with known values; its helpers pass both to the manager, so a test changes a result by editing
 * the context's maps. A failed evaluation shows as a returned fallback, an untouched output or an
 * XModelException, and captured log lines tell the causes apart. Later tests use a real LibContext
 * and a context that starts another evaluation from inside a lookup.
 */
#include "Scripting/ScriptManager.h"

#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Log/testsupport/LogCapture.h"
#include "Structure/Definitions/PropertyInstanceDefinition.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace XModel {
namespace {

// Answers from a table of values and of paths, then asks its parent.
class Vars : public ScriptVariableContext {
public:
    // The parent is a plain pointer that is not owned, so it must outlive this object.
    explicit Vars(const ScriptVariableContext* parent = nullptr) : parent_(parent) {}
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        // Recorded before the search, so names that are not found are listed too.
        asked.push_back(name);
        const auto it = values.find(name);
        // A miss only returns false; walking on through getParent is left to the caller.
        if (it == values.end())
            return false;
        value = it->second;
        return true;
    }
    // Path lookups are not recorded in asked, and a miss leaves the output as it was.
    bool getVariablePath(const std::string& name, std::string& path) const override
    {
        const auto it = paths.find(name);
        if (it == paths.end())
            return false;
        path = it->second;
        return true;
    }
    const ScriptVariableContext* getParent() const override { return parent_; }

    std::map<std::string, AnyValue> values;
    std::map<std::string, std::string> paths;
    // Mutable because getVariable is const but has to record what it was asked.
    mutable std::vector<std::string> asked;

private:
    const ScriptVariableContext* parent_;
};

class ScriptManagerTest : public ::testing::Test {
protected:
    ScriptManagerTest()
    {
        // "Input Gain" contains a blank and so is no Lua name; expressions reach it as
        // spc_Input_Gain. On gets a type but no explicit value, and reads as "0" in a text.
        vars.values["NumChans"] = AnyValue(4.0);
        vars.values["Input Gain"] = AnyValue(3.0);
        vars.values["Name"] = AnyValue(MString("Mixer"));
        vars.values["On"] = AnyValue::ofType(TypeBoolean);
    }

    double number(const std::string& e, double fallback = -1) { return manager.evaluateNumber(e, &vars, fallback); }
    // The start text is a copy that the manager may overwrite, so an expression that yields
    // nothing returns the start text itself.
    std::string text(const std::string& e, std::string start = "unchanged")
    {
        manager.evaluateString(e, &vars, start);
        return start;
    }

    ScriptManager manager;
    Vars vars;
};

TEST_F(ScriptManagerTest, NumbersTextsAndBooleans)
{
    // Each row runs with the fallback -1. Booleans count as 1 or 0, and strings are converted even
    // with blanks around them. The bit functions work on signed 32-bit values: 12 and 10 share
    // only the bit worth 8, and 1 shifted left by 31 lands on the sign bit, which gives
    // -2147483648.
    const struct {
        const char* expression;
        double number;
    } numbers[] = {
        {"NumChans*2", 8},
        {"math.floor(2.5)", 2},
        {"true", 1},
        {"NumChans > 10", 0},
        {"'12'", 12},         // a string Lua reads as a number
        {"' 0x10 '", 16},
        {"'12x'", -1},        // not a number: the fallback
        {"nil", -1},
        {"{}", -1},
        {"", -1},             // nothing between the parentheses: does not compile
        {"opt_Missing == nil", 1},
        {"opt_Missing", -1},
        {"spc_Input_Gain > 0", 1},
        {"bit.band(12, 10)", 8},
        {"bit.bor(1, 2, 4)", 7},
        {"bit.lshift(1, 31)", -2147483648.0},
        {"bit.tobit(4294967295)", -1},
        {"_G.tostring(1) == '1' and 1 or 0", 1},
        {"string.len(Name)", 5},
    };
    for (const auto& c : numbers)
        EXPECT_EQ(number(c.expression), c.number) << c.expression;

    // Numbers take Lua's own text form, so 1e20 gains a plus sign. The second argument of tohex is
    // the digit count, which pads ff to 00ff.
    EXPECT_EQ(text("0.1"), "0.1");
    EXPECT_EQ(text("1e20"), "1e+20");
    EXPECT_EQ(text("Name .. '1'"), "Mixer1");
    EXPECT_EQ(text("nil"), "unchanged");
    EXPECT_EQ(text("On"), "0");
    EXPECT_EQ(text("bit.tohex(255, 4)"), "00ff");

    // The result of evaluate tells which output was filled: true for the number, false for the
    // text. Here '12' stays a text, although evaluateNumber would convert it. nil also returns
    // false but touches neither output, so the result alone does not tell nil from a text.
    std::string t = "t";
    double d = -1;
    EXPECT_FALSE(manager.evaluate("'12'", &vars, t, d));
    EXPECT_EQ(t, "12");
    EXPECT_TRUE(manager.evaluate("12", &vars, t, d));
    EXPECT_EQ(d, 12);
    EXPECT_TRUE(manager.evaluate("true", &vars, t, d));
    EXPECT_EQ(d, 1);
    t = "keep";
    d = 5;
    EXPECT_FALSE(manager.evaluate("nil", &vars, t, d));
    EXPECT_EQ(t, "keep");
    EXPECT_EQ(d, 5);
}

TEST_F(ScriptManagerTest, UnknownNamesFailOnlyWhenTheRunFails)
{
    testsupport::LogCapture log;
    EXPECT_EQ(number("x"), -1) << "nil alone: the fallback, nothing thrown";
    try {
        // Adding 1 to nil makes the run fail, and the name recorded during the lookup turns that
        // failure into an exception. With x alone the run ends normally with nil, so the record
        // has no effect.
        number("x+1");
        FAIL() << "no exception";
    } catch (const XModelException& e) {
        const std::string what = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(what.rfind("Unknown variable 'x'\n[ ", 0), 0u) << what;
        EXPECT_NE(what.find("ScriptManager.cpp:"), std::string::npos) << what;
    }
    EXPECT_TRUE(log.contains("Script error in \"x+1\": Unknown variable 'x'"));
    EXPECT_THROW(number("tostring(1)"), XModelException) << "global functions are not names";
    try {
        number("a + b");
        FAIL();
    } catch (const XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unknown variable 'b'", 0), 0u) << "both are looked up; the last one recorded counts";
    }
    EXPECT_EQ(ScriptManager::pendingErrorCount(), 0u);
}

TEST_F(ScriptManagerTest, PendingErrorsDoNotOutliveTheirEvaluation)
{
    // The unknown name is recorded, then the run succeeds: a later failure of
    // the same state without an unknown name must not throw the old error.
    EXPECT_EQ(number("opt_Missing == nil and (unknownName or 1)"), 1);
    EXPECT_EQ(ScriptManager::pendingErrorCount(), 0u);
    EXPECT_NO_THROW(EXPECT_EQ(number("({}) + 1"), -1)) << "Lua's own error: the fallback";
    {
        // The inner scope destroys the context before the count is read again, so a record kept
        // past the evaluation would outlive the context it came from. y is nil here, hence the
        // fallback 2.
        Vars scratch;
        EXPECT_EQ(manager.evaluateNumber("y", &scratch, 2), 2);
    }
    EXPECT_EQ(ScriptManager::pendingErrorCount(), 0u);
}

TEST_F(ScriptManagerTest, ScriptErrorsAreLoggedWithTheExpression)
{
    testsupport::LogCapture log;
    // This expression fails to compile, while the concatenation below compiles and fails when run.
    // Both return the fallback 7 and differ only in the logged message.
    EXPECT_EQ(number("1 +* 2", 7), 7);
    EXPECT_TRUE(log.contains("Script error in \"1 +* 2\": [string \"Temp\"]:1:"));
    EXPECT_EQ(number("({}) .. 'x'", 7), 7);
    EXPECT_TRUE(log.contains("attempt to concatenate"));
    // checkExpression takes no context: an empty result means that the text compiles, not that its
    // names exist.
    EXPECT_EQ(manager.checkExpression("NumChans * 2"), "");
    EXPECT_NE(manager.checkExpression("NumChans *"), "");
}

TEST_F(ScriptManagerTest, PrefixesAndTheContextChain)
{
    // Declared before inner, which keeps a pointer to it, and therefore destroyed after it.
    Vars outer;
    outer.values["Gain"] = AnyValue(1.5);
    outer.paths["Gain"] = "/outer/Gain";
    Vars inner(&outer);
    inner.paths["Level"] = "/inner/Level";
    std::string t;
    // Level has a path but no value, so this text can only come from the path lookup.
    manager.evaluateString("pathof_Level", &inner, t);
    EXPECT_EQ(t, "/inner/Level");
    // Only the evaluation's own context gives paths; then the whole name is
    // an ordinary name along the chain.
    outer.values["pathof_Gain"] = AnyValue(MString("plain"));
    manager.evaluateString("pathof_Gain", &inner, t);
    EXPECT_EQ(t, "plain");
    EXPECT_EQ(manager.evaluateNumber("Gain * 2", &inner, 0), 3) << "asked of the parent";
    // The opt_ prefix is taken off first, then spc_, which turns the remaining underscores into
    // blanks: Input_Gain becomes "Input Gain", whose value is 3.
    manager.evaluateString("opt_spc_Input_Gain", &vars, t);
    EXPECT_EQ(t, "3");
    vars.asked.clear();
    // Once spc_ is removed, the rest is opt_Input_Gain, and its underscores all become blanks. The
    // earlier names are cleared first because the check reads the front of the list.
    manager.evaluateNumber("spc_opt_Input_Gain", &vars, 0);
    EXPECT_EQ(vars.asked.front(), "opt Input Gain") << "in this order the opt_ stays part of the name";
}

TEST_F(ScriptManagerTest, ARepeatedExpressionStartsFromAFreshEnvironmentEachTime)
{
    // The expression counts in a global of its environment.
    const std::string counting = "(function() n = (n or 0) + 1 return n + NumChans end)()";
    // n is nil at the start of a run, so the function returns 1 + 4 = 5. An environment kept from
    // the first run would make the second return 6.
    EXPECT_DOUBLE_EQ(number(counting), 5.0);
    EXPECT_DOUBLE_EQ(number(counting), 5.0) << "nothing of the first run is seen by the second";
    // Only the compiled text may be reused between runs, not the values: the same expression now
    // gives 1 + 8 = 9.
    vars.values["NumChans"] = AnyValue(8.0);
    EXPECT_DOUBLE_EQ(number(counting), 9.0) << "each run asks the context again";
    // More distinct expressions than one state keeps compiled, then the
    // first ones again.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 600; ++i)
            ASSERT_DOUBLE_EQ(number(std::to_string(i) + " + NumChans"), i + 8.0) << i;
}

TEST_F(ScriptManagerTest, StringListsBecomeTables)
{
    // Plain entries take the positions 1, 2 and so on, while entries with a key before a colon
    // become named fields. So b is L[2] although it stands fourth, and #L is 2. Braces make a
    // nested table, and even {} gives one element. A keyed value such as 1 stays a text.
    vars.values["L"] = AnyValue(MDString{"a", "x:1", "y:{p,q}", "b", "z:{}"});
    const struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"L[1]", "a"}, {"L[2]", "b"}, {"L.x", "1"}, {"type(L.x)", "string"}, {"L.y[2]", "q"},
        {"#L.y", "2"}, {"#L", "2"}, {"#L.z", "1"}, {"L.z[1] == '' and 'empty' or 'no'", "empty"},
    };
    vars.values["type"] = AnyValue(MString("unused"));
    for (const auto& c : cases) {
        std::string t;
        // A find result of 0 means that the text starts with "type(". That row runs through
        // _G.type instead, because a bare type is asked of the context, which answers with the
        // text set above.
        manager.evaluateString(std::string(c.expression).find("type(") == 0 ? "_G.type(L.x)" : c.expression, &vars, t);
        EXPECT_EQ(t, c.text) << c.expression;
    }
    // An element counts only once a comma or the closing brace ends it, so the open b is dropped.
    // Text outside the braces is ignored and blanks inside them are kept.
    EXPECT_EQ(ScriptManager::splitBraceList("{a,b"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(ScriptManager::splitBraceList("x{ a ,b}tail"), (std::vector<std::string>{" a ", "b"}));
    EXPECT_TRUE(ScriptManager::splitBraceList("none").empty());
}

TEST_F(ScriptManagerTest, TheSandboxRunsNoCommandsReadsNoFilesAndStopsLoops)
{
    const std::string marker = ::testing::TempDir() + "script-sandbox-marker";
    // A marker left by an earlier run would make the check after the loop fail.
    std::filesystem::remove(marker);
    testsupport::LogCapture log;
    const std::string escapes[] = {
        "os.execute('touch " + marker + "')",
        "io.open('/etc/passwd')",
        "_G.dofile('/etc/passwd')",
        "_G.loadstring('return 1')()",
        "_G.load(function() return nil end)",
        "_G.require('os')",
        "_G.loadfile('/etc/passwd')",
        "_G.package.loadlib('libc.so.6', 'system')",
        "_G.debug.getinfo(1)",
        "_G.getfenv(0)",
        "string.dump(_G.tostring)",
    };
    for (const std::string& e : escapes) {
        log.clear();
        // Either outcome passes, the fallback -7 or an XModelException, but the log line is
        // required in both cases.
        try {
            EXPECT_EQ(number(e, -7), -7) << e;
        } catch (const XModelException&) {
            // an unknown library name: refused as well
        }
        EXPECT_TRUE(log.contains("Script error in \"" + e + "\"")) << e;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));

    log.clear();
    // The loop has no exit, so without the instruction limit this call would not return.
    EXPECT_EQ(number("(function() while true do end end)()", -7), -7);
    EXPECT_TRUE(log.contains("script stopped after 1000000 instructions"));
    EXPECT_EQ(number("NumChans", -7), 4) << "the state stays usable";
    log.clear();
    // The text doubles 40 times, from 1 byte towards 2^40 bytes, so memory runs out long before
    // the instruction limit is reached.
    EXPECT_EQ(number("#(function() local s = 'x' for i = 1, 40 do s = s .. s end return s end)()", -7), -7);
    EXPECT_TRUE(log.contains("not enough memory"));
    log.clear();
    // Three lazy repetitions are one more than allowed. Over 3000 letters without a b, the
    // backtracking would grow with about the cube of the length, all within a single library call
    // that Lua's instruction count does not interrupt.
    EXPECT_EQ(number("string.find(string.rep('a', 3000), '.-.-.-b')", -7), -7);
    EXPECT_TRUE(log.contains("pattern with more than 2 repetitions"));
    // find returns several values and the first one counts: the digits start at position 5.
    EXPECT_EQ(number("string.find('gain12', '%d+')", -7), 5) << "ordinary patterns still work";
    EXPECT_EQ(number("('gain'):find('i')", -7), 3);
}

TEST(ScriptManagerStart, StartsTheGlobalScriptAndRecordsTheContext)
{
    LibContext context;
    ScriptManager manager;
    EXPECT_TRUE(manager.start(&context));
    EXPECT_TRUE(manager.isStarted());
    ASSERT_TRUE(manager.machine().isReady());
    lua_State* s = manager.machine().state();
    // start leaves the context's address in the Lua registry under this key. The value is pushed
    // on the stack to be read, and the pop below removes it again.
    lua_getfield(s, LUA_REGISTRYINDEX, "pcontext");
    EXPECT_EQ(lua_touserdata(s, -1), &context);
    lua_pop(s, 1);
    EXPECT_TRUE(manager.start(&context)) << "a second start starts afresh";
    manager.stop();
    EXPECT_FALSE(manager.isStarted());
    EXPECT_FALSE(manager.machine().isReady());
    Vars vars;
    EXPECT_EQ(manager.evaluateNumber("1+1", &vars, 0), 2) << "evaluations need no started machine";
    EXPECT_EQ(manager.evaluateNumber("1+1", nullptr, 0), 2) << "nor a context";
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

TEST(ScriptManagerClassRead, ConditionsThatDoNotCompileAreReportedWhenSet)
{
    LibContext context;
    context.initialize();
    testsupport::LogCapture log;
    // A text that compiles gives true and logs nothing. No variables are supplied, so NumChans
    // need not exist.
    EXPECT_TRUE(context.getScriptManager().reportBadExpression("NumChans > 2"));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(context.getScriptManager().reportBadExpression("NumChans >"));
    EXPECT_TRUE(log.contains("Expression does not compile: \"NumChans >\""));
    // The machine's state lives on between checks, so a message left on its stack by each failed
    // check would pile up.
    EXPECT_EQ(lua_gettop(context.getScriptManager().machine().state()), 0) << "the check leaves the machine clean";

    log.clear();
    PropertyInstanceDefinition<int> member(&context);
    member.setCondition("Mode ==");
    EXPECT_TRUE(log.contains("Expression does not compile: \"Mode ==\""));
    EXPECT_EQ(member.getCondition(), "Mode ==") << "kept; its evaluations give the default";
    log.clear();
    // The third argument says whether the text is an expression: with true it is compiled and
    // reported at once, with false it is not compiled.
    member.initialize("P", AnyValue(0), true, "1 +");
    EXPECT_TRUE(log.contains("Expression does not compile: \"1 +\""));
    log.clear();
    member.initialize("P", AnyValue(0), false, "1 +");
    EXPECT_TRUE(log.lines.empty()) << "a plain text is no expression";
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// Answers "Derived" by evaluating another expression in the same context,
// and fails on "Broken".
class Reentrant : public ScriptVariableContext {
public:
    explicit Reentrant(ScriptManager& manager) : manager_(manager) {}
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        if (name == "Base") {
            value = AnyValue(5.0);
            return true;
        }
        if (name == "Derived") {
            // Starts a second evaluation while the outer one still waits for this lookup, with
            // this object as the context of both. inner must not use Derived, or the lookup would
            // call itself again and again.
            value = AnyValue(manager_.evaluateNumber(inner, this, -1));
            return true;
        }
        if (name == "Broken")
            throw XModelException("cannot answer Broken");
        return false;
    }
    // Public so that a test can swap in an expression whose own name is unknown.
    std::string inner = "Base * 3";

private:
    ScriptManager& manager_;
};

TEST(ScriptManagerContexts, LookupsMayEvaluateInTheSameStateAndMayFail)
{
    ScriptManager manager;
    Reentrant scope(manager);
    // The nested run gives 5 * 3 = 15, and the outer one adds 1.
    EXPECT_EQ(manager.evaluateNumber("Derived + 1", &scope, 0), 16);
    // A nested run between two unknown names: the last one still counts.
    try {
        // Missing is recorded but replaced by 0, then Derived gives 15, and only the addition of
        // Gone fails. The nested run in between must neither drop the outer records nor stop new
        // ones.
        manager.evaluateNumber("(Missing or 0) + Derived + Gone", &scope, 0);
        FAIL();
    } catch (const XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unknown variable 'Gone'", 0), 0u) << e.what();
    }
    scope.inner = "Nope";
    try {
        // The nested run of Nope ends with nil and makes Derived the fallback -1. The addition
        // then fails because of Unknown1, which was looked up before the nested run.
        manager.evaluateNumber("Unknown1 + Derived", &scope, 0);
        FAIL();
    } catch (const XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unknown variable 'Unknown1'", 0), 0u)
            << "the inner run's unknown name stays inside it: " << e.what();
    }
    try {
        // The exception is thrown inside a lookup made by the Lua run and has to reach the caller
        // with its text unchanged.
        manager.evaluateNumber("Broken", &scope, 0);
        FAIL();
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "cannot answer Broken") << "the context's own error";
    }
    EXPECT_EQ(ScriptManager::pendingErrorCount(), 0u);
}

} // namespace
} // namespace XModel
