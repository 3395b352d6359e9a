/*
 * Pins the text and number conversions of plain values to literal results, so that a change in
 * saturation, wrapping or rounding fails on a named case. Two tables drive AnyValue: each row
 * makes a value of its type, converts into it and prints it, so a failing row can come from the
 * conversion or from the printing. The other tests call the free functions or AnyValue directly
 * for Base64 failures, the ends of ranges and character counts. One test runs under a
 * decimal-comma locale and is skipped where none can be set.
 */
#include "Values/AnyValue.h"
#include "Values/Base64Text.h"
#include "Values/ValueText.h"

#include "Values/testsupport/CommaLocale.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace XModel {
namespace value_text_test {

// Parse the text into a fresh value of the type, then print it with the
// common format: one table covers every type's reader.
struct ParseCase {
    // Passed to AnyValue::ofType, and compared with getType afterwards.
    unsigned type;
    const char* text;
    const char* printed;
};

TEST(ValueTextGolden, ParsesTextIntoEveryType)
{
    // The narrow rows show 32-bit reading followed by truncation: 70000 - 65536 is 4464, and 300 -
    // 256 is 44. The wide rows saturate instead, and "-" counts as a negative overflow for the
    // signed 64-bit type.
    const ParseCase cases[] = {
        {TypeByte, "300", "44"},
        {TypeByte, "-1", "-1"},
        {TypeByte, "200", "-56"},
        {TypeUByte, "300", "44"},
        {TypeUByte, "-1", "255"},
        {TypeUByte, "  +7x", "7"},
        {TypeUByte, "abc", "0"},
        {TypeWord, "70000", "4464"},
        {TypeUWord, "-1", "65535"},
        {TypeLong, "-2147483648", "-2147483648"},
        {TypeLong, "99999999999", "2147483647"}, // as strtol on a 32-bit long
        {TypeLong, "12abc", "12"},
        {TypeLong, "", "0"},
        {TypeULong, "4294967295", "4294967295"},
        {TypeULong, " 42", "42"},
        {TypeULong, "-1", "4294967295"},
        {TypeULong, "4294967296", "4294967295"},
        {TypeULong, "x", "0"},
        {TypeFloat32, "1.5e1junk", "15"},
        {TypeFloat32, "0x1p3", "8"},
        {TypeFloat64, " -2.25", "-2.25"},
        {TypeFloat64, "nonsense", "0"},
        {TypeBlock, "AQID", "AQID"},
        {TypeBlock, "AQI=", "AQI="},
        {TypeBlock, "AQ==", "AQ=="},
        {TypeBlock, "AQID\r\nBA==", "AQIDBA=="}, // a line break where a group starts
        {TypeBlock, "AQ\r\nID", ""},  // elsewhere it is no Base64: the old (empty) block stays
        {TypeBlock, "AQIDAQ", "AQID"}, // characters after the last whole group are ignored
        {TypeString, "a|b", "a|b"},
        {TypeLong64, "99999999999999999999", "9223372036854775807"},
        {TypeLong64, "-99999999999999999999", "-9223372036854775808"},
        {TypeLong64, "-", "-9223372036854775808"},
        {TypeLong64, "12abc", "12"},
        {TypeLong64, "abc", "0"},
        {TypeLong64, "-9223372036854775808", "-9223372036854775808"},
        {TypeULong64, "18446744073709551616", "18446744073709551615"},
        {TypeULong64, "18446744073709551615", "18446744073709551615"},
        {TypeULong64, "abc", "0"},
        {TypeBoolean, "yes", "false"},
        {TypeBoolean, "2", "true"},
        {TypeBoolean, "TRUE", "true"},
        {TypeBoolean, "True", "true"},
        {TypeBoolean, "tRUE", "false"},
        {TypeBoolean, "FALSE", "false"},
        {TypeBoolean, "-3", "false"},
        {TypeDString, "a||b|", "a|b"},
        {TypeDString, "", ""},
        {TypeNull, "anything", "null"},
    };
    for (const ParseCase& c : cases) {
        // A new value for each row matters for readers that leave their target alone on bad input:
        // the failed Base64 row prints the empty block it began with, not the bytes of the row
        // before.
        AnyValue v = AnyValue::ofType(c.type);
        v.fromString(c.text);
        // Parsing has to keep the type the value was made with, whatever the text looks like.
        EXPECT_EQ(v.getType(), static_cast<int>(c.type)) << c.text;
        EXPECT_EQ(v.toString(StringFormat::valueText()), c.printed) << "type " << c.type << " text " << c.text;
    }
}

TEST(ValueTextGolden, BlockTextsAndFailures)
{
    const unsigned char b3[] = {1, 2, 3};
    const unsigned char b2[] = {1, 2};
    EXPECT_EQ(formatValue(MBlock(b3, 3), StringFormat()), "AQID");
    EXPECT_EQ(formatValue(MBlock(b2, 2), StringFormat()), "AQI=");
    EXPECT_EQ(formatValue(MBlock(), StringFormat()), "");

    // The block starts with known bytes, so a failed decode that cleared or partly filled it would
    // show.
    MBlock block(b2, 2);
    EXPECT_FALSE(decodeBase64("AQ*D", block));
    EXPECT_EQ(block, MBlock(b2, 2)) << "text that is not Base64 leaves the old bytes";
    EXPECT_FALSE(decodeBase64("A===", block));
    // The explicit length 9 keeps the zero byte and the four characters behind it in the string;
    // built from the bare literal, it would already end at the zero and the check would prove
    // nothing.
    EXPECT_TRUE(decodeBase64(std::string("AQID\0AQID", 9), block));
    EXPECT_EQ(block, MBlock(b3, 3)) << "the text ends at its first zero byte";
    // "AQ==" yields the single byte 1, and the group behind it adds nothing.
    EXPECT_TRUE(decodeBase64("AQ==AQID", block));
    EXPECT_EQ(block.size(), 1u) << "a padded group ends the data";
}

TEST(ValueTextGolden, PrintsEveryType)
{
    const StringFormat common = StringFormat::valueText();
    // The type is spelled out because a plain literal is an int and would pick the int overload.
    EXPECT_EQ(formatValue<signed char>(-128, common), "-128");
    EXPECT_EQ(formatValue<unsigned char>(255, common), "255");
    EXPECT_EQ(formatValue<short>(-32768, common), "-32768");
    EXPECT_EQ(formatValue<unsigned short>(65535, common), "65535");
    EXPECT_EQ(formatValue<int>(-7, common), "-7");
    EXPECT_EQ(formatValue<unsigned int>(4294967295u, common), "4294967295");
    EXPECT_EQ(formatValue<float>(0.1f, common), "0.1");
    // Thirteen hexadecimal digits cover all 52 fraction bits of a double, so this text is the
    // exact value of 1.0 / 3.
    EXPECT_EQ(formatValue<double>(1.0 / 3, StringFormat(0, 13, 4)), "0x1.5555555555555p-2");
    // The literal is split because C is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(formatValue(MString("\xF8" "C"), common), "\xF8" "C") << "the degree byte stays one raw byte";
    EXPECT_EQ(formatValue(true, common), "true");
    EXPECT_EQ(formatValue(false, common), "false");
    EXPECT_EQ(formatValue(MDString{"a", "b"}, common), "a|b");
    EXPECT_EQ(formatValue(MDString{}, common), "");
    EXPECT_EQ(formatValue(MNull{}, common), "null");
}

// The expected texts come from snprintf with the fixed-width macros, so the test holds whether
// int64_t is long or long long on the platform.
TEST(ValueTextLinux, SixtyFourBitIntegersPrintAsPRId64AndPRIu64)
{
    const long long values[] = {std::numeric_limits<long long>::min(), -1, 0, std::numeric_limits<long long>::max()};
    for (const long long v : values) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%" PRId64, static_cast<std::int64_t>(v));
        EXPECT_EQ(formatValue(v, StringFormat()), expected);
    }
    char umax[32];
    std::snprintf(umax, sizeof umax, "%" PRIu64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(formatValue(std::numeric_limits<unsigned long long>::max(), StringFormat()), umax);
    // The same value against a literal, which does not depend on the macro being right.
    EXPECT_EQ(formatValue(std::numeric_limits<unsigned long long>::max(), StringFormat()), "18446744073709551615");
}

// setFromDouble per type, with the values beyond each type's intermediate
// integer that saturate instead of wrapping through an undefined cast.
struct DoubleCase {
    unsigned type;
    double x;
    const char* printed;
};

TEST(ValueTextGolden, SetsEveryTypeFromADouble)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Narrow targets keep the low bits of the rounded value: 40000 - 65536 is -25536, and infinity
    // saturates to 0x7FFFFFFF, whose low byte is 255. 18446744073709549568 is 2^64 - 2048, the
    // largest double below 2^64, so it has to come through exactly and not saturate.
    const DoubleCase cases[] = {
        {TypeUByte, 300.0, "44"},
        {TypeByte, 127.5, "-128"}, // rounds to 128, keeps the low 8 bits
        {TypeLong, -2.5, "-3"},
        {TypeLong, 2.5, "3"},
        {TypeLong, 2.4999, "2"},
        {TypeWord, 40000.0, "-25536"},
        {TypeUWord, -1.0, "65535"},
        {TypeULong, 4294967296.0 + 5, "5"},
        {TypeULong, -1.0, "4294967295"},
        {TypeFloat32, 0.1, "0.1"},
        {TypeFloat64, -0.5, "-0.5"},
        {TypeLong64, -1e3, "-1000"},
        {TypeULong64, 18446744073709549568.0, "18446744073709549568"},
        {TypeULong64, 9223372036854775808.0, "9223372036854775808"},
        {TypeBoolean, 0.5, "false"},
        {TypeBoolean, 0.51, "true"},
        {TypeBoolean, nan, "false"},
        // Beyond the intermediate integer: saturated; NaN: 0.
        {TypeLong, 1e20, "2147483647"},
        {TypeLong, -1e20, "-2147483648"},
        {TypeLong, nan, "0"},
        {TypeUByte, inf, "255"}, // INT32_MAX, low 8 bits
        {TypeByte, nan, "0"},
        {TypeULong, 1e30, "4294967295"}, // INT64_MAX, low 32 bits
        {TypeLong64, inf, "9223372036854775807"},
        {TypeLong64, -inf, "-9223372036854775808"},
        {TypeLong64, nan, "0"},
        {TypeULong64, 1e30, "18446744073709551615"},
        {TypeULong64, nan, "0"},
        {TypeULong64, -1.0, "18446744073709551615"},
    };
    for (const DoubleCase& c : cases) {
        AnyValue v = AnyValue::ofType(c.type);
        v.setFromDouble(c.x);
        EXPECT_EQ(v.getType(), static_cast<int>(c.type));
        EXPECT_EQ(v.toString(StringFormat::valueText()), c.printed) << "type " << c.type << " x " << c.x;
    }
    // A text value ignores the double and keeps both its type and its content.
    AnyValue text("keep");
    text.setFromDouble(3.0);
    EXPECT_EQ(text.toString(), "keep");
}

