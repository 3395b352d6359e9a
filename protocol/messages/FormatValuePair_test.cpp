#include "messages/FormatValuePair.h"
#include "messages/JsonFormat.h"

#include <gtest/gtest.h>

#include <limits>

using Quintrel::FormatValuePair;

namespace {

struct TypedCase {
    const char* format;
    const char* type;
    const char* text;
    const char* json; // compact JSON of the stored value
};

class TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedText, BuildsValueByFormatThenType)
{
    const TypedCase& c = GetParam();
    FormatValuePair pair(c.format, c.type, std::string(c.text), false);
    EXPECT_EQ(Quintrel::JsonFormat::Write(pair.value), c.json) << c.format << "/" << c.type << " '" << c.text << "'";
    EXPECT_EQ(pair.type, c.type);
    EXPECT_TRUE(pair.hasValue);
    EXPECT_FALSE(pair.noFormat);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, TypedText,
    ::testing::Values(TypedCase{"number", "integer", "7", "7"}, TypedCase{"norm", "", "0.5", "0.5"},
                      TypedCase{"norm", "", "2.0", "2"}, TypedCase{"number", "", "1e3", "1000"},
                      TypedCase{"number", "", "abc", "0"}, TypedCase{"norm", "", " 42abc", "42"},
                      // Beyond 32 bits the integer is kept, not wrapped.
                      TypedCase{"number", "", "4294967296", "4294967296"},
                      TypedCase{"number", "", "-9223372036854775808", "-9223372036854775808"},
                      TypedCase{"number", "", "9223372036854775807", "9223372036854775807"},
                      TypedCase{"number", "", "18446744073709551615", "18446744073709551615"},
                      TypedCase{"number", "", "-10000000000000000000", "-1e+19"},
                      // Beyond 64 bits a real is the closest thing we can keep.
                      TypedCase{"number", "", "1e30", "1e+30"},
                      TypedCase{"number", "", "1e400", "0"},
                      TypedCase{"string", "integer", "7", "\"7\""},
                      TypedCase{"variant", "boolean", "true", "true"},
                      TypedCase{"variant", "boolean", "True", "false"},
                      TypedCase{"variant", "float", "2.5", "2.5"}, TypedCase{"variant", "float", "x", "0.0"},
                      TypedCase{"variant", "integer", "12abc", "12"}, TypedCase{"variant", "integer", "x", "0"},
                      TypedCase{"variant", "integer", "99999999999", "99999999999"},
                      TypedCase{"variant", "integer", "99999999999999999999", "0"},
                      TypedCase{"variant", "enum", "3", "\"3\""}, TypedCase{"Norm", "", "3", "\"3\""}));

struct PlainCase {
    const char* format;
    const char* text;
    const char* json;
};

class PlainText : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainText, NumberOnlyWhenWholeTextIsANumber)
{
    const PlainCase& c = GetParam();
    FormatValuePair pair(c.format, std::string(c.text), false);
    EXPECT_EQ(Quintrel::JsonFormat::Write(pair.value), c.json) << c.format << " '" << c.text << "'";
    EXPECT_EQ(pair.type, "string");
    // A text stays that text, equal to any other value of it, copies too.
    if (pair.value.isString()) {
        EXPECT_EQ(pair.value, Json::Value(c.text));
        EXPECT_EQ(FormatValuePair(pair).value.asString(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, PlainText,
                         ::testing::Values(PlainCase{"norm", "0.5", "0.5"}, PlainCase{"norm", "-3", "-3"},
                                           PlainCase{"number", "1E2", "100"}, PlainCase{"number", ".5", "0.5"},
                                           PlainCase{"number", "5.", "\"5.\""},
                                           PlainCase{"number", "42abc", "\"42abc\""},
                                           PlainCase{"number", " 1", "\" 1\""}, PlainCase{"norm", "", "\"\""},
                                           PlainCase{"norm", "12345678901", "12345678901"},
                                           PlainCase{"norm", "1e5x", "\"1e5x\""},
                                           PlainCase{"variant", "7", "\"7\""}, PlainCase{"variant", "", "\"\""}));

TEST(NumberText, MatchesTheNumberLanguage)
{
    for (const char* yes : {"0", "+1", "-1.5", "1e5", "1E+5", ".5", "+", "-", "e5", "1.5e-3"})
        EXPECT_TRUE(Quintrel::IsNumberText(yes)) << yes;
    for (const char* no : {"", "5.", "1e", "1.e5", "a", "1 ", " 1", "\n", "1\n", "--1", "0x10"})
        EXPECT_FALSE(Quintrel::IsNumberText(no)) << no;
}

TEST(FormatValuePair, ToStringShowsValueOrError)
{
    FormatValuePair on("variant", std::string("on"), false);
    EXPECT_EQ(on.ToString(), "variant: on");

    FormatValuePair empty("variant", "", Json::Value(), false);
    EXPECT_EQ(empty.ToString(), "variant: \"\"");

    Json::Value list(Json::arrayValue);
    list.append(1);
    list.append("a");
    FormatValuePair array("variant", "", list, false);
    EXPECT_EQ(array.ToString(), "variant: [1,\"a\"]");

    FormatValuePair number("norm", std::string("0.5"), false);
    number.error = "out of range";
    EXPECT_EQ(number.ToString(), "norm: err=out of range");

    FormatValuePair flag("variant", "", Json::Value(true), false);
    EXPECT_EQ(flag.ToString(), "variant: true");
}

TEST(FormatValuePair, StodReturnsZeroWithoutANumber)
{
    FormatValuePair pair("variant", std::string(), false);
    EXPECT_DOUBLE_EQ(pair.stod("2.25"), 2.25);
    EXPECT_DOUBLE_EQ(pair.stod("  -1e2xyz"), -100.0);
    EXPECT_DOUBLE_EQ(pair.stod("x"), 0.0);
    EXPECT_DOUBLE_EQ(pair.stod("1e999"), 0.0);
    EXPECT_DOUBLE_EQ(pair.stod(""), 0.0);
}

TEST(FormatValuePair, CopiesAreDeep)
{
    FormatValuePair a("variant", "", Json::Value(Json::arrayValue), true);
    a.value.append(1);
    FormatValuePair b = a;
    b.value.append(2);
    EXPECT_EQ(a.value.size(), 1u);
    EXPECT_EQ(b.value.size(), 2u);
    EXPECT_TRUE(b.isFlags);
}

} // namespace
