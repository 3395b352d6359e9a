/*
 * Feeds JSON platform descriptions, assembled by small text helpers, through load with its
 * validation flag off, and checks what is read, how a bad text fails and how the result is written
 * back. The fixture returns the parsed specification or reduces a failed read to its exception
 * text. Tests that need one odd value edit the finished text by searching for it, so they depend
 * on the exact spelling and spacing the helpers produce. One recording log serves all reads of a
 * test, so a check on its lines covers the earlier reads too.
 */
#include "Compiler/Platform/PlatformSpecification.h"

#include "Exceptions/XModelException.h"
#include "Log/Log.h"
#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace XModel;

// A description with the given devices and ports and the rest minimal.
std::string platformText(const std::string& devices, const std::string& ports, const std::string& extraFpga = "",
                         const std::string& blockSizes = "[32, 64]")
{
    // The block sizes, ports and devices are pasted in as raw JSON, which lets a test pass "[]" or
    // "[-32]" unchanged. The extra FPGA text lands after the ports array and inside the FPGA
    // object, so it has to start with a comma.
    return R"({"Platform": {"Name": "P", "Version": {"Major": 1, "Minor": 2, "Patch": 3},
        "Supported Block Sizes": )" +
           blockSizes + R"(, "FPGA": {"Instance Name": "F", "Num Inputs": 2, "Num Outputs": 2,
        "Supported Sample Rates": [48000], "IO ports": [)" +
           ports + "]" + extraFpga + R"(}, "Devices": [)" + devices + "]}}";
}

// The span is written as a JSON string, not as an array: "[0, 8, 16]" becomes "Span": "[0, 8,
// 16]". The single resource uses 48000, the one rate platformText gives the FPGA.
std::string port(const std::string& name, const std::string& direction, unsigned address, unsigned size,
                 const std::string& span = "")
{
    return R"({"Port Name": ")" + name + R"(", "Direction": ")" + direction + R"(", "Address": )" +
           std::to_string(address) + R"(, "Port Resources": [{"Sample Rate": 48000, "Size": )" + std::to_string(size) +
           "}]" + (span.empty() ? "" : R"(, "Span": ")" + span + "\"") + "}";
}

// The extra text goes in raw as the last members of the object and must begin with a comma. Tests
// use it to write what the span argument cannot express, such as a Span that is a real array, or a
// Device Id.
std::string device(const std::string& name, const std::string& in, const std::string& out,
                   const std::string& span = "", const std::string& extra = "")
{
    return R"({"Instance Name": ")" + name + R"(", "Model": "M", "Type": "dsp", "Input Port": ")" + in +
           R"(", "Output Port": ")" + out + R"(", "Properties": {"Cycles Per Second": "double:1000"})" +
           (span.empty() ? "" : R"(, "Span": ")" + span + "\"") + extra + "}";
}

struct Fixture : ::testing::Test {
    std::shared_ptr<testsupport::RecordingLog> log = std::make_shared<testsupport::RecordingLog>();
    // The false leaves out validation of the finished platform, so repeated block sizes are
    // accepted here. Errors met while reading, such as a bad span or a duplicate port name, still
    // throw.
    PlatformSpecification read(const std::string& text)
    {
        PlatformSpecification p(log);
        std::istringstream in(text);
        p.load(in, false);
        return p;
    }
    std::string failure(const std::string& text)
    {
        // A successful read gives "(read)", so a test that expected a failure shows clearly that
        // nothing was thrown. Each call parses the text again and logs again.
        try {
            read(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(read)";
    }
};

using PlatformReadTest = Fixture;

TEST_F(PlatformReadTest, MinimalDescriptionGetsLatencyTwoAndOneWarning)
{
    const PlatformSpecification p = read(platformText("", ""));
    EXPECT_EQ(p.name, "P");
    EXPECT_EQ(p.version.patch, 3);
    EXPECT_EQ(p.fpga.latency, 2);
    EXPECT_EQ(p.blockSizes, (std::vector<std::uint32_t>{32, 64}));
    // Exactly one line shows that the missing latency is the sole thing a minimal description is
    // warned about.
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].level, Log::Warning);
    EXPECT_EQ(log->lines()[0].channel, "Platform");
    EXPECT_EQ(log->lines()[0].text, "No Latency was specified in the Platform file, assuming 2 samples");
}

