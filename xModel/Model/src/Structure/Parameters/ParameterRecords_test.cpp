/*
 * Pins down the stored form of parameters, overrides, attributes and definitions, byte by byte and
 * across stream versions. Most tests write an object to a memory stream, compare the bytes or
 * their count, then read them into a second object and check which fields arrived and whether the
 * stream was used up. VersionedStream makes writer and reader take the form of an older version.
 * Later tests run the value types through definition, parameter and record, and compare the
 * gathered writing of many parameter entries with writing them one by one. Definitions have to
 * outlive the parameters built on them by raw pointer.
 */
#include "Attributes/AttributeRecord.h"
#include "Exceptions/ModelExceptions.h"
#include "Laws/DefaultControlLaws.h"
#include "Structure/testsupport/ParameterTesting.h"
#include "Stream/MemoryStream.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Values/ModelTypeFactory.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

namespace XModel {
namespace {

using namespace testsupport;
using Bytes = std::vector<unsigned char>;

// The bytes from an offset to the end, for comparing a record without what stands before it. The
// offset must not exceed the buffer's size; equal to it, the result is empty.
Bytes tail(const MemoryStream& s, std::size_t from)
{
    return Bytes(s.buffer().begin() + static_cast<long>(from), s.buffer().end());
}

TEST(ParameterRecord, GoldenBytesOfAByteParameter)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<unsigned char>{.min = 0, .max = 200, .defaultValue = 9, .step = 1});
    Parameter<unsigned char> p(d.get(), 1, &owner.object());
    p.setName("ab");
    p.setValue(7, kAdministratorAddress, {});
    MemoryStream s;
    p.write(s);
    // In order: own-name flag 1, the length 2 in four bytes with the high byte first, "ab",
    // instance flags 7 in two bytes, the value 7, and override flag 0.
    EXPECT_EQ(s.buffer(), (Bytes{1, 0, 0, 0, 2, 'a', 'b', 0, 7, 7, 0}));
    // Setting a limit on the parameter gives it an override, and the record then goes on after the
    // flag. The 24 bytes are four one-byte values, four bytes of flags, four for the count of
    // texts, and six for each label: in-use flag, value and an empty text's length.
    p.setMax(100);
    MemoryStream withOverride;
    p.write(withOverride);
    // The override: step, min, max, default, flags, texts, two labels.
    EXPECT_EQ(tail(withOverride, 10),
              (Bytes{1, 1, 0, 100, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The sizes add up from the fields. Version 17: name 1 + 4 + 5, instance flags 2, value 4,
// override flag 1, then four floats and flags, 20, which makes 37. Version 18 adds the list {"x"}
// with 9 bytes and the labels with 12 and 9, so 67. Version 16 has one byte more than 17, and
// version 15 another 16 for four floats. Version 9 lacks the flag and the 20 bytes: 54 - 21 = 33.
struct VersionCase {
    std::uint32_t version;
    std::size_t bytes; // of a named float parameter with an override
};

// 10: the override flag; 16: the discarded name byte; 2 to 15: four
// discarded numbers; 18: texts and labels of the override.
const VersionCase kParameterVersions[] = {{19, 67}, {18, 67}, {17, 37}, {16, 38}, {15, 54}, {10, 54}, {9, 33}, {1, 17}};

TEST(ParameterRecord, EachVersionRoundTripsItsOwnForm)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<float>{.min = -10, .max = 10, .defaultValue = 1, .step = 0.5f});
    d->setEnumList({"x"});
    for (const VersionCase& c : kParameterVersions) {
        Parameter<float> p(d.get(), 1, &owner.object());
        p.setName("level");
        p.setValue(2.5f, kAdministratorAddress, {});
        // Takes the flags from 7 to 6, so that the value read back differs from the 7 a new
        // parameter starts with.
        p.clearInstanceFlags(InstanceFlag::Enabled, kAdministratorAddress);
        p.setMax(5.0f);
        p.setMinOut("low");
        VersionedStream s(c.version);
        p.write(s);
        EXPECT_EQ(s.size(), c.bytes) << c.version;
        // The second parameter shares the definition but has no override of its own. Where the
        // record cannot carry one, before version 10, getMax() therefore gives the definition's
        // 10, not 5.
        Parameter<float> q(d.get(), 1, &owner.object());
        q.read(s);
        // The read position must reach the end in every version, so the discarded bytes are
        // consumed as well; otherwise whatever follows in a stream would be read from the wrong
        // place.
        EXPECT_EQ(s.readPosition(), s.size()) << c.version;
        EXPECT_EQ(q.getName(), "level") << c.version;
        EXPECT_EQ(q.getInstanceFlags(), 6) << c.version;
        EXPECT_FLOAT_EQ(q.storedValue(), 2.5f) << c.version;
        EXPECT_EQ(q.hasOverride(), c.version >= 10) << c.version;
        EXPECT_FLOAT_EQ(q.getMax(), c.version >= 10 ? 5.0f : 10.0f) << c.version;
        EXPECT_EQ(q.getMinOut().inUse, c.version >= 18) << c.version;
    }
}

TEST(ParameterRecord, ReadingKeepsANameWhenTheRecordHasNoneAndKeepsAnOverrideWhenNoneFollows)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 1, .step = 1});
    Parameter<int> plain(d.get(), 1, &owner.object());
    MemoryStream s;
    plain.write(s);
    Parameter<int> named(d.get(), 1, &owner.object());
    named.setName("trim");
    named.setMax(3);
    named.setInstanceFlags(0x10, kAdministratorAddress);
    // Reading merges into what the parameter already has. The record's name flag and override flag
    // are both 0, so "trim" and the maximum 3 stay, while the instance flags go from 0x10 to the
    // record's 7.
    named.read(s);
    EXPECT_EQ(named.getName(), "trim");
    EXPECT_EQ(named.getInstanceFlags(), 7) << "always replaced";
    ASSERT_TRUE(named.hasOverride());
    EXPECT_EQ(named.getMax(), 3);
}

