#include "Structure/Definitions/LayoutDefinitions.h"

#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/testsupport/Definitions.h"
#include "Structure/testsupport/LayoutDefinitionsFixture.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Structure/Definitions/PropertyInstanceDefinition.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace layout_definitions_test {

using testsupport::VersionedStream;

using testsupport::describePorts;
using testsupport::floatParameter;
using testsupport::LayoutDefinitionsTest;
using testsupport::propertyInstance;


TEST_F(LayoutDefinitionsTest, AClassBuildsPortsLayoutsParametersAndAttributes)
{
    ModelObject& amp = build(ampClass());
    EXPECT_EQ(describePorts(amp), "in Chan_1_In types 1: Chan_1_Trim@0\n"
                                  "in Chan_2_In types 1: Chan_2_Trim@1\n"
                                  "out Out types 3: Gain@2\n"
                                  "layout 1: Chan_1_In/11[0,0] Chan_1_DA/13[2,0] Chan_1_DA/14[0,0] Chan_1_Out/12[0,0]\n"
                                  "layout 1: Chan_2_In/11[0,0] Chan_2_DA/13[2,1] Chan_2_DA/14[1,0] Chan_2_Out/12[0,0]\n")
        << "IndexX runs 0, 1 over the channels; the X script 2.7 truncates to 2";
    EXPECT_FLOAT_EQ(static_cast<float>(amp.findParameter("Volume", kAdministratorAddress)
                                           .getNumber(kAdministratorAddress, {})),
                    1.0f)
        << "the alias finds the gain at its default";
    EXPECT_EQ(amp.getInputPort("Chan_2_In").getProperty("Socket", AnyValue(0)).as<MString>(), "XLR");
    EXPECT_EQ(amp.deviceAbstractions().named("Chan_1_DA").getProperties().at("Slot").as<int>(), 7);
    AttributeBase& colour = amp.getAttribute(0x8000);
    EXPECT_EQ(colour.getName(), "Colour");
    EXPECT_EQ(colour.getProperty("Hint", AnyValue(0)).as<MString>(), "warm");
    EXPECT_EQ(amp.getProperty("Vendor", AnyValue(0)).as<MString>(), "none");
    EXPECT_FALSE(amp.getOwnProperties().count("Socket")) << "a port's property stays on the port";
}

TEST_F(LayoutDefinitionsTest, MaskBitsSuppressAMemberAndEverythingInside)
{
    ModelObject& amp = build(ampClass(), InputDefinition::kMaskBit | LayoutDefinition::kMaskBit);
    EXPECT_EQ(describePorts(amp), "out Out types 3: Gain@0\n");
    EXPECT_FALSE(amp.hasParameter("Chan_1_Trim", kAdministratorAddress));
}

TEST_F(LayoutDefinitionsTest, AParameterTwiceOnOnePortIsADuplicate)
{
    ModelObjectStructure twice(&context, "Twice");
    auto in = std::make_unique<InputDefinition>(&context, "In", 1);
    in->addMember(floatParameter(context, "Trim"));
    in->addMember(floatParameter(context, "Trim"));
    twice.members().addMember(std::move(in));
    EXPECT_THROW(build(twice), DuplicateParameterException);
}

TEST_F(LayoutDefinitionsTest, AnIfBuildsItsMembersOnlyWhileItsConditionHolds)
{
    ModelObjectStructure gated(&context, "Gated");
    for (const char* condition : {"1 == 1", "1 == 2"}) {
        auto branch = std::make_unique<IfDefinition>(&context);
        branch->setCondition(condition);
        branch->addMember(std::make_unique<InputDefinition>(&context, condition, 1));
        gated.members().addMember(std::move(branch));
    }
    ModelObject& object = build(gated);
    EXPECT_TRUE(object.wiring().hasInput("1 == 1"));
    EXPECT_FALSE(object.wiring().hasInput("1 == 2"));
}

TEST(WireEndTexts, NameTheEndWithItsPortsAndElement)
{
    LibContext context;
    const DAWireEndDefinition::Fields fields{"Mix", "in", "out", 0, 0, "", ""};
    EXPECT_EQ(FromInputDefinition(&context, "A", 5).describe("A", {}), "From input : A Type : 5");
    EXPECT_EQ(ToOutputDefinition(&context, "B", 2).describe("B", {}), "To output : B Type : 2");
    EXPECT_EQ(LayoutDADefinition(&context, fields).describe("Mix", {1, 0}), "Via DA : Mix(in[1, 0]out[1, 0])");
    EXPECT_EQ(ToDADefinition(&context, fields).describe("Mix", {1, 0}), "To DA : Mix(in[1, 0])");
    EXPECT_EQ(FromDADefinition(&context, fields).describe("Mix", {1, 0}), "From DA : Mix(out[1,0])");
}

TEST(WireEndRecords, ScriptsTravelFromVersionElevenOn)
{
    LibContext context;
    LayoutDefinition layout(&context, DALayout::Auto);
    layout.addMember(std::make_unique<LayoutDADefinition>(
        &context, DAWireEndDefinition::Fields{"Mix", "in", "out", 3, 4, "IndexX", "1"}));
    layout.addMember(std::make_unique<ToDADefinition>(&context, DAWireEndDefinition::Fields{"To", "i", "", 5, 0, "x", "y"}));
    layout.addMember(std::make_unique<FromDADefinition>(&context, DAWireEndDefinition::Fields{"From", "", "o", 0, 6, "x", ""}));
    layout.addMember(std::make_unique<FromInputDefinition>(&context, "In", 9));
    for (std::uint32_t version : {10u, 12u}) {
        VersionedStream stream(version);
        layout.write(stream);
        LayoutDefinition back(&context);
        back.read(stream);
        ASSERT_EQ(back.memberCount(), 4u);
        EXPECT_EQ(back.getLayoutType(), DALayout::Auto);
        const auto& via = dynamic_cast<const LayoutDADefinition&>(back.member(0)).fields();
        EXPECT_EQ(via.name + via.inPort + via.outPort, "Mixinout");
        EXPECT_EQ(via.inPortOffset * 10 + via.outPortOffset, 34u);
        EXPECT_EQ(via.xScript, version > 10 ? "IndexX" : "") << version;
        EXPECT_EQ(via.yScript, version > 10 ? "1" : "") << version;
        const auto& to = dynamic_cast<const ToDADefinition&>(back.member(1)).fields();
        EXPECT_EQ(to.inPort + std::to_string(to.inPortOffset), "i5");
        const auto& from = dynamic_cast<const FromDADefinition&>(back.member(2)).fields();
        EXPECT_EQ(from.outPort + std::to_string(from.outPortOffset), "o6");
        const auto& in = dynamic_cast<const FromInputDefinition&>(back.member(3));
        EXPECT_EQ(in.getName() + std::to_string(in.getPortTypes()), "In9");
    }
}

} // namespace layout_definitions_test
} // namespace XModel
