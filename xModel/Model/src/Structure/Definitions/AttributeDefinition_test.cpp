/*
 * Checks attribute definitions from three sides: the attributes made from them, the stream records
 * they write and read, and their numbering inside a class. Most tests fill a definition with
 * initialize, send it through a stream of a chosen version and examine the copy. That detour
 * matters for control laws, which are resolved by reading and not by initialize.
 */
#include "Attributes/Attribute.h"
#include "Attributes/testsupport/Samples.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/Definitions.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace attribute_definition_test {

using namespace testsupport;
using Bytes = std::vector<unsigned char>;

class AttributeDefinitionTest : public ::testing::Test {
protected:
    std::unique_ptr<LibContext> context = makeContext();

    // Shared starting point: id 4, name mode, bounds -10 to 10, default 2. The law name is only
    // stored, so the law itself is absent until the definition has been through copied.
    std::unique_ptr<AttributeDefinition<int>> longDefinition(const std::string& law = {})
    {
        auto d = std::make_unique<AttributeDefinition<int>>(context.get());
        d->initialize(4, "mode", AnyValue(-10), AnyValue(10), AnyValue(2), law);
        return d;
    }

    template <class T>
    std::unique_ptr<AttributeDefinition<T>> copied(const AttributeDefinition<T>& d, std::uint32_t version = 19)
    {
        VersionedStream s(version);
        d.write(s);
        auto copy = std::make_unique<AttributeDefinition<T>>(context.get());
        copy->read(s);
        // The reader must stop exactly where the writer did. A field missing on one side would
        // leave bytes over or shift what follows in a larger record.
        EXPECT_EQ(s.readPosition(), s.size());
        return copy;
    }
};

TEST_F(AttributeDefinitionTest, CreatedAttributesTakeTheBoundsAndAskTheDefinitionForProperties)
{
    auto d = longDefinition();
    d->setProperty("unit", AnyValue(MString("dB")));
    d->setProperty("both", AnyValue(1));
    std::unique_ptr<AttributeBase> made(d->createAttribute(5, "mode 1"));
    auto& a = dynamic_cast<Attribute<int>&>(*made);
    EXPECT_EQ(a.getId(), 5);
    EXPECT_EQ(a.getName(), "mode 1");
    EXPECT_EQ(a.min(), -10);
    EXPECT_EQ(a.max(), 10);
    EXPECT_EQ(a.value(), 2);
    // The definition's default, 2, becomes the current value of the attribute but not its own
    // default, which stays 0.
    EXPECT_EQ(a.defaultValue(), 0);
    EXPECT_TRUE(a.ownProperties().empty());
    EXPECT_EQ(a.getDefinition(), d.get());
    EXPECT_EQ(a.getProperty("unit", AnyValue()).as<MString>(), "dB");
    a.setProperty("both", AnyValue(2));
    a.setProperty("own", AnyValue(3));
    EXPECT_EQ(a.getProperty("both", AnyValue()).as<int>(), 2) << "the attribute's own value first";
    ValueMap all;
    a.copyProperties(all);
    // The three are unit and both from the definition and own from the attribute. For both the two
    // lookups differ: getProperty returns the attribute's 2, the listing returns the definition's
    // 1.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at("both").as<int>(), 1) << "the listing keeps the definition's value";
    MemoryStream s;
    a.write(s);
    Attribute<int> back;
    back.read(s);
    EXPECT_EQ(back.ownProperties().size(), 2u) << "only its own properties travel";
}

TEST_F(AttributeDefinitionTest, TheLawIsLookedUpOnlyWhenRead)
{
    auto d = longDefinition("velmor.common.number");
    EXPECT_EQ(d->getControlLawName(), "velmor.common.number");
    EXPECT_EQ(d->getControlLaw(), nullptr);
    auto copy = copied(*d);
    EXPECT_EQ(copy->getControlLaw(), &context->controlLawRegistry().find("velmor.common.number"));
    std::unique_ptr<AttributeBase> a(copy->createAttribute(1, "m"));
    EXPECT_EQ(a->getControlLaw(), copy->getControlLaw());

    // A law of another value type gives the attribute no law.
    auto floatLaw = copied(*longDefinition("velmor.common.db"));
    ASSERT_NE(floatLaw->getControlLaw(), nullptr);
    std::unique_ptr<AttributeBase> plain(floatLaw->createAttribute(1, "m"));
    EXPECT_EQ(plain->getControlLaw(), nullptr);
    EXPECT_EQ(plain->getValueText(), "2");

    // Before version 15 the name is not in the record: both stay.
    auto old = std::make_unique<AttributeDefinition<int>>(context.get());
    // Set directly to have something the read could overwrite. The version 14 record comes from a
    // definition that has a law, and its name must not reach the target.
    old->controlLawName = "kept";
    VersionedStream v14(14);
    copy->write(v14);
    old->read(v14);
    EXPECT_EQ(v14.readPosition(), v14.size());
    EXPECT_EQ(old->controlLawName, "kept");
    EXPECT_EQ(old->getControlLaw(), nullptr);

    auto unknown = longDefinition("velmor.common.nosuchlaw");
    MemoryStream s;
    unknown->write(s);
    AttributeDefinition<int> target(context.get());
    EXPECT_THROW(target.read(s), BadParameterTypeException);

    auto empty = copied(*longDefinition());
    EXPECT_EQ(empty->getControlLaw(), nullptr);
}

