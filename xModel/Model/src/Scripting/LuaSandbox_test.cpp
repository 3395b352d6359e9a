#include "Scripting/LuaSandbox.h"
#include "Scripting/ScriptManager.h"

#include "Exceptions/XModelException.h"
#include "Log/testsupport/LogCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace XModel {
namespace {

// A context whose name "Again" is answered by evaluating another expression
// in the same context, as class members whose values are expressions do;
// it counts the names it was asked.
class ReenteringContext : public ScriptVariableContext {
public:
    explicit ReenteringContext(ScriptManager& manager) : manager_(manager) {}
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        ++asked;
        if (name != "Again")
            return false;
        value = AnyValue(manager_.evaluateNumber("1", this, 0));
        return true;
    }
    mutable int asked = 0;

private:
    ScriptManager& manager_;
};

class LuaSandboxTest : public ::testing::Test {
protected:
    double number(const std::string& expression) { return manager.evaluateNumber(expression, &context, -7); }
    // The same expression prepared, run with "in1" as its input.
    double preparedNumber(const std::string& expression, double in1 = 0.5)
    {
        manager.prepare(kept, expression, &context, {"in1"});
        return keptNumber(in1);
    }
    double keptNumber(double in1)
    {
        const std::vector<AnyValue> inputs{AnyValue(in1)};
        return manager.evaluateNumber(kept, inputs, -7);
    }

    ScriptManager manager;
    ReenteringContext context{manager};
    PreparedExpression kept;
};

std::string linesOf(const testsupport::LogCapture& log)
{
    std::string text;
    for (const auto& line : log.snapshot())
        text += line.text + "\n";
    return text;
}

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
        // Library work inside one instruction is charged by its size: 4 MiB
        // reversed, then strings of 1 MiB and tables of 2^17 entries.
        {"(function() local s = ('x'):rep(65536):rep(64) for i = 1, 20000 do local t = s:reverse() end end)()",
         stopped},
        {"(function() local s = ('x'):rep(65536):rep(16) for i = 1, 20000 do local t = s:upper() .. s:lower() end end)()", stopped},
        {"(function() local s = ('x'):rep(65536):rep(16) for i = 1, 20000 do local t = s:sub(2) end end)()", stopped},
        {"(function() local s = ('x'):rep(65536):rep(16) for i = 1, 20000 do local t = s:byte(1, 7000) end end)()", stopped},
        {"(function() local s = ('x'):rep(65536):rep(16) for i = 1, 20000 do local t = ('%s'):format(s) end end)()", stopped},
        {"(function() local s = (' '):rep(65536):rep(16) for i = 1, 20000 do local n = _G.tonumber(s) end end)()", stopped},
        {"(function() local t = {} for i = 1, 2^17 do t[i] = i end for i = 1, 20000 do table.insert(t, 1, i) "
         "table.remove(t, 1) end end)()",
         stopped},
        {"(function() local t = {} for i = 1, 2^17 do t[i] = 'x' end for i = 1, 20000 do local s = table.concat(t) "
         "end end)()",
         stopped},
        {"(function() local a, b = ('x'):rep(65536):rep(16) .. 'a', ('x'):rep(65536):rep(16) .. 'b' local t = {} for i = 1, 256 do t[i] = i % 2 == 0 and a or b "
         "end for i = 1, 20000 do table.sort(t) end end)()",
         stopped},
        {"(function() local t = {} for i = 1, 2^16 do t['k' .. i] = i end for i = 1, 20000 do local n = "
         "table.maxn(t) end end)()",
         stopped},
        // Dates: only the conversions strftime defines, at times it can hold.
        {"os.date('%Q')", "invalid conversion specifier '%Q'"},
        {"os.date('%E')", "invalid conversion specifier '%E'"},
        {"os.date('%Ez')", "invalid conversion specifier '%Ez'"},
        {"os.date('%Od%O')", "invalid conversion specifier '%O'"},
        {"os.date('x%\\0')", "invalid conversion specifier"},
        {"os.date('%Y', 2^63)", "time out of range"},
        {"os.date('*t', -1/0)", "time out of range"},
        {"os.difftime(0/0)", "time out of range"},
        {"os.time({year = 1e300, month = 1, day = 1})", "field 'year' out of range"},
        {"os.time({year = 2000, month = 1})", "field 'day' missing"},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(number(c.expression), -7) << c.expression;
        EXPECT_TRUE(log.contains(c.logged)) << c.expression << "\n" << linesOf(log);
        EXPECT_EQ(number("1 + Again"), 2) << "after " << c.expression;
        // The same, kept compiled with its environment: twice, since the
        // second run reuses what the first left.
        for (int run = 0; run < 2; ++run) {
            log.clear();
            EXPECT_EQ(run == 0 ? preparedNumber(c.expression) : keptNumber(0.5), -7) << c.expression;
            EXPECT_TRUE(log.contains(c.logged)) << "prepared " << c.expression << "\n" << linesOf(log);
        }
        EXPECT_EQ(preparedNumber("in1 + Again", 2), 3) << "after prepared " << c.expression;
    }
}

