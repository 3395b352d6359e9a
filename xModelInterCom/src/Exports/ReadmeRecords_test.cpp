// The README's host section says the byte layout of each record the sample
// reads; a host written from it alone must decode them. The decoder here
// knows only that table (big-endian; a text is a 4-byte count and its
// bytes; a list a 4-byte count and its items; a typed value a type byte
// and the value of that type), and every record must come out whole.
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "xModelInterCom/src/Exports/testsupport/SampleHost.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace XModel {
namespace {

using testsupport::memberRecord;
using testsupport::objectRecord;
using testsupport::sampleText;
using testsupport::SampleHost;
using testsupport::takeBytes;

// A typed value as the README's table gives it: the type byte, and the
// value as a number, a text or a list of texts.
struct Typed {
    // Tells which of the other fields was filled: text for 8 and 9, texts for 13, none for 14,
    // number for the rest. The -1 means nothing has been read, as a type byte is never negative.
    int type = -1;
    double number = 0.0;
    std::string text;
    std::vector<std::string> texts;
};

// A cursor over one record that only moves forward. Reads must therefore be made in the order of
// the layout, and a record that is too short throws, which fails the test.
class ReadmeReader {
public:
    explicit ReadmeReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    // Builds the number from the most significant byte down, so the bytes 01 02 give 1 * 256 + 2 =
    // 258 whatever the byte order of the machine. Holds for sizes up to 8.
    std::uint64_t unsignedOf(std::size_t size)
    {
        // Checked before any byte is taken, so a short record neither reads past the vector nor
        // moves the cursor.
        if (at_ + size > bytes_.size())
            throw std::out_of_range("record ends at byte " + std::to_string(bytes_.size()));
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = value << 8 | bytes_[at_++];
        return value;
    }
    std::int64_t signedOf(std::size_t size)
    {
        // Flipping the sign bit and subtracting it extends the sign. For one byte, FF is 255,
        // flipped 127, minus 128 is -1; 7F is 127, flipped 255, minus 128 is 127.
        const std::uint64_t value = unsignedOf(size);
        const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
        return static_cast<std::int64_t>(value ^ sign) - static_cast<std::int64_t>(sign);
    }
    std::uint32_t count() { return static_cast<std::uint32_t>(unsignedOf(4)); }
    double float64()
    {
        const std::uint64_t bits = unsignedOf(8);
        double value = 0.0;
        // Copies the bit pattern into the double; a cast would convert the integer's value
        // instead.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    float float32()
    {
        const auto bits = static_cast<std::uint32_t>(unsignedOf(4));
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string text()
    {
        const std::uint32_t size = count();
        // The length comes from the record itself, so it is checked against the bytes left before
        // the copy.
        if (at_ + size > bytes_.size())
            throw std::out_of_range("text past the record's end");
        std::string out(reinterpret_cast<const char*>(bytes_.data()) + at_, size);
        at_ += size;
        return out;
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> out(count());
        for (std::string& item : out)
            item = text();
        return out;
    }
    Typed typed()
    {
        Typed out;
        out.type = static_cast<int>(unsignedOf(1));
        // The type byte decides how many bytes follow. Type 14 has none, so only the type byte is
        // consumed. An unknown type throws, because without its length nothing after it could be
        // located.
        switch (out.type) {
        case 0: out.number = static_cast<double>(signedOf(1)); break;
        case 1: out.number = static_cast<double>(unsignedOf(1)); break;
        case 2: out.number = static_cast<double>(signedOf(2)); break;
        case 3: out.number = static_cast<double>(unsignedOf(2)); break;
        case 4: out.number = static_cast<double>(signedOf(4)); break;
        case 5: out.number = static_cast<double>(unsignedOf(4)); break;
        case 6: out.number = float32(); break;
        case 7: out.number = float64(); break;
        case 8:
        case 9: out.text = text(); break;
        case 10: out.number = static_cast<double>(signedOf(8)); break;
        case 11: out.number = static_cast<double>(unsignedOf(8)); break;
        case 12: out.number = static_cast<double>(unsignedOf(1)); break;
        case 13: out.texts = texts(); break;
        case 14: break;
        default: throw std::runtime_error("type byte " + std::to_string(out.type) + " is not in the README");
        }
        return out;
    }
    std::map<std::string, Typed> properties()
    {
        std::map<std::string, Typed> out;
        for (std::uint32_t n = count(); n != 0; --n) {
            // The name is read in a statement of its own. In out[text()] = typed() the right side
            // is evaluated first, and the value would be read where the name stands.
            const std::string name = text();
            out[name] = typed();
        }
        return out;
    }
    // True only when every byte was consumed; a test that skips this would miss surplus bytes at
    // the end.
    bool done() const { return at_ == bytes_.size(); }

private:
    std::vector<unsigned char> bytes_;
    std::size_t at_ = 0;
};

struct ParameterFields {
    std::string name, className, path, valueText;
    double number = 0.0, normalized = 0.0;
    Typed minimum, maximum, value;
    std::map<std::string, Typed> properties;
    std::vector<std::string> enumTexts;
    std::uint16_t index = 0;
    std::uint32_t object = 0;
};

// The order of the statements is the layout of the record, so swapping two of them shifts
// everything after. The reader is passed by reference and stays just behind the parameter, which
// lets the same function read an entry of a list.
ParameterFields parameterOf(ReadmeReader& in)
{
    ParameterFields p;
    p.name = in.text();
    p.className = in.text();
    p.path = in.text();
    p.valueText = in.text();
    p.number = in.float64();
    p.normalized = in.float64();
    p.minimum = in.typed();
    p.maximum = in.typed();
    p.value = in.typed();
    p.properties = in.properties();
    p.enumTexts = in.texts();
    p.index = static_cast<std::uint16_t>(in.unsignedOf(2));
    p.object = in.count();
    return p;
}

void expectLevel(const ParameterFields& p, const char* where)
{
    EXPECT_EQ(p.name, "Level") << where;
    EXPECT_EQ(p.className, "velmor.common.float") << where;
    EXPECT_EQ(p.path, "/Level") << where;
    EXPECT_EQ(p.valueText, "-12") << where;
    EXPECT_DOUBLE_EQ(p.number, -12.0) << where;
    // Position of the value in its range: (-12 + 100) / (20 + 100) = 88 / 120, about 0.733.
    EXPECT_NEAR(p.normalized, 88.0 / 120.0, 1e-6) << where;
    for (const Typed* t : {&p.minimum, &p.maximum, &p.value})
        EXPECT_EQ(t->type, 6) << where << ": a float parameter's values are 32-bit floats";
    EXPECT_EQ(p.minimum.number, -100.0) << where;
    EXPECT_EQ(p.maximum.number, 20.0) << where;
    EXPECT_EQ(p.value.number, -12.0) << where;
    EXPECT_TRUE(p.enumTexts.empty()) << where;
    EXPECT_EQ(p.index, 0) << where;
    EXPECT_EQ(p.object, 1u) << where;
}

TEST(ReadmeRecords, TheSamplesRecordsDecodeFromTheReadmeAlone)
{
    const std::string classes = sampleText("classes.xml");
    SampleHost host(classes, "velmor.sample.Room", sampleText("design.xml"));
    ASSERT_TRUE(host.activated);
    auto level = memberRecord(0, 1);
    // Sets the value that expectLevel looks for in the single record and in the list, so it comes
    // before both are fetched.
    ASSERT_TRUE(libSetParameterFromUnits(host.device, &level, -12.0, nullptr));
    auto top = objectRecord(1);

    {
        ReadmeReader definition(takeBytes(libContextAddClassXML(host.context, classes.c_str(), false)));
        EXPECT_EQ(definition.text(), "velmor.sample.Room");
        definition.properties();
        // Each member of the class is three texts, three typed values and its properties. The
        // values are dropped, as only the lengths have to add up for done() to hold.
        for (std::uint32_t n = definition.count(); n != 0; --n) {
            definition.text();
            definition.text();
            definition.text();
            definition.typed();
            definition.typed();
            definition.typed();
            definition.properties();
        }
        EXPECT_TRUE(definition.done()) << "the definition record";
    }
    {
        std::vector<unsigned char> bytes = takeBytes(libGetParameter(host.device, &level));
        // The sum of the layout: texts of 9, 23, 10 and 7 bytes with their counts, two doubles 16,
        // three typed floats 15, two empty lists 8, index 2 and object id 4 make 94.
        EXPECT_EQ(bytes.size(), 94u) << "the README's count of its bytes";
        ReadmeReader parameter(std::move(bytes));
        expectLevel(parameterOf(parameter), "libGetParameter");
        EXPECT_TRUE(parameter.done()) << "libGetParameter";
    }
    {
        // A list is a count followed by records of the same layout as the single one.
        ReadmeReader list(takeBytes(libGetParameters(host.device, &top)));
        ASSERT_EQ(list.count(), 1u);
        expectLevel(parameterOf(list), "libGetParameters");
        EXPECT_TRUE(list.done()) << "libGetParameters";
    }
    {
        ReadmeReader ids(takeBytes(libGetParameterIds(host.device, &top)));
        ASSERT_EQ(ids.count(), 1u);
        EXPECT_EQ(ids.unsignedOf(2), 0u) << "2-byte indexes";
        EXPECT_TRUE(ids.done()) << "libGetParameterIds";
    }
    {
        ReadmeReader children(takeBytes(libGetPOObjectIds(host.device, &top)));
        // count() serves here as the reader of a 4-byte id. The ids must be above 1, since 1 is
        // the top object itself.
        for (std::uint32_t n = children.count(); n != 0; --n)
            EXPECT_GT(children.count(), 1u) << "a child's 4-byte id";
        EXPECT_TRUE(children.done()) << "libGetPOObjectIds";
    }
    for (XData* record : {libGetParameterName(host.device, &level), libGetPOName(host.device, &top)}) {
        ReadmeReader text(takeBytes(record));
        EXPECT_FALSE(text.text().empty());
        EXPECT_TRUE(text.done()) << "a text record";
    }

    const SampleHost::Compiled compiled = host.compile();
    // Must hold before the usage is asked for, because host.job() below is the job this compile
    // left behind.
    ASSERT_EQ(compiled.state, 4) << compiled.log;
    ReadmeReader perDsp(takeBytes(libGetDSPUsagePerDeviceAsPercent(host.job())));
    EXPECT_EQ(perDsp.texts().size(), 2u) << "the sample's two DSPs";
    EXPECT_TRUE(perDsp.done()) << "a text list";
}

} // namespace
} // namespace XModel
