/*
 * Checks that a live model tree and its records turn into each other without loss: snapshots,
 * design XML, the binary stream form, merging of records and builds onto a device. gtest makes a
 * new fixture for each test, so they all start from the same tree, a top object "Dev" holding
 * "Audio" with two wired Gain children, and may change it freely. The build tests hand a design
 * record to Configuration::buildObjects and then look at the device's tree or at the text of the
 * exception.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

using testsupport::ModelFixture;

class ConfigurationTest : public ::testing::Test, public ModelFixture {
protected:
    // The body runs after the members are initialised, so d already has its top object here and
    // audio can be set to the new box.
    ConfigurationTest()
    {
        audio = &add(d.top(), "velmor.test.Box", "Audio");
        ModelObject& g1 = add(*audio, "Gain", "Gain1");
        add(*audio, "Gain", "Gain2");
        // The attributes are set by number here and come back by name in the records: 4 is "mode"
        // and 5 is "trim". Gain2 is left alone, so its written values (2 and 0) are the defaults.
        g1.setAttribute(4, AnyValue(7), kAdministratorAddress);
        g1.setAttribute(5, AnyValue(0.00123456789f), kAdministratorAddress);
        // The ends name their objects relative to the box that holds the wire. The last argument
        // is false for the source end and true for the destination end.
        audio->addWire(Wire(WireEnd("Gain1", "Out", 0, false), WireEnd("Gain2", "In", 0, true)));
    }

    // Makes a record with no settings, children or wires. The location is the text a failed build
    // quotes for this record, so only the test of failure reports passes one.
    static ConfigObjectInstance record(const std::string& className, const std::string& name,
                                       const std::string& location = {})
    {
        ConfigObjectInstance r(className, name, ModelObjectSettings{});
        r.locationText = location;
        return r;
    }

    TestDevice d = makeDevice("Dev");
    // Points into the tree under d and owns nothing, so it may be followed only while that box is
    // still in the tree.
    ModelObject* audio = nullptr;
};

TEST_F(ConfigurationTest, ASnapshotStopsWhereTheObjectSaysSo)
{
    // The stop property works as the text "1". The text "0" and the integer 1 both leave the two
    // children in the snapshot, so the type of the value matters as well as its content.
    const struct {
        AnyValue stop;
        std::size_t children;
    } cases[] = {{AnyValue(MString("1")), 0}, {AnyValue(MString("0")), 2}, {AnyValue(1), 2}};
    for (const auto& c : cases) {
        ModelObject& box = add(d.top(), "velmor.test.Box", "Box");
        add(box, "Gain", "A");
        add(box, "Gain", "B");
        box.setProperty(ConfigObjectInstance::kSerializeStop, c.stop);
        EXPECT_EQ(ConfigObjectInstance(box).children.size(), c.children) << c.stop.toString();
        // Takes the box away again so that the name "Box" is free for the next case.
        d.top().removeChild(box.getObjectId(), true);
    }
    // Without the stop property the snapshot goes down into the children and keeps their order, so
    // children[0] is Gain1 with its mode of 7.
    const ConfigObjectInstance full(*audio);
    ASSERT_EQ(full.children.size(), 2u);
    EXPECT_EQ(full.className, "velmor.test.Box");
    EXPECT_EQ(full.objectId, audio->getObjectId());
    EXPECT_EQ(full.wires.size(), 1u);
    AnyValue mode;
    ASSERT_TRUE(full.children[0].settings.getAttributeValue("mode", mode));
    EXPECT_EQ(mode.as<int>(), 7);
}

TEST_F(ConfigurationTest, TheWriterGivesTheDesignFormat)
{
    // The name holds both characters that need escaping inside an attribute, and the alias must
    // leave no trace in the text. The box has no settings, yet is still written with separate
    // start and end tags.
    ModelObject& odd = add(*audio, "velmor.test.Box", "A&B \"q\"");
    odd.addAlias("x", "y");
    std::string xml;
    // The snapshot is taken from Audio and not from the top object. The device element still
    // carries the top object's name and class, with Audio as the one instance directly below it.
    Configuration::writeDesignXml(DesignDeviceInstance(*audio), xml);
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                   "<Design xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                   "xmlns:xwire=\"urn:velmor:design:wire\" xsi:noNamespaceSchemaLocation=\"design.xsd\" "
                   "Version=\"1\" Name=\"Audio Design\">\n"
                   "\t<QuintrelDevice Name=\"Dev\" ClassName=\"velmor.test.Box\">\n"
                   "\t\t<ObjectInstance Name=\"Audio\" ClassName=\"velmor.test.Box\">\n"
                   "\t\t\t<ObjectInstance Name=\"Gain1\" ClassName=\"Gain\">\n"
                   "\t\t\t\t<AttributeValue Name=\"mode\">7</AttributeValue>\n"
                   "\t\t\t\t<AttributeValue Name=\"trim\">0.0012345678</AttributeValue>\n"
                   "\t\t\t</ObjectInstance>\n"
                   "\t\t\t<ObjectInstance Name=\"Gain2\" ClassName=\"Gain\">\n"
                   "\t\t\t\t<AttributeValue Name=\"mode\">2</AttributeValue>\n"
                   "\t\t\t\t<AttributeValue Name=\"trim\">0</AttributeValue>\n"
                   "\t\t\t</ObjectInstance>\n"
                   "\t\t\t<ObjectInstance Name=\"A&amp;B &quot;q&quot;\" ClassName=\"velmor.test.Box\">\n"
                   "\t\t\t</ObjectInstance>\n"
                   "\t\t\t<Wire Src=\"Gain1\" SrcPort=\"Out\" Dest=\"Gain2\" DestPort=\"In\"/>\n"
                   "\t\t</ObjectInstance>\n"
                   "\t</QuintrelDevice>\n"
                   "</Design>\n");
    EXPECT_EQ(std::stof("0.0012345678"), 0.00123456789f) << "the text reads back to the same float";
    // Floats near 0.00123 lie about 1.2e-10 apart, while six decimals move in steps of 1e-6, so
    // 0.001235 is thousands of floats away from the value that was set.
    EXPECT_NE(std::stof("0.001235"), 0.00123456789f) << "six decimals would not";
}

TEST_F(ConfigurationTest, TheTopObjectHasNoElementOfItsOwnAndARecordWithoutClassNoClassName)
{
    // The search below wants Audio's element straight after the device's start tag, so this
    // property of the top object must not be written between them.
    d.top().setProperty("p", AnyValue(1));
    DesignDeviceInstance snapshot(d.top());
    // Changes the record only; the live Audio object keeps its class.
    snapshot.rootInstance.children[0].className.clear();
    std::string xml;
    Configuration::writeDesignXml(snapshot, xml);
    EXPECT_EQ(xml.find("<ObjectInstance Name=\"Dev\""), std::string::npos);
    EXPECT_NE(xml.find("\t<QuintrelDevice Name=\"Dev\" ClassName=\"velmor.test.Box\">\n"
                       "\t\t<ObjectInstance Name=\"Audio\">\n"),
              std::string::npos)
        << xml;
}

TEST_F(ConfigurationTest, TheStreamFormReadsBackTheSameRecords)
{
    ConfigObjectInstance snapshot(*audio);
    // Gives the record an entry of several further kinds, so that the comparison of bytes below
    // covers them too.
    snapshot.locationText = "Line 3: <ObjectInstance> (Audio)";
    snapshot.settings.setDASettings("Mix", ValueMap{{"channels", AnyValue(4)}});
    snapshot.settings.setProperty("colour", AnyValue(MString("red")));
    snapshot.settings.setUserRights("guest", RightsEntry{0, 1, 2});
    MemoryStream stream;
    snapshot.write(stream);
    ConfigObjectInstance back;
    back.read(stream);
    // Reading must use up exactly what writing produced, or data that follows a record in a stream
    // would be read from the wrong place.
    EXPECT_EQ(stream.readPosition(), stream.size());
    // The object id is not carried by the stream form: a record that was read has id 0.
    EXPECT_EQ(back.objectId, 0u);
    EXPECT_EQ(back.locationText, snapshot.locationText);
    MemoryStream again;
    back.write(again);
    // Writing the read record again and comparing the bytes checks whatever the format carries,
    // without a comparison for each field.
    EXPECT_EQ(again.buffer(), stream.buffer());
    EXPECT_EQ(back.settings.getDASettings("Mix").at("channels").as<int>(), 4);
    ASSERT_EQ(back.children.size(), 2u);
    // The addresses are compared because the settings come back by reference: a change made
    // through them reaches the stored child.
    EXPECT_EQ(&back.getChildSettings("Gain2"), &back.children[1].settings);
    EXPECT_THROW(back.getChildSettings("None"), BadObjectException);

    // Every cut of the record throws and leaves the target as it was.
    ConfigObjectInstance target = record("keep", "me");
    // Tries the lengths 0, 3, 6 and so on, staying below the full size, since the complete record
    // would be read without an error.
    for (std::uint32_t cut = 0; cut < stream.size(); cut += 3) {
        MemoryStream part;
        part.writeRaw(stream.data(), cut);
        EXPECT_THROW(target.read(part), XModelException) << cut;
        // The name must survive even when the cut lies behind the name in the stream, so a read
        // may not fill the target piece by piece.
        ASSERT_EQ(target.name, "me");
    }
}

TEST_F(ConfigurationTest, MergeAddsWhatIsMissingAndChildrenByName)
{
    // Both sides have "mode" (1 against 9) and a child A, while "trim" and the child B exist only
    // in theirs. The merge must keep 1, add trim, and append B behind A.
    ConfigObjectInstance mine = record("Gain", "G");
    mine.settings.setAttributeValue("mode", AnyValue(1));
    mine.children.push_back(record("Gain", "A"));
    ConfigObjectInstance theirs = record("Gain", "G");
    theirs.settings.setAttributeValue("mode", AnyValue(9));
    theirs.settings.setAttributeValue("trim", AnyValue(0.5f));
    ConfigObjectInstance a = record("Gain", "A");
    a.settings.setAttributeValue("mode", AnyValue(3));
    theirs.children.push_back(a);
    theirs.children.push_back(record("Gain", "B"));

    // Has the same class and a different name, which is enough to make the merge do nothing.
    ConfigObjectInstance other = record("Gain", "Other");
    other.settings.setAttributeValue("x", AnyValue(1));
    mine.mergeWith(other);
    EXPECT_EQ(mine.settings.getAttributeValues().size(), 1u) << "another name changes nothing";

    mine.mergeWith(theirs);
    AnyValue value;
    ASSERT_TRUE(mine.settings.getAttributeValue("mode", value));
    EXPECT_EQ(value.as<int>(), 1) << "present entries stay";
    EXPECT_TRUE(mine.settings.getAttributeValue("trim", value));
    ASSERT_EQ(mine.children.size(), 2u);
    EXPECT_EQ(mine.children[1].name, "B");
    // The child A had no mode of its own, so it takes the 3 from its namesake: the merge goes down
    // into children of equal name.
    EXPECT_TRUE(mine.children[0].settings.getAttributeValue("mode", value));
    EXPECT_EQ(value.as<int>(), 3);
}

TEST_F(ConfigurationTest, AFreshBuildCreatesTheTreeAndAReuseBuildUpdatesItInPlace)
{
    DesignDeviceInstance design;
    design.create = true;
    // The root record stands for the device's top object; its children become the objects below
    // that.
    design.rootInstance = record("velmor.test.Box", "Dev");
    ConfigObjectInstance box = record("velmor.test.Box", "Audio");
    ConfigObjectInstance g = record("velmor.test.Gain", "G1");
    // The value is given as text and must be readable as the number -6 once the object is built.
    g.settings.setParameterValue("Gain", AnyValue(MString("-6")), "string");
    box.children.push_back(g);
    box.children.push_back(record("velmor.test.Gain", "G2"));
    box.children.back().settings.setAttributeValue("mode", AnyValue(MString("3")));
    box.wires.push_back(Wire(WireEnd("G1", "Out", 0, false), WireEnd("G2", "In", 0, true)));
    design.rootInstance.children.push_back(box);

    // Uses up a name before the build. Getting "Out0" afterwards therefore shows that the
    // numbering was reset, and not merely that it had never been used.
    context.makeUniqueName("Out");
    // The last argument chooses between a fresh build (false) and a reuse build (true). The flags
    // passed here are stored in the design, as checked below.
    Configuration::buildObjects(design, *d.device, 0x8u, false);
    EXPECT_EQ(context.makeUniqueName("Out"), "Out0") << "a fresh build starts the names again";
    EXPECT_EQ(design.buildFlags, 0x8u);
    ModelObject& built = d.top().findChild("Audio", kAdministratorAddress);
    ModelObject& g1 = built.findChild("G1", kAdministratorAddress);
    EXPECT_FLOAT_EQ(static_cast<float>(g1.findParameter("Gain", kAdministratorAddress)
                                           .getNumber(kAdministratorAddress, {})),
                    -6.0f);
    EXPECT_EQ(built.getWires().size(), 1u);
    EXPECT_TRUE(g1.isInitialized());
    EXPECT_EQ(built.findChild("G2", kAdministratorAddress).getAttribute(4).getValueText(), "3");

    // The same design again, changed, without creating: the objects stay.
    design.create = false;
    // children[0] is Audio and children[1] below it is G2, so the change sits two levels under the
    // root.
    design.rootInstance.children[0].children[1].settings.setAttributeValue("mode", AnyValue(MString("5")));
    Configuration::buildObjects(design, *d.device, std::nullopt, true);
    EXPECT_EQ(&d.top().findChild("Audio", kAdministratorAddress), &built);
    EXPECT_EQ(built.findChild("G2", kAdministratorAddress).getAttribute(4).getValueText(), "5");
    EXPECT_EQ(context.makeUniqueName("Out"), "Out1") << "a reuse build keeps the names taken";
}

// A "Device" element without its root instance leaves the record without a
// class: a fresh build refuses it and keeps the tree it had, which can
// still be written.
TEST_F(ConfigurationTest, AFreshBuildOfADeviceWithoutAClassIsRefused)
{
    // The root record is left as constructed, with an empty class name; the device name is set
    // because the message quotes it.
    DesignDeviceInstance design;
    design.deviceName = "one";
    design.create = true;
    try {
        Configuration::buildObjects(design, *d.device, std::nullopt, false);
        FAIL() << "built a top object without a class";
    } catch (const XModelException& e) {
        // rfind with position 0 tests for a prefix, so the rest of the message may vary.
        EXPECT_EQ(std::string(e.what()).rfind("Design device 'one' names no class for its top object", 0), 0u)
            << e.what();
    }
    // Finding the same object shows that the refusal comes before the old tree is taken down.
    EXPECT_EQ(&d.top().findChild("Audio", kAdministratorAddress), audio);
    std::string xml;
    Configuration::writeDesignXml(DesignDeviceInstance(d.top()), xml);
    EXPECT_NE(xml.find("Gain2"), std::string::npos);
}

TEST_F(ConfigurationTest, AFailureDeepDownReportsEveryRecordOnTheWay)
{
    DesignDeviceInstance design;
    design.rootInstance = record("velmor.test.Box", "Dev");
    ConfigObjectInstance outer = record("velmor.test.Box", "Audio", "Line 3: <ObjectInstance> (Audio)");
    // Audio and Gain1 exist and fit their records, so the build gets past both and fails on the
    // third level. The create flag is not set, which is why the missing child is an error.
    ConfigObjectInstance middle = record("Gain", "Gain1", "Line 4: <ObjectInstance> (Gain1)");
    middle.children.push_back(record("Gain", "Missing", "Line 5: <ObjectInstance> (Missing)"));
    outer.children.push_back(middle);
    design.rootInstance.children.push_back(outer);
    try {
        Configuration::buildObjects(design, *d.device, std::nullopt, true);
        FAIL() << "built a missing child without the create flag";
    } catch (const XModelException& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Cannot create object in config: Missing (Gain)\n[ ", 0), 0u) << text;
        // The locations run from the innermost record outwards, as each level adds its own while
        // the exception passes up. Only the start and the end of the message are fixed here.
        const std::string tail = "\nLine 5: <ObjectInstance> (Missing)\n Failed on child: Missing"
                                 "\nLine 4: <ObjectInstance> (Gain1)\n Failed on child: Gain1"
                                 "\nLine 3: <ObjectInstance> (Audio)\n Failed on child: Audio";
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }

    // A child of another class does not fit; with the create flag it is
    // replaced, and a class name left empty fits any class.
    design.rootInstance.children[0].children[0].children.clear();
    design.rootInstance.children[0].children[0].className = "velmor.test.Box";
    EXPECT_THROW(Configuration::buildObjects(design, *d.device, std::nullopt, true), XModelException);
    design.create = true;
    Configuration::buildObjects(design, *d.device, std::nullopt, true);
    // Its class tells the new object from the old (the allocator may well
    // put the new one at the old one's address).
    EXPECT_EQ(audio->findChild("Gain1", kAdministratorAddress).getClassId(), "velmor.test.Box");
    // Gain1 is now a velmor.test.Box; an empty class name accepts it without the create flag.
    design.rootInstance.children[0].children[0].className.clear();
    design.create = false;
    EXPECT_NO_THROW(Configuration::buildObjects(design, *d.device, std::nullopt, true));
}

} // namespace
} // namespace XModel
