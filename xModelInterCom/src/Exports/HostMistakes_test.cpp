// What a host meets when its class file, design or calls are wrong: the
// sample's files with one mistake each, driven through the C functions as
// the sample host drives them, and what the API log and the compile say.
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Exports/testsupport/SampleHost.h"

#include <gtest/gtest.h>

#include "xModel/Model/src/Storage/testsupport/TempFolder.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;
using testsupport::memberRecord;
using testsupport::objectRecord;
using testsupport::sampleText;
using testsupport::SampleHost;
using testsupport::takeBytes;
using testsupport::takeText;
using testsupport::TempFolder;
using testsupport::withReplaced;

// Both texts are read during static initialization, before a test runs, and serve as the unchanged
// base. A case edits a copy of one of them, so its mistake stays out of the other cases.
const std::string kClasses = sampleText("classes.xml");
const std::string kDesign = sampleText("design.xml");

// The lines of an API log text that hold the word.
std::vector<std::string> linesWith(const std::string& log, const std::string& word)
{
    // The lines come back in log order and without their line ends. The word is matched anywhere
    // in a line, not just as the level, so a message that merely mentions it is returned too.
    std::vector<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos)
            out.push_back(line);
    return out;
}

TEST(HostMistakes, AnUnknownClassIsBuiltEmptyAndSaidSo)
{
    const std::string created = "[Interop:ClassRegistry]  Warning: Unknown processing object type = ";
    // The device's class and the class named in the design are looked up separately, and each
    // failed lookup gives its own warning. With Room renamed in the class file both fail, hence
    // two lines. With "no.such.Class" just the device's lookup fails: the design still brings
    // Room, so objects are placed and placesNothing stays false.
    const struct {
        const char* name;
        std::string classes;
        const char* deviceClass;
        std::string design;
        std::vector<std::string> warnings;
        bool placesNothing;
    } cases[] = {
        {"the sample as it is", kClasses, "velmor.sample.Room", kDesign, {}, false},
        {"the design misspells the class",
         kClasses,
         "velmor.sample.Room",
         withReplaced(kDesign, "velmor.sample.Room", "velmor.sample.Rom"),
         {created + "velmor.sample.Rom, the top object of design device 'room' is built empty, without members"},
         true},
        {"the class file renamed the class the host asks for",
         withReplaced(kClasses, "ClassName=\"velmor.sample.Room\"", "ClassName=\"velmor.sample.Hall\""),
         "velmor.sample.Room",
         kDesign,
         {created + "velmor.sample.Room, the top object of device 'room' is built empty, without members",
          created + "velmor.sample.Room, the top object of design device 'room' is built empty, without members"},
         true},
        {"the host names no such class",
         kClasses,
         "no.such.Class",
         kDesign,
         {created + "no.such.Class, the top object of device 'room' is built empty, without members"},
         false},
    };
    for (const auto& c : cases) {
        // The log scope has to open before the host is built, because creating the device and
        // activating the design are what write these warnings. The threshold of 400 drops the
        // exports' Info entry statements and still lets warnings and errors through.
        ApiLogScope log(400);
        SampleHost host(c.classes, c.deviceClass, c.design);
        // Kept as they were: a handle, and an activation that succeeds.
        EXPECT_NE(host.device, 0) << c.name;
        EXPECT_TRUE(host.activated) << c.name;
        // The whole list is compared, so an additional warning, a missing one or a changed order
        // fails the case. For the unchanged sample this means no warning at all.
        EXPECT_EQ(linesWith(log.lines(), "Warning"), c.warnings) << c.name;

        const SampleHost::Compiled compiled = host.compile();
        // The state is the same in every case, even when nothing was placed, so a host can tell an
        // empty result just from the warning in the compile log.
        EXPECT_EQ(compiled.state, 4) << c.name << "\n" << compiled.log;
        const std::string said = "Warning: The design places no processing object: nothing is packed onto the DSPs";
        // Comparing the search result with the flag checks both directions: the warning must be
        // there when nothing is placed and must be absent otherwise.
        EXPECT_EQ(compiled.log.find(said) != std::string::npos, c.placesNothing) << c.name << "\n" << compiled.log;
    }
}

