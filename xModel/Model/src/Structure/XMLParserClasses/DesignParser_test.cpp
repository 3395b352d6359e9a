/*
 * Runs design XML through CDesignParser and checks the device records, settings and wires that
 * come out, mostly on short texts built in the test itself. Such texts go through read(), which
 * parses into a fresh list; only() adds the device wrapper and hands back the single instance
 * inside, and wiresOf() flattens its wires into a comparable string. The first test goes further:
 * its records are built into live objects, written as XML, then parsed and built again. The
 * parsers get no class reader, so a design with class elements fails here.
 */
#include "Exceptions/ModelExceptions.h"
#include "Storage/testsupport/TempFolder.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Structure/XMLParserClasses/DesignParser.h"
#include "Xml/XmlElement.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace XModel {
namespace design_parser_test {

using testsupport::ModelFixture;

const std::string kTestData = XMODEL_TESTDATA_DIR;

std::string design(const std::string& body)
{
    return "<Design Version=\"1\"><QuintrelDevice Name=\"D\">" + body + "</QuintrelDevice></Design>";
}

class DesignParserTest : public ::testing::Test, public ModelFixture {
protected:
    std::vector<DesignDeviceInstance> read(const std::string& text)
    {
        std::vector<DesignDeviceInstance> devices;
        CDesignParser(context).parseXml(text, devices);
        return devices;
    }
    // The one record below the root instance of a one-device design.
    ConfigObjectInstance only(const std::string& body)
    {
        // EXPECT is used because gtest's ASSERT macros work only in functions returning void. A
        // missing child then ends in the exception that at(0) throws.
        auto devices = read(design(body));
        EXPECT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].rootInstance.children.size(), 1u);
        return devices[0].rootInstance.children.at(0);
    }
    // Writes each wire as path.name(kind)->path.name(kind) with a space after it, so expected
    // strings end in a space too. An end on the enclosing object has an empty path and starts with
    // the dot.
    static std::string wiresOf(const ConfigObjectInstance& record)
    {
        std::string out;
        for (const Wire& w : record.wires)
            out += w.source.path + "." + w.source.name + "(" + std::to_string(w.source.kind) + ")->" + w.target.path +
                   "." + w.target.name + "(" + std::to_string(w.target.kind) + ") ";
        return out;
    }
    // Objects of the tree, their attributes and wires: what the writer keeps.
    static std::string writtenBack(ModelObject& top)
    {
        std::string xml;
        Configuration::writeDesignXml(DesignDeviceInstance(top), xml);
        return xml;
    }
};

TEST_F(DesignParserTest, TheFixtureBuildsTheGoldenTreeAndTheWriterReadsBackToIt)
{
    // The dump is compared with a stored tree, so a change in the dump's format or in the fixture
    // needs the .tree file brought along.
    const std::string path = kTestData + "/design/audio-logic.xml";
    std::vector<DesignDeviceInstance> devices;
    CDesignParser(context).parseFile(path, devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceName, "Studio");
    EXPECT_TRUE(devices[0].create);

    TestDevice first = makeDevice("Studio");
    Configuration::buildObjects(devices[0], *first.device, std::nullopt, false);
    EXPECT_EQ(dump(first.top()), fileText(kTestData + "/design/audio-logic.tree"));
    ModelObject& gain1 = *first.top().findObjectByPath("/Audio/Gain1", kAdministratorAddress);
    EXPECT_EQ(gain1.getAttribute(5).getValue().as<float>(), 0.0012345678f);
    // "+R-W" for the guest: read granted, write revoked.
    EXPECT_EQ(devices[0].rootInstance.children[0].settings.getUserRights().at("guest"), (RightsEntry{0, 1, 2}));

    // Second half of the round trip: the XML written from the first device builds a second one,
    // and writing that must give the same text again. Comparing text alone would miss a loss that
    // both writings share, so single values are also checked against the numbers in the fixture.
    const std::string xml = writtenBack(first.top());
    std::vector<DesignDeviceInstance> again;
    CDesignParser(context).parseXml(xml, again);
    TestDevice second = makeDevice("Studio");
    Configuration::buildObjects(again.at(0), *second.device, std::nullopt, false);
    EXPECT_EQ(writtenBack(second.top()), xml);
    ModelObject& back = *second.top().findObjectByPath("/Audio/Gain1", kAdministratorAddress);
    EXPECT_EQ(back.getAttribute(5).getValue().as<float>(), 0.0012345678f) << "the float reads back exactly";
    EXPECT_EQ(back.getAttribute(4).getValueText(), "3");
    // The wire from the container's own input keeps its kind.
    EXPECT_EQ(second.top().findChild("Audio", kAdministratorAddress).getWires(),
              first.top().findChild("Audio", kAdministratorAddress).getWires());
}

