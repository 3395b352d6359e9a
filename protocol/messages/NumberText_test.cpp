// The strict conversions of typed message bodies: the ends of each range,
// signs, and the texts a lenient conversion would take in part.

#include "messages/NumberText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <regex>
#include <string>

using namespace Quintrel;

namespace {

// The text is a pointer, not a string, so that the table can hold a null entry.
struct UInt16Case {
    const char* text;
    std::optional<uint16_t> value; // none: refused
};

// Covers both ends of the range, where the sign matters: "-65535" is 65536 - 65535 = 1, while
// "-65536" is refused because its magnitude passes the limit before the sign is applied. The
// twenty nines are refused at the fifth digit, when the value reaches 99999.
TEST(NumberTextParse, UInt16TakesDigitsWithASignModulo65536)
{
    const UInt16Case cases[] = {
        {"0", 0},          {"65535", 65535},  {"+7", 7},        {"-1", 65535},     {"-65535", 1},
        {"-0", 0},         {"65536", {}},     {"-65536", {}},   {"", {}},          {"-", {}},
        {"+", {}},         {"12a", {}},       {" 1", {}},       {"1 ", {}},        {"99999999999999999999", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        // 42 is not an expected value in the table, so finding it afterwards shows that the parser
        // wrote nothing.
        uint16_t out = 42;
        const bool ok = ParseUInt16Text(c.text, out);
        const char* shown = c.text ? c.text : "(null)";
        EXPECT_EQ(ok, c.value.has_value()) << shown;
        EXPECT_EQ(out, c.value.value_or(42)) << shown; // a refusal leaves the output alone
    }
}

struct Int32Case {
    const char* text;
    std::optional<int32_t> value;
};

// The two ends are refused in different places. "-2147483649" exceeds the magnitude limit shared
// by both signs, while "2147483648" is within that limit and is turned away by the extra check for
// positive values.
TEST(NumberTextParse, Int32TakesItsWholeRangeAndNothingBeyond)
{
    const Int32Case cases[] = {
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"+15", 15},
        {"-15", -15},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"", {}},
        {"-", {}},
        {"1.5", {}},
        {"0x10", {}},
        {"99999999999999999999", {}},
        {nullptr, {}},
    };
    for (const auto& c : cases) {
        int32_t out = 42;
        const bool ok = ParseInt32Text(c.text, out);
        const char* shown = c.text ? c.text : "(null)";
        EXPECT_EQ(ok, c.value.has_value()) << shown;
        EXPECT_EQ(out, c.value.value_or(42)) << shown;
    }
}

// One table drives three result types, so each row shows where their ranges part: "4294967296" is
// too large for 32 bits only, and "-5" survives only in the signed reading. Out of range gives 0
// here, not the nearest end.
TEST(TextToNumber, ReadsLeadingDecimalOrGivesZero)
{
    struct Case {
        const char* text;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
    };
    // No null entry here: these functions take a string_view, which must not be built from a null
    // pointer. In "- 5" the blank ends the reading before a digit is seen, so it counts as no
    // number.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"42", 42, 42, 42},
        {"  \t7", 7, 7, 7},
        {"+9", 9, 9, 9},
        {"12abc", 12, 12, 12},
        {"3.9", 3, 3, 3},
        {"-5", 0, -5, 0},
        {"- 5", 0, 0, 0},
        {"4294967295", 4294967295u, 4294967295LL, 4294967295ULL},
        {"4294967296", 0, 4294967296LL, 4294967296ULL},
        {"9223372036854775807", 0, 9223372036854775807LL, 9223372036854775807ULL},
        {"9223372036854775808", 0, 0, 9223372036854775808ULL},
        {"-9223372036854775808", 0, INT64_MIN, 0},
        {"-9223372036854775809", 0, 0, 0},
        {"18446744073709551615", 0, 0, 18446744073709551615ULL},
        {"18446744073709551616", 0, 0, 0},
        {"99999999999999999999999", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToUInt32(c.text), c.u32);
        EXPECT_EQ(TextToInt64(c.text), c.i64);
        EXPECT_EQ(TextToUInt64(c.text), c.u64);
    }
}