// Work inside one instruction that no library function does (a
// concatenation or comparison of long strings, a long text read as a
// number) is held by the clock; the state serves the next expression.
TEST_F(LuaSandboxTest, WorkTheCountCannotSeeIsStoppedByTheClock)
{
    const std::string late = "script stopped after " + std::to_string(lua::kRunTimeLimit.count()) + " ms";
    const std::string x = "('x'):rep(65536):rep(32)", blanks = "(' '):rep(65536):rep(32)";
    const std::string cases[] = {
        "(function() local s = " + x + " for i = 1, 1000000 do local t = s .. 'y' end end)()",
        "(function() local s = " + x + " local t, n = s:sub(1, -2) .. 'y', 0 "
        "for i = 1, 1000000 do if s < t then n = n + 1 end end end)()",
        "(function() local s = " + blanks + " .. '1' local n = 0 for i = 1, 1000000 do n = n + s end end)()",
    };
    testsupport::LogCapture log;
    for (const std::string& expression : cases) {
        log.clear();
        EXPECT_EQ(number(expression), -7) << expression;
        EXPECT_TRUE(log.contains(late)) << expression << "\n" << linesOf(log);
        EXPECT_EQ(number("1 + Again"), 2) << "after " << expression;
    }
}

// Looking names up and catching errors with pcall are charged, so that a
// loop of them ends within the limit's time: the context is asked at most
// once per lookup's charge of the limit.
TEST_F(LuaSandboxTest, LookupsAndCaughtErrorsAreChargedToTheLimit)
{
    struct Case {
        std::string expression;
        double stepsPerRound; // what one round of the loop is charged at least
        int lookupsPerRound;
    };
    const Case cases[] = {
        {"(function() while true do _G.pcall(function() return nosuch end) end end)()", 2 * lua::kLookupSteps, 2},
        // "error" is no variable: the call fails, and pcall catches it.
        {"(function() while true do _G.pcall(function() error('x') end) end end)()",
         2 * lua::kLookupSteps + lua::kCaughtErrorSteps, 2},
    };
    testsupport::LogCapture log;
    for (const Case& c : cases) {
        context.asked = 0;
        EXPECT_ANY_THROW(number(c.expression)) << "the unknown name fails the stopped run";
        EXPECT_TRUE(log.contains("Unknown variable")) << c.expression;
        const double rounds = lua::kInstructionLimit / c.stepsPerRound + 1;
        EXPECT_LE(context.asked, rounds * c.lookupsPerRound) << c.expression;
        EXPECT_GT(context.asked, 0) << c.expression;
    }
}

// What one run of a kept expression assigns, to its own names or to its
// inputs, is gone at the next; its inputs need no lookup, other names do.
TEST_F(LuaSandboxTest, APreparedExpressionKeepsNothingOfOneRunForTheNext)
{
    testsupport::LogCapture log;
    EXPECT_EQ(preparedNumber("(function() counted = (_G.rawget(_G, 'counted') or counted or 0) + 1 "
                             "return counted end)()"),
              1);
    EXPECT_EQ(keptNumber(0.5), 1) << "a name assigned by the last run";
    EXPECT_EQ(keptNumber(0.5), 1);
    EXPECT_EQ(preparedNumber("(function() in1 = in1 + 1 return in1 end)()", 5), 6);
    EXPECT_EQ(keptNumber(5), 6) << "an input overwritten by the last run";
    EXPECT_EQ(keptNumber(10), 11) << "the input of this run";

    context.asked = 0;
    EXPECT_EQ(preparedNumber("in1 * 2", 4), 8);
    EXPECT_EQ(keptNumber(3), 6);
    EXPECT_EQ(context.asked, 0) << "an input is not looked up";
    EXPECT_EQ(preparedNumber("in1 + Again", 1), 2);
    EXPECT_GT(context.asked, 0) << "any other name is";
    EXPECT_EQ(number("in1"), -7) << "inputs stay with the kept expression";
}