TEST_F(PlatformReadTest, AWrittenLatencyMustBeALatencyAsFractionalInputsMust)
{
    EXPECT_EQ(failure(platformText("", "", R"(, "Latency": 2.5)")),
              "Platform description: \"Latency\" at /Platform/FPGA/Latency must be an integer from 0 to 2147483647, "
              "not 2.5");
    EXPECT_TRUE(log->lines().empty()) << "nothing is assumed of a latency that is there";
    EXPECT_EQ(read(platformText("", "", R"(, "Latency": 7)")).fpga.latency, 7);
    EXPECT_TRUE(log->lines().empty());
    std::string text = platformText("", "");
    // The 15 is the length of the text "Num Inputs": 2 with its quotes, so the new value replaces
    // the old one and leaves the following comma in place.
    text.replace(text.find("\"Num Inputs\": 2"), 15, "\"Num Inputs\": 2.5");
    EXPECT_NE(failure(text).find("Num Inputs"), std::string::npos) << failure(text);
}

TEST_F(PlatformReadTest, DeviceSpans)
{
    // This span makes ports p0 to p7 at addresses 0, 16 and so on up to 112.
    const std::string ports = port("p%", "Input", 0, 16, "[0, 8, 16]");
    // A length of 0 is legal and yields no device at all, rather than an error.
    EXPECT_TRUE(read(platformText(device("D%", "p%", "p%", "[2, 0]"), ports)).devices.empty());
    // Start 5 and length 1 give one device. The number 5 replaces the '%' in the name and in both
    // ports and also becomes the device id.
    const PlatformSpecification one = read(platformText(device("D%", "p%", "p%", "[5, 1]"), ports));
    ASSERT_EQ(one.devices.size(), 1u);
    EXPECT_EQ(one.devices[0].instanceName, "D5");
    EXPECT_EQ(one.devices[0].deviceId, 5u);
    EXPECT_EQ(one.devices[0].inputPort, "p5");
    // The span is emptied once expanded, so the device stands on its own and is not expanded again
    // when written and read back.
    EXPECT_TRUE(one.devices[0].span.empty());

    // Just the first '%' of a name is replaced; the second stays as text.
    EXPECT_EQ(read(platformText(device("A%B%", "p%", "p%", "[1, 1]"), ports)).devices.at(0).instanceName, "A1B%");
    // A start of -1 with length 2 counts -1, 0. No port p-1 is declared, which passes because
    // ports are not matched to devices without validation.
    const PlatformSpecification negative = read(platformText(device("D%", "p%", "p%", "[-1, 2]"), ports));
    ASSERT_EQ(negative.devices.size(), 2u);
    EXPECT_EQ(negative.devices[0].instanceName, "D-1");
    EXPECT_EQ(negative.devices[1].instanceName, "D0");
    EXPECT_EQ(read(platformText(device("D", "p1", "p1"), ports)).devices.at(0).deviceId, 0u) << "no id is 0";
    EXPECT_EQ(failure(platformText(device("D", "p1", "p1", "", R"(, "Device Id": -1)"), ports)),
              "Platform description: \"Device Id\" at /Platform/Devices/0/Device Id must be an integer from 0 to "
              "4294967295, not -1");
}

