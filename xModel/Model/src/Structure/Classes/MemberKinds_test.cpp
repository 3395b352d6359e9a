/*
 * Checks the members of class descriptions in three ways: as records written to a stream and read
 * back, as objects built on a device, and as conditions evaluated in separate build contexts.
 * Descriptions are put together in code, mostly with script texts whose results the tests can
 * predict. The fixture supplies an initialized library context and keeps the device alive while a
 * test looks at the object built on it.
 */
#include "Attributes/AttributeBase.h"
#include "Context/LibContext.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/MemberGroup.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Definitions/ModelObjectDefinition.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Structure/Definitions/PropertyInstanceDefinition.h"
#include "Structure/Definitions/VariableDefinitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

struct MemberKindsTest : ::testing::Test {
    // The context is set up before the test body runs, since the definitions made there are given
    // its address.
    MemberKindsTest()
    {
        context.initialize();
        context.controlLawRegistry().registerBuiltInLaws(&context);
    }

    // Builds with a fresh context and no settings. The returned object belongs to the fixture's
    // device, so a second call, which replaces the device, ends the life of the first object.
    ModelObject& build(const ModelObjectStructure& description)
    {
        device = std::make_unique<Device>(&context, 1, description.getClassName(), "dev");
        MemberInfo info;
        description.instantiate(device->getRootObject(), info);
        return device->getRootObject();
    }

    // Declared before the device and so destroyed after it; the device was constructed with this
    // context's address.
    LibContext context;
    std::unique_ptr<Device> device;
};

// Puts one member of each listed kind into a tree, then compares the kinds, in order, before and
// after a round trip through a stream.
TEST_F(MemberKindsTest, EveryKindOfTheTableReadsBackAsItsOwnClass)
{
    ModelObjectStructure all(&context, "All");
    StructureMember& top = all.members();
    top.addMember(std::make_unique<MemberGroup>(&context));
    top.addMember(std::make_unique<IfDefinition>(&context));
    auto gain = std::make_unique<ParameterDefinition<float>>(&context);
    gain->initialize(0, "velmor.common.powergain", "Gain", 0x10000, 7, AnyValue(0.0f), AnyValue(1.0f), AnyValue(0.0f), AnyValue(0.1f), "", "");
    top.addMember(std::move(gain));
    top.addMember(std::make_unique<DeviceAbstractionDefinition>(&context, 3, "Mixer", "DA"));
    top.addMember(std::make_unique<ModelObjectDefinition>(&context, "Leaf", "leaf"));
    top.addMember(std::make_unique<BindingDefinition>(&context, "p", "DA", "Gain", 0, DAParameterIndex{}, "", ""));
    top.addMember(std::make_unique<InputDefinition>(&context, "In", 1));
    top.addMember(std::make_unique<OutputDefinition>(&context, "Out", 1));
    // The one member here that gets members of its own. Their kinds come right after its 10 in the
    // expected list, which is why 24 and 25 stand before 16.
    auto layout = std::make_unique<LayoutDefinition>(&context, 1);
    layout->addMember(std::make_unique<FromInputDefinition>(&context, "In", 1));
    layout->addMember(std::make_unique<ToOutputDefinition>(&context, "Out", 1));
    layout->addMember(std::make_unique<LayoutDADefinition>(&context, DAWireEndDefinition::Fields{"DA", "", "", 0, 0, "", ""}));
    layout->addMember(std::make_unique<ToDADefinition>(&context, DAWireEndDefinition::Fields{"DA", "", "", 0, 0, "", ""}));
    layout->addMember(std::make_unique<FromDADefinition>(&context, DAWireEndDefinition::Fields{"DA", "", "", 0, 0, "", ""}));
    layout->addMember(std::make_unique<LayoutPushDefinition>(&context));
    layout->addMember(std::make_unique<LayoutPopDefinition>(&context));
    top.addMember(std::move(layout));
    top.addMember(std::make_unique<EnumDefinition>(&context, "Off|On", false));
    auto colour = std::make_unique<AttributeDefinition<int>>(&context);
    colour->initialize(1, "Colour", AnyValue(0), AnyValue(9), AnyValue(3), "");
    top.addMember(std::move(colour));
    top.addMember(std::make_unique<AttributeValueDefinition>(&context, "Min", "1"));
    top.addMember(std::make_unique<DAParameterValueDefinition>(&context, "DA", "Gain", DAParameterIndex{-1, -1}, "1", false));
    auto property = std::unique_ptr<PropertyInstanceDefinitionBase>(
        createPropertyInstanceDefinition(9, &context));
    property->initialize("P", AnyValue(MString()), false, "x");
    top.addMember(std::move(property));
    top.addMember(std::make_unique<ExpandInfoMember>(&context, 4, 2, ""));
    top.addMember(std::make_unique<VariableDefinition>(&context, "v", "1"));
    top.addMember(std::make_unique<AllocateDeviceIODefinition>(&context, "GPI", "io"));
    top.addMember(std::make_unique<DAConstraintDefinition>(&context, "c", "8", "8"));

    // Lists a member and then its direct members. Two levels are enough, because nothing in this
    // tree is nested deeper.
    auto kinds = [](const StructureMember& m) {
        std::vector<std::uint32_t> out;
        for (std::size_t i = 0; i < m.memberCount(); ++i) {
            out.push_back(m.member(i).getKind());
            for (std::size_t j = 0; j < m.member(i).memberCount(); ++j)
                out.push_back(m.member(i).member(j).getKind());
        }
        return out;
    };
    MemoryStream stream;
    top.write(stream);
    // Starts without members, so the kinds found in it later come from the stream.
    ModelObjectStructure back(&context, "All");
    back.members().read(stream);
    const std::vector<std::uint32_t> expected{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25,
                                              16, 17, 18, 19, 20, 21, 23, 26, 27};
    EXPECT_EQ(kinds(top), expected);
    EXPECT_EQ(kinds(back.members()), expected);
    // Kinds alone would not show a field that got lost in reading; writing again reveals one that
    // changes the record's length.
    MemoryStream again;
    back.members().write(again);
    EXPECT_EQ(again.size(), stream.size()) << "the read members write the same record";
}

