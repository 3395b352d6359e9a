/*
 * Takes the sample platform description apart into its single values, replaces one at a time and
 * checks how the reader answers. collect() walks the JSON tree and records the path and kind of
 * each value; the kind selects the list of replacements. After a successful read, held() follows
 * the same path through the PlatformSpecification to fetch what was kept, and after a refusal the
 * message must contain property, pointer and value. A second test makes chosen changes, loads with
 * validation and looks at the first line of the message only.
 */
#include "Compiler/Platform/PlatformSpecification.h"

#include "Log/testsupport/RecordingLog.h"
#include "testsupport/BuildPath.h"
#include "Variant/TypedText.h"

#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Every single-value change of the sample's platform description: each is
// read back as written, or refused with a text naming the property, its
// JSON pointer in the file and the value.
namespace {

using namespace XModel;

// The stream iterators copy each character, white space included. A file that cannot be opened
// gives an empty text, which then fails to parse as JSON.
std::string sampleText()
{
    std::ifstream in(QNTL_SAMPLE_PLATFORM);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compact JSON. Expected and held values both go through this writer, so quoting and escapes agree
// when they are compared as strings.
std::string jsonText(const rapidjson::Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Decides which list of replacements a value is tried with.
enum class Kind { Integer, Text, Property };

// One replaceable value of the sample: the member names and array indices that lead to it from the
// root, and its kind.
struct Leaf {
    std::vector<std::string> tokens;
    Kind kind;
};

// Walks depth first with one shared path: each step pushes its token before the recursive call and
// pops it afterwards, so the path is unchanged when a call returns. Empty objects and arrays add
// nothing to the result.
void collect(const rapidjson::Value& value, std::vector<std::string>& tokens, std::vector<Leaf>& out)
{
    if (value.IsObject()) {
        for (const auto& m : value.GetObject()) {
            tokens.emplace_back(m.name.GetString());
            collect(m.value, tokens, out);
            tokens.pop_back();
        }
    } else if (value.IsArray()) {
        for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
            tokens.push_back(std::to_string(i));
            collect(value[i], tokens, out);
            tokens.pop_back();
        }
    } else if (value.IsString()) {
        // A text is a property when its direct parent is "Properties": for
        // /Platform/Devices/1/Properties/Internal Ram the last but one of five tokens is that
        // name.
        const bool property = tokens.size() >= 2 && tokens[tokens.size() - 2] == "Properties";
        out.push_back({tokens, property ? Kind::Property : Kind::Text});
    } else {
        // ASSERT_TRUE returns from the function it stands in, which is why collect() returns void
        // and hands its result back through a parameter.
        ASSERT_TRUE(value.IsUint()) << "the sample holds only unsigned integers besides texts";
        out.push_back({tokens, Kind::Integer});
    }
}

// Tokens are joined without escaping, so the result is the right JSON pointer for names that hold
// neither '/' nor '~'.
std::string pointer(const std::vector<std::string>& tokens)
{
    std::string out;
    for (const std::string& t : tokens)
        out += "/" + t;
    return out;
}

// The property a value belongs to: an array's element is its array's.
std::string property(const std::vector<std::string>& tokens)
{
    // Searches from the end for the first token that is not all digits: /Platform/FPGA/Supported
    // Sample Rates/0 skips "0" and gives "Supported Sample Rates".
    for (auto t = tokens.rbegin(); t != tokens.rend(); ++t)
        if (t->find_first_not_of("0123456789") != std::string::npos)
            return *t;
    return {};
}

// The value the description holds where the file's value was, as JSON (a
// property as its variant's typed text); none when the reader keeps no such
// field.
std::optional<std::string> held(const PlatformSpecification& p, const rapidjson::Document& file,
                                const std::vector<std::string>& t)
{
    auto text = [](const std::string& s) {
        rapidjson::Value v(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
        return jsonText(v);
    };
    // A 64-bit parameter takes the signed and the unsigned 32-bit fields alike without changing
    // their value.
    auto number = [](std::int64_t n) { return std::to_string(n); };
    // The number of tokens tells the levels apart; t[0] is "Platform" throughout.
    const std::size_t n = t.size();
    if (n == 2 && t[1] == "Name")
        return text(p.name);
    if (n == 3 && t[1] == "Version")
        return number(t[2] == "Major" ? p.version.major : t[2] == "Minor" ? p.version.minor : p.version.patch);
    if (n == 3 && t[1] == "Supported Block Sizes")
        return number(p.blockSizes.at(std::stoul(t[2])));
    if (t[1] == "FPGA") {
        const FpgaSpecification& f = p.fpga;
        if (n == 3 && t[2] == "Instance Name")
            return text(f.instanceName);
        if (n == 3)
            return number(t[2] == "Num Inputs" ? f.numInputs : t[2] == "Num Outputs" ? f.numOutputs : f.latency);
        // Here t[3] is the index in the list, which the specification keeps in file order.
        if (t[2] == "Supported Sample Rates")
            return number(f.sampleRates.at(std::stoul(t[3])));
        // Ports are held by name: the file's port at that position.
        const std::string name = file["Platform"]["FPGA"]["IO ports"][std::stoi(t[3])]["Port Name"].GetString();
        // The document passed in is the changed one, so a replaced "Port Name" is looked up under
        // its new name.
        const AudioIOPort& port = f.ports.at(name);
        if (t[4] == "Port Name")
            return text(port.name);
        if (t[4] == "Direction")
            return text(port.direction == Direction::Input ? "Input" : "Output");
        if (t[4] == "Address")
            return number(port.address);
        // The path is now Platform, FPGA, IO ports, port index, Port Resources, resource index,
        // field; the pair holds the sample rate first and the size second.
        const auto& resource = port.resources.at(std::stoul(t[5]));
        return number(t[6] == "Sample Rate" ? resource.first : resource.second);
    }
    // The file's index fits the device list only as long as no earlier entry expands into several
    // devices.
    const DeviceSpecification& d = p.devices.at(std::stoul(t[2]));
    const std::string& field = t[3];
    // Returned as bare typed text without JSON quotes, unlike the other texts; the caller compares
    // it as a variant.
    if (field == "Properties")
        return typedText(d.properties.at(t[4]));
    if (field == "Device Id")
        return number(d.deviceId);
    if (field == "Type")
        return text(deviceTypeToString(d.type));
    return text(field == "Instance Name" ? d.instanceName
                : field == "Model"       ? d.model
                : field == "Input Port"  ? d.inputPort
                                         : d.outputPort);
}

// Tries each value of the sample with each replacement of its kind. No list says which pairs are
// legal: a change may be accepted or refused, but either way the result must be faithful to what
// was written.
TEST(PlatformSampleChangesTest, EveryChangeIsReadBackAsWrittenOrRefusedNamingPropertyPlaceAndValue)
{
    const std::string sample = sampleText();
    rapidjson::Document original;
    original.Parse(sample.c_str());
    ASSERT_FALSE(original.HasParseError()) << QNTL_SAMPLE_PLATFORM;
    std::vector<Leaf> leaves;
    std::vector<std::string> tokens;
    collect(original, tokens, leaves);

    // An accepted "1.0" would be held as "1" and fail the comparison, so it has to be refused.
    // 5000000000 is beyond both the signed and the unsigned 32-bit range.
    const std::vector<std::string> integers = {"1.5", "1.0", "5000000000", "\"x\"", "null", "{}", "1e300", "-1",
                                               "0",   "7"};
    // "Output" and "cpu" are legal for a port's direction and a device's type, so those fields get
    // an accepted change too.
    const std::vector<std::string> texts = {"\"\"", "\"x\"", "1", "null", "{}", "[]", "\"Output\"", "\"cpu\""};
    const std::vector<std::string> properties = {
        "\"double:4.5e7x\"", "\"double:nan\"", "\"double:inf\"", "\"double:1e-300\"", "\"double:\"",
        "\"int32:1.5\"",     "\"uint32:-1\"",  "\"bool:maybe\"", "\"x\"",             "5",
        "null",              "\"double:7\"",   "\"uint32:7\"",   "\"string:a b\"",     "\"double: 7\""};

    int accepted = 0, refused = 0;
    for (const Leaf& leaf : leaves) {
        const std::string where = pointer(leaf.tokens);
        const auto& values = leaf.kind == Kind::Integer ? integers : leaf.kind == Kind::Text ? texts : properties;
        for (const std::string& replacement : values) {
            // The sample is parsed anew for each replacement, so exactly one value differs from
            // it.
            rapidjson::Document file;
            file.Parse(sample.c_str());
            rapidjson::Document value;
            value.Parse(replacement.c_str());
            // Set() gets a deep copy made with the file's allocator: the document must own its
            // contents, and the original value is still needed for the comparisons below.
            rapidjson::Pointer(where.c_str()).Set(file, rapidjson::Value(value, file.GetAllocator()));
            const std::string written = jsonText(value);
            SCOPED_TRACE(where + " = " + written);

            PlatformSpecification p(std::make_shared<testsupport::RecordingLog>());
            std::string refusal;
            try {
                p.deserialize(jsonText(file));
            } catch (const std::exception& e) {
                refusal = e.what();
            }
            if (refusal.empty()) {
                ++accepted;
                const std::optional<std::string> kept = held(p, file, leaf.tokens);
                ASSERT_TRUE(kept.has_value());
                // Properties are compared as variants, so two spellings of the same value count as
                // equal; other values must match as JSON text.
                if (leaf.kind == Kind::Property)
                    EXPECT_EQ(variantFromTypedText(*kept), variantFromTypedText(value.GetString()));
                else
                    EXPECT_EQ(*kept, written);
            } else {
                ++refused;
                // For an array element the quoted name is the array's while the pointer keeps the
                // index, as in "Supported Sample Rates" at /Platform/FPGA/Supported Sample
                // Rates/0.
                EXPECT_NE(refusal.find("\"" + property(leaf.tokens) + "\" at " + where), std::string::npos) << refusal;
                EXPECT_NE(refusal.find(written), std::string::npos) << refusal;
            }
        }
    }
    // The walk reached the sample's every kind of value, and both outcomes.
    EXPECT_GT(leaves.size(), 50u);
    // Lower bounds keep the test from passing with nothing checked, for instance if the reader
    // refused each change.
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused, 200);
}

// The sample, changed so that loading it with validation fails: the first
// line of the refusal (what a host that shows one line shows) says what is
// wrong, with the value.
TEST(PlatformSampleChangesTest, ARefusedDescriptionSaysOnItsFirstLineWhatIsWrong)
{
    // The pointer and the JSON text of its new value, with the parts that must all occur in the
    // first line of the message.
    struct Case {
        const char* pointer;
        const char* value;
        std::vector<std::string> firstLineHas;
    };
    // Mixes both sources of refusal: texts that begin with "Error validating platform: " come from
    // validate(), those that name a pointer come from reading or the check of written values.
    const std::vector<Case> cases = {
        {"/Platform/Supported Block Sizes", "[32, 32]",
         {"Error validating platform: Duplicates found in \"Supported Block Sizes\": 32"}},
        {"/Platform/Devices/1/Properties/Internal Ram", "\"double:nan\"",
         {"\"Internal Ram\" at /Platform/Devices/1/Properties/Internal Ram", "finite", "double:nan"}},
        {"/Platform/Devices/1/Properties/Internal Ram", "\"double:1e-300\"",
         {"\"Internal Ram\" at /Platform/Devices/1/Properties/Internal Ram", "written back", "double:1e-300"}},
        {"/Platform/FPGA/Supported Sample Rates/0", "0",
         {"\"Supported Sample Rates\" at /Platform/FPGA/Supported Sample Rates/0", "from 1", "not 0"}},
        {"/Platform/FPGA/IO ports/0/Port Resources/0/Size", "2147483647",
         {"Error validating platform: Port 'in_DSP1' shares address space with port 'in_DSP2'"}},
        {"/Platform/Devices/1/Input Port", "\"out_DSP2\"",
         {"Error validating platform: Device DSP2 input port out_DSP2 was already assigned to DSP1"}},
    };
    const std::string sample = sampleText();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer) + " = " + c.value);
        rapidjson::Document file;
        file.Parse(sample.c_str());
        rapidjson::Document value;
        value.Parse(c.value);
        rapidjson::Pointer(c.pointer).Set(file, rapidjson::Value(value, file.GetAllocator()));
        PlatformSpecification p(std::make_shared<testsupport::RecordingLog>());
        std::istringstream in(jsonText(file));
        std::string refusal;
        try {
            // Unlike the test above this one asks for validation, since a shared address space or
            // a port used twice shows only there.
            p.load(in, true);
        } catch (const std::exception& e) {
            refusal = e.what();
        }
        // With no line break find() gives npos, and substr() then returns the whole text.
        const std::string first = refusal.substr(0, refusal.find('\n'));
        for (const std::string& part : c.firstLineHas)
            EXPECT_NE(first.find(part), std::string::npos) << refusal;
    }
}

} // namespace