TEST(ValueTextGolden, ConvertsEveryTypeToADouble)
{
    // The largest unsigned 64-bit value has no exact double and rounds up to 2^64.
    EXPECT_EQ(AnyValue(std::numeric_limits<unsigned long long>::max()).toDouble(), 18446744073709551616.0);
    EXPECT_EQ(AnyValue(static_cast<signed char>(-5)).toDouble(), -5.0);
    EXPECT_EQ(AnyValue(true).toDouble(), 1.0);
    EXPECT_EQ(AnyValue(2.5f).toDouble(), 2.5);
    // Text is not parsed here: even "12" counts as non-numeric and gives 0.
    EXPECT_EQ(AnyValue("12").toDouble(), 0.0);
    EXPECT_EQ(AnyValue(MDString{"1"}).toDouble(), 0.0);
    EXPECT_EQ(AnyValue(MNull{}).toDouble(), 0.0);
    EXPECT_EQ(AnyValue(MBlock()).toDouble(), 0.0);
}

TEST(ValueTextLocale, ParsingAndPrintingIgnoreTheHostLocale)
{
    testsupport::CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma can be set";
    // The initial 0.0 and 0.0f choose the double and the float reader, as fromString keeps the
    // type. A reader that followed a comma locale would stop at the point and give 1 and 2.
    AnyValue d(0.0);
    d.fromString("1.5");
    AnyValue f(0.0f);
    f.fromString("2.25");
    // In Latin-1 0xD8 is the capital form of 0xF8, so a tolower that followed the locale could
    // change the first byte. The literal is split to keep A and B out of the escape.
    std::string lowered = "\xD8\xF8" "AB";
    makeLower(lowered);
    const std::string printed = AnyValue(1.5).toString();
    EXPECT_EQ(d.as<double>(), 1.5);
    EXPECT_EQ(f.as<float>(), 2.25f);
    EXPECT_EQ(printed, "1.5");
    EXPECT_EQ(lowered, "\xD8\xF8" "ab");
}