// Follows nested definitions into a finished parameter and a finished attribute, and an index
// value into the attribute's id.
TEST_F(MemberKindsTest, EnumTextsAttributeValuesAndIndexMembersShapeTheMembers)
{
    ModelObjectStructure shaped(&context, "Shaped");
    auto mode = std::make_unique<ParameterDefinition<int>>(&context);
    mode->initialize(0, "", "Mode", 0x10000, 7, AnyValue(0), AnyValue(5), AnyValue(0), AnyValue(1), "", "");
    mode->addMember(std::make_unique<EnumDefinition>(&context, "A|B", false));
    // The inner quotes make the script's result a text, which is cut at its bars into "C", "D" and
    // an empty piece. The definition above is marked as plain text, so "A|B" stays one entry.
    mode->addMember(std::make_unique<EnumDefinition>(&context, "'C|D|'", true));
    // Evaluated as a script, giving 3, which replaces the maximum of 5 given to initialize.
    mode->addMember(std::make_unique<AttributeValueDefinition>(&context, "Max", "2 + 1"));
    shaped.members().addMember(std::move(mode));
    // Attribute ids add the ParameterID value the index member sets.
    shaped.members().addMember(std::make_unique<ExpandInfoMember>(&context, 0, MemberInfo::ParameterID, "16.9"));
    auto level = std::make_unique<AttributeDefinition<int>>(&context);
    // The script result 16.9 counts as 16, so id 5 becomes 5 + 16 = 21, the id looked up below.
    level->initialize(5, "Level", AnyValue(0), AnyValue(100), AnyValue(50), "");
    // The quoted script gives a text and the unquoted 70 below gives a number, so the two values
    // reach the attribute through the builder's text and number callbacks.
    level->addMember(std::make_unique<AttributeValueDefinition>(&context, "Max", "'80'"));
    level->addMember(std::make_unique<AttributeValueDefinition>(&context, "Default", "70"));
    level->addMember(std::make_unique<EnumDefinition>(&context, "x", false));
    shaped.members().addMember(std::move(level));

    ModelObject& object = build(shaped);
    ParameterBase& parameter = object.findParameter("Mode", kAdministratorAddress);
    EXPECT_EQ(parameter.getEnumList(), (std::vector<std::string>{"A|B", "C", "D", ""}))
        << "a plain text keeps its bar; a script's result is cut at each, the last empty piece kept";
    EXPECT_EQ(parameter.getAttributeByName("Max").toDouble(), 3.0);
    AttributeBase& attribute = object.getAttribute(21);
    EXPECT_EQ(attribute.getName(), "Level");
    EXPECT_EQ(attribute.getMaxAsDouble(), 80.0) << "a text result sets the maximum from its text";
    EXPECT_EQ(attribute.getValueAsDouble(), 70.0);
    EXPECT_EQ(attribute.getEnumCount(), 1u);
}

