/*
 * Pins how typed attributes take values, hold properties and travel through streams. The setter
 * tests feed numbers, texts and AnyValues into small attributes and check rounding, parsing, enum
 * texts and clamping. The record tests compare written bytes with fixed arrays and read records
 * back, also at version 8, whose records have no property map. The round-trip suite repeats write,
 * read, write for the types in AllValueTypes. Each test builds its own attributes and streams, so
 * no state passes between tests.
 */
#include "Attributes/Attribute.h"
#include "Attributes/testsupport/Samples.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/ParameterTesting.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace attribute_test {

using namespace testsupport;
using Bytes = std::vector<unsigned char>;

Attribute<int> longAttribute(int min, int max, int value)
{
    return Attribute<int>(3, "trim", min, max, value, nullptr);
}

struct ClampCase {
    int min;
    int max;
    int set;
    int stored;
};

// A lower bound above the upper one: below it gives it, anything else the
// upper bound.
const ClampCase kClamps[] = {{0, 10, 15, 10}, {0, 10, -3, 0}, {0, 10, 4, 4}, {10, 0, 5, 10}, {10, 0, -1, 10}, {10, 0, 15, 0}};

TEST(AttributeSetters, NumbersAreClampedMinFirst)
{
    // The lower bound is tested first and ends the clamping: with min 10 and max 0, setting 5
    // gives 10, not 0, while 15 passes the first test and falls to 0.
    for (const ClampCase& c : kClamps) {
        auto a = longAttribute(c.min, c.max, 0);
        a.setValue(c.set);
        EXPECT_EQ(a.value(), c.stored) << c.min << ".." << c.max << " set " << c.set;
    }
    auto a = longAttribute(0, 10, 10);
    a.setMaxFromDouble(5);
    EXPECT_EQ(a.value(), 5) << "a new bound clamps the value at once";
    // With min 20 above max 5, the held 5 is below the minimum and becomes 20; the maximum is not
    // applied afterwards, which would bring it back to 5.
    a.setMinFromDouble(20);
    EXPECT_EQ(a.min(), 20);
    EXPECT_EQ(a.value(), 20) << "nothing checks the bounds against each other";
    a.setValue(5);
    EXPECT_EQ(a.value(), 20);
    auto b = longAttribute(-5, 10, 3);
    // A text without digits parses as 0, so max moves from 10 to 0 and the held 3 follows it down.
    b.setMaxFromText("no digits");
    EXPECT_EQ(b.max(), 0);
    EXPECT_EQ(b.value(), 0);
}

TEST(AttributeSetters, NumberConversionPerType)
{
    // Halves round away from zero, and the range reaches below zero to let -3 through; with a
    // minimum of 0 the same input ends at 0.
    auto a = longAttribute(-10, 10, 5);
    a.setFromDouble(2.5);
    EXPECT_EQ(a.value(), 3);
    a.setFromDouble(-2.5);
    EXPECT_EQ(a.value(), -3);
    auto clamped = longAttribute(0, 10, 5);
    clamped.setFromDouble(-2.5);
    EXPECT_EQ(clamped.value(), 0);
    Attribute<bool> flag(0, "on", false, true, false, nullptr);
    flag.setFromDouble(0.5);
    EXPECT_FALSE(flag.value());
    flag.setFromDouble(0.51);
    EXPECT_TRUE(flag.value());
    Attribute<unsigned char> byte(0, "b", 0, 255, 0, nullptr);
    // The narrowing comes before the clamp: 300 - 256 = 44 lies within 0 to 255, whereas clamping
    // first would give 255.
    byte.setFromDouble(300);
    EXPECT_EQ(byte.value(), 44) << "the low 8 bits";
    Attribute<float> level(0, "l", 0, 1, 0.5f, nullptr);
    level.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(level.value())) << "a NaN fails both tests and is kept";
}