TEST_F(DesignParserTest, PortListsExpandAndPair)
{
    // The second number in the brackets is a count, not an end: "In[5,4]" is In5 to In8. A single
    // name is paired with each port of the other side's range, and of two ranges the shorter
    // decides, so A3 gets no wire. A count of 0 leaves no wire at all. Blanks around the numbers
    // are dropped and text after "]" is kept, hence Out-2x and Out-1x. Without the full "[", ",",
    // "]" sequence the text is a plain name.
    const struct {
        const char* src;
        const char* dest;
        const char* wires;
    } cases[] = {
        {"Out[1,4]", "In[5,4]", "A.Out1(1)->B.In5(0) A.Out2(1)->B.In6(0) A.Out3(1)->B.In7(0) A.Out4(1)->B.In8(0) "},
        {"Out", "In[1,3]", "A.Out(1)->B.In1(0) A.Out(1)->B.In2(0) A.Out(1)->B.In3(0) "},
        {"A[1,3]", "B[1,2]", "A.A1(1)->B.B1(0) A.A2(1)->B.B2(0) "},
        {"Out[1,0]", "In", ""},
        {"Out", "In[1,0]", ""},
        {"Out[-2, 2]x", "In[ 7,2]", "A.Out-2x(1)->B.In7(0) A.Out-1x(1)->B.In8(0) "},
        {"Out[1", "In]", "A.Out[1(1)->B.In](0) "},
    };
    for (const auto& c : cases) {
        const std::string body = std::string("<ObjectInstance Name=\"X\"><Wire Src=\"A\" SrcPort=\"") + c.src +
                                 "\" Dest=\"B\" DestPort=\"" + c.dest + "\"/></ObjectInstance>";
        EXPECT_EQ(wiresOf(only(body)), c.wires) << c.src << " " << c.dest;
    }
}

TEST_F(DesignParserTest, PortRangesFromTheFileAreBounded)
{
    // Each text breaks a different limit: a count above 4096; a range whose second port would be
    // 2147483648; a start one below the smallest 32-bit number; and a count of twenty digits, too
    // long even for 64 bits.
    for (const char* port : {"Out[0,2000000000]", "Out[2147483647,2]", "Out[-2147483649,1]", "Out[1,99999999999999999999]"}) {
        const std::string body = std::string("<ObjectInstance Name=\"X\"><Wire Src=\"A\" SrcPort=\"") + port +
                                 "\" Dest=\"B\" DestPort=\"In\"/></ObjectInstance>";
        EXPECT_THROW(read(design(body)), XModelException) << port;
    }
    // The accepted side of both limits: 2147483646 and a count of 2 end exactly on the largest
    // 32-bit number, and a count equal to the bound still passes.
    EXPECT_EQ(expandPortNames("P[2147483646,2]", 10).back(), "P2147483647");
    EXPECT_EQ(expandPortNames("P[0,4096]", CDesignParser::kMaxPortRange).size(), 4096u);
}

TEST_F(DesignParserTest, AnEmptyEndReadsAsTheEnclosingObjectLikeAnAbsentOne)
{
    // Seen from inside, the enclosing object's ports swap roles: its input is a source (kind 0)
    // and its output a target (kind 1), the reverse of a child's ports. Each pair here writes the
    // same wire once without the attribute and once with it empty.
    const ConfigObjectInstance record = only("<ObjectInstance Name=\"X\">"
                                             "<Wire SrcPort=\"In\" Dest=\"A\" DestPort=\"In\"/>"
                                             "<Wire Src=\"\" SrcPort=\"In\" Dest=\"A\" DestPort=\"In\"/>"
                                             "<Wire Src=\"A\" SrcPort=\"Out\" DestPort=\"Out\"/>"
                                             "<Wire Src=\"A\" SrcPort=\"Out\" Dest=\"\" DestPort=\"Out\"/>"
                                             "</ObjectInstance>");
    EXPECT_EQ(wiresOf(record), ".In(0)->A.In(0) .In(0)->A.In(0) A.Out(1)->.Out(1) A.Out(1)->.Out(1) ");
}

