#include "Host/ZorvaInterComAccess.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Stream/MemoryStream.h"
#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::AccessDevice;
using testsupport::ApiLogScope;
using testsupport::HostRecord;
using testsupport::takeBytes;
using testsupport::takeText;

using testsupport::textPairsRecord;

// The access device with "Audio" and "Logic" containers and the class
// "velmor.test.Gain" (a parameter "Gain", ports "In" and "Out").
struct EditDevice : AccessDevice {
    EditDevice()
    {
        LibContext* context = device->getLibContext();
        new ModelObjectCreator<testsupport::ReadyGain>(context, "velmor.test.Gain");
        classRegistryOf(*context).registerClass("velmor.test.Gain", ModelObjectStructure(context, "velmor.test.Gain"));
        audio = child(*top, "Audio");
        logic = child(*top, "Logic");
    }
    ModelObject* audio;
    ModelObject* logic;
};

TEST(ObjectEditExports, CreateRefusals)
{
    EditDevice d;
    HostRecord none = textPairsRecord({});
    HostRecord gain = textPairsRecord({{"Gain", "3.5"}});
    struct Case {
        const char* path;
        bool created;
    };
    const Case cases[] = {{"/Audio/G1", true}, {"/Audio/G1", false}, {"/Audio", false},
                          {"/Mixer/G2", false}, {"/Audio/G3/", false}, {"/Logic/G1", true}};
    for (const Case& c : cases)
        EXPECT_EQ(libRouterObjectCreate(d.handle, c.path, "velmor.test.Gain", &none), c.created) << c.path;
    EXPECT_TRUE(libRouterObjectCreate(d.handle, "/Audio/G4", "velmor.test.Gain", &gain));
    EXPECT_FLOAT_EQ(static_cast<float>(d.audio->findChild("G4", kAdministratorAddress)
                                           .findParameter("Gain", kAdministratorAddress)
                                           .getNumber(kAdministratorAddress, {})),
                    3.5f);
    EXPECT_EQ(d.top->getProperty("xmodel.gapi.design", AnyValue()).toString(), "yes");

    ApiLogScope log(0);
    XData empty{nullptr, 0, 0, nullptr};
    EXPECT_FALSE(libRouterObjectCreate(d.handle, "/Audio/G5", "velmor.test.Gain", &empty));
    EXPECT_FALSE(libRouterObjectCreate(d.handle, "/Audio/G6", "velmor.test.None", &none));
    EXPECT_FALSE(libRouterObjectCreate(31337, "/Audio/G7", "velmor.test.Gain", &none));
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("Error: libRouterObjectCreate: handle: " + std::to_string(d.handle) + ", exception: "),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("Info: libRouterObjectCreate: handle: 31337, error: invalid handle\n"), std::string::npos)
        << lines;
}

TEST(ObjectEditExports, RenameDeleteAndWires)
{
    EditDevice d;
    HostRecord none = textPairsRecord({});
    ASSERT_TRUE(libRouterObjectCreate(d.handle, "/Audio/A", "velmor.test.Gain", &none));
    ASSERT_TRUE(libRouterObjectCreate(d.handle, "/Audio/B", "velmor.test.Gain", &none));
    ASSERT_TRUE(libRouterObjectCreate(d.handle, "/Logic/C", "velmor.test.Gain", &none));
    EXPECT_TRUE(libRouterObjectRename(d.handle, "/Audio/A", "A"));
    EXPECT_FALSE(libRouterObjectRename(d.handle, "/Audio/A", "B"));
    EXPECT_TRUE(libRouterObjectRename(d.handle, "//Other/Audio/X", "Y"));

    EXPECT_EQ(takeBytes(libRouterObjectWiresGet(d.handle, "/Audio/A")), std::vector<unsigned char>({0, 0, 0, 0}));
    EXPECT_TRUE(takeBytes(libRouterObjectWiresGet(d.handle, "/Audio/Nothing")).empty());
    EXPECT_FALSE(libRouterObjectWireCreate(d.handle, "/Audio/A", "Out", "/Logic/C", "In")) << "other parents";
    EXPECT_FALSE(libRouterObjectWireCreate(d.handle, "/Audio/A", "In", "/Audio/B", "In")) << "from an input";
    EXPECT_FALSE(libRouterObjectWireCreate(d.handle, "/Audio/A", "Out", "/Audio/B", "Out")) << "to an output";
    EXPECT_TRUE(libRouterObjectWireCreate(d.handle, "/Audio/A", "Out", "/Audio/B", "In"));

    MemoryStream wires;
    const std::vector<unsigned char> bytes = takeBytes(libRouterObjectWiresGet(d.handle, "/Audio/B"));
    wires.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_EQ(wires.readUInt32(), 1u);
    Wire wire;
    wire.read(wires);
    EXPECT_EQ(wire.source.kind, 1);
    EXPECT_EQ(wire.source.path, "/Audio/A");
    EXPECT_EQ(wire.source.name, "Out");
    EXPECT_EQ(wire.source.index, 0);
    EXPECT_EQ(wire.target.kind, 0);
    EXPECT_EQ(wire.target.path, "/Audio/B");
    EXPECT_EQ(wires.readPosition(), wires.size());

    EXPECT_TRUE(libRouterObjectWireDelete(d.handle, "/Audio/B", "In"));
    EXPECT_EQ(takeBytes(libRouterObjectWiresGet(d.handle, "/Audio/B")), std::vector<unsigned char>({0, 0, 0, 0}));
    EXPECT_TRUE(libRouterObjectDelete(d.handle, "/Audio/B"));
    EXPECT_FALSE(libRouterObjectDelete(d.handle, "/Audio/B"));
    EXPECT_EQ(d.audio->getChildren().size(), 1u);
}

TEST(ObjectEditExports, SerializeAndDeserializeContainers)
{
    EditDevice d;
    HostRecord none = textPairsRecord({});
    ASSERT_TRUE(libRouterObjectCreate(d.handle, "/Logic/L1", "velmor.test.Gain", &none));
    const std::string logic = takeText(libRouterObjectSerialize(d.handle, "/Logic"));
    EXPECT_NE(logic.find("L1"), std::string::npos) << logic;
    EXPECT_EQ(takeText(libRouterObjectSerialize(d.handle, "/Anything/Logic")), logic)
        << "only the last segment counts";
    const std::string whole = takeText(libRouterObjectSerialize(d.handle, "/"));
    EXPECT_NE(whole.find("L1"), std::string::npos) << whole;
    ApiLogScope log(0);
    EXPECT_TRUE(takeBytes(libRouterObjectSerialize(d.handle, "/Mixer")).empty());
    EXPECT_EQ(log.lines().find("Error"), std::string::npos) << "a refused path is no error";

    EXPECT_FALSE(libRouterObjectDeserialize(d.handle, "/Logic", "<Design/>"));
    EXPECT_EQ(d.logic->getChildren().size(), 1u) << "text without a device changes nothing";
}

} // namespace
} // namespace XModel