TEST(AttributeSetters, EnumTextsThenPlainParse)
{
    auto a = longAttribute(0, 10, 1);
    // The value indexes the texts from 0, so 1 shows "On" and "Auto" stores 2; a text that matches
    // none is parsed as a number, and a word gives 0.
    a.setEnumTexts({"Off", "On", "Auto"});
    EXPECT_EQ(a.getValueText(), "On");
    a.setFromText("Auto");
    EXPECT_EQ(a.value(), 2);
    a.setFromText("auto");
    EXPECT_EQ(a.value(), 0) << "case-sensitive; atol of a word";
    a.setFromText("7");
    EXPECT_EQ(a.value(), 7);
    EXPECT_EQ(a.getValueText(), "7") << "beyond the texts: the plain text";
    Attribute<bool> flag(0, "on", false, true, false, nullptr);
    // For a bool, "true" in either capitalisation shown or a positive number gives true; -1 and a
    // word without a number give false.
    const std::pair<const char*, bool> texts[] = {{"TRUE", true}, {"2", true}, {"-1", false}, {"yes", false}, {"True", true}};
    for (const auto& [text, expected] : texts) {
        flag.setFromText(text);
        EXPECT_EQ(flag.value(), expected) << text;
    }
    // The value starts at 4, so the final 2 proves that setFromText did store something: 0, raised
    // to the minimum, while setMinFromText left the bound as it was.
    Attribute<unsigned int> count(0, "n", 2, 9, 4, nullptr);
    count.setMinFromText("none");
    EXPECT_EQ(count.min(), 2u) << "a ULong text without a number keeps the bound";
    count.setFromText("none");
    EXPECT_EQ(count.value(), 2u) << "but the value takes 0, clamped";
}

TEST(AttributeSetters, AnyValuesOfOtherNumericTypesConvertAsNumbers)
{
    auto a = longAttribute(-10, 10, 5);
    a.setValue(AnyValue(2.7));
    EXPECT_EQ(a.value(), 3) << "rounded, not cut to 2 through the text 2.7";
    a.setValue(AnyValue(true));
    EXPECT_EQ(a.value(), 1) << "not atol of the text true";
    a.setValue(AnyValue(7));
    EXPECT_EQ(a.value(), 7);
    a.setValue(AnyValue(MString("12")));
    EXPECT_EQ(a.value(), 10) << "a text parses and clamps";
    a.setEnumTexts({"Low", "Mid"});
    a.setValue(AnyValue(MString("Mid")));
    EXPECT_EQ(a.value(), 1) << "a text meets the enum texts first";
    Attribute<bool> flag(0, "on", false, true, false, nullptr);
    flag.setValue(AnyValue(1));
    EXPECT_TRUE(flag.value());
    Attribute<MString> text(0, "t", "", "", "x", nullptr);
    text.setValue(AnyValue(2.5));
    EXPECT_EQ(text.value(), "2.5") << "a text attribute takes a number's text";
}

TEST(AttributeSetters, TextsBlocksListsAndNull)
{
    Attribute<MString> text(0, "t", "a", "b", "held", nullptr);
    text.setEnumTexts({"first", "second"});
    EXPECT_EQ(text.getValueText(), "first") << "its number is 0";
    text.setValue(MString("zzz"));
    EXPECT_EQ(text.value(), "zzz") << "bounds are never enforced";
    // A number leaves a text bound untouched but empties a text value, so the two double setters
    // do not act alike.
    text.setMinFromDouble(3);
    EXPECT_EQ(text.min(), "a");
    text.setFromDouble(3);
    EXPECT_EQ(text.value(), "");
    text.setMinFromText("m");
    EXPECT_EQ(text.min(), "m");
    Attribute<MDString> list;
    // Empty pieces between and after the separators are dropped, so the list's text is "a|b" and
    // not the input.
    list.setFromText("a||b|");
    EXPECT_EQ(list.value(), (MDString{"a", "b"}));
    EXPECT_EQ(list.getValueText(), "a|b");
    Attribute<MNull> null;
    null.setFromText("x");
    null.setFromDouble(1);
    null.setValue(AnyValue(5));
    EXPECT_EQ(null.getValueText(), "null");
    EXPECT_EQ(null.getValue().getType(), static_cast<int>(TypeNull));
    Attribute<float> f(0, "f", -10, 10, 2.5f, nullptr);
    EXPECT_EQ(f.getValueText(), "2.5");
    f.setValue(2.0f);
    EXPECT_EQ(f.getValueText(), "2");
    Attribute<bool> b(0, "b", false, true, true, nullptr);
    EXPECT_EQ(b.getValueText(), "true");
    // ~0ull is 2^64 - 1, about 1.84e19; taken as a signed number it would be -1 and fail the test.
    Attribute<unsigned long long> big(0, "u", 0, ~0ull, ~0ull, nullptr);
    EXPECT_GT(big.getValueAsDouble(), 1.8e19) << "converted as unsigned";
}