// Shows that masking one kind of member leaves the others at work: the enumeration text is
// dropped, while the maximum still comes from the variable.
TEST_F(MemberKindsTest, TheEnumMaskBitDropsEnumTextsButVariablesStillAct)
{
    ModelObjectStructure masked(&context, "Masked");
    masked.members().addMember(std::make_unique<VariableDefinition>(&context, "n", "3"));
    auto mode = std::make_unique<ParameterDefinition<int>>(&context);
    mode->initialize(0, "", "Mode", 0x10000, 7, AnyValue(0), AnyValue(5), AnyValue(0), AnyValue(1), "", "");
    mode->addMember(std::make_unique<EnumDefinition>(&context, "A", false));
    // Reads the variable defined before the parameter, so the maximum changes from 5 to 3.
    mode->addMember(std::make_unique<AttributeValueDefinition>(&context, "Max", "n"));
    masked.members().addMember(std::move(mode));
    device = std::make_unique<Device>(&context, 1, "Masked", "dev");
    MemberInfo info;
    // The mask must be in the context before the build starts. The fixture's build makes its own
    // context, so the steps are written out here.
    info.state().memberMask = EnumDefinition::kMaskBit;
    masked.instantiate(device->getRootObject(), info);
    ParameterBase& parameter = device->getRootObject().findParameter("Mode", kAdministratorAddress);
    EXPECT_TRUE(parameter.getEnumList().empty());
    EXPECT_EQ(parameter.getAttributeByName("Max").toDouble(), 3.0);
}

// Covers what counts as true, then shows that one member can hold different results in two builds.
TEST_F(MemberKindsTest, ConditionResultsLiveInTheBuildThatEvaluatedThem)
{
    struct Case {
        const char* condition;
        bool expected;
    };
    // An empty condition, a text, a nonzero value and 0/0, which is not a number, count as true;
    // plain 0 counts as false.
    for (const Case& c : {Case{"", true}, Case{"0", false}, Case{"0/0", true}, Case{"'text'", true},
                          Case{"flag", true}}) {
        IfDefinition member(&context);
        member.setCondition(c.condition);
        // A new context for each case, so no variable or stored result carries over from the case
        // before.
        MemberInfo info;
        // Needed before setVariable, which throws when there is no variable scope.
        info.pushVariableScope();
        info.setVariable("flag", AnyValue(2.0));
        EXPECT_EQ(member.evaluateCondition(info, true), c.expected) << c.condition;
    }

    IfDefinition gate(&context);
    gate.setCondition("flag");
    MemberInfo first;
    first.pushVariableScope();
    first.setVariable("flag", AnyValue(1.0));
    MemberInfo second;
    second.pushVariableScope();
    second.setVariable("flag", AnyValue(0.0));
    // With false as second argument a stored result is reused if there is one; with true the
    // condition is evaluated again and the new result stored.
    EXPECT_TRUE(gate.evaluateCondition(first, false)) << "nothing stored yet: evaluated";
    EXPECT_FALSE(gate.evaluateCondition(second, true));
    // The variable is now 0 but the stored result is still true, so the next two lines differ by
    // their second argument alone.
    first.setVariable("flag", AnyValue(0.0));
    EXPECT_TRUE(gate.evaluateCondition(first, false)) << "the first build keeps its own result";
    EXPECT_FALSE(gate.evaluateCondition(first, true));
    EXPECT_FALSE(gate.evaluateCondition(second, false));
}

} // namespace
} // namespace XModel