TEST_F(PlatformReadTest, BadDeviceSpansFailWithTheirText)
{
    const std::string ports = port("p%", "Input", 0, 16, "[0, 8, 16]");
    // The expected text stops right after the file name in the location, so the line number that
    // follows can change without breaking the test.
    const std::string bad = "Device D% has bad span: Device name must include '%' and span must be 2 integer array "
                            "[start, length]\n[ Compiler/Platform/DeviceSpecification:";
    // A '%' in the name calls for a span, and a span calls for a '%' in the name; either one alone
    // is refused, as the next checks show.
    EXPECT_EQ(failure(platformText(device("D%", "p%", "p%"), ports)).rfind(bad, 0), 0u);
    EXPECT_EQ(failure(platformText(device("D%", "p%", "p%", "", R"(, "Span": [1, 4])"), ports)).rfind(bad, 0), 0u)
        << "a span that is no text is none";
    EXPECT_EQ(failure(platformText(device("D", "p1", "p1", "[0, 2]"), ports)).rfind("Device D has bad span", 0), 0u);
    // Without a '%' an array-valued Span counts as no span, so D reads as an ordinary single
    // device.
    EXPECT_NO_THROW(read(platformText(device("D", "p1", "p1", "", R"(, "Span": [1, 4])"), ports)));
    // A spanned device whose port cannot be numbered.
    EXPECT_THROW(read(platformText(device("D%", "p1", "p%", "[0, 2]"), ports)), std::out_of_range);
}

TEST_F(PlatformReadTest, SpanValuesAreRangeCheckedAndBounded)
{
    const std::string ports = port("p%", "Input", 0, 16, "[0, 8, 16]");
    // atoi would overflow on these; they are refused instead.
    EXPECT_THROW(read(platformText(device("D%", "p%", "p%", "[99999999999, 1]"), ports)), std::out_of_range);
    // The first device would get 2147483647, which fits, but the second would need 2147483648, one
    // past the largest 32-bit signed number.
    EXPECT_THROW(read(platformText(device("D%", "p%", "p%", "[2147483647, 2]"), ports)), std::out_of_range)
        << "numbers past the 32-bit range";
    // The smallest 32-bit number is itself allowed; with length 1 nothing beyond it has to be
    // counted.
    EXPECT_NO_THROW(read(platformText(device("D%", "p%", "p%", "[-2147483648, 1]"), ports)));
    // A length beyond the cap would make millions of devices.
    const std::string tooLong = failure(platformText(device("D%", "p%", "p%", "[0, 4097]"), ports));
    // 4097 is one past the cap and 4096, tried next, is exactly on it, so the pair pins the limit
    // from both sides.
    EXPECT_EQ(tooLong.rfind("Device D% has bad span: length 4097 is more than 4096", 0), 0u) << tooLong;
    // The port span has to use an offset of 1 and its own length of 4096, because a port span is
    // held to a cap as well.
    EXPECT_EQ(read(platformText(device("D%", "p%", "p%", "[0, 4096]"), port("p%", "Input", 0, 1, "[0, 4096, 1]")))
                  .devices.size(),
              4096u);
    // Ports are refused with the project's own exception type when their span is too long, here
    // 5000.
    EXPECT_THROW(read(platformText("", port("c%", "Input", 0, 1, "[0, 5000, 1]"))), XModelException);
}

TEST(ParseSpanTest, Texts)
{
    // The parser is lenient inside the brackets and strict about them. Text before '[' is skipped,
    // a word reads as 0 and "[]" gives a single 0, while a missing bracket on either side gives an
    // empty list. Callers therefore have to check the count of values to tell a good span from a
    // bad one.
    const std::vector<std::pair<std::string, std::vector<std::int32_t>>> cases = {
        {"[1, 8]", {1, 8}}, {"[0,4,16]", {0, 4, 16}}, {"[]", {0}},      {"[5]", {5}},
        {"[1, 8", {}},      {"1, 8", {}},             {"x[ -3,+4]", {-3, 4}}, {"[a, 2]", {0, 2}},
    };
    for (const auto& [text, values] : cases)
        EXPECT_EQ(parseSpan(text), values) << text;
    // The loop writes 4096 values, each with a comma. Adding "1]" makes 4097 and throws; cutting
    // the last comma and closing the bracket leaves exactly 4096, which is accepted.
    std::string many = "[";
    for (int i = 0; i < 4096; ++i)
        many += "1,";
    EXPECT_THROW(parseSpan(many + "1]"), std::length_error);
    EXPECT_EQ(parseSpan(many.substr(0, many.size() - 1) + "]").size(), 4096u);
}