TEST(HostMistakes, LayoutAndBindingMistakesNameWhatTheyConcern)
{
    // Each case changes a single name in the class file. The expected text has to quote the wrong
    // name and place it, by its layout element or by its parameter and device abstraction, so that
    // the author of the class file can find it.
    const struct {
        const char* name;
        const char* from;
        const char* to;
        // The binding fails the activation; the layout, the compile's
        // preparation, which lays the wires.
        bool atActivation;
        const char* text;
    } cases[] = {
        {"a layout names no such device abstraction", "<ToDA Name=\"Comp1\"", "<ToDA Name=\"Compl\"", false,
         "Incorrect device abstraction. Id = 0. Required Compl. Actual NOT FOUND. (object \"/\", layout <ToDA "
         "Name=\"Compl\" InPort=\"i_in\">)"},
        {"a layout names no such port", "OutPort=\"o_out\"", "OutPort=\"o_outt\"", false,
         "Control not found. Control ID = o_outt (object \"/\", layout <FromDA Name=\"Comp1\" OutPort=\"o_outt\">)"},
        {"a binding names no such DA parameter", "DAParameter=\"p_gain\"", "DAParameter=\"p_gian\"", true,
         "Control not found. Control ID = p_gian (object \"/\", parameter \"Level\", device abstraction \"Volume\", "
         "DAParameter \"p_gian\")"},
        {"a binding names no such device abstraction", "DeviceAbstraction=\"Volume\"",
         "DeviceAbstraction=\"Volme\"", true,
         "Unable to create binding. (object \"/\", parameter \"Level\", device abstraction \"Volme\", DAParameter "
         "\"p_gain\")"},
    };
    for (const auto& c : cases) {
        ApiLogScope log(400);
        SampleHost host(withReplaced(kClasses, c.from, c.to), "velmor.sample.Room", kDesign);
        EXPECT_EQ(host.activated, !c.atActivation) << c.name;
        // The Error line opens with the head of the export that failed, and the two heads differ:
        // activation writes "handle: " before the number, preparation writes "device: ". A binding
        // mistake stops at activation, so preparation is tried just for the layout cases, where
        // activation has succeeded.
        std::string call = "libDeviceActivateDesignFile: handle: " + std::to_string(host.device);
        if (!c.atActivation) {
            // An export that returns a number answers 0 once an exception has been caught, so no
            // job comes out of a layout that cannot be wired.
            EXPECT_EQ(host.prepare(), 0) << c.name;
            call = "libPrepareCompileJob: device: " + std::to_string(host.device);
        }
        const std::string lines = log.lines();
        EXPECT_NE(lines.find("Error: " + call + ", exception: " + c.text), std::string::npos) << c.name << "\n"
                                                                                              << lines;
    }
}

TEST(HostMistakes, AParameterNotFoundNamesTheObject)
{
    // Activation must succeed before the lookups, because a device without a design answers with a
    // different text, one that ends in "the device holds no activated design".
    ApiLogScope log(400);
    SampleHost host(kClasses, "velmor.sample.Room", kDesign);
    ASSERT_TRUE(host.activated);
    // Object 0 is the device itself, which has no parameters, so its message points the host to
    // object 1. Index 7 on object 1 is the plain case of a parameter the object lacks.
    const struct {
        std::uint32_t object;
        std::uint16_t index;
        const char* text;
    } cases[] = {
        {0, 0, "Parameter not found. Parameter id = 0, object id = 0 (the device, which has no parameters; its top "
               "object is 1)"},
        {1, 7, "Parameter not found. Parameter id = 7, object id = 1"},
    };
    const std::string handle = std::to_string(host.device);
    for (const auto& c : cases) {
        // The get and the set are given the same record and must fail with the same text, each
        // under its own function name. Failure shows as an empty result from the one and false
        // from the other.
        auto member = memberRecord(c.index, c.object);
        EXPECT_TRUE(takeBytes(libGetParameter(host.device, &member)).empty()) << c.text;
        EXPECT_FALSE(libSetParameterFromUnits(host.device, &member, -12.0, nullptr)) << c.text;
        // The log keeps growing over both cases, so the lines are searched for rather than
        // compared as a whole. The line end is part of the searched text: without it "object id =
        // 1" would also match a message that goes on after the number.
        const std::string lines = log.lines();
        for (const char* call : {"libGetParameter", "libSetParameterFromUnits"})
            EXPECT_NE(lines.find(std::string("Error: ") + call + ": handle: " + handle + ", exception: " + c.text +
                                 "\n"),
                      std::string::npos)
                << call << "\n"
                << lines;
    }
}