TEST_F(DesignParserTest, VersionAndStructureFailures)
{
    const testsupport::TempFolder folder("xmodel-design");
    const std::string path = folder.str("design-v2.xml");
    std::ofstream(path) << "<Design Version=\"2\"><QuintrelDevice Name=\"D\"/></Design>";
    std::vector<DesignDeviceInstance> devices;
    try {
        CDesignParser(context).parseFile(path, devices);
        FAIL() << "version 2 read";
    } catch (const XModelException& e) {
        // The whole message is compared, including the file path in front and the line break at
        // the end.
        EXPECT_EQ(std::string(e.what()),
                  "XML parser error in " + path + ": Design xml version mismatch, provided: 2 expected: 1\n");
    }
    // With the file gone, the same path now exercises the failure to open.
    std::filesystem::remove(path);
    EXPECT_THROW(CDesignParser(context).parseFile(path, devices), XModelException);
    try {
        CDesignParser(context).parseXml("", devices);
        FAIL();
    } catch (const XModelException& e) {
        // rfind with position 0 matches only at the start, so the rest of the message is left
        // open.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to parse empty string as XML.", 0), 0u);
    }
    // A design with no child elements is refused, while the one below with only an unknown element
    // reads as an empty list.
    EXPECT_THROW(read("<Design Version=\"1\"/>"), XmlException);
    EXPECT_THROW(read("<Design/>"), XmlException);
    EXPECT_THROW(read("<Other Version=\"1\"><Device Name=\"x\"/></Other>"), XmlException);
    EXPECT_TRUE(read("<Design Version=\"1\"><Something/></Design>").empty());
    EXPECT_THROW(read("<Design Version=\"1\"><Device/></Design>"), XmlException) << "Name is required";
    EXPECT_THROW(read(design("<ObjectInstance Name=\"X\"><Param Name=\"p\"/></ObjectInstance>")), XmlException);
    EXPECT_THROW(read("<Design Version=\"1\"><ObjectClass ClassName=\"C\"/></Design>"), XModelException)
        << "class elements need the class reader";
    devices.clear();
    devices.emplace_back();
    EXPECT_THROW(CDesignParser(context).parseXml("<Design Version=\"1\"><QuintrelDevice Name=\"a\"/><Device/></Design>",
                                                 devices),
                 XmlException);
    // Three is the record put in beforehand, the one for "a", and one for the nameless Device,
    // which is therefore appended before its missing Name throws.
    EXPECT_EQ(devices.size(), 3u) << "records read before the failure stay with those already there";
}

// A design file whose instances nest 100,000 deep behind form feeds is
// refused before the XML parser runs out of stack.
TEST_F(DesignParserTest, DeepNestingInADesignFileIsRefused)
{
    // Each opening tag takes 25 bytes, about 2.5 million in all, far below the 64 MiB text bound,
    // so it is the depth that must cause the refusal. The tags are never closed; the message
    // checked below shows that nesting is reported rather than the missing end tags.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<ObjectInstance\fName=\"X\">";
    const std::string path = ::testing::TempDir() + "xmodel-deep-design.xml";
    std::ofstream(path, std::ios::binary) << design(deep);
    std::vector<DesignDeviceInstance> devices;
    try {
        CDesignParser(context).parseFile(path, devices);
        FAIL() << "deep design read";
    } catch (const XModelException& e) {
        EXPECT_NE(std::string(e.what()).find("XML nesting deeper than 256 elements"), std::string::npos) << e.what();
    }
    std::filesystem::remove(path);
    EXPECT_TRUE(devices.empty());
}

TEST_F(DesignParserTest, DevicesAndTheirRootInstances)
{
    auto devices = read("<Design Version=\"1\">"
                        "<Device Name=\"one\"><VirtualDeviceInstance ClassName=\"A\" Name=\"first\"/>"
                        "<VirtualDeviceInstance ClassName=\"B\" Name=\"second\"/></Device>"
                        "<Device Name=\"two\"/>"
                        "<QuintrelDevice Name=\"three\"><Float32Property Name=\"gain\">0.5</Float32Property>"
                        "<Meta Name=\"note\" Condition=\"false\">kept</Meta></QuintrelDevice>"
                        "</Design>");
    ASSERT_EQ(devices.size(), 3u);
    // A later VirtualDeviceInstance replaces the earlier one as the root, and a Device without one
    // keeps a root with no name. A QuintrelDevice instead becomes the root itself, under its own
    // name and a fixed class.
    EXPECT_EQ(devices[0].rootInstance.name, "second");
    EXPECT_EQ(devices[0].rootInstance.className, "B");
    EXPECT_EQ(devices[1].rootInstance.name, "");
    EXPECT_EQ(devices[2].rootInstance.className, "QuintrelRoot");
    EXPECT_EQ(devices[2].rootInstance.name, "three");
    EXPECT_EQ(devices[2].deviceName, "three");
    const ValueMap& properties = devices[2].rootInstance.settings.getProperties();
    // The Meta element counts although its condition is "false": a condition does not keep a
    // root's property out of the settings.
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.at("gain").getType(), TypeFloat32);
    EXPECT_EQ(properties.at("note").toString(), "kept") << "a root's property keeps the settings' value";
    // A device's root must name its class; the generated classes of the next test are for object
    // instances.
    EXPECT_THROW(read("<Design Version=\"1\"><Device Name=\"d\"><VirtualDeviceInstance Name=\"x\"/></Device></Design>"),
                 XmlException);
}