TEST_F(PlatformReadTest, PortSpansAndOrder)
{
    // The span [0, 3, 16] at base address 256 gives ch0 at 256, ch1 at 272 and ch2 at 288: base
    // plus index times offset.
    const PlatformSpecification p =
        read(platformText("", port("ch%", "Input", 256, 16, "[0, 3, 16]") + "," + port("ch10", "Output", 0, 1) + "," +
                                  port("ch2x", "Output", 900, 1)));
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (const auto& [name, port] : p.fpga.ports)
        got.emplace_back(name, port.address);
    // Ports are kept in text order of their names, not in the order written or by number: '1'
    // sorts before '2', and ch2 before the longer ch2x.
    const std::vector<std::pair<std::string, std::uint32_t>> want = {
        {"ch0", 256}, {"ch1", 272}, {"ch10", 0}, {"ch2", 288}, {"ch2x", 900}};
    EXPECT_EQ(got, want) << "ch10 sorts before ch2";
    // Two integers are enough for a device span, but a port span also needs the address offset, so
    // the same form is refused here.
    const std::string bad = failure(platformText("", port("ch%", "Input", 256, 16, "[0, 3]")));
    EXPECT_EQ(bad.rfind("AudioIOPort ch% has bad span: Port name must include '%' and span must be 3 integer array "
                        "[start, length, offset]\n[ Compiler/Platform/AudioIOPort:",
                        0),
              0u)
        << bad;
}

TEST_F(PlatformReadTest, DuplicatePortsAndEmptyNameAreCollected)
{
    // The duplicate is caught during reading, because ports are stored by name and a second "x"
    // could not be kept beside the first.
    const std::string text = failure(platformText("", port("x", "Input", 0, 1) + "," + port("x", "Output", 8, 2)));
    EXPECT_EQ(text.rfind("Error validating platform FPGA: FPGA port name 'x' is duplicated\n[ "
                         "Compiler/Platform/FpgaSpecification:",
                         0),
              0u)
        << text;
    ASSERT_FALSE(log->lines().empty());
    // The error is the last line logged; the latency warning of the same read may stand before it.
    EXPECT_EQ(log->lines().back().level, Log::Error);
    EXPECT_EQ(log->lines().back().channel, "");
    // The log line, which a user reads, leaves out the source location.
    EXPECT_EQ(log->lines().back().text, withoutSourceLocations(text));

    std::string unnamed = platformText("", port("x", "Input", 0, 1) + "," + port("x", "Output", 8, 2));
    // The search hits the FPGA's own name, since this text has no devices. The 20 is the length of
    // the member with its quotes.
    unnamed.replace(unnamed.find("\"Instance Name\": \"F\""), 20, "\"Instance Name\": \"\"");
    // The empty FPGA name is reported with its place, and the collected problems follow in
    // brackets. They are joined without a separator, so "empty" runs straight into "FPGA".
    EXPECT_EQ(failure(unnamed).rfind("Platform description: \"Instance Name\" at /Platform/FPGA/Instance Name must not "
                                     "be empty, not \"\" (Error validating platform FPGA: FPGA port name cannot be "
                                     "emptyFPGA port name 'x' is duplicated",
                                     0),
              0u)
        << failure(unnamed);
}