TEST(ParameterRecord, OlderRecordsWithTheDroppedTextAndCutRecords)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 1, .step = 1});
    VersionedStream s(16);
    // Own-name flag 0, then flag 1 with the dropped text "old", instance flags 5, value 4,
    // override flag 0. The text has to be read to get past it, but it does not become the
    // parameter's name.
    const Bytes record{0, 1, 0, 0, 0, 3, 'o', 'l', 'd', 0, 5, 0, 0, 0, 4, 0};
    s.writeRaw(record.data(), static_cast<std::uint32_t>(record.size()));
    Parameter<int> p(d.get(), 1, &owner.object());
    p.read(s);
    EXPECT_EQ(p.getInstanceFlags(), 5);
    EXPECT_EQ(p.storedValue(), 4);
    EXPECT_FALSE(p.hasOwnName());

    MemoryStream cut;
    // A current stream has no dropped text, so the three bytes are taken as name flag 0 and
    // instance flags 1, 0; the value is then missing and the read throws.
    cut.writeRaw(record.data(), 3);
    EXPECT_THROW(p.read(cut), ModelStreamReadException);
}

// A memory stream that does not show its bytes, so that readers take every
// field through the stream's own reads.
class FieldByFieldStream : public MemoryStream {
public:
    const unsigned char* unreadBytes(std::uint32_t& size) const override
    {
        size = 0;
        return nullptr;
    }
};

// Everything that can be seen after a read, complete or broken off: the message, the position
// reached and the state of the parameter. The comparison is member by member and exact, so two
// readers also have to stop at the same byte with the same fields already set.
struct CutOutcome {
    std::string failure;
    std::uint32_t position;
    std::string name;
    std::uint16_t instanceFlags;
    float value;
    bool overridden;
    float max;
    bool operator==(const CutOutcome&) const = default;
};

// Puts the first length bytes into a new stream of the given kind and reads them into a new
// parameter. An exception is kept as its message, and the fields are collected after it, so that a
// half-read parameter is recorded as well. The failure text is empty exactly when read() did not
// throw, provided the exception has a message.
template <class Stream>
CutOutcome readCut(const IParameterDefinition<float>* d, ObservedOwner& owner, const Bytes& bytes, std::size_t length)
{
    Stream s;
    s.writeRaw(bytes.data(), static_cast<std::uint32_t>(length));
    Parameter<float> p(d, 1, &owner.object());
    CutOutcome o{};
    try {
        p.read(s);
    } catch (const std::exception& e) {
        o.failure = e.what();
    }
    o.position = s.readPosition();
    o.name = p.getName();
    o.instanceFlags = p.getInstanceFlags();
    o.value = p.storedValue();
    o.overridden = p.hasOverride();
    o.max = p.getMax();
    return o;
}

TEST(ParameterRecord, ReadFromMemoryEndsLikeTheFieldByFieldReadAtEveryCut)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<float>{.min = -10, .max = 10, .defaultValue = 1, .step = 0.5f});
    // The four combinations change where the fields lie. Without name and override the record has
    // 1 + 2 + 4 + 1 = 8 bytes, which gives nine lengths from 0 to 8.
    for (const bool named : {false, true})
        for (const bool overridden : {false, true}) {
            Parameter<float> p(d.get(), 1, &owner.object());
            if (named)
                p.setName("a rather long instance name");
            p.setValue(-2.5f, kAdministratorAddress, {});
            // Takes the flags from 7 to 3, the value expected after the full read below.
            p.clearInstanceFlags(InstanceFlag::UseMaxOut, kAdministratorAddress);
            if (overridden)
                p.setMax(4.0f);
            MemoryStream whole;
            p.write(whole);
            const Bytes bytes = whole.buffer();
            for (std::size_t length = 0; length <= bytes.size(); ++length) {
                SCOPED_TRACE(std::to_string(named) + std::to_string(overridden) + " cut at " + std::to_string(length));
                const CutOutcome fast = readCut<MemoryStream>(d.get(), owner, bytes, length);
                EXPECT_EQ(fast, readCut<FieldByFieldStream>(d.get(), owner, bytes, length));
                // A record is complete or it fails: there is no shorter length that reads without
                // an exception, not even the one that lacks just the override flag.
                EXPECT_EQ(fast.failure.empty(), length == bytes.size());
            }
            const CutOutcome whole_ = readCut<MemoryStream>(d.get(), owner, bytes, bytes.size());
            EXPECT_EQ(whole_.name, named ? "a rather long instance name" : "gain");
            EXPECT_EQ(whole_.instanceFlags, 3);
            EXPECT_FLOAT_EQ(whole_.value, -2.5f);
            EXPECT_FLOAT_EQ(whole_.max, overridden ? 4.0f : 10.0f);
        }
}