// Errors come out of a kept expression as out of any other: an unknown name
// that fails the run is thrown once, the rest logged with the expression.
TEST_F(LuaSandboxTest, APreparedExpressionFailsAsAnyOther)
{
    testsupport::LogCapture log;
    EXPECT_THROW(preparedNumber("nowhere > in1"), XModelException);
    EXPECT_TRUE(log.contains("Unknown variable 'nowhere'"));
    EXPECT_EQ(ScriptManager::pendingErrorCount(), 0u);
    EXPECT_THROW(keptNumber(1), XModelException) << "again at the next run";
    EXPECT_EQ(preparedNumber("nowhere"), -7) << "a name that fails nothing";
    log.clear();
    EXPECT_EQ(preparedNumber("in1 +"), -7);
    EXPECT_TRUE(log.contains("Script error in \"in1 +\""));
    log.clear();
    EXPECT_EQ(keptNumber(1), -7);
    EXPECT_TRUE(log.contains("Script error in \"in1 +\"")) << "each run of a chunk that does not compile";
    EXPECT_EQ(preparedNumber("'12'"), 12);
    EXPECT_EQ(preparedNumber("in1 > 0", 1), 1);
    EXPECT_EQ(preparedNumber("{}"), -7);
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
        {"#string.upper(string.rep('ab', 1000)) + #('xy'):reverse() + #('abc'):sub(2)", 2004},
        {"string.byte('AB', 2)", 66},
        {"#table.concat({'a', 'b', 'c'}, ',') + table.maxn({1, 2, 3})", 8},
        {"(function() local t = {3, 1, 2} table.sort(t) table.insert(t, 1, 0) return t[1] + t[2] * 10 + "
         "table.remove(t) * 100 end)()",
         310},
        // bit, with 32-bit results.
        {"bit.band(6, 3) + bit.bor(8, 1) * 10 + bit.bxor(5, 1) * 100", 492},
        {"bit.bnot(0)", -1},
        {"bit.lshift(1, 31)", -2147483648.0},
        {"bit.rshift(-1, 28)", 15},
        {"bit.arshift(-16, 2)", -4},
        {"bit.rol(bit.tobit(0x80000001), 1)", 3},
        {"bit.ror(3, 1)", -2147483647},
        {"bit.bswap(0x12345678)", 0x78563412},
        {"bit.tobit(2^32 + 5)", 5},
        {"bit.tohex(255) == '000000ff' and bit.tohex(255, -4) == '00FF' and bit.tohex(1, -2^31) == '00000001'", 1},
        // The clock and the calendar of os.
        {"os.date('!%Y-%m-%d %H:%M:%S %j %%', 86400 + 3723) == '1970-01-02 01:02:03 002 %'", 1},
        {"os.date('!%Ey %Od', 0) == '70 01' and os.date('!%', 0) == '%'", 1},
        {"os.date('!*t', 86400).day + os.date('!*t', 86400).wday * 10", 62},
        {"os.date('*t', os.time({year = 2000, month = 2, day = 30, hour = 0})).day", 1},
        {"os.difftime(10, 4) + os.difftime(3)", 9},
        {"os.time() > 1e9 and os.clock() >= 0 and #os.date() > 0", 1},
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(number(expression), expected) << expression;
}

// Nothing the sandbox takes away comes back through _G or the string
// metatable.
TEST_F(LuaSandboxTest, GlobalsGiveNothingBackThatTheSandboxRemoved)
{
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module", "getfenv", "setfenv",
                             "collectgarbage", "gcinfo", "newproxy", "print", "coroutine", "package", "io", "debug",
                             "xpcall"}) {
        const std::string n = name;
        EXPECT_EQ(number("_G." + n + " == nil and _G.rawget(_G, '" + n + "') == nil"), 1) << n;
    }
    // Of os the clock and the calendar alone.
    EXPECT_EQ(number("(function() local n = 0 for k in _G.pairs(os) do n = n + 1 end return n end)()"), 4);
    for (const char* name : {"execute", "remove", "rename", "getenv", "exit", "tmpname", "setlocale"})
        EXPECT_EQ(number(std::string("os.") + name + " == nil"), 1) << name;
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