// The lenient reader itself: what it reports for the texts a caller meets.
TEST(NumberTextLeading, ReportsSignOverflowAndEnd)
{
    // found and negative are separate columns because a lone "-" sets negative without there being
    // a number. end stays 0 in such rows, even though white space or a sign was stepped over.
    struct Case {
        const char* text;
        bool found;
        bool negative;
        bool overflow;
        uint64_t magnitude;
        std::size_t end;
    };
    constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();
    // Just one sign is taken, so in "+-5" the minus is an ordinary character and negative stays
    // false. In the row with mixed white space, six blanks, the sign and one digit put end at 8;
    // the trailing blank is not counted.
    const Case cases[] = {
        {"", false, false, false, 0, 0},
        {"   ", false, false, false, 0, 0},
        {"-", false, true, false, 0, 0},
        {"+", false, false, false, 0, 0},
        {"- 5", false, true, false, 0, 0},
        {"  -x", false, true, false, 0, 0},
        {"+-5", false, false, false, 0, 0},
        {"x5", false, false, false, 0, 0},
        {"0", true, false, false, 0, 1},
        {"-0", true, true, false, 0, 2},
        {"+12", true, false, false, 12, 3},
        {" \t\n\v\f\r-7 ", true, true, false, 7, 8},
        {"12abc", true, false, false, 12, 2},
        {"3.9", true, false, false, 3, 1},
        {"0x1f", true, false, false, 0, 1},
        {"18446744073709551615", true, false, false, Max, 20},
        {"-18446744073709551615", true, true, false, Max, 21},
        // 20 digits past the range, and more: the digits are still taken.
        {"18446744073709551616", true, false, true, Max, 20},
        {"99999999999999999999", true, false, true, Max, 20},
        {"-123456789012345678901234x", true, true, true, Max, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LeadingDecimal r = ReadLeadingDecimal(c.text);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.negative, c.negative);
        EXPECT_EQ(r.overflow, c.overflow);
        EXPECT_EQ(r.magnitude, c.magnitude);
        EXPECT_EQ(r.end, c.end);
        // The pointer form reads the same.
        EXPECT_EQ(ReadLeadingDecimal(std::string(c.text).c_str()).end, c.end);
    }
    // The pointer form turns null into an empty text, so the result has no digits and nothing is
    // dereferenced.
    EXPECT_FALSE(ReadLeadingDecimal(static_cast<const char*>(nullptr)).found);
}

// The readings a caller picks from, against what strtoll and strtoull give
// for the same texts.
TEST(NumberTextLeading, SignedAndWrappedReadingsMatchTheCLibrary)
{
    struct Case {
        const char* text;
        int64_t orZero;
        int64_t saturated;
        uint64_t wrapped;
        uint16_t port;
    };
    // "-9223372036854775809" separates all three: 0, the lowest int64_t, and 2^64 - (2^63 + 1) =
    // 2^63 - 1. The last row overflows 64 bits, so its wrapped value is the maximum and the minus
    // sign has no effect on it.
    const Case cases[] = {
        {"", 0, 0, 0, 0},
        {"abc", 0, 0, 0, 0},
        {"4197", 4197, 4197, 4197, 4197},
        {" +4197x", 4197, 4197, 4197, 4197},
        {"-1", -1, -1, UINT64_MAX, 65535},
        {"-0", 0, 0, 0, 0},
        {"65536", 65536, 65536, 65536, 0},
        {"70000", 70000, 70000, 70000, 4464},
        {"9223372036854775807", INT64_MAX, INT64_MAX, 9223372036854775807ULL, 65535},
        {"9223372036854775808", 0, INT64_MAX, 9223372036854775808ULL, 0},
        {"-9223372036854775808", INT64_MIN, INT64_MIN, 9223372036854775808ULL, 0},
        {"-9223372036854775809", 0, INT64_MIN, 9223372036854775807ULL, 65535},
        {"18446744073709551615", 0, INT64_MAX, UINT64_MAX, 65535},
        {"18446744073709551616", 0, INT64_MAX, UINT64_MAX, 65535},
        {"-18446744073709551616", 0, INT64_MIN, UINT64_MAX, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LeadingDecimal r = ReadLeadingDecimal(c.text);
        EXPECT_EQ(r.Int64OrZero(), c.orZero);
        EXPECT_EQ(r.SaturatedInt64(), c.saturated);
        EXPECT_EQ(r.WrappedUInt64(), c.wrapped);
        EXPECT_EQ(LeadingPort16(c.text), c.port);
        EXPECT_EQ(LeadingInt64(c.text), c.saturated);
        // The C library is asked as well, so the expected columns cannot drift from what strtoll
        // and strtoull really return. Base 10 is given because base 0 would read a leading 0 as
        // octal.
        EXPECT_EQ(r.SaturatedInt64(), std::strtoll(c.text, nullptr, 10));
        EXPECT_EQ(r.WrappedUInt64(), std::strtoull(c.text, nullptr, 10));
    }
    EXPECT_EQ(LeadingPort16(nullptr), 0);
}

// Runs each text through a signed and an unsigned type, since the accepted texts depend on T: "-1"
// is a number for int64_t, but std::from_chars takes no minus for uint16_t. "1 " does parse as 1
// and is refused only because the end of the text was not reached.
TEST(NumberTextParse, WholeNumberTakesOnlyTheWholeText)
{
    struct Case {
        const char* text;
        std::optional<int64_t> i64;
        std::optional<uint16_t> u16;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"4197", 4197, 4197},
        {"65535", 65535, 65535},
        {"65536", 65536, {}},
        {"-1", -1, {}},
        {"+1", {}, {}},
        {" 1", {}, {}},
        {"1 ", {}, {}},
        {"", {}, {}},
        {"-", {}, {}},
        {"9223372036854775807", INT64_MAX, {}},
        {"-9223372036854775808", INT64_MIN, {}},
        {"9223372036854775808", {}, {}},
        {"99999999999999999999", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both start from a value that no row expects, so a refused text must leave 42 behind.
        int64_t i = 42;
        uint16_t u = 42;
        EXPECT_EQ(ParseWholeNumber(c.text, i), c.i64.has_value());
        EXPECT_EQ(i, c.i64.value_or(42));
        EXPECT_EQ(ParseWholeNumber(c.text, u), c.u16.has_value());
        EXPECT_EQ(u, c.u16.value_or(42));
    }
}

} // namespace

