/*
 * Pins the table of value types, ids 0 to 14: the name, default format, entry and blank objects an
 * id yields, and the refusal of 15, the first id past the end. Lookups and create functions are
 * free or static, so the tests share no fixture, and those that make definitions build a
 * LibContext of their own. Created objects come back as raw pointers the caller owns, so they go
 * into a unique_ptr or are deleted at once.
 */
#include "Attributes/AttributeBase.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DAParameterDefinitionBase.h"
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/AttributeDefinitionBase.h"
#include "Structure/Definitions/ParameterDefinitionBase.h"
#include "Structure/Definitions/PropertyInstanceDefinitionBase.h"
#include "Log/Log.h"
#include "Log/testsupport/LogCapture.h"
#include "Values/AnyValue.h"
#include "Values/ModelTypeFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace model_type_factory_test {

struct FactoryRow {
    unsigned type;
    const char* name;
    StringFormat format;
};

TEST(ModelTypeFactoryGolden, NamesAndFormatsOfEveryType)
{
    // Only the two floating types depart from the format {0, 6, 1}: both end in 4, and Float64 has
    // 13 in the middle. The ids are written out so that a type moved to another place in the table
    // fails here.
    const FactoryRow rows[] = {
        {0, "Byte", {0, 6, 1}},     {1, "UByte", {0, 6, 1}},   {2, "Word", {0, 6, 1}},     {3, "UWord", {0, 6, 1}},
        {4, "Long", {0, 6, 1}},     {5, "ULong", {0, 6, 1}},   {6, "Float32", {0, 6, 4}},  {7, "Float64", {0, 13, 4}},
        {8, "Block", {0, 6, 1}},    {9, "String", {0, 6, 1}},  {10, "Long64", {0, 6, 1}},  {11, "ULong64", {0, 6, 1}},
        {12, "Boolean", {0, 6, 1}}, {13, "DString", {0, 6, 1}}, {14, "Null", {0, 6, 1}},
    };
    for (const FactoryRow& r : rows) {
        const ModelTypeFactoryBase& f = ModelTypeFactoryBase::get(r.type);
        EXPECT_STREQ(f.getName(), r.name);
        EXPECT_STREQ(ModelTypeFactoryBase::getTypeName(r.type), r.name);
        EXPECT_EQ(f.getDefaultFormat(), r.format) << r.name;
        // Compares addresses, not contents: a second lookup must answer the very same object, so a
        // reference once taken stays good for later lookups to be compared with.
        EXPECT_EQ(&ModelTypeFactoryBase::get(r.type), &f) << "one object per id";
        const std::unique_ptr<AnyValueEntryBase> e(f.createEntry());
        EXPECT_EQ(e->getType(), static_cast<int>(r.type));
        EXPECT_TRUE(AnyValue::ofType(r.type).entry().equals(*e)) << "the entry holds the type's zero value";
    }
}

// Keeps the messages in the order they arrive, each as channel, colon and body, so that one vector
// comparison checks their number, order and text together.
class CountingWriter : public testsupport::LogCapture {
public:
    void onMessage(const Log::Message& message) override { lines.push_back(message.channel() + ":" + message.body()); }
    std::vector<std::string> lines;
};

TEST(ModelTypeFactory, UnknownIdsThrowOrNameThemselvesUnknown)
{
    try {
        ModelTypeFactoryBase::get(15);
        FAIL() << "no exception";
    } catch (const UnknownTypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown type");
    }
    // Made only after the throwing lookup above, so the two lines expected below come from the two
    // getTypeName calls alone: that function reports the unknown id in the log and answers a name
    // instead of throwing.
    CountingWriter log;
    EXPECT_STREQ(ModelTypeFactoryBase::getTypeName(15), "UNKNOWN");
    // As an unsigned id, -1 is 4294967295, the largest there is; the bounds check must hold there
    // as well as just past the table.
    EXPECT_STREQ(ModelTypeFactoryBase::getTypeName(static_cast<std::uint32_t>(-1)), "UNKNOWN");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"XModelException:Unknown type", "XModelException:Unknown type"}));
    const std::unique_ptr<AnyValueEntryBase> s(ModelTypeFactoryBase::get(9).createEntry());
    EXPECT_EQ(s->getType(), 9);
    EXPECT_EQ(s->toString(StringFormat()), "");
}

// Every create operation gives a blank object of the id's type, and refuses
// an id outside the types.
TEST(ModelTypeFactory, EveryCreateOperationRefusesAnUnknownId)
{
    LibContext context;
    // Each lambda deletes what it gets: should a create operation wrongly accept 15, the test
    // fails without leaking the object. The definitions need the context, hence the capture by
    // reference in three of them.
    const std::function<void()> creates[] = {
        [] { delete createAttribute(15); },
        [&] { delete createAttributeDefinition(15, &context); },
        [&] { delete createParameterDefinition(15, &context); },
        [&] { delete createPropertyInstanceDefinition(15, &context); },
        [] { delete createDAParameter(15); },
        [] { delete createDAParameterDefinition(15); },
    };
    for (const auto& create : creates)
        EXPECT_THROW(create(), UnknownTypeException);
}

// Blank means type set and nothing else: an attribute has id 0, no definition and the type's zero
// value, and a device parameter holds one zero value with no change pending. Running to
// kValueTypeCount takes in a type added to the table later.
TEST(ModelTypeFactory, EveryCreateOperationGivesABlankObjectOfItsType)
{
    LibContext context;
    for (unsigned type = 0; type < kValueTypeCount; ++type) {
        const std::unique_ptr<AttributeBase> a(createAttribute(type));
        EXPECT_EQ(a->getType(), type);
        EXPECT_EQ(a->getId(), 0);
        EXPECT_EQ(a->getDefinition(), nullptr);
        EXPECT_EQ(a->getValue(), AnyValue::ofType(type));
        const std::unique_ptr<AttributeDefinitionBase> ad(createAttributeDefinition(type, &context));
        EXPECT_EQ(ad->getType(), type);
        EXPECT_EQ(ad->getLibContext(), &context);
        const std::unique_ptr<PropertyInstanceDefinitionBase> pd(createPropertyInstanceDefinition(type, &context));
        EXPECT_EQ(pd->getType(), type);
        const std::unique_ptr<DAParameterBase> p(createDAParameter(type));
        EXPECT_EQ(p->getType(), type);
        EXPECT_EQ(p->getCount(), 1u);
        EXPECT_FALSE(p->hasChanges());
        EXPECT_EQ(p->getAnyValue({0, 0}), AnyValue::ofType(type));
        const std::unique_ptr<DAParameterDefinitionBase> dd(createDAParameterDefinition(type));
        EXPECT_EQ(dd->getType(), type);
    }
    // The flag starts with a count of 1 and the value false, so the 3 and the "true" expected
    // after the read can only have come from the stream. Index {2, 0} is the last of the three
    // values, which did not exist before.
    const std::unique_ptr<DAParameterBase> flag(createDAParameter(TypeBoolean));
    EXPECT_EQ(flag->toString({0, 0}), "false");
    DAParameter<bool> wide(1, "w", 0, 0, false, true, true, 3, 1, "", "");
    MemoryStream s;
    wide.write(s);
    flag->read(s);
    EXPECT_EQ(flag->getCount(), 3u) << "reading replaces the count and the values";
    EXPECT_EQ(flag->toString({2, 0}), "true");
}

} // namespace model_type_factory_test
} // namespace XModel
