/*
 * Pins down the stream bytes, comparison order, assignment rules and failure behaviour of
 * AnyValue, its entries, FastAnyValue and the value map. Two helpers turn a value into its bytes
 * and bytes into a readable stream, so the tests can spell out layouts literally and feed in
 * damaged data. A stored value is one type id byte followed by a big-endian payload, and reading
 * it back replaces both type and value. The failure tests start from a known value and check that
 * a throwing read leaves it as it was.
 */
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"
#include "Values/AnyValue.h"
#include "Values/FastAnyValue.h"
#include "Values/ValueMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace XModel {
namespace any_value_test {

using Bytes = std::vector<unsigned char>;

// The stream starts empty and its buffer is returned by copy, so the result holds just this
// value's type id and payload and outlives the stream.
Bytes anyBytesOf(const AnyValue& v)
{
    MemoryStream s(0);
    s << v;
    return s.buffer();
}

// The bytes go in raw, with no count in front, so the first read sees the first given byte.
// Writing does not move the read position, so no rewind is needed.
MemoryStream anyStreamOf(const Bytes& bytes)
{
    MemoryStream s(0);
    s.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return s;
}

// One row per type: the value, its type id, and its bytes with the type id
// in front. Reading the bytes gives the value back.
struct ByteCase {
    AnyValue value;
    int type;
    Bytes bytes;
};

TEST(AnyValueGolden, EveryTypeWritesItsIdThenItsValue)
{
    const unsigned char block[] = {0, 0xFF};
    // Numbers are big-endian: the unsigned short 258 is 0x0102 and gives 01 02 after its id.
    // Blocks and texts carry a four-byte length, and a string list carries a count and then a
    // length per item, so {"a", ""} is count 2, length 1, 0x61, length 0.
    const std::vector<ByteCase> cases = {
        {AnyValue(static_cast<signed char>(-2)), 0, {0x00, 0xFE}},
        {AnyValue(static_cast<unsigned char>(200)), 1, {0x01, 0xC8}},
        {AnyValue(static_cast<short>(-2)), 2, {0x02, 0xFF, 0xFE}},
        {AnyValue(static_cast<unsigned short>(258)), 3, {0x03, 0x01, 0x02}},
        {AnyValue(-2), 4, {0x04, 0xFF, 0xFF, 0xFF, 0xFE}},
        {AnyValue(0x01020304u), 5, {0x05, 0x01, 0x02, 0x03, 0x04}},
        {AnyValue(1.0f), 6, {0x06, 0x3F, 0x80, 0x00, 0x00}},
        {AnyValue(-2.0), 7, {0x07, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {AnyValue(MBlock(block, 2)), 8, {0x08, 0, 0, 0, 2, 0x00, 0xFF}},
        {AnyValue("abc"), 9, {0x09, 0, 0, 0, 3, 0x61, 0x62, 0x63}},
        {AnyValue(-1LL), 10, {0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {AnyValue(1ULL), 11, {0x0B, 0, 0, 0, 0, 0, 0, 0, 1}},
        {AnyValue(true), 12, {0x0C, 0x01}},
        {AnyValue(MDString{"a", ""}), 13, {0x0D, 0, 0, 0, 2, 0, 0, 0, 1, 0x61, 0, 0, 0, 0}},
        {AnyValue(MNull{}), 14, {0x0E}},
    };
    for (const ByteCase& c : cases) {
        EXPECT_EQ(c.value.getType(), c.type);
        EXPECT_EQ(anyBytesOf(c.value), c.bytes) << "type " << c.type;
        MemoryStream s = anyStreamOf(c.bytes);
        // Starting from a String makes every row except the String one change the type while
        // reading.
        AnyValue back(MString("old"));
        s >> back;
        EXPECT_EQ(back.getType(), c.type);
        EXPECT_TRUE(back == c.value) << "type " << c.type;
        // A read must consume exactly the bytes of its value, otherwise the next value in a stream
        // would start at the wrong place.
        EXPECT_EQ(s.readPosition(), s.size());
    }
}

TEST(AnyValueGolden, BooleanReadsAnyNonZeroByteAsTrue)
{
    MemoryStream s = anyStreamOf({0x0C, 0x07});
    AnyValue v;
    v.read(s);
    EXPECT_TRUE(v.as<bool>());
    // The byte is normalised, not kept: 7 is read as true and written again as 1.
    EXPECT_EQ(anyBytesOf(v), (Bytes{0x0C, 0x01}));
}

TEST(AnyValueGolden, ListOfValuesIsACountThenEachValue)
{
    MemoryStream s(0);
    // Each element carries its own type id, so one list can mix types. The null element adds only
    // its id byte 0x0E.
    s << std::vector<AnyValue>{AnyValue(true), AnyValue(MNull{})};
    EXPECT_EQ(s.buffer(), (Bytes{0, 0, 0, 2, 0x0C, 0x01, 0x0E}));
}

struct ReadFailure {
    const char* name;
    Bytes bytes;
    // The exact message expected from the exception, compared as a whole string.
    const char* text;
};

TEST(AnyValueRead, AFailedReadKeepsTheOldValue)
{
    // Ids end at 14, so 15 is the first unknown type byte. The cut-short String announces five
    // bytes and has one. The huge length and count must end in the ordinary read exception, and a
    // stream with no byte at all reports the offset too.
    const ReadFailure cases[] = {
        {"type byte 15", {0x0F, 0, 0, 0, 0}, "Stream read error"},
        {"type byte 255", {0xFF}, "Stream read error"},
        {"Long with two bytes", {0x04, 0x01, 0x02}, "Stream read error"},
        {"String cut short", {0x09, 0, 0, 0, 5, 0x61}, "Stream read error"},
        {"String of a hostile length", {0x09, 0xFF, 0xFF, 0xFF, 0xFF}, "Stream read error"},
        {"DString of a hostile count", {0x0D, 0x7F, 0xFF, 0xFF, 0xFF, 0}, "Stream read error"},
        {"ULong64 cut short", {0x0B, 1, 2, 3}, "Stream read error"},
        {"nothing at all", {}, "Stream read error at offset 0"},
    };
    // The old values are a String, a Long and a string list, so each meets a failing payload of
    // its own type as well as payloads of other types. Both ways must leave type and content
    // alone.
    for (const AnyValue& old : {AnyValue(MString("old")), AnyValue(77), AnyValue(MDString{"x"})}) {
        for (const ReadFailure& c : cases) {
            MemoryStream s = anyStreamOf(c.bytes);
            AnyValue v = old;
            try {
                v.read(s);
                ADD_FAILURE() << c.name << ": no exception";
            } catch (const ModelStreamReadException& e) {
                EXPECT_STREQ(e.what(), c.text) << c.name;
            }
            EXPECT_EQ(v.getType(), old.getType()) << c.name;
            EXPECT_TRUE(v == old) << c.name;
        }
    }
}

TEST(AnyValueSemantics, DefaultTypeIdAndNullValues)
{
    const AnyValue d;
    // A default value is a ULong64 zero, not a null.
    EXPECT_EQ(d.getType(), 11);
    EXPECT_EQ(d.as<unsigned long long>(), 0u);
    // A type constant as argument selects the type and gives its empty value; it is not stored as
    // a number.
    const AnyValue n(TypeNull);
    EXPECT_EQ(n.toString(), "null");
    // The text of a fresh value for each id from 0 to 14. Numbers print as 0, while blocks,
    // strings and string lists print as nothing.
    const std::pair<unsigned, const char*> zeros[] = {
        {0, "0"}, {1, "0"}, {2, "0"}, {3, "0"}, {4, "0"}, {5, "0"}, {6, "0"}, {7, "0"},
        {8, ""}, {9, ""}, {10, "0"}, {11, "0"}, {12, "false"}, {13, ""}, {14, "null"},
    };
    for (const auto& [type, text] : zeros) {
        const AnyValue v = AnyValue::ofType(type);
        EXPECT_EQ(v.getType(), static_cast<int>(type));
        EXPECT_EQ(v.toString(), text) << type;
        EXPECT_EQ(v.isNumeric(), isScalarTypeId(type)) << type;
    }
    EXPECT_THROW(AnyValue::ofType(15), AnyValueTypeException);
}

TEST(AnyValueLinux, FixedWidthIntegerTypesPickTheirValueTypes)
{
    // On Linux int64_t and uint64_t are long and unsigned long, not the
    // long long types the value table names.
    EXPECT_EQ(AnyValue(std::int64_t{-1}).getType(), TypeLong64);
    EXPECT_EQ(AnyValue(std::uint64_t{1}).getType(), TypeULong64);
    // size_t is also unsigned long here, so it lands in the same value type as uint64_t.
    EXPECT_EQ(AnyValue(std::size_t{1}).getType(), TypeULong64);
    EXPECT_EQ(AnyValue(std::int32_t{1}).getType(), TypeLong);
    EXPECT_EQ(AnyValue(std::string("s")).getType(), TypeString);
    // The stored type is long long whatever 64-bit type was passed in, so that is the type to ask
    // for.
    EXPECT_EQ(AnyValue(std::int64_t{-1}).as<long long>(), -1);
}

TEST(AnyValueSemantics, AssignmentTakesTheOtherType)
{
    AnyValue v(5);
    v = AnyValue("text");
    EXPECT_EQ(v.getType(), 9);
    EXPECT_EQ(v.as<MString>(), "text");
    const AnyValue& same = v;
    // Going through a reference makes source and target the same object, and the text must survive
    // that.
    v = same;
    EXPECT_EQ(v.as<MString>(), "text") << "assigning a value to itself changes nothing";
    v = AnyValue(7);
    EXPECT_EQ(v.getType(), 4);
    EXPECT_EQ(v.as<int>(), 7);
    // Here the type stays the same and only the value changes, unlike the two assignments before
    // it.
    v = AnyValue(8);
    EXPECT_EQ(v.as<int>(), 8);
    AnyValue copy(v);
    // The typed access returns a reference into the value, so this writes to v itself.
    v.as<int>() = 9;
    EXPECT_EQ(copy.as<int>(), 8) << "a copy is a value of its own";
    AnyValue list(MDString{"a"});
    AnyValue listCopy(list);
    // The list is changed in place after the copy was taken. The copy still has one item, so the
    // two do not share storage.
    list.as<MDString>().push_back("b");
    EXPECT_EQ(listCopy.as<MDString>().size(), 1u);
}

TEST(AnyValueSemantics, TypedAccessRefusesOtherTypes)
{
    AnyValue v(5);
    // Typed access needs the exact type and does not convert: an int holding 5 is refused as
    // unsigned int although the number would fit.
    EXPECT_THROW(v.as<unsigned int>(), AnyValueTypeException);
    EXPECT_THROW(v.as<MString>(), AnyValueTypeException);
    const AnyValue s("x");
    EXPECT_EQ(s.as<MString>(), "x");
    EXPECT_THROW(s.as<MDString>(), AnyValueTypeException);
    try {
        v.as<bool>();
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "AnyValue type missmatch");
    }
}

TEST(AnyValueSemantics, EntryAssignRefusesOtherTypes)
{
    // An entry has a fixed type, so its assign throws where assigning a whole AnyValue would
    // switch type. The check comes before the copy, which is why the value is still 1 afterwards.
    AnyValueEntry<int> a(1);
    const AnyValueEntry<unsigned int> b(2);
    EXPECT_THROW(a.assign(b), AnyValueTypeException);
    EXPECT_EQ(a.value, 1);
    AnyValueEntry<MNull> n;
    EXPECT_THROW(n.assign(b), AnyValueTypeException);
    EXPECT_NO_THROW(n.assign(AnyValueEntry<MNull>()));
}

TEST(AnyValueSemantics, ComparisonsFollowValuesThenTypeIds)
{
    EXPECT_FALSE(AnyValue(5) == AnyValue(5u)) << "types differ";
    // With different types the values play no part: 5 orders before 0 because only the ids are
    // compared.
    EXPECT_TRUE(AnyValue(5) < AnyValue(0u)) << "id 4 orders before id 5";
    EXPECT_TRUE(AnyValue(0u) > AnyValue(5));
    EXPECT_TRUE(AnyValue(static_cast<signed char>(100)) < AnyValue(static_cast<unsigned char>(0)));
    // The same rule holds between numbers and other types: id 7 orders before id 8, however large
    // the double is.
    EXPECT_TRUE(AnyValue(1e300) < AnyValue(MBlock()));
    EXPECT_TRUE(AnyValue(true) < AnyValue(MDString{}));
    EXPECT_TRUE(AnyValue(-1) < AnyValue(1));
    EXPECT_TRUE(AnyValue(static_cast<unsigned char>(1)) < AnyValue(static_cast<unsigned char>(255)));
    EXPECT_TRUE(AnyValue(false) < AnyValue(true));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(AnyValue(nan) == AnyValue(nan)) << "NaN equals nothing";
    EXPECT_TRUE(AnyValue(nan) != AnyValue(nan));
    // As a signed char 0xF8 would be -8 and order before 'a'; as an unsigned byte it is 248
    // against 97.
    EXPECT_TRUE(AnyValue("a") < AnyValue("\xF8")) << "characters order unsigned";
    const unsigned char ab[] = {1, 2};
    EXPECT_TRUE(AnyValue(MBlock(ab, 1)) < AnyValue(MBlock(ab, 2))) << "a proper prefix orders first";
    EXPECT_TRUE(AnyValue(MNull{}) == AnyValue(MNull{}));
    // Nulls are equal to each other and neither is less, which keeps equality and order
    // consistent.
    EXPECT_FALSE(AnyValue(MNull{}) < AnyValue(MNull{}));
}

TEST(AnyValueSemantics, StringListsCompareByTheirItems)
{
    const AnyValue ab(MDString{"a", "b"});
    const AnyValue ac(MDString{"a", "c"});
    EXPECT_TRUE(ab == AnyValue(MDString{"a", "b"}));
    EXPECT_FALSE(ab == ac) << "a changed list is a changed value";
    EXPECT_TRUE(ab != ac);
    EXPECT_TRUE(ab < ac);
    EXPECT_TRUE(ac > ab);
    EXPECT_FALSE(AnyValue(TypeDString) == ab) << "an empty list is not the default of a full one";
}

TEST(AnyValueSemantics, SetFromDoubleAndFromStringKeepTheType)
{
    AnyValue v(static_cast<unsigned char>(0));
    v.setFromDouble(300.0);
    EXPECT_EQ(v.getType(), 1);
    // 300 does not fit in eight bits and wraps: 300 - 256 = 44.
    EXPECT_EQ(v.as<unsigned char>(), 44);
    v.fromString("12");
    EXPECT_EQ(v.as<unsigned char>(), 12);
    AnyValue n(MNull{});
    // The text is not used to pick a type, so a null stays null even when given a number.
    n.fromString("5");
    EXPECT_EQ(n.getType(), 14);
}

TEST(AnyValueSemantics, StreamOfMixedValuesReadsBackInOrder)
{
    const std::vector<AnyValue> values = {AnyValue(1), AnyValue("two"), AnyValue(3.0), AnyValue(MNull{}),
                                          AnyValue(MDString{"4"}), AnyValue(false)};
    MemoryStream s(0);
    for (const AnyValue& v : values)
        s << v;
    for (const AnyValue& expected : values) {
        // Each round starts from a default ULong64, so the type has to come from the stream every
        // time.
        AnyValue v;
        s >> v;
        EXPECT_TRUE(v == expected) << expected.toString();
    }
    EXPECT_EQ(s.readPosition(), s.size());
}

TEST(FastAnyValue, HoldsItsMemberAndSurvivesAHookThatRetypesIt)
{
    FastAnyValue<MString> fast(MString("abc"));
    // Assigning through the base reference is the case under test: the caller need not know that a
    // typed member sits behind it.
    AnyValue& asAny = fast;
    EXPECT_EQ(asAny.getType(), 9);
    EXPECT_EQ(fast.value(), "abc");
    asAny = AnyValue("def"); // same type: assigned into the member
    EXPECT_EQ(fast.value(), "def");
    asAny = AnyValue(5); // another type: the member is detached, not freed
    EXPECT_EQ(asAny.getType(), 4);
    // While the value is a Long there is no MString to return, so the typed accessor throws. It
    // works again once a String is assigned.
    EXPECT_THROW(fast.value(), AnyValueTypeException);
    asAny = AnyValue("back");
    EXPECT_EQ(fast.value(), "back");

    FastAnyValue<int> scalar(3);
    // The bytes are the String "z". Reading them into an int holder changes the type just as an
    // assignment does.
    MemoryStream s = anyStreamOf({0x09, 0, 0, 0, 1, 0x7A});
    scalar.read(s);
    EXPECT_EQ(scalar.getType(), 9);
    EXPECT_EQ(scalar.as<MString>(), "z");
}

TEST(ValueMap, WritesAndReadsNamesWithValues)
{
    const ValueMap map = {{"b", AnyValue(true)}, {"a", AnyValue(MNull{})}};
    MemoryStream s(0);
    writeValueMap(s, map);
    // The map was filled with b first but is written in name order, a before b. Each entry is a
    // length, the name, and then the value with its type id.
    EXPECT_EQ(s.buffer(), (Bytes{0, 0, 0, 2, 0, 0, 0, 1, 'a', 0x0E, 0, 0, 0, 1, 'b', 0x0C, 0x01}));
    ValueMap back = {{"old", AnyValue(1)}};
    readValueMap(s, back);
    EXPECT_EQ(back.size(), 2u);
    EXPECT_TRUE(back.at("b") == AnyValue(true));
    EXPECT_EQ(back.count("old"), 0u) << "the map is replaced";

    MemoryStream repeated = anyStreamOf({0, 0, 0, 2, 0, 0, 0, 1, 'k', 0x04, 0, 0, 0, 1, 0, 0, 0, 1, 'k', 0x04, 0, 0, 0, 2});
    readValueMap(repeated, back);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.at("k").as<int>(), 2) << "a repeated name keeps the value read last";

    const ValueMap kept = {{"keep", AnyValue(9)}};
    // The three inputs fail at different points: an impossible count, a stream that ends inside
    // the second entry after a good first one, and the unknown type byte 16. The second shows that
    // entries already read must not reach the target.
    for (const Bytes& bad : {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0, 0, 0, 2, 0, 0, 0, 1, 'k', 0x04, 0, 0, 0, 1, 0},
                             Bytes{0, 0, 0, 1, 0, 0, 0, 1, 'k', 0x10}}) {
        ValueMap target = kept;
        MemoryStream b = anyStreamOf(bad);
        EXPECT_THROW(readValueMap(b, target), ModelStreamReadException);
        EXPECT_EQ(target.size(), 1u);
        EXPECT_TRUE(target.at("keep") == AnyValue(9));
    }
}

} // namespace any_value_test
} // namespace XModel
