#include "Scripting/LuaSandbox.h"
#include "Scripting/ScriptManager.h"

#include "Log/testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

class NoVariables : public ScriptVariableContext {
public:
    bool getVariable(const std::string&, AnyValue&) const override { return false; }
};

class LuaSortTest : public ::testing::Test {
protected:
    double number(const std::string& expression) { return manager.evaluateNumber(expression, &context, -7); }
    std::string text(const std::string& expression)
    {
        std::string out = "unset";
        manager.evaluateString(expression, &context, out);
        return out;
    }

    ScriptManager manager;
    NoVariables context;
};

// Records of few keys, in the order they were made: sorted by key, by an
// order function or by "__lt", those of one key keep the order they had.
TEST_F(LuaSortTest, RecordsOfEqualKeysKeepTheirOrder)
{
    const std::string records = "local m = {__lt = function(a, b) return a.k < b.k end} local t, x = {}, 5 "
                                "for i = 1, 300 do x = (x * 75 + 74) % 65537 "
                                "t[i] = _G.setmetatable({k = x % 7, i = i}, m) end ";
    // "" when the keys stand in the order and the records of a key in the
    // order they were made, else the first pair out of place.
    const auto checked = [&](const std::string& sort, const std::string& before) {
        return "(function() " + records + sort + " for j = 2, #t do local a, b = t[j - 1], t[j] if " + before +
               "(b.k, a.k) or (a.k == b.k and a.i > b.i) then return a.k .. '/' .. a.i .. ' before ' .. b.k .. "
               "'/' .. b.i end end return '' end)()";
    };
    const std::string ascending = "(function(p, q) return p < q end)";
    const std::string descending = "(function(p, q) return p > q end)";
    EXPECT_EQ(text(checked("table.sort(t, function(a, b) return a.k < b.k end)", ascending)), "");
    EXPECT_EQ(text(checked("table.sort(t)", ascending)), "") << "by __lt";
    EXPECT_EQ(text(checked("table.sort(t, function(a, b) return a.k > b.k end)", descending)), "");
    // The check itself sees a pair out of place.
    EXPECT_NE(text(checked("t[1], t[2] = t[2], t[1]", ascending)), "");
}

// A sort is charged its work: copying the n values out and back, and each
// comparison. Sorting a sorted table again and again until the run is
// stopped, the sorts done times what each costs stays within the limit.
TEST_F(LuaSortTest, ASortOfNValuesIsChargedAtLeastNPlusItsComparisons)
{
    constexpr int n = 512;
    const std::string sorted = "local t = {} for i = 1, " + std::to_string(n) + " do t[i] = i end ";
    const double comparisons =
        number("(function() " + sorted + "local c = 0 table.sort(t, function(a, b) c = c + 1 return a < b end) "
                                         "return c end)()");
    ASSERT_GT(comparisons, n - 1) << "the merges and the look at the result";

    testsupport::LogCapture log;
    // The count is kept where the stopped run leaves it; each name of the
    // loop is local, so that the loop adds a few instructions to a sort.
    EXPECT_EQ(number("(function() local done, sort = {0}, table.sort _G.rawset(_G, 'sorts', done) " + sorted +
                     "while true do sort(t) done[1] = done[1] + 1 end end)()"),
              -7);
    ASSERT_TRUE(log.contains("script stopped after 1000000 instructions"));
    const double sorts = number("_G.rawget(_G, 'sorts')[1]");
    EXPECT_GT(sorts, 0);
    EXPECT_LE(sorts * (n + comparisons), lua::kInstructionLimit)
        << sorts << " sorts of " << comparisons << " comparisons each";
}

} // namespace
} // namespace XModel
