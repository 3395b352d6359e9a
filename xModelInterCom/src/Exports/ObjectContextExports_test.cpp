#include "Host/ZorvaInterComAccess.h"

#include "Structure/Configurations/Configuration.h"
#include "Stream/MemoryStream.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::memberRecord;
using testsupport::objectRecord;
using testsupport::takeBytes;

const char* const kTrimClass = R"(<ProcessingObject Version="1" ClassName="velmor.test.Trim">)"
                               R"(<Property Name="category">dynamics</Property>)"
                               R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                               R"(<Attribute Name="Trim" ID="2" Min="-12" Max="12" Default="3"/></ProcessingObject>)";

HostRecord instanceRecord(const std::string& className, const std::string& name)
{
    MemoryStream stream;
    ConfigObjectInstance(className, name, ModelObjectSettings()).write(stream);
    return HostRecord(stream);
}

struct Calls {
    int parameterChanges = 0;
    int overrideSets = 0;
    bool handled = false;
    std::string lastPath;
} calls;

void onParameter(std::int32_t, XData* record)
{
    ++calls.parameterChanges;
    takeBytes(record);
}
bool onOverrideSet(std::int32_t, const char* path, const char*)
{
    ++calls.overrideSets;
    calls.lastPath = path;
    return calls.handled;
}
const char* onOverrideGet(std::int32_t, const char*) { return "true|-7"; }

struct ObjectContextTest : ::testing::Test {
    void SetUp() override
    {
        calls = Calls();
        handle = libObjCreateLibContext("scratch");
        ASSERT_NE(handle, 0);
    }
    void TearDown() override { libObjDestroyLibContext(handle); }

    // The Trim class added and one instance "T1" built: object id 2.
    void buildTrim()
    {
        takeBytes(libObjAddDefinitionXML(handle, kTrimClass));
        HostRecord instance = instanceRecord("velmor.test.Trim", "T1");
        ASSERT_FALSE(takeBytes(libObjExpandObject(handle, &instance)).empty());
    }
    float level()
    {
        HostRecord member = memberRecord(0, 2);
        MemoryStream record;
        const std::vector<unsigned char> bytes = takeBytes(libObjGetParameter(handle, &member));
        record.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::string text;
        for (int i = 0; i < 4; ++i)
            record.readString(text);
        return static_cast<float>(record.readDouble());
    }

    std::int32_t handle = 0;
};

TEST_F(ObjectContextTest, HandlesCountUpAndAreRemovedOnce)
{
    const std::int32_t next = libObjCreateLibContext("second");
    EXPECT_EQ(next, handle + 1);
    EXPECT_EQ(libObjDestroyLibContext(next), 1);
    EXPECT_EQ(libObjDestroyLibContext(next), 0);
    EXPECT_EQ(libObjCreateLibContext("third"), next + 1) << "handles are not reused";
    libObjDestroyLibContext(next + 1);
}

TEST_F(ObjectContextTest, AddingAClassAnswersWithItsDefinition)
{
    ApiLogScope log(0);
    const std::vector<unsigned char> added = takeBytes(libObjAddDefinitionXML(handle, kTrimClass));
    EXPECT_FALSE(added.empty());
    EXPECT_EQ(added, takeBytes(libObjGetObjectDefinition(handle, "velmor.test.Trim")));
    const std::string h = std::to_string(handle);
    EXPECT_TRUE(takeBytes(libObjGetObjectDefinition(handle, "velmor.test.None")).empty());
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Info: libObjGetObjectDefinition: handle: " + h + ", classId: velmor.test.Trim\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Error: libObjGetObjectDefinition: handle: " + h +
                         ", classId: velmor.test.None, failed: classID not found\n"),
              std::string::npos)
        << lines;
    MemoryStream metadata;
    const std::vector<unsigned char> map = takeBytes(libObjGetMetadata(handle));
    metadata.writeRaw(map.data(), static_cast<std::uint32_t>(map.size()));
    EXPECT_GE(metadata.readUInt32(), 1u);
}

TEST_F(ObjectContextTest, TheBuiltInstanceIsObjectTwoAndASecondBuildReplacesIt)
{
    buildTrim();
    HostRecord object = objectRecord(2);
    MemoryStream parameters;
    const std::vector<unsigned char> bytes = takeBytes(libObjGetParameters(handle, &object));
    parameters.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(parameters.readUInt32(), 1u);
    std::string name;
    parameters.readString(name);
    EXPECT_EQ(name, "Level");

    libObjSetParameterChangeCallback(handle, onParameter);
    HostRecord instance = instanceRecord("velmor.test.Trim", "T2");
    ASSERT_FALSE(takeBytes(libObjExpandObject(handle, &instance)).empty());
    HostRecord member = memberRecord(0, 2);
    EXPECT_TRUE(libObjSetParameterFromUnits(handle, &member, -6.0, nullptr));
    EXPECT_FLOAT_EQ(level(), -6.0f);
    EXPECT_EQ(calls.parameterChanges, 1) << "the callback belongs to the context, not the object";
}

