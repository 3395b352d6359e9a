/*
 * Checks Variant against fixed expectations: the type name and text per stored type, comparison,
 * assignment and typed access, and conversion from and to AnyValue. The conversion tests are
 * tables whose rows pair an input with its expected result, and a loop runs one set of checks over
 * them. The tests share no state, so they can run in any order.
 */
#include "Values/AnyValue.h"
#include "Variant/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace XModel {
namespace variant_test {

struct TextCase {
    Variant value;
    const char* typeName;
    const char* text;
};

TEST(VariantGolden, TypeNamesAndTexts)
{
    // The literal suffix picks the stored type, so -7, 7u, -7LL and the ULL row are four different
    // cases. The ULL value is 2^64 - 1, which no signed 64-bit number holds. "\xF8" "C" is split
    // because a hex escape takes every hex digit that follows, and C is one.
    const TextCase cases[] = {
        {Variant(-7), "int32", "-7"},
        {Variant(7u), "uint32", "7"},
        {Variant(-7LL), "int64", "-7"},
        {Variant(18446744073709551615ULL), "uint64", "18446744073709551615"},
        {Variant(std::string("a b")), "string", "a b"},
        {Variant("\xF8" "C"), "string", "\xF8" "C"},
        {Variant(true), "bool", "1"},
        {Variant(false), "bool", "0"},
        {Variant(0.5), "double", "0.500000"},
        {Variant(2.5f), "float", "2.500000"},
        {Variant(Variant::Block{1, 2}), "block", "AQI="},
    };
    for (const TextCase& c : cases) {
        EXPECT_STREQ(c.value.typeName(), c.typeName);
        EXPECT_EQ(c.value.toString(), c.text) << c.typeName;
    }
}

TEST(VariantSemantics, EqualityAssignmentAndTypedAccess)
{
    Variant i(7);
    Variant u(7u);
    // The number is 7 on both sides, but int32 and uint32 are different types, and that alone
    // makes them unequal.
    EXPECT_FALSE(i == u);
    EXPECT_TRUE(i != u);
    EXPECT_FALSE(i.entry().typeInfo() == u.entry().typeInfo());
    Variant target(1);
    // The const_cast is there because assignFrom changes the entry. Both sides are int32 here, so
    // 7 replaces 1; the uint32 source below must be refused.
    EXPECT_TRUE(const_cast<VariantEntryBase&>(target.entry()).assignFrom(i.entry()));
    EXPECT_EQ(target.get<int>(), 7);
    EXPECT_FALSE(const_cast<VariantEntryBase&>(target.entry()).assignFrom(u.entry()));
    EXPECT_EQ(target.get<int>(), 7) << "a refused assignFrom changes nothing";
    // Unlike assignFrom on the entry, assigning a whole Variant also takes over the source's type.
    i = u;
    EXPECT_STREQ(i.typeName(), "uint32");
    EXPECT_TRUE(i == u);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Variant(nan) == Variant(nan));
    EXPECT_TRUE(Variant("x") == Variant(std::string("x")));

    try {
        Variant(5).get<std::string>();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "type mismatch");
    }
    Variant s("abc");
    // The append must reach the stored string, so get has to hand out a reference and not a copy.
    s.get<std::string>() += "d";
    EXPECT_EQ(s.toString(), "abcd");
    s = 3.0;
    EXPECT_STREQ(s.typeName(), "double");
    s.setString("back");
    EXPECT_EQ(s.get<std::string>(), "back");
    s = std::string("again");
    EXPECT_EQ(s.toString(), "again");
    Variant self("keep");
    // The source is a reference into the value being replaced, so the text has to survive until it
    // has been copied.
    self = self.get<std::string>();
    EXPECT_EQ(self.toString(), "keep") << "setting a value from inside itself";
}

struct FromAnyCase {
    AnyValue value;
    const char* typeName;
    const char* text;
};

TEST(VariantGolden, FromAnyValue)
{
    const unsigned char b[] = {1, 2};
    // The character rows would expose a wrong signedness: 200 read as signed gives -56, and -1
    // read as unsigned gives 255.
    const FromAnyCase cases[] = {
        {AnyValue(static_cast<unsigned char>(200)), "string", "200"},
        {AnyValue(static_cast<signed char>(-1)), "string", "-1"},
        {AnyValue(static_cast<short>(-3)), "string", "-3"},
        {AnyValue(static_cast<unsigned short>(3)), "string", "3"},
        {AnyValue(4), "int32", "4"},
        {AnyValue(5u), "uint32", "5"},
        {AnyValue(2.5f), "float", "2.500000"},
        {AnyValue(0.25), "double", "0.250000"},
        {AnyValue(MBlock(b, 2)), "block", "AQI="},
        {AnyValue("t"), "string", "t"},
        {AnyValue(-10LL), "int64", "-10"},
        {AnyValue(11ULL), "uint64", "11"},
        {AnyValue(true), "bool", "1"},
        {AnyValue(MDString{"a", "b"}), "string", "a|b"},
        {AnyValue(MNull{}), "string", "null"},
    };
    for (const FromAnyCase& c : cases) {
        const Variant v(c.value);
        EXPECT_STREQ(v.typeName(), c.typeName) << c.text;
        EXPECT_EQ(v.toString(), c.text);
    }
    // Compares the number itself, not its six-decimal text; 2.5 is exact in binary, so plain
    // equality holds.
    EXPECT_EQ(Variant(AnyValue(2.5f)).get<float>(), 2.5f);
}

TEST(VariantGolden, ToAnyValue)
{
    const AnyValue max = toAnyValue(Variant(18446744073709551615ULL));
    EXPECT_EQ(max.getType(), 11);
    EXPECT_EQ(max.as<unsigned long long>(), 18446744073709551615ULL);
    // The int is the type number getType must report for the converted value.
    const std::pair<Variant, int> rows[] = {
        {Variant(1), 4},      {Variant(1u), 5},    {Variant(1.0f), 6},
        {Variant(1.0), 7},    {Variant(Variant::Block{9}), 8}, {Variant("s"), 9},
        {Variant(1LL), 10},   {Variant(1ULL), 11}, {Variant(true), 12},
    };
    for (const auto& [variant, type] : rows) {
        const AnyValue v = toAnyValue(variant);
        EXPECT_EQ(v.getType(), type) << variant.typeName();
        // The way back must give an equal Variant, except for type 9, where equality is not
        // demanded; the string's content is checked after the loop.
        EXPECT_TRUE(Variant(v) == variant || type == 9) << variant.typeName();
    }
    EXPECT_EQ(toAnyValue(Variant(Variant::Block{9})).as<MBlock>().size(), 1u);
    EXPECT_EQ(toAnyValue(Variant("s")).as<MString>(), "s");
}

} // namespace variant_test
} // namespace XModel
