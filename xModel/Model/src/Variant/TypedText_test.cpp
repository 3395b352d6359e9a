/*
 * Pins down the text forms of property values: which texts are accepted, what they become and how
 * failures are worded. The two table tests send typed text through outcome, which folds a value or
 * an exception into one string, so that success and failure share one expected column. The other
 * two check Base64 blocks directly and that written text reads back to the same text. The tests
 * share no state and can run in any order.
 */
#include "Variant/TypedText.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace XModel {
namespace {

// What a conversion gave: its typed text, or the exception's type and text.
std::string outcome(const std::function<Variant()>& convert)
{
    // A value is rendered by typedText, so the expected string also shows which type was held. An
    // exception other than these two, such as std::length_error, passes through and fails the
    // test.
    try {
        return typedText(convert());
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    }
}

// One table row: type and text are joined with ":" to make the input, and expected is the string
// outcome must give for it.
struct NumberCase {
    const char* type;
    const char* text;
    const char* expected;
};

TEST(TypedTextTest, NumbersReadAsTheStandardFunctionsWithTheirTextsAndTheTypesRanges)
{
    // For int32, "2147483648" fits the 64-bit magnitude and fails the type's limit, while the row
    // of nines overflows the magnitude itself; both must give the same message. The refusal of a
    // negative number quotes the text whole, so a leading space shows up as two spaces.
    // Floating-point rows expect six decimals: 0.0000001 is read without error but written as
    // 0.000000.
    const NumberCase cases[] = {
        {"int32", "12abc", "int32:12"},
        {"int32", " \t-5", "int32:-5"},
        {"int32", "+7", "int32:7"},
        {"int32", "2147483647", "int32:2147483647"},
        {"int32", "-2147483648", "int32:-2147483648"},
        // long is 64 bits here; the value type is not.
        {"int32", "2147483648", "out_of_range: stol argument out of range"},
        {"int32", "-2147483649", "out_of_range: stol argument out of range"},
        {"int32", "99999999999999999999999", "out_of_range: stol argument out of range"},
        {"int32", "", "invalid_argument: invalid stol argument"},
        {"int32", "abc", "invalid_argument: invalid stol argument"},
        {"int32", "- 5", "invalid_argument: invalid stol argument"},
        {"int32", "+-5", "invalid_argument: invalid stol argument"},
        {"uint32", "-1", "out_of_range: value -1 is out of range for uint32_t"},
        {"uint32", " -99999999999999999999", "out_of_range: value  -99999999999999999999 is out of range for uint32_t"},
        {"uint32", "-0", "uint32:0"},
        {"uint32", "4294967295", "uint32:4294967295"},
        {"uint32", "4294967296", "out_of_range: stoul argument out of range"},
        {"uint32", "x", "invalid_argument: invalid stoul argument"},
        {"int64", "-9223372036854775808", "int64:-9223372036854775808"},
        {"int64", "9223372036854775808", "out_of_range: stoll argument out of range"},
        {"int64", "", "invalid_argument: invalid stoll argument"},
        {"uint64", "4294967296", "uint64:4294967296"},
        {"uint64", "18446744073709551615", "uint64:18446744073709551615"},
        {"uint64", "18446744073709551616", "out_of_range: stoull argument out of range"},
        {"uint64", "-1", "out_of_range: value -1 is out of range for uint64_t"},
        {"uint64", "", "invalid_argument: invalid stoull argument"},
        {"float", "0.0000001", "float:0.000000"},
        {"float", "0.5", "float:0.500000"},
        {"float", " +2.5kHz", "float:2.500000"},
        {"float", "1e39", "out_of_range: stof argument out of range"},
        {"float", "+-1", "invalid_argument: invalid stof argument"},
        {"float", "", "invalid_argument: invalid stof argument"},
        {"double", "-1e3", "double:-1000.000000"},
        {"double", "1e400", "out_of_range: stod argument out of range"},
        {"double", ".", "invalid_argument: invalid stod argument"},
    };
    // The lambda delays the conversion until it runs inside outcome's try block. The streamed type
    // and text name the row that failed.
    for (const NumberCase& c : cases)
        EXPECT_EQ(outcome([&] { return variantFromTypedText(std::string(c.type) + ":" + c.text); }), c.expected)
            << c.type << ":" << c.text;
}

TEST(TypedTextTest, TypedTextsChooseTheTypeByItsExactName)
{
    // "bool" and "int32" without a colon read their own name as the value, which is false for the
    // one and no number for the other. ":1" has an empty type name, so its message ends after the
    // colon and space.
    const std::pair<const char*, const char*> cases[] = {
        {"string:a:b", "string:a:b"},
        {"string:", "string:"},
        // Without a colon the text is both the type name and the value.
        {"string", "string:string"},
        {"bool", "bool:0"},
        {"bool:true", "bool:1"},
        {"bool:1", "bool:1"},
        {"bool:yes", "bool:0"},
        {"bool:TRUE", "bool:0"},
        {"bool:", "bool:0"},
        {"int32:", "invalid_argument: invalid stol argument"},
        {"int32", "invalid_argument: invalid stol argument"},
        {"Int32:1", "invalid_argument: unrecognized variant type: Int32"},
        {":1", "invalid_argument: unrecognized variant type: "},
        {"block:QUJD", "block:QUJD"},
        {"block:", "block:"},
    };
    for (const auto& [text, expected] : cases) {
        const char* typed = text;  // clang 14 lets no lambda capture a structured binding
        EXPECT_EQ(outcome([&] { return variantFromTypedText(typed); }), expected) << text;
    }
    // get throws unless a std::string is held, so this checks the type as well as the value.
    EXPECT_EQ(variantFromTypedText("string:a:b").get<std::string>(), "a:b");
    // typeName gives a const char*; the std::string makes EXPECT_EQ compare characters instead of
    // addresses.
    EXPECT_EQ(std::string(variantFromTypedText("uint64:1").typeName()), "uint64");
}

TEST(TypedTextTest, BlocksAreBase64WithLineBreaksSkippedAndAShortTailIgnored)
{
    const Variant::Block abc{'A', 'B', 'C'};
    EXPECT_EQ(fromText<Variant::Block>("QUJD"), abc);
    // The parentheses around the braced list keep the macro from splitting it at its commas.
    EXPECT_EQ(fromText<Variant::Block>("QUJD\r\nQUJD"), (Variant::Block{'A', 'B', 'C', 'A', 'B', 'C'}));
    // Six characters make one full group, and the "QQ" left over adds no byte. With padding, as in
    // "QQ==" below, it is a full group and gives one.
    EXPECT_EQ(fromText<Variant::Block>("QUJDQQ"), abc);
    EXPECT_EQ(fromText<Variant::Block>("QQ=="), Variant::Block{'A'});
    // The length, 4 + 1 + 4 = 9, is given because a string_view built from the literal alone would
    // end at the NUL.
    EXPECT_EQ(fromText<Variant::Block>(std::string_view("QUJD\0QUJD", 9)), abc);
    EXPECT_THROW(fromText<Variant::Block>("QU!D"), std::invalid_argument);
    EXPECT_THROW(fromText<Variant::Block>("=QUJ"), std::invalid_argument);

    EXPECT_EQ(blockToText(abc), "QUJD");
    EXPECT_EQ(blockToText({}), "");
    // The 16 bits split into 111111, 111111 and 1110 with two zero bits added: 63, 63 and 56,
    // which are "//4", and one "=" fills the group.
    EXPECT_EQ(blockToText({0xFF, 0xFE}), "//4=");
    // Covers every byte value, and since 256 = 85 * 3 + 1 the text also ends in a padded group.
    Variant::Block all(256);
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<unsigned char>(i);
    EXPECT_EQ(fromText<Variant::Block>(blockToText(all)), all);
    // The variant's own text of a block is this text.
    EXPECT_EQ(Variant(all).toString(), blockToText(all));
}

TEST(TypedTextTest, WrittenValuesReadBackToTheSameText)
{
    // All nine held types appear. The string has a colon of its own, which must survive the split
    // at the first one.
    const Variant values[] = {
        Variant(-7),
        Variant(7u),
        Variant(std::numeric_limits<long long>::min()),
        Variant(std::numeric_limits<unsigned long long>::max()),
        Variant(true),
        Variant(false),
        Variant(0.1f),
        Variant(std::numeric_limits<float>::max()),
        Variant(-1e300),
        Variant(std::string("with: colon")),
        Variant(Variant::Block{1, 2, 3, 4}),
    };
    for (const Variant& v : values) {
        // Texts are compared, not values, because six decimals need not keep every digit of a
        // floating-point value; what must hold is that writing a second time changes nothing.
        const std::string text = typedText(v);
        EXPECT_EQ(typedText(variantFromTypedText(text)), text);
    }
    // The largest float is a whole number, so its fixed text carries all its digits and must read
    // back equal, not as out of range.
    EXPECT_EQ(variantFromTypedText(typedText(Variant(std::numeric_limits<float>::max()))),
              Variant(std::numeric_limits<float>::max()));
}

} // namespace
} // namespace XModel