TEST_F(PlatformReadTest, ReadFailures)
{
    // Directions are matched with their case, so "input" is refused where "Input" is accepted.
    std::string lower = port("x", "input", 0, 1);
    EXPECT_EQ(failure(platformText("", lower)),
              "Platform description: \"Direction\" at /Platform/FPGA/IO ports/0/Direction must be \"Input\" or "
              "\"Output\", not \"input\" (Port x: Direction must be Input or Output. Found \"input\")");
    // An empty list of block sizes counts as not declared and gets the message of a missing one.
    EXPECT_STREQ(failure(platformText("", "", "", "[]")).c_str(), "Platform must declare \"Supported Block Sizes\"");
    EXPECT_NO_THROW(read(platformText("", "", "", "[32, 64, 32]"))) << "duplicates are validation's business";
    std::string type = platformText(device("D", "p", "p"), port("p", "Input", 0, 1));
    // Device types are case-sensitive too, but in lower case, unlike directions.
    type.replace(type.find("\"dsp\""), 5, "\"DSP\"");
    EXPECT_EQ(failure(type), "Platform description: \"Type\" at /Platform/Devices/0/Type must be \"dsp\", \"io\" or "
                             "\"cpu\", not \"DSP\" (Unknown Device Type: DSP)");
    EXPECT_NE(failure("{\"Platform\": {}}").find("\"Name\""), std::string::npos) << "a missing key is named";
    EXPECT_NE(failure("not json").find("not JSON"), std::string::npos);
    // Block sizes are unsigned, so a negative one is refused while reading, before any validation.
    EXPECT_NE(failure(platformText("", "", "", "[-32]")).find("Supported Block Sizes"), std::string::npos);
    std::string devices = platformText("", "");
    // An object in place of the array is refused even though it is empty and would yield no
    // devices.
    devices.replace(devices.find("\"Devices\": []"), 13, "\"Devices\": {}");
    EXPECT_NE(failure(devices).find("Devices"), std::string::npos);
}

// The refusal's place is found in a document of any depth, and a deep
// value is shown by its kind: neither recurses nor copies a path per value.
TEST_F(PlatformReadTest, ARefusalInADeepDocumentNamesItsPlaceAndShowsAContainerByItsKind)
{
    // 200000 nested arrays would exhaust the stack of code that calls itself once per level.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    std::string text = platformText(device("D", "p", "p", "", R"(, "Device Id": 1.5)"), port("p", "Input", 0, 1));
    // The deep value sits under a key the reader has no use for, ahead of Devices, so the search
    // for the bad Device Id has to get past it.
    text.insert(text.find("\"Devices\""), "\"Unread\": " + deep + ", ");
    EXPECT_EQ(failure(text), "Platform description: \"Device Id\" at /Platform/Devices/0/Device Id must be an integer "
                             "from 0 to 4294967295, not 1.5");
    std::string name = platformText("", "");
    // Now the deep value is itself the refused one. Printing it whole would put 400000 brackets in
    // the message; "[...]" stands for it.
    name.replace(name.find("\"P\""), 3, deep);
    EXPECT_EQ(failure(name), "Platform description: \"Name\" at /Platform/Name must be a string, not [...]");
}

TEST_F(PlatformReadTest, PropertiesOfEveryTypeRoundTrip)
{
    // Each value is text made of a type, a colon and the value. The split is at the first colon,
    // so "string:x:y" keeps "x:y". The uint64 value is the largest of its type and would not fit a
    // signed 64-bit number, and the block is base64 text for the bytes 0, 1, 2.
    const std::string props = R"("Properties": {"a": "int32:-5", "b": "uint32:7", "c": "int64:-9000000000",
        "d": "uint64:18446744073709551615", "e": "string:x:y", "f": "bool:true", "g": "double:2.5",
        "h": "float:0.5", "i": "block:AAEC"})";
    std::string text = platformText("", "");
    // The text ends in "]}}", so inserting two characters before the end places the member after
    // Devices and inside the Platform object.
    text.insert(text.size() - 2, ", " + props);
    const PlatformSpecification p = read(text);
    ASSERT_EQ(p.properties.size(), 9u);
    EXPECT_EQ(p.properties.at("a").get<int>(), -5);
    EXPECT_EQ(p.properties.at("e").get<std::string>(), "x:y");
    EXPECT_EQ(p.properties.at("i").get<Variant::Block>(), (Variant::Block{0, 1, 2}));
    EXPECT_EQ(read(p.serialize()), p);
    EXPECT_EQ(read(p.serialize()).properties.size(), 9u);

    std::string broken = platformText("", "");
    // The value of b is a number, not typed text. Reading the properties stops there without an
    // error: a is kept, while c, which would be valid, is not reached.
    broken.insert(broken.size() - 2, R"(, "Properties": {"a": "int32:1", "b": 5, "c": "int32:3"})");
    EXPECT_EQ(read(broken).properties.size(), 1u) << "the members before the failing one stay";
}