TEST_F(AttributeDefinitionTest, ALawOfTheAttributesTypeGivesTextsWithUnitsAndParsesThem)
{
    AttributeDefinition<float> d(context.get());
    d.initialize(1, "level", AnyValue(-80.0f), AnyValue(10.0f), AnyValue(2.5f), "velmor.common.db");
    // The copy is needed because the law is found only while reading; an attribute made from d
    // itself would have none.
    auto copy = copied(d);
    std::unique_ptr<AttributeBase> a(copy->createAttribute(1, "level"));
    EXPECT_NE(a->getValueText().find("dB"), std::string::npos) << a->getValueText();
    a->setFromText("-6 dB");
    EXPECT_FLOAT_EQ(static_cast<float>(a->getValueAsDouble()), -6.0f);
    a->setEnumTexts({"zero", "one"});
    a->setFromText("one");
    EXPECT_EQ(a->getValueText(), "one") << "enum texts come before the law";
}

TEST_F(AttributeDefinitionTest, InitializeRefusesAValueOfAnotherType)
{
    AttributeDefinition<int> d(context.get());
    // The minimum is converted first and throws, so the valid maximum of 1 is not stored either
    // and both bounds stay 0. The id and name are already set by then.
    EXPECT_THROW(d.initialize(1, "x", AnyValue(MString("0")), AnyValue(1), AnyValue(1), ""), AnyValueTypeException);
    EXPECT_EQ(d.attributeId, 1);
    EXPECT_EQ(d.name, "x");
    EXPECT_EQ(d.min(), 0);
    EXPECT_EQ(d.max(), 0);
    EXPECT_EQ(d.getKind(), 17u);
    // The counter is handed out and then advanced: the definition takes 4 and leaves 5 for the
    // next.
    std::uint32_t counter = 4;
    d.assignOrdinals(counter);
    EXPECT_EQ(d.getOrdinal(), 4u);
    EXPECT_EQ(counter, 5u);
    EXPECT_EQ(d.findByOrdinal(4), &d);
}

// A class finds its definitions by number as the search of its tree does:
// for every number, for a definition added after the numbering (which has
// none until the next), and as parameter definitions only where they are.
TEST_F(AttributeDefinitionTest, AClassFindsItsDefinitionsByNumberAsTheSearchOfItsTree)
{
    ModelObjectStructure structure(context.get());
    StructureMember& top = structure.members();
    const StructureMember* attribute = top.addMember(std::make_unique<AttributeDefinition<int>>(context.get()));
    StructureMember* outer = top.addMember(std::make_unique<ParameterDefinition<float>>(context.get()));
    const StructureMember* inner = outer->addMember(std::make_unique<ParameterDefinition<int>>(context.get()));
    const StructureMember* last = top.addMember(std::make_unique<AttributeDefinition<int>>(context.get()));
    const auto sameAsTheSearch = [&](const char* when) {
        // Goes past the highest number in use, which is 5 after the second numbering, so numbers
        // that belong to no definition are compared too.
        for (std::uint32_t ordinal = 0; ordinal < 8; ++ordinal) {
            const DefinitionBase* searched = top.findByOrdinal(ordinal);
            EXPECT_EQ(structure.findDefinition(ordinal), searched) << when << ", ordinal " << ordinal;
            EXPECT_EQ(structure.findParameterDefinition(ordinal), dynamic_cast<const ParameterDefinitionBase*>(searched))
                << when << ", ordinal " << ordinal;
        }
    };
    sameAsTheSearch("before numbering");
    // Numbers run depth first from 1: attribute 1, outer 2, inner 3, last 4.
    structure.assignOrdinals();
    sameAsTheSearch("numbered");
    EXPECT_EQ(structure.findDefinition(1), attribute);
    EXPECT_EQ(structure.findParameterDefinition(1), nullptr);
    EXPECT_EQ(structure.findParameterDefinition(3), inner);
    EXPECT_EQ(structure.findDefinition(4), last);
    const StructureMember* late = outer->addMember(std::make_unique<ParameterDefinition<int>>(context.get()));
    sameAsTheSearch("added after numbering");
    // A definition that has not been numbered yet carries 0, and is found under it.
    EXPECT_EQ(structure.findDefinition(0), late);
    // Numbering starts over for the whole tree. The late member sits inside outer, so it takes 4
    // and pushes last from 4 to 5.
    structure.assignOrdinals();
    sameAsTheSearch("numbered again");
    EXPECT_EQ(structure.findParameterDefinition(4), late);
    EXPECT_EQ(structure.findDefinition(5), last);
}

