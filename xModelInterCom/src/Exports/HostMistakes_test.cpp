// What a host meets when its class file, design or calls are wrong: the
// sample's files with one mistake each, driven through the C functions as
// the sample host drives them, and what the API log and the compile say.
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"
#include "xModelInterCom/src/Exports/testsupport/SampleHost.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;
using testsupport::memberRecord;
using testsupport::sampleText;
using testsupport::SampleHost;
using testsupport::takeBytes;
using testsupport::withReplaced;

const std::string kClasses = sampleText("classes.xml");
const std::string kDesign = sampleText("design.xml");

// The lines of an API log text that hold the word.
std::vector<std::string> linesWith(const std::string& log, const std::string& word)
{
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
        ApiLogScope log(400);
        SampleHost host(c.classes, c.deviceClass, c.design);
        // Kept as they were: a handle, and an activation that succeeds.
        EXPECT_NE(host.device, 0) << c.name;
        EXPECT_TRUE(host.activated) << c.name;
        EXPECT_EQ(linesWith(log.lines(), "Warning"), c.warnings) << c.name;

        const SampleHost::Compiled compiled = host.compile();
        EXPECT_EQ(compiled.state, 4) << c.name << "\n" << compiled.log;
        const std::string said = "Warning: The design places no processing object: nothing is packed onto the DSPs";
        EXPECT_EQ(compiled.log.find(said) != std::string::npos, c.placesNothing) << c.name << "\n" << compiled.log;
    }
}

TEST(HostMistakes, LayoutAndBindingMistakesNameWhatTheyConcern)
{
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
        std::string call = "libDeviceActivateDesignFile: handle: " + std::to_string(host.device);
        if (!c.atActivation) {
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
    ApiLogScope log(400);
    SampleHost host(kClasses, "velmor.sample.Room", kDesign);
    ASSERT_TRUE(host.activated);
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
        auto member = memberRecord(c.index, c.object);
        EXPECT_TRUE(takeBytes(libGetParameter(host.device, &member)).empty()) << c.text;
        EXPECT_FALSE(libSetParameterFromUnits(host.device, &member, -12.0, nullptr)) << c.text;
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
    ApiLogScope log(400);
    SampleHost host(kClasses, "velmor.sample.Room", kDesign);
    ASSERT_NE(host.device, 0);
    EXPECT_EQ(libDeviceCreate(host.context, "room", "velmor.sample.Room", 0), 0) << "a name the context has";
    EXPECT_EQ(libDeviceCreate(987654, "other", "velmor.sample.Room", 0), 0) << "a context that is not there";
    EXPECT_EQ(log.lines(), "");
}

} // namespace
} // namespace XModel