TEST_F(PlatformReadTest, WriteThenReadGivesAnEqualDescriptionWithoutSpans)
{
    // Device and port spans run over the same numbers 1 to 4, so each DSP finds its own ports.
    // Inputs and outputs can share address 0 because the two directions are separate address
    // spaces.
    const std::string text = platformText(device("DSP%", "dsp%_in", "dsp%_out", "[1, 4]"),
                                          port("dsp%_in", "Input", 0, 16, "[1, 4, 16]") + "," +
                                              port("dsp%_out", "Output", 0, 16, "[1, 4, 16]"),
                                          R"(, "Latency": 3)");
    const PlatformSpecification p = read(text);
    ASSERT_EQ(p.devices.size(), 4u);
    EXPECT_EQ(p.devices[3].instanceName, "DSP4");
    EXPECT_EQ(p.devices[3].outputPort, "dsp4_out");
    const std::string written = p.serialize();
    // What is written is the expanded form, four devices and eight ports, so nothing of the
    // original '%' notation survives.
    EXPECT_EQ(written.find("Span"), std::string::npos);
    EXPECT_EQ(written.rfind("{\n    \"Platform\": {\n        \"Name\": \"P\",\n", 0), 0u) << written;
    const PlatformSpecification back = read(written);
    EXPECT_EQ(back, p);
    // Writing the re-read description must give the same text again, which also covers members
    // that equality leaves out.
    EXPECT_EQ(back.serialize(), written);
    // Latency is checked on its own because equality does not compare it.
    EXPECT_EQ(back.fpga.latency, 3);
}

TEST_F(PlatformReadTest, Lookups)
{
    // Both devices use the port p, which validation would refuse; reading alone accepts it.
    const PlatformSpecification p =
        read(platformText(device("A", "p", "p") + "," + device("B", "p", "p"), port("p", "Input", 0, 1)));
    // The addresses are compared to show that the lookup returns the stored device itself, so the
    // reference is valid only as long as the specification and its device list are.
    EXPECT_EQ(&p.getDevice("B"), &p.devices[1]);
    try {
        p.getDevice("C");
        ADD_FAILURE();
    } catch (const XModelException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot find Device Specification for 'C'\n[ "
                                              "Compiler/Platform/PlatformSpecification:",
                                              0),
                  0u);
    }
    EXPECT_EQ(p.getDevices().size(), 2u);
    EXPECT_EQ(p.getDevices([](const DeviceSpecification& d) { return d.instanceName == "B"; }).size(), 1u);
    try {
        p.fpga.getPort("q");
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Port q missing in FpgaSpecification");
    }
    AudioIOPort twice;
    // With a rate listed twice the first entry wins, giving 4 and not 9, and a rate that is not
    // listed has size 0 rather than being an error.
    twice.resources = {{48000, 4}, {48000, 9}};
    EXPECT_EQ(twice.getSize(48000), 4u);
    EXPECT_EQ(twice.getSize(44100), 0u);
    // The numbers 0 to 2 name the device types; 3 is the first one past them.
    EXPECT_EQ(deviceTypeToString(2), "cpu");
    EXPECT_THROW(deviceTypeToString(3), std::invalid_argument);
    EXPECT_EQ(joinValues({}), "");
    EXPECT_EQ(joinValues({1, 2}), "1, 2");
}

} // namespace
