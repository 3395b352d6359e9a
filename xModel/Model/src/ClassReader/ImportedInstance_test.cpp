/*
 * Follows preset values from the class text to the built object. The constructor registers both
 * classes in the fixture's context; the tests then look at the stored member definition, at an
 * object created from the class, and at a device built from a design with records of its own. The
 * same presets run through all three, above all -12 for Gain and 5 for mode on the inner g. The
 * order of the members in the Strip text matters, since stripMember picks them by position.
 */
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Structure/testsupport/ModelFixture.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Definitions/ModelObjectDefinitionImport.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "ClassReader/POParser.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

using testsupport::ModelFixture;

// "Wrap" holds a Gain "g"; "Strip" holds a Wrap "front" of the existing
// class with preset values for itself and for its "g", and an inline one.
const char* const kWrap = R"(<ProcessingObject Version="1" ClassName="velmor.fixture.Wrap">
  <ObjectInstance Name="g" ClassName="Gain"/>
</ProcessingObject>)";

// The inner ClassName "Ignored" and the element Unknown are there to be passed over: neither may
// change the presets. The empty trim value, by contrast, has to be stored.
const char* const kStrip = R"(<ProcessingObject Version="1" ClassName="velmor.fixture.Strip">
  <ObjectInstance Name="front" ClassName="velmor.fixture.Wrap" Alias="Front">
    <Property Name="label">front &amp; centre</Property>
    <Meta Name="note">kept</Meta>
    <Float64Property Name="scale">0.25</Float64Property>
    <ObjectInstance Name="g" ClassName="Ignored" Alias="Main">
      <ParameterValue Name="Gain">-12</ParameterValue>
      <AttributeValue Name="mode">5</AttributeValue>
      <AttributeValue Name="trim"/>
      <Unknown Name="mode">9</Unknown>
    </ObjectInstance>
  </ObjectInstance>
  <ObjectInstance Name="own" DeclareClassName="velmor.fixture.Own" ClassName="Gain"/>
</ProcessingObject>)";

class ImportedInstanceTest : public ::testing::Test, public ModelFixture {
protected:
    ImportedInstanceTest()
    {
        for (const char* text : {kWrap, kStrip}) {
            CPOParser parser(&context);
            CPOClassInfo info;
            parser.parseXml(info, text);
        }
    }

    // Position 0 is front and position 1 is own, in the order of the text.
    const StructureMember& stripMember(std::size_t i)
    {
        return classRegistryOf(context).getClass("velmor.fixture.Strip")->members().member(i);
    }

    TestDevice d = makeDevice("Dev");
};

TEST_F(ImportedInstanceTest, TheMemberElementBecomesPresetValues)
{
    const auto* front = dynamic_cast<const ModelObjectDefinitionImport*>(&stripMember(0));
    ASSERT_NE(front, nullptr) << "kind " << stripMember(0).getKind();
    EXPECT_EQ(front->getClassName(), "velmor.fixture.Wrap");
    // The alias goes to the member's .name property, while the record below keeps the name front.
    EXPECT_EQ(front->getProperty(".name", AnyValue(MString())).toString(), "Front");
    const ConfigObjectInstance& presets = front->instance();
    EXPECT_EQ(presets.className, "velmor.fixture.Wrap");
    EXPECT_EQ(presets.name, "front");
    const ValueMap& properties = presets.settings.getProperties();
    ASSERT_EQ(properties.size(), 3u);
    // The entity is resolved when the XML is read, so the stored text has a plain ampersand.
    EXPECT_EQ(properties.at("label").toString(), "front & centre");
    EXPECT_EQ(properties.at("note").toString(), "kept");
    EXPECT_EQ(properties.at("scale").getType(), 7u) << "a typed property keeps its type";
    EXPECT_EQ(properties.at("scale").toString(), "0.25");

    ASSERT_EQ(presets.children.size(), 1u);
    const ConfigObjectInstance& g = presets.children[0];
    EXPECT_EQ(g.name, "g");
    EXPECT_EQ(g.className, "") << "a nested record fits the child whatever its class";
    EXPECT_EQ(g.settings.getProperties().at(".name").toString(), "Main");
    AnyValue value;
    std::string format;
    // The preset is kept as text with the format "string"; the next test reads it back from an
    // object as a number.
    ASSERT_TRUE(g.settings.getParameterValue("Gain", value, format));
    EXPECT_EQ(value.toString(), "-12");
    EXPECT_EQ(format, "string");
    ASSERT_TRUE(g.settings.getAttributeValue("mode", value));
    EXPECT_EQ(value.toString(), "5") << "an unknown element of the same name is ignored";
    // An element without text still makes an entry, holding an empty value.
    ASSERT_TRUE(g.settings.getAttributeValue("trim", value));
    EXPECT_EQ(value.toString(), "");

    EXPECT_EQ(stripMember(1).getKind(), ModelObjectDefinition::kKind) << "a declared class is an inline member";
}