TEST_F(AttributeDefinitionTest, GoldenBytesOfALongDefinition)
{
    auto d = longDefinition("n");
    MemoryStream s;
    // Fixes the record byte by byte, so a change to the layout shows here even if write and read
    // change together. Numbers are big-endian: -10 is FF FF FF F6. Strings have a four-byte length
    // in front, so "mode" starts with 0, 0, 0, 4.
    d->write(s);
    // Member part: no properties, no condition, no origin, no members.
    EXPECT_EQ(s.buffer(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // member part
                                 0, 0, 0, 0,                                     // ordinal
                                 0, 4, 0, 0, 0, 4, 'm', 'o', 'd', 'e',           // id, name
                                 0xFF, 0xFF, 0xFF, 0xF6, 0, 0, 0, 10, 0, 0, 0, 2, // min, max, default
                                 0, 0, 0, 1, 'n'}));
}

TEST_F(AttributeDefinitionTest, AMemberTreeCarriesAttributeDefinitions)
{
    auto parent = makeDefinition(DefinitionFields<int>{.min = 0, .max = 10, .defaultValue = 1, .step = 1,
                                                       .law = "velmor.common.number"}, context.get());
    auto child = longDefinition();
    parent->addMember(std::move(child));
    MemoryStream s;
    parent->write(s);
    ParameterDefinition<int> back(context.get());
    back.read(s);
    ASSERT_EQ(back.memberCount(), 1u);
    // The cast shows that the reader recreated the member with its own kind and value type,
    // although the parent is a parameter definition.
    auto& member = dynamic_cast<AttributeDefinition<int>&>(back.member(0));
    EXPECT_EQ(member.name, "mode");
    EXPECT_EQ(member.defaultValue(), 2);
    // The parent link must point at the object that was read into, not at the one that was
    // written.
    EXPECT_EQ(member.getParent(), &back);
}

template <class T>
class AttributeDefinitionRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(AttributeDefinitionRoundTrip, AllValueTypes);

TYPED_TEST(AttributeDefinitionRoundTrip, WriteReadWriteGivesTheSameBytes)
{
    using T = TypeParam;
    auto context = makeContext();
    AttributeDefinition<T> d(context.get());
    d.initialize(9, "attr", AnyValue(Samples<T>::low()), AnyValue(Samples<T>::high()), AnyValue(Samples<T>::mid()),
                 "");
    d.setProperty("p", AnyValue(2));
    std::uint32_t counter = 3;
    d.assignOrdinals(counter);
    // The versions lie on both sides of 15, where the law name enters the record: 19 and 15 carry
    // it, 14, 9 and 2 do not.
    for (std::uint32_t version : {19u, 15u, 14u, 9u, 2u}) {
        VersionedStream first(version);
        d.write(first);
        // The reading side knows just the type id, so this also checks that the factory picks the
        // definition class that understands the record.
        std::unique_ptr<AttributeDefinitionBase> b(
            createAttributeDefinition(valueTypeId<T>, context.get()));
        b->read(first);
        EXPECT_EQ(first.readPosition(), first.size()) << version;
        VersionedStream second(version);
        b->write(second);
        // Comparing bytes covers the whole record, including the property and the ordinal, without
        // a check for each field.
        EXPECT_EQ(first.buffer(), second.buffer()) << version;
        EXPECT_EQ(b->getOrdinal(), 3u);
        std::unique_ptr<AttributeBase> a(b->createAttribute(1, "x"));
        EXPECT_EQ(a->getValue(), AnyValue(Samples<T>::mid())) << version;
    }
}

} // namespace attribute_definition_test
} // namespace XModel