TEST(HostMistakes, DeviceCreateAnswersZeroWithoutALine)
{
    // The log is compared with the empty string as a whole, so building the sample host must not
    // write a line at this threshold either. The check of host.device proves that the context and
    // the name "room" exist, which the duplicate case depends on.
    ApiLogScope log(400);
    SampleHost host(kClasses, "velmor.sample.Room", kDesign);
    ASSERT_NE(host.device, 0);
    EXPECT_EQ(libDeviceCreate(host.context, "room", "velmor.sample.Room", 0), 0) << "a name the context has";
    EXPECT_EQ(libDeviceCreate(987654, "other", "velmor.sample.Room", 0), 0) << "a context that is not there";
    EXPECT_EQ(log.lines(), "");
}

// Whether the text holds a source location, "[ file:line ]".
bool holdsSourceLocation(const std::string& text)
{
    // Each "[ " is tried in turn, and it counts when only digits stand between the first colon
    // after it and the closing " ]". In "[ a.cpp:12 ]" the colon is at 7 and the close at 10, and
    // the first non-digit from 8 on is at 10, so it matches. "[Interop:Api]" has no space after
    // its bracket and is passed over, and "[ a: ]" fails because no digit follows the colon.
    for (std::size_t open = text.find("[ "); open != std::string::npos; open = text.find("[ ", open + 1)) {
        const std::size_t close = text.find(" ]", open);
        const std::size_t colon = text.find(':', open);
        if (close != std::string::npos && colon < close && colon + 1 < close &&
            text.find_first_not_of("0123456789", colon + 1) == close)
            return true;
    }
    return false;
}