TEST_F(ImportedInstanceTest, AnObjectOfTheClassStartsFromThePresets)
{
    ModelObject& audio = add(d.top(), "velmor.test.Box", "Audio");
    ASSERT_TRUE(
        d.device->getObjectManager().createObject("/Audio/s", "velmor.fixture.Strip", {}, kAdministratorAddress));
    ModelObject& strip = audio.findChild("s", kAdministratorAddress);
    ModelObject& front = strip.findChild("front", kAdministratorAddress);
    EXPECT_EQ(front.getClassId(), "velmor.fixture.Wrap");
    EXPECT_EQ(front.getProperty("label", AnyValue()).toString(), "front & centre");
    ModelObject& g = front.findChild("g", kAdministratorAddress);
    EXPECT_EQ(g.getClassId(), "Gain");
    // The preset text "-12" has become the parameter's number, two levels below the created
    // object.
    EXPECT_EQ(g.findParameter("Gain", kAdministratorAddress).getNumber(kAdministratorAddress, {}), -12.0);
    // This is the value of the mode preset, read back by the number 4 rather than by name.
    EXPECT_EQ(g.getAttribute(4).getValueText(), "5");
    EXPECT_EQ(&strip.findChild("Front", kAdministratorAddress), &front) << "the alias names the member object";
}

TEST_F(ImportedInstanceTest, ADesignBuildMergesThePresetsUnderItsOwnValues)
{
    // The design names front and g again but sets just Gain. Its -3 must win over the preset -12,
    // while mode, which it leaves out, keeps the preset 5.
    DesignDeviceInstance design;
    design.rootInstance = ConfigObjectInstance("velmor.fixture.Strip", "Node", ModelObjectSettings{});
    ConfigObjectInstance front("velmor.fixture.Wrap", "front", ModelObjectSettings{});
    ConfigObjectInstance g("Gain", "g", ModelObjectSettings{});
    g.settings.setParameterValue("Gain", AnyValue(MString("-3")), "string");
    front.children.push_back(g);
    design.rootInstance.children.push_back(front);
    // Without the create flag: every record must fit an object the class made.
    Configuration::buildObjects(design, *d.device, std::nullopt, false);
    ModelObject& built = d.top().findChild("front", kAdministratorAddress).findChild("g", kAdministratorAddress);
    EXPECT_EQ(built.findParameter("Gain", kAdministratorAddress).getNumber(kAdministratorAddress, {}), -3.0);
    EXPECT_EQ(built.getAttribute(4).getValueText(), "5");
    // The build merges the presets into the design's own records, so a failed match by name would
    // show as a second child.
    ASSERT_EQ(design.rootInstance.children.size(), 1u) << "front merged by name; the inline member adds no record";
    EXPECT_EQ(design.rootInstance.children[0].children.size(), 1u) << "g merged by name";
}

} // namespace
} // namespace XModel