TEST_F(ObjectContextTest, TheHostsOwnChangesSkipTheOverride)
{
    buildTrim();
    int originator = 0;
    int other = 0;
    libObjSetParameterChangeCallback(handle, onParameter);
    libObjSetOverrideParameterGetSetCallback(handle, nullptr, onOverrideSet, &originator);
    HostRecord member = memberRecord(0, 2);

    EXPECT_TRUE(libObjSetParameterFromUnits(handle, &member, -10.0, &originator));
    EXPECT_EQ(calls.overrideSets, 0);
    EXPECT_EQ(calls.parameterChanges, 1);
    EXPECT_FLOAT_EQ(level(), -10.0f);

    calls.handled = true;
    EXPECT_TRUE(libObjSetParameterFromUnits(handle, &member, -20.0, &other));
    EXPECT_EQ(calls.overrideSets, 1);
    EXPECT_NE(calls.lastPath.find("Level"), std::string::npos) << calls.lastPath;
    EXPECT_FLOAT_EQ(level(), -10.0f) << "a set the host handles is not stored";

    // Removed: nothing asks the host; a new registration without a pointer
    // leaves the device as its own originator, so the pointer is asked.
    libObjRemoveOverrideParameterGetSetCallback(handle);
    EXPECT_TRUE(libObjSetParameterFromUnits(handle, &member, -5.0, &originator));
    EXPECT_EQ(calls.overrideSets, 1);
    libObjSetOverrideParameterGetSetCallback(handle, nullptr, onOverrideSet, nullptr);
    EXPECT_TRUE(libObjSetParameterFromUnits(handle, &member, -4.0, &originator));
    EXPECT_EQ(calls.overrideSets, 2);

    // The override-get answer replaces what is read.
    libObjSetOverrideParameterGetSetCallback(handle, onOverrideGet, nullptr, nullptr);
    EXPECT_FLOAT_EQ(level(), -7.0f);
}

TEST_F(ObjectContextTest, UnknownHandlesAndIdsFailCleanly)
{
    ApiLogScope log(0);
    libObjSetParameterChangeCallback(99999, onParameter);
    HostRecord object = objectRecord(2);
    EXPECT_TRUE(takeBytes(libObjGetParameters(99999, &object)).empty());
    EXPECT_TRUE(takeBytes(libObjGetParameters(handle, &object)).empty()) << "nothing is built yet";
    HostRecord member = memberRecord(0, 2);
    EXPECT_FALSE(libObjSetParameterFromString(handle, &member, "1", nullptr));
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Error: libObjSetParameterChangeCallback: handle: 99999, error: invalid handle\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Error: libObjSetParameterFromString: handle: " + std::to_string(handle) +
                         ", value: 1, exception: "),
              std::string::npos)
        << lines;
    HostRecord device = objectRecord(0);
    EXPECT_FALSE(takeBytes(libObjGetAttributes(handle, &device)).empty()) << "the device itself is object 0";
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// Every cut of a real instance record, and one whose child count lies, is
// refused through the export's frame; the context stays usable.
TEST_F(ObjectContextTest, CutInstanceRecordsAreRefused)
{
    takeBytes(libObjAddDefinitionXML(handle, kTrimClass));
    MemoryStream whole;
    ConfigObjectInstance("velmor.test.Trim", "T1", ModelObjectSettings()).write(whole);
    for (std::uint32_t cut = 0; cut < whole.size(); ++cut) {
        MemoryStream part;
        part.writeRaw(whole.data(), cut);
        HostRecord record(part);
        EXPECT_TRUE(takeBytes(libObjExpandObject(handle, &record)).empty()) << cut;
    }
    MemoryStream lying;
    lying.writeString("velmor.test.Trim");
    lying.writeString("T1");
    for (int i = 0; i < 8; ++i)
        lying.writeUInt32(0xFFFFFFFFu);
    HostRecord record(lying);
    EXPECT_TRUE(takeBytes(libObjExpandObject(handle, &record)).empty());
    HostRecord instance = instanceRecord("velmor.test.Trim", "T1");
    EXPECT_FALSE(takeBytes(libObjExpandObject(handle, &instance)).empty());
}

} // namespace
} // namespace XModel