TEST(AttributeProperties, OwnPropertiesAndRepeatedSets)
{
    Attribute<int> a;
    a.setProperty("k", AnyValue(1));
    a.setProperty("k", AnyValue(MString("two")));
    ASSERT_EQ(a.ownProperties().size(), 1u);
    EXPECT_EQ(a.getProperty("k", AnyValue()).as<MString>(), "two");
    EXPECT_EQ(a.getProperty("none", AnyValue(9)).as<int>(), 9);
    // The map starts with a foreign key so that replacing can be told from merging: a merge would
    // leave "old" beside "k" and give size 2.
    ValueMap copy{{"old", AnyValue(1)}};
    a.copyProperties(copy);
    EXPECT_EQ(copy.size(), 1u) << "without a definition the map becomes the own properties";
}

Bytes bytesOf(const MemoryStream& s)
{
    return s.buffer();
}

TEST(AttributeRecord, GoldenBytesOfALongAndANullAttribute)
{
    // Numbers are big-endian: the id takes two bytes, a 32-bit length goes before each string and
    // a 32-bit count before the texts and the properties. Min, max and value follow one another as
    // -1, 9, 5. A change of order or width would make records already written unreadable.
    Attribute<int> a(0x8001, "ab", -1, 9, 5, nullptr);
    a.setEnumTexts({"x"});
    a.setProperty("p", AnyValue(true));
    MemoryStream s;
    a.write(s);
    EXPECT_EQ(bytesOf(s), (Bytes{0x80, 0x01, 0, 0, 0, 2, 'a', 'b', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 9,
                                 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1, 'x', 0, 0, 0, 1, 0, 0, 0, 1, 'p', TypeBoolean, 1}));
    Attribute<MNull> n;
    MemoryStream ns;
    n.write(ns);
    EXPECT_EQ(bytesOf(ns), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "id, name, texts, properties";
    MemoryStream v;
    Attribute<float>(1.0f).writeValue(v);
    EXPECT_EQ(bytesOf(v), (Bytes{TypeFloat32, 0x3F, 0x80, 0, 0}));
}

// The carrier of one value is the record a definition embeds for its step
// size: the step 1 of a Long definition.
TEST(AttributeRecord, ACarrierIsTheEmbeddedRecordOfADefinition)
{
    // The carrier writes its 1 three times, as min, max and value, with id 0 and empty name, texts
    // and properties: 30 bytes in all.
    const Bytes step{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    MemoryStream s;
    Attribute<int>(1).write(s);
    EXPECT_EQ(bytesOf(s), step);
    auto context = makeContext();
    auto d = makeDefinition(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 5, .step = 1,
                                                  .law = "velmor.common.number", .name = "gain", .flags = 0x10000,
                                                  .instanceFlags = 1}, context.get());
    MemoryStream definition;
    d->write(definition);
    const Bytes& all = definition.buffer();
    EXPECT_NE(std::search(all.begin(), all.end(), step.begin(), step.end()), all.end());
    // And the parameter of it holding 5 with instance flags 1, no own
    // name, no override.
    ObservedOwner owner;
    Parameter<int> p(d.get(), 1, &owner.object());
    MemoryStream parameter;
    p.write(parameter);
    EXPECT_EQ(bytesOf(parameter), (Bytes{0, 0, 1, 0, 0, 0, 5, 0}));
}

TEST(AttributeRecord, ReadStoresUnclampedAndOlderStreamsKeepTheProperties)
{
    Attribute<int> a(1, "x", 0, 10, 5, nullptr);
    a.setProperty("p", AnyValue(1));
    MemoryStream s;
    // Clamping 50 against min 10 and max 0 would give 0, so the 50 read back shows that the stored
    // value is taken as it is.
    Attribute<int>(2, "y", 10, 0, 50, nullptr).write(s);
    a.read(s);
    EXPECT_EQ(a.getId(), 2);
    EXPECT_EQ(a.getName(), "y");
    EXPECT_EQ(a.value(), 50) << "no clamping on read";
    EXPECT_TRUE(a.ownProperties().empty()) << "version 19 replaces the map";

    Attribute<int> old(1, "x", 0, 10, 5, nullptr);
    old.setProperty("p", AnyValue(1));
    VersionedStream v8(8);
    Attribute<int>(2, "y", 0, 1, 1, nullptr).write(v8);
    old.read(v8);
    // A read position at the end proves that reading version 8 neither expects the map nor leaves
    // bytes behind.
    EXPECT_EQ(v8.readPosition(), v8.size());
    EXPECT_EQ(old.ownProperties().size(), 1u) << "version 8 carries no map";

    MemoryStream cut;
    // Seven bytes hold the id (2), the name length (4) and "y" (1), so the record stops right
    // after the name and the next field has no bytes.
    cut.writeRaw(s.buffer().data(), 7);
    EXPECT_THROW(a.read(cut), ModelStreamReadException);
}

TEST(AttributeRecord, ValueRecordsOfOtherTypesAreLenient)
{
    // The record carries its own type, so readValue converts: the text "7" becomes 7 for an int,
    // and the integer 5 becomes 5.0 for a float.
    Attribute<int> a(0, "x", 0, 10, 5, nullptr);
    MemoryStream s;
    AnyValue(MString("7")).write(s);
    a.readValue(s);
    EXPECT_EQ(a.value(), 7);
    Attribute<float> f(0, "f", 0, 10, 0, nullptr);
    MemoryStream l;
    AnyValue(5).write(l);
    f.readValue(l);
    EXPECT_FLOAT_EQ(f.value(), 5.0f);
}

TEST(AttributeRecord, WithTypeRefusesAnUnknownType)
{
    MemoryStream s;
    Attribute<double>(3, "d", -1, 1, 0.5, nullptr).writeWithType(s);
    std::unique_ptr<AttributeBase> read(AttributeBase::readWithType(s));
    EXPECT_EQ(read->getType(), static_cast<unsigned>(TypeFloat64));
    EXPECT_EQ(read->getValueText(), "0.5");
    MemoryStream bad;
    bad.writeUInt8(15);
    EXPECT_THROW(AttributeBase::readWithType(bad), ModelStreamReadException);
}

template <class T>
class AttributeRoundTrip : public ::testing::Test {};
// A type added to AllValueTypes also needs Samples to give its low, mid and high values, or this
// suite does not compile.
TYPED_TEST_SUITE(AttributeRoundTrip, AllValueTypes);

// Write, read into a blank attribute of the factory, write again: the same
// bytes, at the current version and at the versions with and without the
// property map.
TYPED_TEST(AttributeRoundTrip, WriteReadWriteGivesTheSameBytes)
{
    using T = TypeParam;
    Attribute<T> a(0x8002, "name", Samples<T>::low(), Samples<T>::high(), Samples<T>::mid(), nullptr);
    a.setEnumTexts({"one", "two"});
    a.setProperty("z", AnyValue(1.5));
    a.setProperty("a", AnyValue(MString("t")));
    for (std::uint32_t version : {19u, 9u, 8u}) {
        VersionedStream first(version);
        a.write(first);
        std::unique_ptr<AttributeBase> b(createAttribute(valueTypeId<T>));
        b->read(first);
        EXPECT_EQ(first.readPosition(), first.size()) << version;
        VersionedStream second(version);
        b->write(second);
        // Equal bytes also cover the id, name and enum texts, which the checks below leave out.
        EXPECT_EQ(first.buffer(), second.buffer()) << version;
        EXPECT_EQ(b->getValue(), a.getValue()) << version;
        EXPECT_EQ(b->getMin(), a.getMin()) << version;
        EXPECT_EQ(b->getMax(), a.getMax()) << version;
    }
}

} // namespace attribute_test
} // namespace XModel
