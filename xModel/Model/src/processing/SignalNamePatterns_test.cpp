/*
 * Runs the naming-text functions over tables of inputs and fixed expectations, with the weight on
 * edges: missing digits, int32 limits, malformed ranges and the caps on path count and size.
 * Patterns and rules use value-parameterized suites, where each table row is a test of its own;
 * the index and count tests loop over local tables and print the text of a failing row. No test
 * depends on another.
 */
#include "processing/SignalNamePatterns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SignalNamePatterns_test {

using namespace XModel::signalnaming;

// The own port name and the override are separate columns, so that the choice between them is
// tested together with the expansion; an empty override means the own name is used.
struct PatternCase {
    const char* pattern;
    const char* object;
    const char* ownPortName;
    const char* portNameOverride;
    const char* incoming;
    const char* expected;
};

// The fixture is empty and only ties the row type to the suite; the rows come from the
// instantiation below.
class NamePatternTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(NamePatternTable, ExpandsEachPlaceholderOnce)
{
    const PatternCase& c = GetParam();
    EXPECT_EQ(expandNamePattern(c.pattern, c.object, portNameFor(c.portNameOverride, c.ownPortName), c.incoming),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, NamePatternTable,
    ::testing::Values(PatternCase{"#:~/$", "Mix", "In3", "", "Vox", "Mix:In3/Vox"},
                      PatternCase{"#:~/$", "Mix", "In3", "Lead", "Vox", "Mix:Lead/Vox"},
                      PatternCase{"$ (proc)", "X", "Out1", "", "Vox", "Vox (proc)"},
                      // No placeholders: the pattern itself, whatever arrives.
                      PatternCase{"Fixed name", "X", "In1", "", "Vox", "Fixed name"},
                      // A replacement holding placeholder characters is not scanned again.
                      PatternCase{"$|#", "A~$", "In1", "", "#~$", "#~$|A~$"},
                      PatternCase{"~~", "X", "In1", "", "", "In1In1"},
                      PatternCase{"", "X", "In1", "", "Vox", ""},
                      // No port name (an index beyond the ports) leaves "~" empty.
                      PatternCase{"[~]$", "X", "", "", "Vox", "[]Vox"}));

TEST(SignalNamePatterns, LeadingDecimalSkipsBlanksTakesSignAndSaturates)
{
    EXPECT_EQ(leadingDecimal(" 12ab"), 12);
    EXPECT_EQ(leadingDecimal("-7"), -7);
    EXPECT_EQ(leadingDecimal("+3"), 3);
    EXPECT_EQ(leadingDecimal("x1"), 0);
    EXPECT_EQ(leadingDecimal(""), 0);
    EXPECT_EQ(leadingDecimal("99999999999999999999"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
    // literal would not give an int.
    EXPECT_EQ(leadingDecimal("-99999999999999999999"), -2147483647 - 1);
}

TEST(SignalNamePatterns, EnumIndexReadsDecimalHexAndOctal)
{
    struct Case {
        const char* text;
        std::int32_t value;
        std::size_t end;
    };
    // `end` counts skipped blanks and the sign, hence 3 for " -2|A". It is what tells a read 0
    // (end 1 for "0") from no number at all (end 0 for "abc").
    const std::vector<Case> cases{{"3|A", 3, 1},    {"0x1F|A", 31, 4}, {"010|A", 8, 3}, {"0x|A", 0, 1},
                                  {"08|A", 0, 1},   {" -2|A", -2, 3},  {"|A", 0, 0},    {"abc", 0, 0},
                                  {"0xg", 0, 1},    {"0", 0, 1}};
    for (const Case& c : cases) {
        const EnumIndexText got = readEnumIndex(c.text);
        EXPECT_EQ(got.value, c.value) << c.text;
        EXPECT_EQ(got.end, c.end) << c.text;
    }
}

// For a row that is not valid, `index` and `paths` are placeholders and are not compared.
struct RuleCase {
    const char* text;
    bool valid;
    std::int32_t index;
    std::vector<std::string> paths;
};

class SetEnumRuleTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(SetEnumRuleTable, ParsesIndexAndExpandsRanges)
{
    const RuleCase& c = GetParam();
    const SetEnumParse got = parseSetEnumRule(c.text);
    ASSERT_EQ(got.rule.has_value(), c.valid) << c.text;
    // Holds for the malformed rows too: a syntax error must not be reported as too many paths.
    EXPECT_FALSE(got.tooManyPaths) << c.text;
    // A refused rule leaves the optional empty, so the dereferences below must not be reached.
    if (!c.valid)
        return;
    EXPECT_EQ(got.rule->index, c.index) << c.text;
    EXPECT_EQ(got.rule->paths, c.paths) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SetEnumRuleTable,
    ::testing::Values(
        RuleCase{"3|Ch[1,2]/Sel[1,2]", true, 3, {"Ch1/Sel1", "Ch1/Sel2", "Ch2/Sel1", "Ch2/Sel2"}},
        RuleCase{"3|Name", true, 3, {"Name"}},
        // Only the number and "|": the owner object's own path with a trailing "/".
        RuleCase{"3|", true, 3, {""}},
        RuleCase{"0x10|G[0,1]", true, 16, {"G0", "G1"}},
        RuleCase{"1|A[ 2, 3]x", true, 1, {"A2x", "A3x"}},
        RuleCase{"1|A[5,5]", true, 1, {"A5"}},
        // No "|" after the number, a "[" without ",", without "]", an empty range.
        RuleCase{"3", false, 0, {}}, RuleCase{"3|A[1", false, 0, {}}, RuleCase{"3|A[1,2", false, 0, {}},
        RuleCase{"3|A[2,1]", false, 0, {}}, RuleCase{"3 |A", false, 0, {}}, RuleCase{"", false, 0, {}},
        RuleCase{"3|A[1,2]B[3", false, 0, {}}));

TEST(SignalNamePatterns, SetEnumParsingErrorNamesTheParameter)
{
    EXPECT_EQ(setEnumParsingError("Mix", "NameIn1"), "SetEnum parsing error: [Mix/NameIn1");
}

TEST(SignalNamePatterns, HugeRangeIsRefusedBeforeBuildingPaths)
{
    // 2000000001 numbers exceed the cap of 4096 on their own, so the first range already ends the
    // parse.
    const SetEnumParse wide = parseSetEnumRule("1|A[0,2000000000]");
    EXPECT_FALSE(wide.rule.has_value());
    EXPECT_TRUE(wide.tooManyPaths);
    // Two ranges each within the cap whose product is not.
    const SetEnumParse product = parseSetEnumRule("1|A[1,100]B[1,100]");
    // 100 * 100 gives 10000 paths.
    EXPECT_FALSE(product.rule.has_value());
    EXPECT_TRUE(product.tooManyPaths);
    // 64 * 64 is exactly 4096, which shows that the cap itself is still allowed.
    const SetEnumParse atCap = parseSetEnumRule("1|A[1,64]B[1,64]");
    ASSERT_TRUE(atCap.rule.has_value());
    EXPECT_EQ(atCap.rule->paths.size(), maxSetEnumPaths);
    // The last path carries the upper end of both ranges, so neither loop stops short.
    EXPECT_EQ(atCap.rule->paths.back(), "A64B64");
    // Few paths, but each one long: the characters are capped too.
    const std::string longName(1000, 'n');
    // 2000 paths are within the count cap, but at up to 1000 + 11 characters each they come to
    // 2022000, above the 1048576 allowed.
    const SetEnumParse longPaths = parseSetEnumRule("1|" + longName + "[1,2000]");
    EXPECT_FALSE(longPaths.rule.has_value());
    EXPECT_TRUE(longPaths.tooManyPaths);
    // The same long name with 10 paths needs at most 10110 characters.
    const SetEnumParse fewLong = parseSetEnumRule("1|" + longName + "[1,10]");
    ASSERT_TRUE(fewLong.rule.has_value());
    EXPECT_EQ(fewLong.rule->paths.size(), 10u);
}

TEST(SignalNamePatterns, EnumLabelJoinsNamesAndShowsEmptyAsNoName)
{
    EXPECT_EQ(enumLabel({"A", "B"}), "A/B");
    EXPECT_EQ(enumLabel({"A", ""}), "A/No Name");
    // A single empty name still gives a visible label.
    EXPECT_EQ(enumLabel({""}), "No Name");
    EXPECT_EQ(enumLabel({"Vox"}), "Vox");
}

struct CountCase {
    const char* text;
    std::int32_t count;
    bool warns;
};

TEST(SignalNamePatterns, SlotCountBelowOneCountsAsOneWithOneWarning)
{
    // Text after the digits is ignored, as in " 3x", and "abc" reads as 0, so it takes the same
    // path as "0".
    const std::vector<CountCase> cases{{"", 1, false},   {"2", 2, false}, {" 3x", 3, false},
                                       {"0", 1, true},   {"-4", 1, true}, {"abc", 1, true}};
    for (const CountCase& c : cases) {
        const PortCount got = readSlotCount(c.text);
        EXPECT_EQ(got.count, c.count) << c.text;
        EXPECT_EQ(!got.warning.empty(), c.warns) << c.text;
    }
}

TEST(SignalNamePatterns, CrossoverCountBelowOneCountsAsOneAndBadTextIsAnError)
{
    const std::vector<CountCase> cases{{"3", 3, false}, {" +2", 2, false}, {"4 outputs", 4, false},
                                       {"0", 1, true},  {"-1", 1, true}};
    for (const CountCase& c : cases) {
        std::string error;
        const std::optional<PortCount> got = readCrossoverCount(c.text, error);
        // An assertion rather than an expectation, since the lines below dereference the result;
        // `error` is printed to show why a row was refused.
        ASSERT_TRUE(got.has_value()) << c.text << ": " << error;
        EXPECT_EQ(got->count, c.count) << c.text;
        EXPECT_EQ(!got->warning.empty(), c.warns) << c.text;
        EXPECT_TRUE(error.empty()) << c.text;
    }
    // The first four have no digit where the number should start; the last two lie one beyond
    // either end of the int32 range.
    for (const char* bad : {"", "x3", "-", " ", "2147483648", "-2147483649"}) {
        std::string error;
        EXPECT_FALSE(readCrossoverCount(bad, error).has_value()) << bad;
        // The message quotes the text unchanged in brackets, so the empty text has to appear as
        // "[]".
        EXPECT_NE(error.find(std::string("[") + bad + "]"), std::string::npos) << error;
    }
    std::string error;
    // The largest accepted count, one below the refused 2147483648, shows that saturation is not
    // mistaken for a value that really is the maximum.
    const std::optional<PortCount> top = readCrossoverCount("2147483647", error);
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->count, 2147483647);
}

} // namespace SignalNamePatterns_test