TEST(ParameterRecord, ValueRecordsAreTypeStrict)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<unsigned int>{.min = 0, .max = 10, .defaultValue = 1, .step = 1});
    Parameter<unsigned int> p(d.get(), 1, &owner.object());
    MemoryStream s;
    // AnyValue(9) is a signed int. The value would fit, but the type differs from unsigned int, so
    // the read throws and the parameter keeps its 1.
    AnyValue(9).write(s);
    EXPECT_THROW(p.readValue(s, kAdministratorAddress), AnyValueTypeException);
    EXPECT_EQ(p.storedValue(), 1u);
    MemoryStream good;
    AnyValue(4u).write(good);
    p.readValue(good, kAdministratorAddress);
    EXPECT_EQ(p.storedValue(), 4u);
    MemoryStream out;
    p.writeValue(out);
    // The type id in one byte, then the value in four with the high byte first. writeAttribute
    // below uses the same self-describing form, which is why an AnyValue can read it back.
    EXPECT_EQ(out.buffer(), (Bytes{TypeULong, 0, 0, 0, 4}));
    MemoryStream attribute;
    p.writeAttribute(attribute, ParameterAttribute::Max);
    AnyValue max;
    max.read(attribute);
    EXPECT_EQ(max.as<unsigned int>(), 10u);
}

TEST(OverrideRecord, BeforeVersion18OnlyTheValuesAndFlags)
{
    auto d = makeDefinition(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 1, .step = 1});
    d->setEnumList({"p", "q"});
    ParameterOverride<int> written(*d);
    written.max = 8;
    written.flags = 0x400;
    written.enumList = {"z"};
    written.setMinOut("lo", -1);
    VersionedStream s(17);
    written.write(s);
    // Step, minimum, maximum, default and flags, four bytes each, make 20. The written list {"z"}
    // and the label "lo" are left out.
    EXPECT_EQ(s.size(), 4u * 5);
    ParameterOverride<int> read(*d);
    read.read(s);
    EXPECT_EQ(read.max, 8);
    EXPECT_EQ(read.flags, 0x400u);
    // The reading override was started from the definition, so the texts the record does not carry
    // are still the definition's "p" and "q".
    EXPECT_EQ(read.enumList, (EnumList{"p", "q"}));
    EXPECT_FALSE(read.minOut.inUse);
}

// The one-value record against the full record holding that value, for
// every number type and for versions with and without the property map.
TEST(AttributeRecordForm, OneValueRecordIsTheFullRecordOfThatValue)
{
    const auto check = [](auto value) {
        using T = decltype(value);
        // Version 8 is the last without the property map and 9 the first with it.
        for (std::uint32_t version : {8u, 9u, ModelStream::kDataVersion}) {
            AttributeRecord<T> record;
            record.min = value;
            record.max = value;
            record.value = value;
            VersionedStream full(version);
            writeAttributeRecord(full, record);
            VersionedStream one(version);
            // One byte ahead of the record makes it start at offset 1 instead of in an empty
            // stream. It must still be there afterwards, it accounts for the 1 added to the write
            // count, and it has to be read before the record is.
            one.writeUInt8(0xEE);
            writeValueAsAttributeRecord(one, value);
            EXPECT_EQ(one.buffer()[0], 0xEE) << typeid(T).name() << " " << version;
            EXPECT_EQ(tail(one, 1), full.buffer()) << typeid(T).name() << " " << version;
            EXPECT_EQ(one.writeCount(), full.writeCount() + 1) << typeid(T).name() << " " << version;
            one.readUInt8();
            EXPECT_EQ(readValueFromAttributeRecord<T>(one), value) << typeid(T).name() << " " << version;
            EXPECT_EQ(one.readPosition(), one.size()) << typeid(T).name() << " " << version;
        }
    };
    // The type of each literal picks the T of one run. Several values lie beyond the signed range
    // of their width, such as 200 for a byte or 18000000000000000000, above 2^63, so a mix-up of
    // signed and unsigned would change them.
    std::apply([&](auto... value) { (check(value), ...); },
               std::tuple{static_cast<signed char>(-5), static_cast<unsigned char>(200), static_cast<short>(-300),
                          static_cast<unsigned short>(60000), -70000, 4000000000u, -2.5f, -1e-300, -9000000000LL,
                          18000000000000000000ULL, true, false});
}

