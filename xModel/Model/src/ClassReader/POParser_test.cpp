/*
 * Drives CPOParser with small class XML texts and fixture files, then checks the outcome in the
 * context's class registry, in objects built from the registered classes, or in the text of the
 * exception. A test wraps its elements with classText, reads them through readText, looks at
 * definitions with firstParameter and creates live objects with build. The registry belongs to the
 * fixture's context and outlives a single parser, so two reads of one class name within a test
 * meet each other: they merge, or the second replaces the first. Tests that read several classes
 * therefore number the names or rely on a refused class leaving nothing behind.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Log/testsupport/LogCapture.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Definitions/ParameterDefinition.h"
#include "Structure/Definitions/VariableDefinitions.h"
#include "Structure/XMLParserClasses/DesignParser.h"
#include "ClassReader/POParser.h"
#include "Laws/ControlLaw.h"
#include "Laws/ControlLawRegistry.h"
#include "Laws/UnitSets.h"
#include "Xml/XmlElement.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace XModel {
namespace po_parser_test {

using testsupport::ModelFixture;

const std::string kTestData = XMODEL_TESTDATA_DIR;

// Body and name go in unescaped, so they must already be valid inside XML. With the default name,
// a second successful read in one test extends the same class unless merge is off.
std::string classText(const std::string& body, const std::string& name = "velmor.fixture.T")
{
    return "<ProcessingObject Version=\"1\" ClassName=\"" + name + "\">" + body + "</ProcessingObject>";
}

// GoogleTest constructs the fixture anew for each test, so registered classes and built objects do
// not carry over from one test to the next.
class POParserTest : public ::testing::Test, public ModelFixture {
protected:
    POParserTest()
    {
        // The object is kept because build creates its objects below it. Its name must stay
        // "Audio", as build spells the path "/Audio/" out.
        audio = &add(d.top(), "velmor.test.Box", "Audio");
        add(d.top(), "velmor.test.Box", "Logic");
    }

    // Takes a new parser per call, so the merge setting of one read does not reach the next; what
    // carries over is the registry in the context. Exceptions pass through to the caller, which
    // the refusal tests depend on.
    void readText(const std::string& text, bool merge = true)
    {
        CPOParser parser(&context);
        parser.setMerge(merge);
        CPOClassInfo info;
        parser.parseXml(info, text);
    }
    // Returns the first member, in document order, that casts to a parameter definition; events
    // match too, as the flag test shows. The result of getClass is not kept here, so the reference
    // should not be used after the class is replaced.
    const ParameterDefinitionBase& firstParameter(const std::string& className)
    {
        const StructureMember& members = classRegistryOf(context).getClass(className)->members();
        for (std::size_t i = 0; i < members.memberCount(); ++i)
            if (const auto* p = dynamic_cast<const ParameterDefinitionBase*>(&members.member(i)))
                return *p;
        // Throwing gives a test that expects a parameter a clear failure, as there is no object a
        // reference could be returned to.
        throw XModelException("no parameter");
    }
    ModelObject& build(const std::string& className, const std::string& name)
    {
        // EXPECT_TRUE records a failed creation but goes on, so findChild is still called. Names
        // must differ within a test, because built objects stay under the parent.
        EXPECT_TRUE(d.device->getObjectManager().createObject("/Audio/" + name, className, {}, kAdministratorAddress));
        return audio->findChild(name, kAdministratorAddress);
    }

    // A member initialiser runs after the ModelFixture base is constructed, so makeDevice can be
    // called here, and before the constructor body, which already uses top().
    TestDevice d = makeDevice("Dev");
    ModelObject* audio = nullptr;
};

// A class that nests 100,000 member groups behind a vertical tab, from a
// text and from a file: refused before the XML parser runs out of stack.
TEST_F(POParserTest, DeepNestingIsRefusedFromATextAndFromAFile)
{
    // The groups are left unclosed, so the text is not well formed either. The exact message
    // checked below shows that the depth limit, and not a missing end tag, stops the read.
    std::string deep = "<ProcessingObject Version=\"1\" ClassName=\"velmor.fixture.Deep\">";
    for (int i = 0; i < 100000; ++i)
        deep += "<PerChannel\vNumberScript=\"1\">";
    try {
        readText(deep);
        FAIL() << "deep class read";
    } catch (const XmlException& e) {
        EXPECT_STREQ(e.what(), "XML nesting deeper than 256 elements");
    }
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before parseFile opens it. Binary mode keeps the bytes the same as in the text case.
    const std::string path = ::testing::TempDir() + "xmodel-deep-class.xml";
    std::ofstream(path, std::ios::binary) << deep;
    CPOParser parser(&context);
    // EXPECT_THROW lets the test run on after a failure, so the file is removed either way.
    EXPECT_THROW(parser.parseFile(path), XmlException);
    std::remove(path.c_str());
    EXPECT_FALSE(classRegistryOf(context).hasClass("velmor.fixture.Deep"));
}

TEST_F(POParserTest, TheClassFixturesBuildTheirGoldenObjects)
{
    CPOParser parser(&context);
    parser.parseFile(kTestData + "/classes/gain.xml");
    parser.parseFile(kTestData + "/classes/mixer.xml");
    // The golden file holds both dumps in one text, Gain1 first and Mixer1 second, so swapping the
    // builds or renaming the objects breaks the comparison.
    std::string tree = dump(build("velmor.fixture.Gain", "Gain1"));
    tree += dump(build("velmor.fixture.Mixer", "Mixer1"));
    EXPECT_EQ(tree, fileText(kTestData + "/classes/objects.tree"));
    EXPECT_EQ(classRegistryOf(context).getClass("velmor.fixture.Gain")->members().getProperty("category", AnyValue())
                  .as<MString>(),
              "dynamics");
}

TEST_F(POParserTest, VersionTwoIsRefusedWithTheVersionText)
{
    try {
        readText("<ProcessingObject Version=\"2\" ClassName=\"x\"/>");
        FAIL() << "version 2 read";
    } catch (const XModelException& e) {
        // The whole text is compared, including the newline at its end.
        EXPECT_EQ(std::string(e.what()), "PO xml version mismatch, provided: 2 expected: 1\n");
    }
    // A wrong root name is refused even with the right version, and an empty text is refused
    // before there is any root to look at.
    EXPECT_THROW(readText("<Other Version=\"1\"/>"), XModelException);
    EXPECT_THROW(readText(""), XModelException);
    EXPECT_FALSE(classRegistryOf(context).hasClass("x"));
}

TEST_F(POParserTest, MergingAFileTwiceIsRefusedAndReadingItWithoutMergeReplacesTheClass)
{
    CPOParser parser(&context);
    parser.parseFile(kTestData + "/classes/gain.xml");
    // Keeping this handle lets the test compare identity after the failed merge and still count
    // the old members after the class has been replaced.
    const auto once = classRegistryOf(context).getClass("velmor.fixture.Gain");
    try {
        parser.parseFile(kTestData + "/classes/gain.xml");
        ADD_FAILURE() << "merged every member a second time";
    } catch (const XModelException& e) {
        // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
        // the message is left open and printed on failure.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Merge of class \"velmor.fixture.Gain\" refused: its input \"In\" is in the class already", 0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(classRegistryOf(context).getClass("velmor.fixture.Gain"), once) << "the class as it was";
    parser.setMerge(false);
    // The capture must exist before the read whose warning it is to see.
    testsupport::LogCapture log;
    parser.parseFile(kTestData + "/classes/gain.xml");
    EXPECT_TRUE(log.contains("Duplicate object definition: velmor.fixture.Gain")) << "one warning";
    // The same count as after the first read shows that the members were exchanged; adding them to
    // the old ones would have given a larger count.
    EXPECT_EQ(classRegistryOf(context).getClass("velmor.fixture.Gain")->members().memberCount(),
              once->members().memberCount())
        << "replaced";
}

TEST_F(POParserTest, AReplacementThatFailsKeepsTheGoodClass)
{
    readText(classText("<Parameter Name=\"P\" ClassName=\"velmor.common.float\"/>"), false);
    const auto good = classRegistryOf(context).getClass("velmor.fixture.T");
    // The flag value is what breaks this class: "True" with a capital is not accepted. Name and
    // parameter match the good class, so the same text can be tried as a replacement and as a
    // merge.
    const std::string broken = classText("<Parameter Name=\"P\" ClassName=\"velmor.common.float\" Sensor=\"True\"/>");
    EXPECT_THROW(readText(broken, false), XModelException);
    EXPECT_EQ(classRegistryOf(context).getClass("velmor.fixture.T"), good);
    EXPECT_THROW(readText(broken, true), XModelException);
    EXPECT_EQ(classRegistryOf(context).getClass("velmor.fixture.T"), good) << "a failed merge changes nothing";
}

TEST_F(POParserTest, ParameterFlagsAndDefaults)
{
    // Flags are compared as whole words, so an extra bit fails too. Against the plain 0x50000,
    // Sensor adds 0x402 and Poll="false" takes the 0x400 away again. Both spellings of Readonly
    // add 0x20, and Imperial adds nothing. The last row's pair of attributes clears 0x10000 and
    // sets 0x1000000.
    const struct {
        const char* attributes;
        std::uint32_t flags;
    } cases[] = {
        {"", 0x50000},
        {"Sensor=\"true\"", 0x50402},
        {"Sensor=\"true\" Poll=\"false\"", 0x50002},
        {"Readonly=\"true\"", 0x50020},
        {"ReadOnly=\"true\" Imperial=\"true\"", 0x50020},
        {"InPreset=\"false\" RequiresMute=\"true\"", 0x1040000},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A class name per row keeps the merging reads apart, since each row declares a parameter
        // "P". The first row's class, "velmor.fixture.F0", is used again further down.
        const std::string name = "velmor.fixture.F" + std::to_string(n++);
        readText(classText(std::string("<Parameter Name=\"P\" ClassName=\"velmor.common.float\" ") + c.attributes +
                               "/>",
                           name));
        EXPECT_EQ(firstParameter(name).flags, c.flags) << c.attributes;
    }
    // Flag words are case-sensitive and limited in spelling. Imperial is checked as strictly as
    // Sensor although it leaves the flags unchanged.
    for (const char* bad : {"Sensor=\"True\"", "Imperial=\"yes\""})
        EXPECT_THROW(readText(classText(std::string("<Parameter Name=\"P\" ClassName=\"velmor.common.float\" ") + bad +
                                        "/>",
                                        "velmor.fixture.Bad")),
                     XModelException)
            << bad;
    EXPECT_THROW(readText(classText("<Parameter Name=\"P\" ClassName=\"velmor.common.nosuchlaw\"/>", "velmor.fixture.U")),
                 BadParameterTypeException);

    readText(classText("<Event Name=\"E\" ClassName=\"velmor.common.float\" InPreset=\"true\"/>", "velmor.fixture.E"));
    EXPECT_EQ(firstParameter("velmor.fixture.E").flags, 0x1A0030u);

    // P comes first because firstParameter returns the first one. Q is there to be read without an
    // exception: its MinOut is the word "off", not a number.
    readText(classText("<Parameter Name=\"P\" ClassName=\"velmor.common.float\" Min=\"-20\" Max=\"5\"/>"
                       "<Parameter Name=\"Q\" ClassName=\"velmor.common.float\" MinOut=\"off\" UseMinOut=\"false\"/>",
                       "velmor.fixture.D"));
    const auto& p = dynamic_cast<const ParameterDefinition<float>&>(firstParameter("velmor.fixture.D"));
    // No ID attribute was given, and the definition then carries 0xFFFF.
    EXPECT_EQ(p.parameterId, 0xFFFF);
    const auto& law = dynamic_cast<const ParameterDefinition<float>&>(firstParameter("velmor.fixture.F0"));
    EXPECT_EQ(law.getDefault(), law.getMin()) << "without a default, the law's minimum";
    EXPECT_EQ(p.getMin(), -20.0f);
    EXPECT_EQ(p.getDefault(), -20.0f) << "the law's minimum brought into the range given";
}

// A parameter declared without a default starts inside its own range, for
// every numeric value type: at the law's minimum while the range holds it,
// else at the end of the range nearer to it. A default declared stays as
// declared.
template <class T>
void registerFullRangeLaw(LibContext& context, const std::string& name)
{
    // lowest() is needed here: for float and double, min() is the smallest positive normal value,
    // which would leave the negative half out of the law's range.
    context.controlLawRegistry().registerLaw(
        std::make_unique<ControlLaw<T>>(UnitsNone(), std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(),
                                        OutValue<T>(), OutValue<T>()),
        name);
}

// The definition's default as a value of its type.
AnyValue defaultOf(const ParameterDefinitionBase& definition, unsigned type)
{
    return visitValueType(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The cast is to a reference, so a definition whose value type differs from the law's
            // throws std::bad_cast and fails the test rather than giving a wrong value.
            return AnyValue(dynamic_cast<const ParameterDefinition<T>&>(definition).getDefault());
        },
        [] { return AnyValue(); });
}

TEST_F(POParserTest, AParameterWithoutADefaultStartsInsideItsRange)
{
    // Each instantiation of the template has the same signature, so plain function pointers let
    // one loop cover all ten value types.
    const struct {
        const char* type;
        void (*registerLaw)(LibContext&, const std::string&);
    } types[] = {
        {"byte", registerFullRangeLaw<signed char>},   {"ubyte", registerFullRangeLaw<unsigned char>},
        {"word", registerFullRangeLaw<short>},         {"uword", registerFullRangeLaw<unsigned short>},
        {"long", registerFullRangeLaw<int>},           {"ulong", registerFullRangeLaw<unsigned int>},
        {"float", registerFullRangeLaw<float>},        {"double", registerFullRangeLaw<double>},
        {"long64", registerFullRangeLaw<long long>},   {"ulong64", registerFullRangeLaw<unsigned long long>},
    };
    // The numbers stay within 0 to 127 so that the same texts fit even signed char. For that type
    // the law starts at -128: Min 10 moves the start to 10, while Max 100 alone leaves it at -128.
    const struct {
        const char* attributes;
        const char* expected; // the start value as text; empty: the law's minimum
    } ranges[] = {
        {R"(Min="10" Max="100")", "10"},
        {R"(Max="100")", ""},
        {R"(Min="10" Max="100" Default="20")", "20"},
        {R"(MinString="10" Max="100")", "10"},
    };
    // Runs on across both loops, giving 40 distinct class and object names. It is raised where the
    // object is built, so class Start0 is built as S0.
    int n = 0;
    for (const auto& type : types) {
        const std::string lawName = std::string("velmor.fixture.law.") + type.type;
        type.registerLaw(context, lawName);
        const ControlLawBase& law = context.controlLawRegistry().find(lawName);
        for (const auto& range : ranges) {
            const std::string className = "velmor.fixture.Start" + std::to_string(n);
            readText(classText(R"(<Parameter Name="P" ID="1" ClassName=")" + lawName + "\" " + range.attributes +
                                   "/>",
                               className));
            const auto& definition = firstParameter(className);
            // The expected text is parsed into the law's own value type, so the comparison is
            // between values of one type and not, say, an int against a byte.
            const AnyValue expected =
                *range.expected == 0 ? law.getMinValue() : parseValueOfType(law.getValueType(), range.expected);
            const std::string label = std::string(type.type) + ", " + range.attributes;
            EXPECT_EQ(defaultOf(definition, law.getValueType()), expected) << label;
            ModelObject& object = build(className, "S" + std::to_string(n++));
            // Checks the live value of a built object as well, so a start value that is right in
            // the definition but lost during building is noticed.
            EXPECT_EQ(object.findParameter("P", kAdministratorAddress)
                          .getAnyValue(kAdministratorAddress, {.skipOwnerHook = true}),
                      expected)
                << label;
        }
    }
    // A range the law's minimum lies above: the start is the range's top.
    readText(classText(R"(<Parameter Name="P" ClassName="velmor.common.percent" Min="-50" Max="-10"/>)",
                       "velmor.fixture.Above"));
    EXPECT_EQ(dynamic_cast<const ParameterDefinition<float>&>(firstParameter("velmor.fixture.Above")).getDefault(),
              -10.0f);
}

// A range the wrong way round, or a declared default outside it, is refused
// when the class is read, naming the class, the member and the values; the
// registry keeps no class of the name.
TEST_F(POParserTest, ARangeTheWrongWayRoundOrADefaultOutsideItIsRefused)
{
    // The messages are fragments searched for in the full text. The second row stops after "Min "
    // because the element gives no Min. MinUnits and MaxUnits are reported as Min and Max, and an
    // attribute without a Type refuses 3.5.
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {R"(<Parameter Name="Level" ClassName="velmor.common.float" Min="20" Max="-100"/>)",
         R"(Class "velmor.fixture.R" parameter "Level": Min 20 is greater than Max -100)"},
        {R"(<Parameter Name="Level" ClassName="velmor.common.float" Max="20" Default="50"/>)",
         R"(Class "velmor.fixture.R" parameter "Level": Default 50 lies outside Min )"},
        {R"(<Parameter Name="Level" ClassName="velmor.common.float" Min="0" Max="20" Default="-1"/>)",
         R"(Class "velmor.fixture.R" parameter "Level": Default -1 lies outside Min 0 to Max 20)"},
        {R"(<Event Name="Hit" ClassName="velmor.common.float" MinUnits="5" MaxUnits="1"/>)",
         R"(Class "velmor.fixture.R" event "Hit": Min 5 is greater than Max 1)"},
        {R"(<Attribute Name="a" ID="4" Type="long" Min="9" Max="3"/>)",
         R"(Class "velmor.fixture.R" attribute "a": Min 9 is greater than Max 3)"},
        // The texts themselves are read whole.
        {R"(<Parameter Name="Level" ClassName="velmor.common.float" Max="1,5"/>)",
         R"(Class "velmor.fixture.R" parameter "Level": Max "1,5" is no number of its type)"},
        {R"(<Parameter Name="Level" ClassName="velmor.common.float" Min=" -5"/>)",
         R"(Class "velmor.fixture.R" parameter "Level": Min " -5" is no number of its type)"},
        {R"(<Parameter Name="Level" ClassName="velmor.common.float" Default="nan"/>)",
         R"(Class "velmor.fixture.R" parameter "Level": Default "nan" is no number of its type)"},
        {R"(<Parameter Name="Level" ClassName="velmor.common.float" StepSize="0x2"/>)",
         R"(Class "velmor.fixture.R" parameter "Level": StepSize "0x2" is no number of its type)"},
        {R"(<Attribute Name="a" ID="4" Max="9" Default="3.5"/>)",
         R"(Class "velmor.fixture.R" attribute "a": Default "3.5" is no number of its type)"},
        {R"(<Attribute Name="a" ID="4" Max="+9"/>)",
         R"(Class "velmor.fixture.R" attribute "a": Max "+9" is no number of its type)"},
    };
    for (const auto& c : cases) {
        try {
            readText(classText(c.body, "velmor.fixture.R"));
            ADD_FAILURE() << "taken: " << c.body;
        } catch (const XModelException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // This also guards the next round: all rows share one class name, so a class left behind
        // would turn the following read into a merge.
        EXPECT_FALSE(classRegistryOf(context).hasClass("velmor.fixture.R")) << c.body;
    }
    // Ends that meet, and a default on either end, are a range.
    readText(classText(R"(<Parameter Name="Level" ClassName="velmor.common.float" Min="20" Max="20" Default="20"/>)"
                       R"(<Parameter Name="Gain" ClassName="velmor.common.float" Min="-10" Max="10" Default="10"/>)",
                       "velmor.fixture.R"));
    EXPECT_TRUE(classRegistryOf(context).hasClass("velmor.fixture.R"));
}

TEST_F(POParserTest, PropertyChildrenOfAParameterAreReadOnce)
{
    // The property with a condition becomes a member of the parameter, while the Meta without one
    // is reached through getProperty. Reading the children twice would give two members.
    readText(classText("<Parameter Name=\"P\" ClassName=\"velmor.common.float\">"
                       "<Property Name=\"c\" Condition=\"1\">x</Property><Meta Name=\"m\">y</Meta></Parameter>"));
    const ParameterDefinitionBase& p = firstParameter("velmor.fixture.T");
    EXPECT_EQ(p.memberCount(), 1u) << "one conditional property member";
    EXPECT_EQ(p.getProperty("m", AnyValue()).as<MString>(), "y");
}

TEST_F(POParserTest, PortsLayoutsAndUnknownWords)
{
    // Port type words are case-sensitive: "audio" is refused where "Audio" is known.
    EXPECT_THROW(readText(classText("<Input Name=\"I\" Type=\"audio\"/>")), XModelException);
    EXPECT_THROW(readText(classText("<Layout Type=\"Sideways\"/>")), XModelException);
    EXPECT_THROW(readText("<Design/>"), XModelException);
    // An empty Type is allowed and gives no type bits, whereas "Any" sets all 32. Leaving Type out
    // altogether is an error, as the layout test shows for ToOutput.
    readText(classText("<Input Name=\"A\" Type=\"\"/><Output Name=\"B\" Type=\"Any\"/>", "velmor.fixture.P"));
    ModelObject& object = build("velmor.fixture.P", "P1");
    ASSERT_EQ(object.getPorts().size(), 1u);
    EXPECT_EQ(object.getPorts()[0].types, 0u);
    EXPECT_EQ(object.getOutputPorts().at(0).types, 0xFFFFFFFFu);
}

// The kinds, fields and descriptions of the wire ends a layout holds, and
// the elements they give a built object.
TEST_F(POParserTest, LayoutSectionsBecomeWireEndsOfTheLayout)
{
    readText(classText("<PerChannel NumberScript=\"2\"><Layout Type=\"Multi Path\">"
                       "<FromInput Name=\"In\" Type=\"Audio\" InPort=\"x\"/>"
                       "<LayoutDA Name=\"Mix\" InPort=\"i\" OutPort=\"o\" InPortOffset=\"2\" OutPortOffset=\"3\""
                       " XScript=\"Channel * 10\"/>"
                       "<ToDA Name=\"Meter\" InPort=\"m\" OutPort=\"stray\" OutPortOffset=\"9\"/>"
                       "<FromDA Name=\"Gen\" OutPort=\"g\" InPort=\"stray\" InPortOffset=\"9\" YScript=\"7\"/>"
                       "<Push Condition=\"false\"/><Pop Condition=\"false\"/>"
                       "<ToOutput Name=\"Out\" Type=\"Logic\"/>"
                       "<ToOutput Name=\"Never\" Type=\"Logic\" Condition=\"Channel == 5\"/>"
                       "</Layout></PerChannel>",
                       "velmor.fixture.L"));
    // The first member(0) is the PerChannel group, the second the Layout inside it.
    const StructureMember& layout =
        classRegistryOf(context).getClass("velmor.fixture.L")->members().member(0).member(0);
    ASSERT_EQ(layout.getKind(), LayoutDefinition::kKind);
    // All eight children are kept, including the ToOutput whose condition can never hold for two
    // channels. Conditions are applied when an object is built, not when the class is read. The
    // assertion also protects the indexing below.
    ASSERT_EQ(layout.memberCount(), 8u);
    const std::uint32_t kinds[] = {11, 13, 14, 15, 24, 25, 12, 12};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(layout.member(i).getKind(), kinds[i]) << i;
    const auto& in = dynamic_cast<const FromInputDefinition&>(layout.member(0));
    EXPECT_EQ(in.getPortTypes(), 1u);
    EXPECT_EQ(in.describe("In1", {}), "From input : In1 Type : 1");
    const auto& via = dynamic_cast<const LayoutDADefinition&>(layout.member(1));
    EXPECT_EQ(via.fields().inPortOffset, 2u);
    EXPECT_EQ(via.fields().outPortOffset, 3u);
    // describe prints the name and index it is handed and does not add the offsets 2 and 3 to
    // them.
    EXPECT_EQ(via.describe("Mix", {4, 5}), "Via DA : Mix(i[4, 5]o[4, 5])");
    const auto& to = dynamic_cast<const ToDADefinition&>(layout.member(2));
    EXPECT_EQ(to.fields().outPort, "") << "a ToDA has no out port";
    EXPECT_EQ(to.fields().outPortOffset, 0u);
    const auto& from = dynamic_cast<const FromDADefinition&>(layout.member(3));
    EXPECT_EQ(from.fields().inPort, "") << "a FromDA has no in port";
    EXPECT_EQ(from.describe("Gen", {1, 2}), "From DA : Gen(g[1,2])");

    // Flattens the built layouts into one line per channel so that order, names, kinds and indexes
    // are checked together. XScript "Channel * 10" gives x = 10 for channel 1 and 20 for channel
    // 2, and YScript "7" gives y = 7 in both.
    std::string elements;
    for (const DALayout& l : build("velmor.fixture.L", "L1").wiring().layouts()) {
        elements += std::to_string(l.type) + ":";
        for (const DALayoutElement& e : l.elements)
            elements += " " + e.name + "/" + std::to_string(e.memberKind()) + "[" + std::to_string(e.index.x) + "," +
                        std::to_string(e.index.y) + "]";
        elements += "\n";
    }
    EXPECT_EQ(elements, "1: Channel_1_In/11[0,0] Channel_1_Mix/13[10,0] Channel_1_Meter/14[0,0] Channel_1_Gen/15[0,7] "
                        "LayoutPush/24[0,0] LayoutPop/25[0,0] Channel_1_Out/12[0,0]\n"
                        "1: Channel_2_In/11[0,0] Channel_2_Mix/13[20,0] Channel_2_Meter/14[0,0] Channel_2_Gen/15[0,7] "
                        "LayoutPush/24[0,0] LayoutPop/25[0,0] Channel_2_Out/12[0,0]\n")
        << "the last ToOutput's condition fails; Push and Pop read none";

    // These elements stand directly in the class, without a Layout around them. Each row names the
    // word the message must contain, so an unrelated refusal does not pass.
    const struct {
        const char* element;
        const char* what;
    } refused[] = {
        {"<FromInput Name=\"A\" Type=\"audio\"/>", "Unknown port type: audio"},
        {"<ToOutput Name=\"A\"/>", "Type"},
        {"<LayoutDA InPort=\"i\"/>", "Name"},
        {"<ToDA Name=\"A\" InPortOffset=\"-1\"/>", "InPortOffset"},
    };
    for (const auto& c : refused) {
        try {
            readText(classText(c.element, "velmor.fixture.Bad"));
            ADD_FAILURE() << c.element << " read";
        } catch (const XModelException& e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
        }
    }
}

// A nested class imports variables and constraints of the class around it,
// found outwards from the element it stands in, in the order named.
TEST_F(POParserTest, ANestedClassImportsVariablesOfTheClassAroundIt)
{
    // The import list covers the awkward entries: "Count" is declared in two scopes, the empty
    // entry between the commas names the variable "", "Missing" is passed over without an error,
    // and the comma at the end adds no further import.
    readText(classText("<SetVariable Name=\"Count\">3</SetVariable>"
                       "<SetVariable Variable=\"\">9</SetVariable>"
                       "<DAConstraint Name=\"Split\" NumberScript=\"8\" ConstraintScript=\"8\"/>"
                       "<PerChannel NumberScript=\"1\">"
                       "<SetVariable Name=\"Count\" Condition=\"false\">2</SetVariable>"
                       "<ObjectClass ClassName=\"velmor.fixture.Inner\" Imports=\"Count,,Split,Missing,\">"
                       "<Loop NumberScript=\"Count\"><Parameter Name=\"P\" ClassName=\"velmor.common.float\"/></Loop>"
                       "</ObjectClass></PerChannel>"
                       "<ProcessingObject ClassName=\"velmor.fixture.Apart\" Imports=\"Count\"/>",
                       "velmor.fixture.Outer"));
    const StructureMember& inner = classRegistryOf(context).getClass("velmor.fixture.Inner")->members();
    ASSERT_EQ(inner.memberCount(), 4u) << "three imports, then the loop";
    const auto& count = dynamic_cast<const VariableDefinition&>(inner.member(0));
    EXPECT_EQ(count.getScript(), "2") << "the nearest scope first";
    EXPECT_TRUE(count.getCondition().empty()) << "a copy without condition";
    EXPECT_EQ(dynamic_cast<const VariableDefinition&>(inner.member(1)).getScript(), "9") << "the empty name";
    EXPECT_EQ(dynamic_cast<const DAConstraintDefinition&>(inner.member(2)).getNumberScript(), "8");
    EXPECT_EQ(classRegistryOf(context).getClass("velmor.fixture.Apart")->members().memberCount(), 0u)
        << "a ProcessingObject inside a class has no enclosing definition";
    // The loop runs Count times. Two parameters mean the inner value 2 was imported; the outer
    // declaration would have given three.
    EXPECT_EQ(build("velmor.fixture.Inner", "I1").getParameters().size(), 2u) << "the imported count";
}

TEST_F(POParserTest, ADesignCarriesItsClassesThroughTheClassReader)
{
    // The design parser is handed a pointer to this reader, so it must outlive the parse call.
    CPOParser classes(&context);
    std::vector<DesignDeviceInstance> devices;
    // The class element stands before the device that uses it, and both go through one call: the
    // class lands in the registry, the device in the list.
    CDesignParser(context, &classes)
        .parseXml("<Design Version=\"1\">" + classText("<Attribute Name=\"a\" ID=\"4\" Max=\"9\" Default=\"3\"/>",
                                                        "velmor.fixture.InDesign") +
                      "<QuintrelDevice Name=\"D\" ClassName=\"velmor.test.Box\">"
                      "<ObjectInstance Name=\"Audio\" ClassName=\"velmor.test.Box\">"
                      "<ObjectInstance Name=\"X\" ClassName=\"velmor.fixture.InDesign\">"
                      "<AttributeValue Name=\"a\">7</AttributeValue></ObjectInstance>"
                      "</ObjectInstance></QuintrelDevice></Design>",
                  devices);
    // Must stop the test on failure, as devices[0] is read next.
    ASSERT_EQ(devices.size(), 1u);
    Configuration::buildObjects(devices[0], *d.device, std::nullopt, true);
    // Attribute 4 is the one declared as "a". The instance's 7 wins over the class default 3 and
    // lies within Max 9, so a result of 3 would mean the preset value was lost.
    EXPECT_EQ(audio->findChild("X", kAdministratorAddress).getAttribute(4).getValueText(), "7");
}

} // namespace po_parser_test
} // namespace XModel
