#include "device/ValueText.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace Quintrel {
namespace {

TEST(ValueText, NumberTexts)
{
    for (const char* yes : {"0", "7", "-7", "+", "-", "5.5", ".5", "-.5", "1e5", "1E-5", "e5", "+e5", "007"})
        EXPECT_TRUE(ValueText::IsNumber(yes)) << yes;
    for (const char* no : {"", "1e", "5.", ".", " 5", "5 ", "0x10", "1.2.3", "abc", "1e+", "--1", "inf", "1,5"})
        EXPECT_FALSE(ValueText::IsNumber(no)) << no;
}

TEST(ValueText, Base64Texts)
{
    for (const char* yes : {"", "AAAA", "AAA=", "AA==", "QUJDRA==", "ab+/"})
        EXPECT_TRUE(ValueText::IsBase64(yes)) << yes;
    for (const char* no : {"A", "AAA", "A===", "====", "AA=A", "AA AA==", "AA-_", "AAAAA"})
        EXPECT_FALSE(ValueText::IsBase64(no)) << no;
}

TEST(ValueText, ToDoubleReadsLikeTheStandardConversion)
{
    EXPECT_DOUBLE_EQ(ValueText::ToDouble("  12.5abc"), 12.5);
    EXPECT_DOUBLE_EQ(ValueText::ToDouble("0x1p-1"), 0.5);
    EXPECT_DOUBLE_EQ(ValueText::ToDouble("-3e2"), -300.0);
    EXPECT_EQ(ValueText::ToDouble("abc"), 0.0);
    EXPECT_EQ(ValueText::ToDouble("+"), 0.0);
    EXPECT_EQ(ValueText::ToDouble("1e999"), 0.0); // out of range
    EXPECT_EQ(ValueText::ToDouble(nullptr), 0.0);
}

TEST(ValueText, ToIntReadsTheLeadingInteger)
{
    EXPECT_EQ(ValueText::ToInt("12.7"), 12);
    EXPECT_EQ(ValueText::ToInt(" -4x"), -4);
    EXPECT_EQ(ValueText::ToInt("x"), 0);
    EXPECT_EQ(ValueText::ToInt("99999999999"), INT32_MAX);
}

TEST(ValueText, HexFloatRoundTrips)
{
    EXPECT_EQ(ValueText::HexFloat(0.5), "0x1p-1");
    EXPECT_EQ(ValueText::HexFloat(1.5), "0x1.8p+0");
    for (double d : {0.1, -123.456, 1e-300, DBL_MAX, 0.0})
        EXPECT_EQ(ValueText::ToDouble(ValueText::HexFloat(d)), d) << d;
}

TEST(ValueText, TextForms)
{
    std::string text;
    ASSERT_TRUE(ValueText::TextForm(Json::Value(5), text));
    EXPECT_EQ(text, "5");
    ASSERT_TRUE(ValueText::TextForm(Json::Value(0.1), text));
    EXPECT_EQ(text, "0.10000000000000001");
    ASSERT_TRUE(ValueText::TextForm(Json::Value(true), text));
    EXPECT_EQ(text, "true");
    ASSERT_TRUE(ValueText::TextForm(Json::Value(), text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ValueText::TextForm(Json::Value(Json::arrayValue), text));
    EXPECT_FALSE(ValueText::TextForm(Json::Value(Json::objectValue), text));
}

TEST(ValueText, NearestInt32RoundsHalvesAwayAndRefusesWhatDoesNotFit)
{
    int n = 0;
    ASSERT_TRUE(ValueText::NearestInt32(2.5, n));
    EXPECT_EQ(n, 3);
    ASSERT_TRUE(ValueText::NearestInt32(-2.5, n));
    EXPECT_EQ(n, -3);
    EXPECT_FALSE(ValueText::NearestInt32(5e9, n));
    EXPECT_FALSE(ValueText::NearestInt32(1.0 / 0.0, n));
}

} // namespace
} // namespace Quintrel