TEST(AttributeRecordForm, CarriesOneValueIn18BytesForAByte)
{
    MemoryStream s;
    writeValueAsAttributeRecord<unsigned char>(s, 42);
    // Two bytes of id, four of name length, four one-byte values of which the first is 0 and the
    // others 42, four for the count of texts and four for the map: 2 + 4 + 4 + 4 + 4 = 18. MNull
    // values take no bytes, which leaves 14.
    EXPECT_EQ(s.buffer(), (Bytes{0, 0, 0, 0, 0, 0, 0, 42, 42, 42, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(readValueFromAttributeRecord<unsigned char>(s), 42);
    MemoryStream null;
    writeValueAsAttributeRecord(null, MNull());
    EXPECT_EQ(null.size(), 14u) << "id, name, texts and map only";

    AttributeRecord<int> record;
    record.id = 9;
    record.name = "n";
    record.value = -3;
    record.enumTexts = {"e"};
    record.properties["k"] = AnyValue(1.5);
    VersionedStream old(8);
    writeAttributeRecord(old, record);
    AttributeRecord<int> back;
    // An entry put in before the read shows whether the reader clears the map. Version 8 has
    // nothing to put there, so the entry stays.
    back.properties["kept"] = AnyValue(1);
    readAttributeRecord(old, back);
    EXPECT_EQ(back.id, 9);
    EXPECT_EQ(back.name, "n");
    EXPECT_EQ(back.value, -3);
    EXPECT_EQ(back.enumTexts, (std::vector<std::string>{"e"}));
    EXPECT_EQ(back.properties.count("kept"), 1u) << "version 8 carries no map";
    EXPECT_EQ(old.readPosition(), old.size());
    MemoryStream current;
    writeAttributeRecord(current, record);
    EXPECT_EQ(current.size(), old.size() + 4 + (4 + 1) + (1 + 8)) << "the map: count, name, Float64";
}

class DefinitionRecord : public ::testing::Test {
protected:
    DefinitionRecord() : context(testsupport::makeContext()) {}
    std::unique_ptr<LibContext> context;
};

// A label holds its limit whether or not it is used: the minimum label has value 0 with inUse
// false, and the text "Full" is what sets inUse for the maximum. The law is compared by address,
// so it must be the shared default object itself and not an equal one.
TEST_F(DefinitionRecord, InitializeStoresLabelsAtTheLimits)
{
    DefinitionFields<int> fields{.min = 0, .max = 10, .defaultValue = 5, .step = 1};
    fields.maxOutText = "Full";
    auto d = makeDefinition(fields);
    EXPECT_FALSE(d->getMinOut().inUse);
    EXPECT_EQ(d->getMinOut().value, 0);
    EXPECT_TRUE(d->getMaxOut().inUse);
    EXPECT_EQ(d->getMaxOut().value, 10);
    EXPECT_EQ(d->getMaxOut().text, "Full");
    EXPECT_EQ(&d->getControlLaw(), &defaultControlLaw<int>());
}

TEST_F(DefinitionRecord, InitializeChecksEachValueInOrder)
{
    ParameterDefinition<float> d(context.get());
    // The minimum is a double where a float is wanted; it is checked first, so nothing has been
    // stored and getMin() is still 0.
    EXPECT_THROW(d.initialize(1, "", "f", 0, 7, AnyValue(1.0), AnyValue(2.0f), AnyValue(1.5f), AnyValue(0.1f), "", ""),
                 AnyValueTypeException);
    EXPECT_FLOAT_EQ(d.getMin(), 0.0f);
    ParameterDefinition<float> e(context.get());
    // Here the step is the wrong one, and it comes last. Minimum, maximum and default have been
    // stored by then and stay so: a failed initialize does not undo what it has already set.
    EXPECT_THROW(e.initialize(1, "", "f", 0, 7, AnyValue(1.0f), AnyValue(2.0f), AnyValue(1.5f), AnyValue(0.1), "", ""),
                 AnyValueTypeException);
    EXPECT_FLOAT_EQ(e.getMin(), 1.0f);
    EXPECT_FLOAT_EQ(e.getMax(), 2.0f);
    EXPECT_FLOAT_EQ(e.getDefault(), 1.5f);
    ParameterDefinition<MNull> n(context.get());
    // MNull holds no value, yet its type is checked like the others, and an int as maximum is
    // refused.
    EXPECT_THROW(n.initialize(1, "", "n", 0, 7, AnyValue(MNull()), AnyValue(1), AnyValue(MNull()), AnyValue(MNull()),
                              "", ""),
                 AnyValueTypeException);
}

TEST_F(DefinitionRecord, VariablesAndNames)
{
    auto d = makeDefinition(DefinitionFields<int>{.min = 0, .max = 1, .defaultValue = 0, .step = 1});
    // The variable starts as a double to show that a hit replaces the type as well as the value.
    // The name must match in case, and a miss leaves the variable as it was, still 12.
    AnyValue v(1.0);
    EXPECT_TRUE(d->getVariable("id", v));
    EXPECT_EQ(v.getType(), TypeUWord);
    EXPECT_EQ(v.as<unsigned short>(), 12);
    EXPECT_FALSE(d->getVariable("ID", v));
    EXPECT_FALSE(d->getVariable("Id", v));
    EXPECT_EQ(v.as<unsigned short>(), 12);
    // Parentheses are dropped when they form a pair, so "a(b" stays whole, and a prefix that ends
    // in "::" is cut off.
    const std::pair<const char*, const char*> names[] = {
        {"Level(dB)", "LeveldB"}, {"band::Gain", "Gain"}, {"Gain", "Gain"}, {"a(b", "a(b"}};
    for (const auto& [name, expanded] : names) {
        DefinitionFields<int> fields{.min = 0, .max = 1, .defaultValue = 0, .step = 1};
        fields.name = name;
        EXPECT_EQ(makeDefinition(fields)->getExpandedName(), expanded) << name;
    }
}

TEST_F(DefinitionRecord, RoundTripResolvesTheLawByName)
{
    DefinitionFields<float> fields{.min = -80, .max = 10, .defaultValue = 0, .step = 0.1f, .law = "velmor.common.db",
                                   .name = "level", .flags = 0x10400, .instanceFlags = 5, .minOutText = "mute",
                                   .maxOutText = "top"};
    auto d = makeDefinition(fields, context.get());
    d->setEnumList({"one", "two"});
    d->setProperty(".name", AnyValue(MString("Level")));
    d->format.precision = 2;
    // The copy finds its law in the context's registry by the name it was given. Comparing
    // addresses shows that it uses the registered object. List, property and precision were set
    // after construction and must travel too.
    auto copy = registered(*d, *context);
    EXPECT_EQ(&copy->getControlLaw(), &context->controlLawRegistry().find("velmor.common.db"));
    EXPECT_EQ(copy->parameterId, 12);
    EXPECT_EQ(copy->getName(), "level");
    EXPECT_EQ(copy->getFlags(), 0x10400u);
    EXPECT_EQ(copy->getInstanceFlags(), 5);
    EXPECT_FLOAT_EQ(copy->getMin(), -80.0f);
    EXPECT_FLOAT_EQ(copy->getMax(), 10.0f);
    EXPECT_FLOAT_EQ(copy->getStepSize(), 0.1f);
    EXPECT_EQ(copy->getEnumList(), (EnumList{"one", "two"}));
    EXPECT_EQ(copy->format.precision, 2);
    EXPECT_EQ(copy->getMinOut().text, "mute");
    EXPECT_EQ(copy->getMaxOut().value, 10.0f);
    EXPECT_EQ(copy->getProperty(".name", AnyValue()).as<MString>(), "Level");
}

TEST_F(DefinitionRecord, AnUnregisteredLawIsRefused)
{
    auto d = makeDefinition(DefinitionFields<int>{.min = 0, .max = 1, .defaultValue = 0, .step = 1,
                                                  .law = "velmor.common.nosuchlaw"});
    try {
        registered(*d, *context);
        FAIL() << "no exception";
    } catch (const BadParameterTypeException& e) {
        // The text is compared letter for letter, and the name in it is that of the law asked for,
        // not of the definition.
        EXPECT_STREQ(e.what(), "Parameter type missmatch. Parameter name = velmor.common.nosuchlaw");
    }
    // The law's name is registered, but for float. A name alone does not satisfy the lookup; the
    // value type has to agree, and the exception is the same as for an unknown name.
    auto wrongType = makeDefinition(DefinitionFields<int>{.min = 0, .max = 1, .defaultValue = 0, .step = 1,
                                                          .law = "velmor.common.float"});
    EXPECT_THROW(registered(*wrongType, *context), BadParameterTypeException) << "a float law for an int";
}

TEST_F(DefinitionRecord, OwnEnumListPresenceSurvivesTheStream)
{
    auto sw = makeDefinition(DefinitionFields<bool>{.min = false, .max = true, .defaultValue = false, .step = false,
                                                    .law = "velmor.common.switch"});
    // An empty list still counts as an own list. Having one and what it contains are separate
    // facts: hasEnumList() answers true, while getEnumList() falls back to the law's texts. A
    // record that kept just the number of texts could not tell this copy from the one below, which
    // was never given a list.
    sw->setEnumList({});
    auto copy = registered(*sw, *context);
    EXPECT_TRUE(copy->hasEnumList());
    EXPECT_EQ(copy->getEnumList(), (EnumList{"Off", "On"})) << "an empty own list gives the law's";
    auto none = registered(*makeDefinition(DefinitionFields<bool>{.min = false, .max = true, .defaultValue = false,
                                                                  .step = false, .law = "velmor.common.switch"}),
                           *context);
    EXPECT_FALSE(none->hasEnumList());
}

// A row's sizes follow from what its version carries. From 17 to 18 come the labels: 1 + 1 + 4 + 2
// for "lo" and 6 for the empty one, 14 in all, so 114 becomes 128. Version 16 has four bytes more
// than 17, the length of an empty dropped text. Between 4 and 8 lie the two bytes of instance
// flags.
struct DefinitionVersionCase {
    std::uint32_t version;
    std::size_t bytes;
    bool format;
    bool labels;
};

// 4: instance flags; 8: attribute maps; 12: format; 16: a dropped text;
// 17: labels.
const DefinitionVersionCase kDefinitionVersions[] = {
    {19, 128, true, true}, {18, 128, true, true}, {17, 114, true, false}, {16, 118, true, false},
    {12, 101, false, false}, {8, 89, false, false}, {4, 87, false, false},
};

TEST_F(DefinitionRecord, VersionGates)
{
    // Filled by position: minimum, maximum, default, step, law, name, flags, instance flags, then
    // the two label texts. A field inserted into the struct would shift these values.
    DefinitionFields<unsigned char> fields{1, 9, 2, 1, "", "n", 0x10000, 3, "lo", ""};
    auto d = makeDefinition(fields);
    d->format.precision = 3;
    for (const DefinitionVersionCase& c : kDefinitionVersions) {
        VersionedStream s(c.version);
        d->write(s);
        EXPECT_EQ(s.size(), c.bytes) << c.version;
        ParameterDefinition<unsigned char> back(nullptr);
        back.read(s);
        EXPECT_EQ(s.readPosition(), s.size()) << c.version;
        EXPECT_EQ(back.getMax(), 9) << c.version;
        EXPECT_EQ(back.getDefault(), 2) << c.version;
        // Version 4 itself is still without instance flags, so the definition keeps the 7 it was
        // built with. The precision likewise stays 6 in versions that do not carry the format.
        EXPECT_EQ(back.getInstanceFlags(), c.version > 4 ? 3 : 7) << c.version;
        EXPECT_EQ(back.format.precision, c.format ? 3 : 6) << c.version;
        EXPECT_EQ(back.getMinOut().inUse, c.labels) << c.version;
    }
}

TEST_F(DefinitionRecord, CreatesParametersAtTheirDefaultWithoutNotification)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 6, .step = 1});
    // createParameter hands over a raw pointer that the caller has to delete, hence the
    // unique_ptr. The default 6 is already in place, and neither change hook has been called.
    std::unique_ptr<ParameterBase> p(d->createParameter(3, &owner.object(), "gain_2"));
    EXPECT_EQ(p->getName(), "gain_2");
    EXPECT_EQ(static_cast<Parameter<int>&>(*p).storedValue(), 6);
    EXPECT_EQ(owner.count(Hook::Changed), 0u);
    EXPECT_EQ(owner.count(Hook::AboutToChange), 0u);
    std::unique_ptr<ParameterBase> plain(d->createParameter(4, &owner.object()));
    EXPECT_EQ(plain->getInstanceFlags(), 7);
    EXPECT_EQ(plain->getId(), 4);
    ParameterDefinition<MNull> n(nullptr);
    n.setMin(MNull());
    EXPECT_EQ(n.getType(), TypeNull);
}