// A kept expression whose state was replaced compiles again in the new one.
TEST_F(LuaSandboxTest, APreparedExpressionFollowsItsContextToANewState)
{
    testsupport::LogCapture log;
    EXPECT_EQ(preparedNumber("(function() local t = {} _G.rawset(_G, 'hog', t) local s = 'x' "
                             "for i = 1, 40 do s = s .. s t[i] = s end end)()"),
              -7);
    EXPECT_TRUE(log.contains("not enough memory"));
    EXPECT_EQ(preparedNumber("in1 * 4 + (_G.hog and 100 or 0)", 2), 8);
    EXPECT_TRUE(log.contains("Script state replaced"));
    EXPECT_EQ(keptNumber(3), 12);
}


// Lua's own libraries in a state of their own: what a script gives there is
// what it gave before the sandbox replaced table.sort.
std::string plainLua(const std::string& expression)
{
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    const std::string chunk = "return " + expression;
    std::string result;
    if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "Temp") != 0 || lua_pcall(state, 0, 1, 0) != 0)
        result = std::string("failed: ") + lua_tostring(state, -1);
    else if (const char* text = lua_tostring(state, -1))
        result = text;
    lua_close(state);
    return result;
}

// Builds t from `setup`, sorts it with the further arguments and gives the
// sorted table as text, or the start of the sort's error.
std::string sortingExpression(const std::string& setup, const std::string& arguments)
{
    return "(function() local t = " + setup + " local ok, e = _G.pcall(table.sort, t" + arguments +
           ") if not ok then return 'error: ' .. e:sub(1, 34) end "
           "local out = {} for i = 1, #t do out[i] = _G.type(t[i]) == 'table' and t[i].k or t[i] end "
           "return table.concat(out, ' ') end)()";
}

TEST_F(LuaSandboxTest, SortGivesWhatLuasOwnSortGives)
{
    // Numbers from a generator of the script's own, with repeats.
    const std::string numbers = "(function() local t, x = {}, 7 for i = 1, 700 do x = (x * 75 + 74) % 65537 "
                                "t[i] = x % 300 - 150 end return t end)()";
    const std::string words = "(function() local t, x = {}, 3 for i = 1, 300 do x = (x * 75 + 74) % 65537 "
                              "t[i] = string.char(97 + x % 26, 97 + x % 7) .. x end return t end)()";
    // Tables ordered by their "__lt", each key once.
    const std::string objects = "(function() local m = {__lt = function(a, b) return a.k < b.k end} local t = {} "
                                "for i = 1, 200 do t[i] = _G.setmetatable({k = (i * 37) % 211}, m) end return t end)()";
    struct Case {
        std::string setup, arguments;
        // Where Lua's own sort does not say so: its partition runs past the
        // array's end and hands nil to the order function.
        const char* ours = nullptr;
    };
    const Case cases[] = {
        {numbers, ""},
        {numbers, ", function(a, b) return a > b end"},
        {numbers, ", function(a, b) return a < b and 1 or nil end"},
        {words, ""},
        {words, ", function(a, b) return #a < #b or (#a == #b and a > b) end"},
        {objects, ""},
        {"{}", ""},
        {"{4}", ""},
        {"{2, 1}", ""},
        {"{1, 2, 3, 4, 5, 6, 7, 8, 9}", ""},
        {"{9, 8, 7, 6, 5, 4, 3, 2, 1}", ""},
        {"{5, 5, 5, 5, 5, 5}", ""},
        {"{3, 1, 2, n = 'x', [10] = 0}", ""},
        {"{-0.5, 1/0, -1/0, 1e300, -1e-300}", ""},
        // What fails there fails here.
        {"{3, 'a', 1}", ""},
        {"{3, {}, 1}", ""},
        {"{{}, {}}", ""},
        {"(function() local t = {3, 1, 2, 5} t[2] = nil return t end)()", ""},
        {"{3, 1, 2}", ", 5"},
        {"{3, 1, 2}", ", function() _G.error('boom', 0) end"},
        {numbers, ", function() return true end"},
        {"{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}", ", function(a, b) return a <= b end",
         "error: invalid order function for sorting"},
    };
    for (const Case& c : cases) {
        const std::string expression = sortingExpression(c.setup, c.arguments);
        std::string sorted = "unset";
        manager.evaluateString(expression, &context, sorted);
        std::string expected = c.ours ? c.ours : plainLua(expression);
        // Which two values a failed comparison met depends on the order of
        // comparisons; the kind of failure does not.
        if (expected.rfind("error: attempt to compare", 0) == 0)
            expected.resize(std::string("error: attempt to compare").size()), sorted.resize(expected.size());
        EXPECT_EQ(sorted, expected) << c.setup << c.arguments;
    }
}

