/*
 * Checks the factory table from outside, by id: names, default formats, object identity and the
 * zero value of new entries. Ids past the table must throw from get but give a text from
 * getTypeName, and a log writer installed for the test records what the swallowed exceptions log.
 */
#include "Exceptions/ModelExceptions.h"
#include "Log/Log.h"
#include "Values/AnyValue.h"
#include "Values/ModelTypeFactory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace {

struct FactoryRow {
    unsigned type;
    const char* name;
    StringFormat format;
};

TEST(ModelTypeFactoryGolden, NamesAndFormatsOfEveryType)
{
    // Formats are width, precision and flags as plain numbers, so a changed flag constant fails
    // here too: 1 is StripZeros and 4 is Hexadecimal.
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
        EXPECT_EQ(&ModelTypeFactoryBase::get(r.type), &f) << "one object per id";
        const std::unique_ptr<AnyValueEntryBase> e(f.createEntry());
        EXPECT_EQ(e->getType(), static_cast<int>(r.type));
        EXPECT_TRUE(AnyValue::ofType(r.type).entry().equals(*e)) << "the entry holds the type's zero value";
    }
}

// Takes over the global log for its lifetime and puts the earlier writer back at the end, so that
// no pointer to a destroyed object stays installed.
class CountingWriter : public Log::Writer {
public:
    CountingWriter() { previous_ = Log::setGlobalWriter(this); }
    ~CountingWriter() override { Log::setGlobalWriter(previous_); }
    void write(int, std::string_view channel, std::string_view text) override
    {
        lines.push_back(std::string(channel) + ":" + std::string(text));
    }
    std::vector<std::string> lines;

private:
    Log::Writer* previous_;
};

TEST(ModelTypeFactory, UnknownIdsThrowOrNameThemselvesUnknown)
{
    try {
        ModelTypeFactoryBase::get(15);
        FAIL() << "no exception";
    } catch (const UnknownTypeException& e) {
        EXPECT_STREQ(e.what(), "Unknown type");
    }
    // Installed only after the exception caught above is gone. That one logs on its destruction as
    // well, and would otherwise add a third line to the two expected below.
    CountingWriter log;
    EXPECT_STREQ(ModelTypeFactoryBase::getTypeName(15), "UNKNOWN");
    EXPECT_STREQ(ModelTypeFactoryBase::getTypeName(static_cast<std::uint32_t>(-1)), "UNKNOWN");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"XModelException:Unknown type", "XModelException:Unknown type"}));
    const std::unique_ptr<AnyValueEntryBase> s(ModelTypeFactoryBase::get(9).createEntry());
    EXPECT_EQ(s->getType(), 9);
    EXPECT_EQ(s->toString(StringFormat()), "");
}

} // namespace
} // namespace XModel