// What the sample host sees after each mistake: the API log of its calls
// (and, where the mistake is the design's, the compile's log and reason).
// Each must hold its texts, none a source location or an empty line.
TEST(HostMistakes, EachMistakeIsNamedWhereTheHostLooks)
{
    // Each entry's function gets a host whose design is already activated, makes the mistake and
    // returns the text that the API log does not carry, such as a compile's reason. The expected
    // texts are looked up in both together, in no particular order.
    const struct {
        const char* name;
        std::function<std::string(SampleHost&)> make; // the mistake; what it left besides the API log
        std::vector<std::string> said;
        bool once = false; // each said text once in what the mistake left (the job's log)
    } cases[] = {
        {"a DSP written with \"Internal RAM\" for \"Internal Ram\"",
         [](SampleHost& host) {
             std::string platform = sampleText("platform.json");
             // The search runs from the end, so a single DSP loses its property while the other
             // keeps it, and the reason must name DSP2 alone as left out. The 14 is the length of
             // the quoted name, quotes included.
             platform.replace(platform.rfind("\"Internal Ram\""), 14, "\"Internal RAM\"");
             const SampleHost::Compiled compiled = host.compile(platform);
             EXPECT_EQ(compiled.state, 5);
             return "reason: " + compiled.reason + "\n";
         },
         {"reason: Failed compileBinPack stage: Design is too large to fit on available hardware. ",
          " DSPs left out of packing: DSP2 (Missing property 'Internal Ram').\n"}},
        {"a design too large for the platform",
         [](SampleHost& host) {
             // The 15 is the length of "double:45000000". Its replacement has one zero less, which
             // cuts the value to a tenth, and since every round shortens the text the loop comes
             // to an end.
             std::string platform = sampleText("platform.json");
             for (std::size_t at = platform.find("double:45000000"); at != std::string::npos;
                  at = platform.find("double:45000000"))
                 platform.replace(at, 15, "double:4500000");
             const SampleHost::Compiled compiled = host.compile(platform);
             EXPECT_EQ(compiled.state, 5);
             // The reason has to arrive whole, so an ellipsis that would mark a shortened text is
             // not accepted.
             EXPECT_EQ(compiled.reason.find("..."), std::string::npos) << compiled.reason;
             return "reason: " + compiled.reason + "\n";
         },
         {"reason: Failed compileBinPack stage: Design is too large to fit on available hardware. ", "\"Internal Ram\":"}},
        {"layout and property mistakes of the class",
         [](SampleHost& host) {
             // Each one a class of its own name, added to the context and,
             // where the class reads, a device of it activated and prepared.
             const struct {
                 // The misspelled "stero" accounts for two of the expected texts: a warning that
                 // nothing reads that property, and then an exception on channel 1, because
                 // without "stereo" the output m_out has a single channel.
                 const char* from;
                 const char* to;
             } mistakes[] = {
                 {"<ULongProperty Name=\"channels\">2</ULongProperty>\n\t\t<ULongProperty Name=\"stereo\">",
                  "<ULongProperty Name=\"channels\">abc</ULongProperty>\n\t\t<ULongProperty Name=\"stereo\">"},
                 {"<DeviceAbstraction Name=\"Comp2\"", "<DeviceAbstraction Name=\"Comp1\""},
                 {"<ToDA Name=\"Mix\" InPort=\"i_in\" XScript=\"1\"/>", "<ToDA Name=\"Mix\" InPort=\"i_in\" XScript=\"5\"/>"},
                 {"<ULongProperty Name=\"stereo\">", "<ULongProperty Name=\"stero\">"},
             };
             int n = 0;
             for (const auto& m : mistakes) {
                 // Numbered names, Room1 to Room4 and hall1 to hall4, keep the classes and devices
                 // of the rounds apart in the one context they share, and apart from the sample's
                 // own Room. The design has to be renamed in step, both its class and its device.
                 const std::string name = "velmor.sample.Room" + std::to_string(++n);
                 libXDataFreePointer(libContextAddClassXML(
                     host.context,
                     withReplaced(withReplaced(kClasses, "ClassName=\"velmor.sample.Room\"", "ClassName=\"" + name + "\""),
                                  m.from, m.to)
                         .c_str(),
                     false));
                 const std::string device = "hall" + std::to_string(n);
                 const std::int32_t hall = libDeviceCreate(host.context, device.c_str(), name.c_str(), 0);
                 const std::string design =
                     withReplaced(withReplaced(kDesign, "velmor.sample.Room", name), "\"room\"", "\"" + device + "\"");
                 // Wires are laid when the compile is prepared, so a wrong channel shows up there
                 // and not at activation. Preparation is therefore tried for a device that did
                 // activate, while a mistake that already stopped the activation has left its line
                 // by then.
                 if (libDeviceActivateDesignFile(hall, design.c_str(), 0)) {
                     const std::int32_t job = libPrepareCompileJob(0, hall, sampleText("platform.json").c_str(), false);
                     libDestroyCompileJob(job);
                 }
                 libDeviceDestroy(hall);
             }
             return std::string();
         },
         {"libContextAddClassXML: handle: ", ", exception: <ULongProperty Name=\"channels\"> on line 14 holds \"abc\", "
                                            "which is no whole number of its type ULong\n",
          ", exception: Two device abstractions are named \"Comp1\", on lines 11 and 12: each needs a name of its "
          "own\n",
          ", exception: Channel 5 is past the 2 channel(s) of Mix:i_in (its \"channels\" property) (object \"/\", "
          "layout <ToDA Name=\"Mix\" InPort=\"i_in\">)\n",
          ", exception: Channel 1 is past the 1 channel(s) of Mix:m_out (its \"stereo\" property) (object \"/\", "
          "layout <FromDA Name=\"Mix\" OutPort=\"m_out\">)\n",
          "Warning: Device abstraction Mix (KelZorvaMixerDA) has no property \"stero\", which nothing reads; its "
          "properties: "}},
        {"an I/O path past the I/O device's ports, and one of a device the platform lacks",
         [](SampleHost&) {
             std::string seen;
             // The first pair spells out its type because the element type of the list is deduced
             // from it, and the bare braces of the second are then converted to that type. The
             // first edit names a port that IO1 lacks, the second a device that the platform
             // lacks, and each has its own wording.
             for (const auto& [from, to] : {std::pair<std::string, std::string>{"IO1/source2", "IO1/source99"},
                                            {"IO1/sink2", "IO9/sink2"}}) {
                 SampleHost other(withReplaced(kClasses, from, to), "velmor.sample.Room", kDesign);
                 // Routing fails inside the compile, so the text is taken from the compile's
                 // reason and handed back to be searched along with the API log.
                 seen += "reason: " + other.compile().reason + "\n";
             }
             return seen;
         },
         {"reason: The I/O path \"IO1/source99\" of /#MDL//Lectern cannot be routed: Device 'IO1': Invalid source "
          "name: source99 (the node is on device 'DSP2')\n",
          "reason: The I/O path \"IO9/sink2\" of /#MDL//Lobby cannot be routed: Invalid device name: IO9 (the node is "
          "on device 'DSP2')\n"}},
        {"a get and a set before the design is activated",
         [](SampleHost& host) {
             // A second device is needed because the host's own one is already activated. Object 1
             // would exist once a design is active, so the message has to say that the design is
             // missing and not just that the parameter was not found.
             const std::int32_t hall = libDeviceCreate(host.context, "hall", "velmor.sample.Room", 0);
             auto member = memberRecord(0, 1);
             EXPECT_TRUE(takeBytes(libGetParameter(hall, &member)).empty());
             EXPECT_FALSE(libSetParameterFromUnits(hall, &member, -12.0, nullptr));
             libDeviceDestroy(hall);
             return std::string();
         },
         {", exception: Parameter not found. Parameter id = 0, object id = 1: the device holds no activated design\n",
          "libSetParameterFromUnits: handle: "}},
        {"a deployment package written to the empty path",
         [](SampleHost& host) {
             // Both exports write for a compiled job, so the compile has to come first for the
             // empty path to be the only mistake. The answer is a refusal, logged after ", error:
             // " and not after ", exception: ".
             EXPECT_EQ(host.compile().state, 4);
             EXPECT_FALSE(libGenerateDeploymentPackage(host.job(), ""));
             EXPECT_FALSE(libUpdateInitialPresetsForJob(host.job(), ""));
             // The missing folders of a path that names a file are made.
             TempFolder folder("host-mistakes");
             const std::string path = folder.str("a/b/room.package");
             EXPECT_TRUE(libGenerateDeploymentPackage(host.job(), path.c_str()));
             EXPECT_TRUE(std::filesystem::is_regular_file(path));
             return std::string();
         },
         {"libGenerateDeploymentPackage: handle: ",
          ", error: the package path is empty: a file's path is expected\n",
          "libUpdateInitialPresetsForJob: handle: ", ", error: the preset file path is empty: a file's path is expected\n"}},
        {"the parameters of an object with a write-only parameter",
         [](SampleHost& host) {
             // The write-only variant is added under the name Hall, so the sample's Room, which
             // the host's own device is built from, stays as it was.
             libXDataFreePointer(libContextAddClassXML(
                 host.context,
                 withReplaced(withReplaced(kClasses, "ClassName=\"velmor.sample.Room\"",
                                           "ClassName=\"velmor.sample.Hall\""),
                              "Default=\"0\">", "Default=\"0\" WriteOnly=\"true\">")
                     .c_str(),
                 false));
             const std::int32_t hall = libDeviceCreate(host.context, "hall", "velmor.sample.Hall", 0);
             EXPECT_TRUE(libDeviceActivateDesignFile(
                 hall,
                 withReplaced(withReplaced(kDesign, "velmor.sample.Room", "velmor.sample.Hall"), "\"room\"",
                              "\"hall\"")
                     .c_str(),
                 0));
             auto object = objectRecord(1);
             // One write-only parameter fails the request for the whole object: the result is
             // empty and the error names "Level", rather than a list that silently leaves it out.
             EXPECT_TRUE(takeBytes(libGetParameters(hall, &object)).empty());
             libDeviceDestroy(hall);
             return std::string();
         },
         {"libGetParameters: handle: ",
          ", exception: Security exception : user cannot read parameter: \"Level\" (id 0) is write-only\n"}},
        {"DSP names the job does not hold",
         [](SampleHost& host) {
             EXPECT_EQ(host.compile().state, 4);
             // A name the job does hold is asked first, to show that the job can answer at all.
             // The names that follow fail for different reasons: DSP0 does not exist, dsp1 differs
             // in case alone, and IO1 is a device of the platform but not a DSP.
             EXPECT_FALSE(takeText(libGetDSPUsageAsPercent(host.job(), "DSP1")).empty());
             for (const char* name : {"DSP0", "dsp1", "IO1"})
                 EXPECT_TRUE(takeBytes(libGetDSPUsageAsPercent(host.job(), name)).empty()) << name;
             return std::string();
         },
         {", error: the job holds no DSP named DSP0 (its DSPs: DSP1, DSP2)\n",
          ", error: the job holds no DSP named dsp1 (its DSPs: DSP1, DSP2)\n",
          ", error: the job holds no DSP named IO1 (its DSPs: DSP1, DSP2)\n"}},
        {"a class misspells the control law of its parameter",
         [](SampleHost& host) {
             // The misspelled control law already shows when the class is added, so no device or
             // design is needed. The class gets the name Lounge to keep it from meeting the Room
             // that the context already has.
             libXDataFreePointer(libContextAddClassXML(
                 host.context,
                 withReplaced(withReplaced(kClasses, "velmor.common.float", "velmor.common.flaot"),
                              "ClassName=\"velmor.sample.Room\"", "ClassName=\"velmor.sample.Lounge\"")
                     .c_str(),
                 false));
             return std::string();
         },
         {"Parameter type missmatch. Parameter name = Level className = velmor.common.flaot"}},
        {"an empty design text, a file name for the text, a class file that is not there",
         [](SampleHost& host) {
             // The two wrong design texts have to be told apart: the empty one is reported as
             // such, while "design.xml" is recognized as something other than XML and quoted back.
             // Both activations answer false, and the device goes without a design until it is
             // destroyed.
             const std::int32_t hall = libDeviceCreate(host.context, "hall", "velmor.sample.Room", 0);
             EXPECT_FALSE(libDeviceActivateDesignFile(hall, "", 0));
             EXPECT_FALSE(libDeviceActivateDesignFile(hall, "design.xml", 0));
             libDeviceDestroy(hall);
             libContextAddClassFile(host.context, "/no/such/folder/classes.xml", false);
             return std::string();
         },
         {", exception: Unable to parse empty string as XML.\n",
          ", exception: The design's XML text is expected, not a file name or other text: \"design.xml\"\n",
          "Failed to open file: /no/such/folder/classes.xml\n"}},
        {"a device of the empty name",
         [](SampleHost& host) {
             // An empty and a null name are treated alike, with 0 and an Error line. This differs
             // from a name already taken or an unknown context, which answer 0 without a line.
             EXPECT_EQ(libDeviceCreate(host.context, "", "velmor.sample.Room", 0), 0);
             EXPECT_EQ(libDeviceCreate(host.context, nullptr, "velmor.sample.Room", 0), 0);
             return std::string();
         },
         {"libDeviceCreate: handle: ", ", exception: Missing device name\n"}},
        {"an input of the design left unwired",
         [](SampleHost&) {
             // Taking out the one wire from Comp3 to LobbyVolume leaves the input i_in/0 without a
             // source. This is a warning and not an error, so it is looked for in the compile's
             // log, whose lines end in "\r\n".
             SampleHost unwired(withReplaced(kClasses,
                                             "<FromDA Name=\"Comp3\" OutPort=\"o_out\" XScript=\"0\"/><ToDA "
                                             "Name=\"LobbyVolume\" InPort=\"i_in\" XScript=\"0\"/>",
                                             ""),
                                "velmor.sample.Room", kDesign);
             return unwired.compile().log;
         },
         {"[Wiring]  Warning: No input of /#MDL//LobbyVolume is wired (its inputs: i_in/0)\r\n"}},
        {"a platform text with a trailing comma, and one whose device names no FPGA port",
         [](SampleHost& host) {
             // The first edit doubles a comma, so the text is no longer JSON and the message gives
             // the offset, line and column. The second keeps the text readable but names a port
             // that the FPGA lacks, so it fails in the validation that follows.
             std::string seen;
             for (const auto& [from, to] :
                  {std::pair<std::string, std::string>{"[32],", "[32],,"}, {"\"out_DSP1\", \"Output", "\"out_DSP9\", \"Output"}}) {
                 const SampleHost::Compiled compiled = host.compile(withReplaced(sampleText("platform.json"), from, to));
                 EXPECT_EQ(compiled.state, 5);
                 // The log and the reason are joined because each must tell the mistake once: the
                 // log as an "Error: " line ending in "\r\n", the reason without that word.
                 seen += compiled.log + "reason: " + compiled.reason + "\n";
             }
             return seen;
         },
         {"Error: Platform description is not JSON: Missing a name for object member. at offset 132 (line 5, column 35)\r\n",
          "reason: Platform description is not JSON: Missing a name for object member. at offset 132 (line 5, column 35)\n",
          "Error: Error validating platform: Device DSP1 input port out_DSP9 was not found in the FPGA I/O ports\r\n",
          "reason: Error validating platform: Device DSP1 input port out_DSP9 was not found in the FPGA I/O ports\n"},
         true},
    };
    for (const auto& c : cases) {
        // A threshold of 0 lets the Info entry statements in as well, so the checks for source
        // locations and empty lines cover them and not just warnings and errors.
        ApiLogScope log(0);
        SampleHost host(kClasses, "velmor.sample.Room", kDesign);
        ASSERT_TRUE(host.activated) << c.name;
        // The mistake must be made before the log is read, since making it is what writes the
        // lines. Its returned text is kept apart from the log because the once rule counts in that
        // text alone.
        const std::string besides = c.make(host);
        const std::string seen = log.lines() + besides;
        std::string missed;
        // All missing texts are collected before the check, so one run reports every one of them.
        // For the once rule a second match is searched from one character past the first. If the
        // text stands just in the API log, the first search gives npos, adding 1 wraps to 0, and
        // the repeated search again finds nothing, so it is not counted as a repeat.
        for (const std::string& text : c.said) {
            const std::size_t at = seen.find(text);
            if (at == std::string::npos)
                missed += "  " + text + "\n";
            else if (c.once && besides.find(text, besides.find(text) + 1) != std::string::npos)
                missed += "  only once: " + text + "\n";
        }
        EXPECT_EQ(missed, "") << c.name;
        const bool located = holdsSourceLocation(seen);
        EXPECT_FALSE(located) << c.name;
        // A line whose body is empty: nothing after the level, and the
        // next line is another line of the log (or there is none).
        std::string empty;
        std::istringstream lines(seen);
        std::string line;
        std::getline(lines, line);
        // The condition matters just for the entry: if there is no text at all, the first read
        // fails and the loop is skipped. After that the break ends it, once the last line has been
        // judged without a successor.
        while (lines || !line.empty()) {
            std::string next;
            const bool more = static_cast<bool>(std::getline(lines, next));
            // In "[Interop:Api]  Error: " the bracket is at 12 and the next ": " at 20, and 20 + 2
            // equals the length of 22, so the body is empty. With a body such as "libProbe: " the
            // first ": " is still the level's, and the sum falls short of the length. A following
            // line without the head is the rest of a message with several lines, so that case is
            // left alone.
            const std::size_t head = line.rfind("[Interop:", 0) == 0 ? line.find("]  ") : std::string::npos;
            if (head != std::string::npos && line.find(": ", head) + 2 == line.size() &&
                (!more || next.rfind("[Interop:", 0) == 0))
                empty += "  " + line + "\n";
            if (!more)
                break;
            line = next;
        }
        EXPECT_EQ(empty, "") << c.name << ": empty lines";
        // The expectations above do not stop the test, so the whole text is printed here once,
        // after all three checks, and a clean case prints nothing.
        if (!missed.empty() || located || !empty.empty())
            ADD_FAILURE() << c.name << ", what the host saw:\n" << seen;
    }
}

} // namespace
} // namespace XModel