TEST_F(DefinitionRecord, MemberTreesNumberAndReadTheirDefinitions)
{
    auto holder = makeDefinition(DefinitionFields<int>{.min = 0, .max = 1, .defaultValue = 0, .step = 1,
                                                       .law = "velmor.common.number", .name = "outer"}, context.get());
    holder->addMember(makeDefinition(DefinitionFields<float>{.min = 0, .max = 1, .defaultValue = 0, .step = 0,
                                                             .law = "velmor.common.float",
                                                             .name = "inner"}, context.get()));
    holder->addMember(makeDefinition(DefinitionFields<MString>{.law = "velmor.common.string",
                                                               .name = "text"}, context.get()));
    std::uint32_t counter = 1;
    // Numbers go to the holder first and then to its members in order: 1, 2 and 3. The counter is
    // passed by reference and comes back as the next free number, 4, so that numbering can go on
    // from there.
    holder->assignOrdinals(counter);
    EXPECT_EQ(counter, 4u);
    ASSERT_NE(holder->findByOrdinal(3), nullptr);
    EXPECT_EQ(holder->findByOrdinal(3), &holder->member(1));
    EXPECT_EQ(holder->findByOrdinal(9), nullptr);

    auto copy = registered(*holder, *context);
    ASSERT_EQ(copy->memberCount(), 2u);
    const auto& inner = dynamic_cast<const ParameterDefinition<float>&>(copy->member(0));
    EXPECT_EQ(inner.getName(), "inner");
    EXPECT_EQ(inner.getOrdinal(), 2u);
    // The member's parent must be the copy, not the holder it was made from; a parent left
    // pointing at the original would dangle once that is gone.
    EXPECT_EQ(copy->member(1).getParent(), copy.get());
    EXPECT_FALSE(copy->hasPropertyMap());

    // A kind this library cannot build, and kind 5, are refused.
    for (std::uint32_t kind : {5u, 28u, 4u}) {
        MemoryStream s;
        s.writeUInt32(0);
        s.writeString("");
        s.writeString("");
        s.writeUInt32(1);
        s.writeUInt32(kind);
        ParameterDefinition<int> bad(context.get());
        EXPECT_THROW(bad.read(s), ModelStreamReadException) << kind;
    }
    // The factory returns an owning raw pointer, so it is deleted below. A block definition starts
    // with precision 0x7FFFFFFF, unlike the 6 seen for a byte definition above.
    const ParameterDefinitionBase* made = createParameterDefinition(TypeBlock, context.get());
    EXPECT_EQ(made->getType(), TypeBlock);
    EXPECT_EQ(made->format.precision, 0x7FFFFFFF);
    delete made;
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

using namespace testsupport;

// One sample text per type id, read into a value of the type.
const char* const kSamples[kValueTypeCount] = {"-5", "200", "-300", "60000", "-70000", "4000000000", "2.5", "-1e-300",
                                               "AAEC", "text", "-9000000000", "18000000000000000000", "true",
                                               "a|b", "null"};

TEST(EveryValueType, FactoryDefinitionParameterAndRecord)
{
    auto context = makeContext();
    ObservedOwner owner;
    for (unsigned type = 0; type < kValueTypeCount; ++type) {
        SCOPED_TRACE(ModelTypeFactoryBase::getTypeName(type));
        // Calls the first function with the C++ type that belongs to the id, which turns the
        // run-time number into the T of the templates. The second function covers ids without a
        // type and does nothing.
        visitValueType(
            type,
            [&]<class T>(std::type_identity<T>) {
                // The type has to be chosen before the text is read: fromString() then fills a
                // value of that type.
                AnyValue sample = AnyValue::ofType(type);
                sample.fromString(kSamples[type]);
                std::unique_ptr<ParameterDefinitionBase> base(
                    createParameterDefinition(type, context.get()));
                // A cast to a reference throws if the factory built a definition of another type,
                // so a wrong class ends the test here.
                auto& d = dynamic_cast<ParameterDefinition<T>&>(*base);
                const AnyValue zero = AnyValue::ofType(type);
                d.initialize(3, "", "p", 0x10000, 7, zero, sample, zero, zero, "", "");
                // The sample is the maximum and zero the minimum, which for "-5" gives a range
                // from 0 down to -5. An inactive owner takes values without limiting them, so each
                // sample can be expected back unchanged.
                owner.object().setOwnActive(false);
                std::unique_ptr<ParameterBase> p(d.createParameter(1, &owner.object(), "p"));
                EXPECT_EQ(p->getType(), type);
                EXPECT_EQ(p->getAttribute(ParameterAttribute::Type).as<unsigned char>(), type);
                EXPECT_TRUE(p->setFromAnyValue(sample, kAdministratorAddress, {.notify = true}));
                EXPECT_EQ(p->getAnyValue(kAdministratorAddress, {}), sample);
                EXPECT_GT(p->memoryFootprint(), sizeof(ParameterBase));
                MemoryStream s;
                p->write(s);
                std::unique_ptr<ParameterBase> q(d.createParameter(1, &owner.object()));
                q->read(s);
                EXPECT_EQ(q->getAnyValue(kAdministratorAddress, {}), sample);
                MemoryStream ds;
                d.write(ds);
                ParameterDefinition<T> copy(nullptr);
                copy.read(ds);
                EXPECT_EQ(AnyValue(copy.getMax()), sample);
                EXPECT_EQ(ds.readPosition(), ds.size());
                EXPECT_NO_THROW(p->toString(kAdministratorAddress, ControlLawStringFormat(), {}));
            },
            [] {});
    }
}

// The parameter entries of an object record, gathered, against
// writeParameter on each parameter in turn: every value type (those of
// fixed size go through the gathered block, the others field by field),
// with and without own names and overrides, names too long for the block,
// empty slots, lists that fill the block many times, long runs of one type
// that the block cuts, and the versions before and from the current common
// part.
struct EntryCase {
    // One list of parameters to build. The type of parameter i is (i / runLength) %
    // kValueTypeCount: with 1 it changes at every parameter, with 150 the first 150 share type 0
    // and the next 150 have type 1.
    const char* what;
    unsigned count;
    std::size_t nameLength; // 0: no own name
    unsigned overrideEvery; // 0: none
    bool emptySlots;
    unsigned runLength = 1; // parameters of one type in a row
};

const EntryCase kEntryCases[] = {
    {"none", 0, 0, 0, false},
    {"one of each type", kValueTypeCount, 0, 0, false},
    {"named", kValueTypeCount, 5, 0, false},
    {"overrides between plain ones", 3 * kValueTypeCount, 3, 4, false},
    {"empty slots", 3 * kValueTypeCount, 0, 0, true},
    {"names longer than the block", 2 * kValueTypeCount, 5000, 0, false},
    {"many, filling the block again and again", 40 * kValueTypeCount, 40, 7, true},
    {"runs of one type, cut by the full block", 20 * kValueTypeCount, 30, 11, true, 150},
};

TEST(ParameterEntries, GatheredEntriesAreTheBytesOfEachEntryInTurn)
{
    auto context = makeContext();
    ObservedOwner owner;
    owner.object().setOwnActive(false);
    std::vector<std::unique_ptr<ParameterDefinitionBase>> definitions;
    for (unsigned type = 0; type < kValueTypeCount; ++type) {
        definitions.emplace_back(createParameterDefinition(type, context.get()));
        const AnyValue zero = AnyValue::ofType(type);
        AnyValue sample = AnyValue::ofType(type);
        sample.fromString(kSamples[type]);
        visitValueType(
            type,
            [&]<class T>(std::type_identity<T>) {
                dynamic_cast<ParameterDefinition<T>&>(*definitions.back())
                    .initialize(3, "", "p", 0x10000, 7, zero, sample, zero, zero, "", "");
            },
            [] {});
        // Gives each type its own number, with different upper bytes so that a wrong byte order
        // shows. It has to be a variable, since assignOrdinals takes a reference and advances it.
        std::uint32_t ordinal = 0x01020300 + type;
        definitions.back()->assignOrdinals(ordinal);
    }
    const ModelObjectStructure description(nullptr);
    for (const EntryCase& c : kEntryCases) {
        std::vector<std::unique_ptr<ParameterBase>> owned;
        std::vector<ParameterBase*> slots;
        for (unsigned i = 0; i < c.count; ++i) {
            // Puts an empty slot before parameters 1, 4, 7 and so on. A parameter's index is its
            // place in slots, empty ones included: parameter 0 gets index 0, parameter 1 gets 2,
            // parameter 2 gets 3.
            if (c.emptySlots && i % 3 == 1)
                slots.push_back(nullptr);
            const unsigned type = (i / c.runLength) % kValueTypeCount;
            owned.emplace_back(definitions[type]->createParameter(static_cast<std::uint16_t>(slots.size()),
                                                                  &owner.object()));
            ParameterBase& p = *owned.back();
            AnyValue sample = AnyValue::ofType(type);
            sample.fromString(kSamples[type]);
            p.setFromAnyValue(sample, kAdministratorAddress, {});
            // Flags and name letter change with i, so entries written in the wrong order or with a
            // neighbour's fields would not compare equal.
            p.setInstanceFlags(static_cast<std::uint16_t>(i << 4), kAdministratorAddress);
            if (c.nameLength != 0)
                p.setName(std::string(c.nameLength, static_cast<char>('a' + i % 26)));
            if (c.overrideEvery != 0 && i % c.overrideEvery == 0)
                visitValueType(
                    type, [&]<class T>(std::type_identity<T>) { dynamic_cast<Parameter<T>&>(p).getOverride(); },
                    [] {});
            slots.push_back(&p);
        }
        for (std::uint32_t version : {16u, 17u, ModelStream::kDataVersion}) {
            VersionedStream eachInTurn(version);
            eachInTurn.writeUInt8(0xEE);
            for (const ParameterBase* p : slots)
                if (p != nullptr)
                    description.writeParameter(eachInTurn, *p);
            VersionedStream gathered(version);
            gathered.writeUInt8(0xEE);
            description.writeParameters(gathered, slots);
            EXPECT_EQ(gathered.buffer(), eachInTurn.buffer()) << c.what << ", version " << version;
            EXPECT_EQ(gathered.writeCount(), eachInTurn.writeCount()) << c.what << ", version " << version;
        }
    }
}

TEST(ParameterEntries, GoldenBytesOfAFloatEntry)
{
    ObservedOwner owner;
    auto d = makeDefinition(DefinitionFields<float>{.min = -10, .max = 10, .defaultValue = 0, .step = 0});
    std::uint32_t ordinal = 0x0A0B0C0D;
    d->assignOrdinals(ordinal);
    // Different bytes in the index show the order in the record: 0x0102 is written as 1, 2.
    Parameter<float> named(d.get(), 0x0102, &owner.object());
    named.setName("ab");
    named.setValue(1.5f, kAdministratorAddress, {});
    Parameter<float> plain(d.get(), 3, &owner.object());
    Parameter<float> overridden(d.get(), 4, &owner.object());
    overridden.setMax(5.0f);
    MemoryStream s;
    ModelObjectStructure(nullptr).writeParameters(s, {&named, nullptr, &plain, &overridden});
    // Each entry is the ordinal in four bytes, the index in two, then the parameter's record. The
    // named one takes 20 bytes, with 1.5f as 3F C0 00 00; the others take 14 each up to their
    // override flag. The null pointer between them adds nothing, so the indexes go from 0x0102
    // straight to 3.
    const Bytes front{0x0A, 0x0B, 0x0C, 0x0D, 1, 2, 1, 0, 0, 0, 2, 'a', 'b', 0, 7, 0x3F, 0xC0, 0, 0, 0,
                      0x0A, 0x0B, 0x0C, 0x0D, 0, 3, 0, 0, 7, 0, 0, 0, 0, 0,
                      0x0A, 0x0B, 0x0C, 0x0D, 0, 4, 0, 0, 7, 0, 0, 0, 0, 1};
    ASSERT_GT(s.size(), front.size());
    EXPECT_EQ(Bytes(s.buffer().begin(), s.buffer().begin() + static_cast<long>(front.size())), front);
    MemoryStream alone;
    overridden.write(alone);
    // Written alone, the parameter has 1 + 2 + 4 + 1 = 8 bytes up to and including its override
    // flag, so what follows offset 8 must equal the end of the gathered stream.
    EXPECT_EQ(tail(s, front.size()), tail(alone, 8)) << "the override's record follows its flag";
    // Step and minimum take four bytes each, so the maximum starts 8 bytes into the override; 5.0f
    // is 40 A0 00 00.
    EXPECT_EQ(s.buffer()[front.size() + 8], 0x40) << "its maximum, 5.0f, after the step and the minimum";
}

} // namespace
} // namespace XModel