// Spaces, the hyphen and letters already in lower case must come through unchanged, as must the
// bytes above 0x7F.
TEST(ValueText, MakeLowerTouchesOnlyAsciiLetters)
{
    std::string text = "Gain \xF8" "C \xD8 ABC-xyz";
    makeLower(text);
    EXPECT_EQ(text, "gain \xF8" "c \xD8 abc-xyz");
}

TEST(ParseDouble, LeadingNumberAndCountOfCharactersUsed)
{
    // The count includes leading white space and the sign, so "  +.5" uses 5 characters, and "0x10
    // Hz" stops after the 4 of its hexadecimal number. An out-of-range number still counts as
    // read.
    struct {
        const char* text;
        double value;
        std::int32_t used;
    } cases[] = {{" 12.5dB", 12.5, 5}, {"abc", 0.0, 0}, {"-3e2x", -300.0, 4}, {"", 0.0, 0},
                 {"0x10 Hz", 16.0, 4}, {"  +.5", 0.5, 5}, {"1e999", HUGE_VAL, 5}};
    for (const auto& c : cases) {
        // Starting at -1 proves that 0.0 is really stored when no number is found.
        double out = -1;
        EXPECT_EQ(parseDouble(out, c.text), c.used) << c.text;
        EXPECT_DOUBLE_EQ(out, c.value) << c.text;
    }
    double out = 0;
    // Reading starts at the space, so the 5 counts that space and "7.25" but not the two letters
    // skipped.
    EXPECT_EQ(parseDouble(out, std::string("ab 7.25 s"), 2), 5);
    EXPECT_DOUBLE_EQ(out, 7.25);
    EXPECT_EQ(parseDouble(out, std::string("7"), 9), 0) << "a position past the end reads nothing";
    // NaN is unequal even to itself, hence isnan; the comma operator makes the parse finish before
    // out is read.
    EXPECT_TRUE(std::isnan((parseDouble(out, "nan"), out)));
}

} // namespace value_text_test
} // namespace XModel