// McIlroy's adversary, played against Lua's own quicksort: each comparison
// of two values not fixed yet fixes one of them as low as it can go, which
// lays the array out so that every pivot is the lowest of its part.
std::string adversaryLayout(int n)
{
    return plainLua("(function() local n = " + std::to_string(n) +
                    " local gas, val, ptr, solid, candidate = n, {}, {}, 0, 0 "
                    "for i = 1, n do val[i] = gas ptr[i] = i end "
                    "table.sort(ptr, function(x, y) "
                    "  if val[x] == gas and val[y] == gas then "
                    "    if x == candidate then val[x] = solid else val[y] = solid end solid = solid + 1 end "
                    "  if val[x] == gas then candidate = x elseif val[y] == gas then candidate = y end "
                    "  return val[x] < val[y] end) "
                    "return '{' .. table.concat(val, ',') .. '}' end)()");
}

// The layout that drives Lua's own sort to n^2 comparisons costs the
// sandbox's at most n log n of them, by an order function and by "__lt".
TEST_F(LuaSandboxTest, SortOfAnAdversarialLayoutTakesNLogNComparisons)
{
    constexpr int n = 2000;
    const std::string layout = adversaryLayout(n);
    ASSERT_EQ(layout.front(), '{') << layout.substr(0, 200);
    const std::string counted = "(function() local t, c = " + layout +
                                ", 0 table.sort(t, function(a, b) c = c + 1 return a < b end) "
                                "for i = 2, #t do if t[i] < t[i - 1] then return -1 end end return c end)()";
    const double quadratic = std::stod(plainLua(counted));
    ASSERT_GT(quadratic, n * double(n) / 8) << "the layout is adversarial to Lua's own sort";
    // Lua's own sort of the same values in another order stays near n log n.
    const double bound = n * std::ceil(std::log2(n)) + n;
    const std::string byMetamethod = "(function() local c, m = 0, {} m.__lt = function(a, b) c = c + 1 return a.k < "
                                     "b.k end local t = " +
                                     layout +
                                     " for i = 1, #t do t[i] = _G.setmetatable({k = t[i]}, m) end table.sort(t) "
                                     "for i = 2, #t do if t[i].k < t[i - 1].k then return -1 end end return c end)()";
    for (const std::string& expression : {counted, byMetamethod}) {
        const double comparisons = number(expression);
        EXPECT_GT(comparisons, n) << expression.substr(0, 120);
        EXPECT_LE(comparisons, bound) << expression.substr(0, 120);
    }
}

// Comparisons are charged one by one: sorting again and again stops at the
// limit after no more comparisons than the limit holds, and the sort that
// was stopped leaves its table holding every value.
TEST_F(LuaSandboxTest, SortingStopsAtTheLimitAndLeavesTheTableWhole)
{
    testsupport::LogCapture log;
    const std::string expression = "(function() local m = {} m.__lt = function(a, b) _G.rawset(_G, 'compared', "
                                   "_G.rawget(_G, 'compared') + 1) return a.k < b.k end _G.rawset(_G, 'compared', 0) "
                                   "local t = {} _G.rawset(_G, 'sorted', t) "
                                   "for i = 1, 300 do t[i] = _G.setmetatable({k = (i * 37) % 301}, m) end "
                                   "while true do table.sort(t, function(a, b) return b < a end) end end)()";
    EXPECT_EQ(number(expression), -7);
    EXPECT_TRUE(log.contains("script stopped after 1000000 instructions")) << linesOf(log);
    const double compared = number("_G.rawget(_G, 'compared')");
    EXPECT_GT(compared, 300);
    EXPECT_LT(compared, lua::kInstructionLimit);
    // The keys are 1 to 300, each once.
    EXPECT_EQ(number("(function() local t, seen = _G.rawget(_G, 'sorted'), {} for i = 1, #t do seen[t[i].k] = true end "
                     "for k = 1, 300 do if not seen[k] then return -k end end return #t end)()"),
              300);
}

} // namespace
} // namespace XModel