TEST_F(DesignParserTest, InstancesWithoutAClassGetAFreshEmptyOne)
{
    auto devices = read(design("<ObjectInstance Name=\"a\"/><ProcessingObjectInstance Name=\"b\" ClassName=\"\" "
                               "Alias=\"Bee\"/>"));
    const auto& children = devices.at(0).rootInstance.children;
    ASSERT_EQ(children.size(), 2u);
    // An absent ClassName and an empty one are treated alike. The two names must differ, since
    // sharing one generated class would tie unrelated instances together.
    EXPECT_EQ(children[0].className.rfind("__CLASS_", 0), 0u);
    EXPECT_NE(children[0].className, children[1].className);
    EXPECT_TRUE(classRegistryOf(context).hasClass(children[1].className));
    // The alias is kept as an ordinary property under the key ".name".
    EXPECT_EQ(children[1].settings.getProperties().at(".name").as<MString>(), "Bee");
    EXPECT_EQ(children[1].getLocationText(), "Line 1: <ProcessingObjectInstance> (b) ()");
}

TEST_F(DesignParserTest, SettingsOfAnInstance)
{
    // Several names are used twice on purpose: "m" is both a parameter and a property, and the two
    // must not overwrite each other.
    const ConfigObjectInstance r = only(
        "<ObjectInstance Name=\"X\" ClassName=\"C\">"
        "<ParameterValue Name=\"n\" Format=\"number\">0.5</ParameterValue>"
        "<ParameterValue Name=\"s\">0.5</ParameterValue>"
        "<PValue Name=\"m\" Min=\"-3\"></PValue>"
        "<PValue Name=\"bad\" Format=\"norm\">abc</PValue>"
        "<AttributeValue Name=\"a\">7</AttributeValue><AttributeValue Name=\"a\">8</AttributeValue>"
        "<Meta Name=\"m\">x</Meta><BooleanProperty Name=\"b\">true</BooleanProperty>"
        "<IntProperty Name=\"ignored\">1</IntProperty>"
        "<DeviceAbstraction Name=\"DA\" ID=\"3\"><Float32Property Name=\"gain\">1.5</Float32Property></DeviceAbstraction>"
        "<Param Name=\"P\">/Audio/x</Param>"
        "<User Name=\"guest\">+R-W</User><User Name=\"administrator\">+</User>"
        "</ObjectInstance>");
    AnyValue value;
    std::string format;
    ASSERT_TRUE(r.settings.getParameterValue("n", value, format));
    // Format "number" turns the text into a double; without a Format the same "0.5" stays a
    // string.
    EXPECT_EQ(value.getType(), static_cast<int>(TypeFloat64));
    EXPECT_DOUBLE_EQ(value.as<double>(), 0.5);
    EXPECT_EQ(format, "number");
    ASSERT_TRUE(r.settings.getParameterValue("s", value, format));
    EXPECT_EQ(value.as<MString>(), "0.5");
    EXPECT_EQ(format, "string");
    // An element with no text records no value, yet its Min is kept, as text and not as a number.
    EXPECT_FALSE(r.settings.getParameterValue("m", value, format)) << "only the Min";
    ASSERT_TRUE(r.settings.getParameterField("m", "Min", value));
    EXPECT_EQ(value.as<MString>(), "-3");
    ASSERT_TRUE(r.settings.getParameterValue("bad", value, format));
    // Text that is no number reads as 0 under the "norm" format instead of throwing.
    EXPECT_DOUBLE_EQ(value.as<double>(), 0.0);
    ASSERT_TRUE(r.settings.getAttributeValue("a", value));
    EXPECT_EQ(value.as<MString>(), "8") << "the later element wins";
    EXPECT_EQ(r.settings.getProperties().at("m").as<MString>(), "x");
    EXPECT_TRUE(r.settings.getProperties().at("b").as<bool>());
    // An element name that matches no known property type is skipped without an error.
    EXPECT_EQ(r.settings.getProperties().count("ignored"), 0u);
    EXPECT_FLOAT_EQ(r.settings.getDASettings("DA").at("gain").as<float>(), 1.5f);
    // A Param is stored as abstraction settings under its own name, with its text as the "path"
    // entry.
    EXPECT_EQ(r.settings.getDASettings("P").at("path").as<MString>(), "/Audio/x");
    EXPECT_EQ(r.settings.getUserRights().at("guest"), (RightsEntry{0, 1, 2}));
    // A bare "+" changes no right, so the entry equals a default one.
    EXPECT_EQ(r.settings.getUserRights().at("administrator"), (RightsEntry{}));
}

} // namespace design_parser_test
} // namespace XModel
