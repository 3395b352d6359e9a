#include "Scripting/LuaSandbox.h"
#include "Scripting/ScriptManager.h"

#include "Log/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

// A context whose name "Again" is answered by evaluating another expression
// in the same context, as class members whose values are expressions do.
class ReenteringContext : public ScriptVariableContext {
public:
    explicit ReenteringContext(ScriptManager& manager) : manager_(manager) {}
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        if (name != "Again")
            return false;
        value = AnyValue(manager_.evaluateNumber("1", this, 0));
        return true;
    }

private:
    ScriptManager& manager_;
};

class LuaSandboxTest : public ::testing::Test {
protected:
    double number(const std::string& expression) { return manager.evaluateNumber(expression, &context, -7); }

    ScriptManager manager;
    ReenteringContext context{manager};
};

// Each of these once crashed the process, ran for minutes or never ended.
// Each must end as a failed expression with the reason in the log, and leave
// the context's state usable.
TEST_F(LuaSandboxTest, HostileExpressionsEndAndLeaveTheStateUsable)
{
    struct Case {
        std::string expression;
        std::string logged;
    };
    const std::string stopped = "script stopped after 1000000 instructions";
    const Case cases[] = {
        {"_G.select('#', _G.unpack({}, -2^31, 2^31-1))", "too many results to unpack"},
        {"_G.unpack({}, 1, 100000)", "too many results to unpack"},
        {"(function() while true do _G.pcall(function() while true do end end) end end)()", stopped},
        {"_G.pcall(function() while true do end end) or 5", stopped},
        {"_G.xpcall(function() while true do end end, function() while true do end end) or 5",
         "attempt to call field 'xpcall'"},
        {"string.gsub(string.rep('a', 100), 'a', function() while true do end end)", stopped},
        {"string.rep('', 2^30)", stopped},
        {"string.find(string.rep('a', 4096), '.-.-b')", stopped},
        {"(function() for i = 1, 1000 do string.find(string.rep('a', 1000), 'a*b') end end)()", stopped},
        {"string.find(string.rep('a', 40), string.rep('a?', 24) .. string.rep('a', 24))",
         "pattern with more than 2 repetitions"},
        // A lookup that evaluates in the same state must not refill the count.
        {"(function() local x = 0 while true do x = x + Again end end)()", stopped},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(number(c.expression), -7) << c.expression;
        EXPECT_TRUE(log.contains(c.logged)) << c.expression;
        EXPECT_EQ(number("1 + Again"), 2) << "after " << c.expression;
    }
}

TEST_F(LuaSandboxTest, BoundedFunctionsStillServeOrdinaryExpressions)
{
    const std::pair<std::string, double> cases[] = {
        {"_G.select('#', _G.unpack({1, 2, 3}))", 3},
        {"_G.unpack({4, 5, 6}, 2)", 5},
        {"_G.select('#', _G.unpack({}, 1, 0))", 0},
        {"_G.select('#', _G.unpack({}, 1, 4096))", 4096},
        {"#string.rep('ab', 1000)", 2000},
        {"string.find('gain12', '%d+')", 5},
        {"string.find('gain12', '^g?ain')", 1},
        {"(string.gsub('a,b,c', ',', ';')):len()", 5},
        {"(function() local n = 0 for w in string.gmatch('one two three', '%a+') do n = n + 1 end return n end)()",
         3},
        {"_G.pcall(function() return 1 end) and 5", 5},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(number(expression), expected) << expression;
}

// Nothing the sandbox takes away comes back through _G or the string
// metatable.
TEST_F(LuaSandboxTest, GlobalsGiveNothingBackThatTheSandboxRemoved)
{
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module", "getfenv", "setfenv",
                             "collectgarbage", "gcinfo", "newproxy", "print", "coroutine", "package", "io", "os",
                             "debug", "xpcall"}) {
        const std::string n = name;
        EXPECT_EQ(number("_G." + n + " == nil and _G.rawget(_G, '" + n + "') == nil"), 1) << n;
    }
    EXPECT_EQ(number("_G.getmetatable('').__index.dump == nil"), 1);
    EXPECT_EQ(number("_G.getmetatable('').__index.rep == string.rep"), 1);
    EXPECT_EQ(number("_G.unpack == _G.rawget(_G, 'unpack')"), 1);
}

// A script that fills its state to the memory cap and keeps what it made in
// the globals once left every later expression of the context failing with
// "Lua Panic": the worn-out state is replaced instead.
TEST_F(LuaSandboxTest, AStateFilledToItsCapIsReplaced)
{
    testsupport::LogCapture log;
    EXPECT_EQ(number("(function() local t = {} _G.rawset(_G, 'hog', t) local s = 'x' "
                     "for i = 1, 40 do s = s .. s t[i] = s end end)()"),
              -7);
    EXPECT_TRUE(log.contains("not enough memory"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(number("1 + 1"), 2);
    EXPECT_TRUE(log.contains("Script state replaced"));
    EXPECT_EQ(number("_G.hog == nil"), 1) << "the fresh state holds nothing of the old one";
}

} // namespace
} // namespace XModel