namespace {

// Holds a std::string, since some rows are built at run time and one contains a null character
// that a plain C string would cut off.
struct VersionCase {
    std::string text;
    bool taken;
    uint64_t parts[4];
};

TEST(NumberTextVersion, FourPartsOfDigitsAndNothingElse)
{
    // Far more digits than 64 bits can hold, to show that a part saturates and stays at the
    // maximum however long it runs on.
    const std::string many(30000, '9');
    // Leading zeros are allowed and do not change the value, so "007" is 7. The last row has
    // length 8: its final null character counts as text after the fourth part and makes the whole
    // refused.
    const VersionCase cases[] = {
        {"1.8.0.0", true, {1, 8, 0, 0}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"007.08.9.10", true, {7, 8, 9, 10}},
        {"18446744073709551615.1.2.3", true, {18446744073709551615ull, 1, 2, 3}},
        // Past 64 bits a part holds at the top instead of wrapping round.
        {"18446744073709551616.1.2.3", true, {18446744073709551615ull, 1, 2, 3}},
        {"4294967296.1.2.3", true, {4294967296ull, 1, 2, 3}},
        {many + ".1.1.1", true, {18446744073709551615ull, 1, 1, 1}},
        {"1." + many + ".1.1", true, {1, 18446744073709551615ull, 1, 1}},
        {"1.8", false, {}},
        {"1.8.0", false, {}},
        {"1.8.0.0.0", false, {}},
        {"1.8.0.", false, {}},
        {".1.8.0.0", false, {}},
        {"1..8.0", false, {}},
        {"1.8.0.0 ", false, {}},
        {" 1.8.0.0", false, {}},
        {"1.8.0.0\n", false, {}},
        {"+1.8.0.0", false, {}},
        {"-1.8.0.0", false, {}},
        {"1.8.0.x", false, {}},
        {"1,8,0,0", false, {}},
        {"", false, {}},
        {many, false, {}},
        {std::string("1.8.0.0\0", 8), false, {}},
    };
    for (const auto& c : cases) {
        uint64_t parts[4] = {};
        // Stops at the first wrong verdict, as the parts would mean nothing then. The message
        // shows at most 40 characters because some texts have 30000 digits or more.
        ASSERT_EQ(ReadFourPartVersion(c.text, parts), c.taken) << c.text.substr(0, 40);
        // Parts are compared only for accepted texts; a refused one may have filled some of them
        // before failing.
        for (int i = 0; c.taken && i < 4; ++i)
            EXPECT_EQ(parts[i], c.parts[i]) << c.text.substr(0, 40) << " part " << i;
    }
}

// The expression the version check used before, on texts the test makes.
TEST(NumberTextVersion, TakesWhatTheOldExpressionMatched)
{
    // Static so that the expression is compiled once. regex_match needs the entire text to match,
    // which is why a trailing newline is refused by both sides.
    static const std::regex old(R"(^([0-9]+)((\.[0-9]+){3})$)");
    const char* pieces[] = {"0", "1", "9", "12", ".", "..", " ", "a", "-", "+", "\n"};
    // Mostly characters that nearly form a version, so that near misses are frequent: ".." gives
    // an empty part, "12" a part of several digits.
    std::mt19937 random(7);
    // A fixed seed makes the generator produce the same sequence on each run, so a failing text
    // can be met again with the same standard library.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    // The shortest valid version takes seven pieces, four numbers and three dots, so lengths up to
    // 10 leave room for accepted texts as well as refused ones.
    std::uniform_int_distribution<int> length(0, 10);
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        for (int k = length(random); k > 0; --k)
            text += pieces[pick(random)];
        uint64_t parts[4] = {};
        // Only the verdicts are compared, since the expression yields no numbers; the values of
        // the parts are checked by the table test.
        ASSERT_EQ(ReadFourPartVersion(text, parts), std::regex_match(text, old)) << "text: " << text;
    }
}

} // namespace
