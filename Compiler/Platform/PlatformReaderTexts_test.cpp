/*
 * Builds small platform descriptions as JSON text, reads each into a fresh PlatformSpecification
 * and checks either the values held or the complete text of the exception. described() splices two
 * values into a fixed document, and refusalOf() turns the outcome of a read into a string that the
 * tests can compare. The tests call deserialize() alone, so what validate() would refuse does not
 * matter here.
 */
#include "Compiler/Platform/PlatformSpecification.h"

#include "Log/testsupport/RecordingLog.h"
#include "Variant/TypedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What a host reading a platform description is told of one value: it is
// kept as written, or refused with the exact text the host shows.
namespace {

using namespace XModel;

// A minimal description whose FPGA's "Num Inputs" and first device's
// property "Cycles Per Second" are the texts given.
std::string described(const std::string& numInputs, const std::string& cycles)
{
    // Both arguments are pasted in as raw JSON, so a text value must bring its own quotes. Port
    // "p" serves as the device's input and output; validate() would refuse that, reading does not.
    return R"({"Platform": {"Name": "P", "Version": {"Major": 1, "Minor": 2, "Patch": 3},
        "Supported Block Sizes": [32], "FPGA": {"Instance Name": "F", "Num Inputs": )" +
           numInputs + R"(, "Num Outputs": 2, "Supported Sample Rates": [48000], "IO ports": [
        {"Port Name": "p", "Direction": "Input", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 1}]}]},
        "Devices": [{"Instance Name": "D", "Model": "M", "Type": "dsp", "Input Port": "p", "Output Port": "p",
        "Properties": {"Cycles Per Second": )" +
           cycles + "}}]}}";
}

// The refusal's text, or "" when the description was read.
std::string refusalOf(const std::string& text, PlatformSpecification& read)
{
    // The specification is the caller's, so after a successful read its fields can be examined.
    try {
        read.deserialize(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A case that must be read: the first two members are JSON source for described(), the last two
// what the specification must then hold.
struct Kept {
    std::string numInputs;
    std::string cycles;
    std::int32_t inputs;
    // Compared with the variant's typed text, which can differ from the source: "int32:-0" is held
    // as "int32:0", because an integer has no negative zero.
    std::string cyclesHeld;
};

// A case that must be refused, with the whole expected message and not just a part of it.
struct Refused {
    std::string numInputs;
    std::string cycles;
    std::string refusal;
};

TEST(PlatformReaderTextsTest, EachValueIsKeptAsWrittenOrRefusedWithItsPlaceAndText)
{
    const std::vector<Kept> kept = {
        {"2", R"("uint32:7")", 2, "uint32:7"},
        {"0", R"("int32:-4")", 0, "int32:-4"},
        {"2147483647", R"("int64:-9")", 2147483647, "int64:-9"},
        {"2", R"("int32:-0")", 2, "int32:0"},
    };
    for (const Kept& c : kept) {
        SCOPED_TRACE("Num Inputs " + c.numInputs + ", Cycles Per Second " + c.cycles);
        PlatformSpecification read(std::make_shared<testsupport::RecordingLog>());
        // This has to stop the test on failure, since the lines below index into what was read.
        ASSERT_EQ(refusalOf(described(c.numInputs, c.cycles), read), "");
        EXPECT_EQ(read.fpga.numInputs, c.inputs);
        ASSERT_EQ(read.devices.size(), 1u);
        EXPECT_EQ(typedText(read.devices[0].properties.at("Cycles Per Second")), c.cyclesHeld);
    }

    const std::string at = "Platform description: \"Cycles Per Second\" at /Platform/Devices/0/Properties/Cycles "
                           "Per Second must ";
    // The messages share their opening and differ in the rule stated: this one is for a text whose
    // type is known but whose number is not wholly used up, as in "int32:4x".
    const std::string whole = at + "hold a whole, finite ";
    // The wording for a text that gives no value of its type at all; the cause follows in
    // parentheses.
    const std::string kind = at + "be a text \"type:value\" of one of int32, uint32, int64, uint64, double, float, "
                                  "bool, string, block, not ";
    // The characters '/' and ':' stand directly before '0' and after '9' in ASCII, so they catch a
    // digit test whose bounds are off by one.
    const std::vector<Refused> refused = {
        // Trailing characters after the digits, on either side of the digits.
        {"2", R"("int32:4x")", whole + "int32 after the ':', not \"int32:4x\""},
        {"2", R"("int32:4/")", whole + "int32 after the ':', not \"int32:4/\""},
        {"2", R"("uint64:12:")", whole + "uint64 after the ':', not \"uint64:12:\""},
        // A sign only where the type has one.
        {"2", R"("uint32:-0")", whole + "uint32 after the ':', not \"uint32:-0\""},
        {"2", R"("uint64:-0")", whole + "uint64 after the ':', not \"uint64:-0\""},
        {"2", R"("uint32:-1")", kind + "\"uint32:-1\" (value -1 is out of range for uint32_t)"},
        {"2", R"("int32:-")", kind + "\"int32:-\" (invalid stol argument)"},
        // Counts are not negative.
        {"-1", R"("uint32:7")",
         "Platform description: \"Num Inputs\" at /Platform/FPGA/Num Inputs must be an integer from 0 to "
         "2147483647, not -1"},
        {"-2147483648", R"("uint32:7")",
         "Platform description: \"Num Inputs\" at /Platform/FPGA/Num Inputs must be an integer from 0 to "
         "2147483647, not -2147483648"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE("Num Inputs " + c.numInputs + ", Cycles Per Second " + c.cycles);
        PlatformSpecification read(std::make_shared<testsupport::RecordingLog>());
        EXPECT_EQ(refusalOf(described(c.numInputs, c.cycles), read), c.refusal);
    }
}

// A file whose top level is not an object is refused at its root, "/".
TEST(PlatformReaderTextsTest, ATopLevelThatIsNotAnObjectIsRefusedAtTheRoot)
{
    // Each pair is the whole file text and the way the message shows it: an empty array appears in
    // full, one with elements is shortened to "[...]".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[]", "[]"},
        {"[1, 2]", "[...]"},
        {"5", "5"},
        {"\"Platform\"", "\"Platform\""},
        {"null", "null"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        PlatformSpecification read(std::make_shared<testsupport::RecordingLog>());
        EXPECT_EQ(refusalOf(text, read),
                  "Platform description: \"Platform\" at / must be in an object, not " + shown);
    }
    // One level down the wording changes: "Platform" exists but is itself of the wrong kind, so
    // the pointer names it and the text says "be an object", not "be in an object".
    PlatformSpecification read(std::make_shared<testsupport::RecordingLog>());
    EXPECT_EQ(refusalOf(R"({"Platform": [1]})", read),
              "Platform description: \"Platform\" at /Platform must be an object, not [...]");
}

} // namespace
