/*
 * Feeds small JSON documents, assembled from text by designOf, nodeOf and arcOf, to the graph
 * reader and checks the graphs or the failures that come back. Further tests write graphs with the
 * design writer and read them again, comparing them through dump, which spells out names, classes,
 * ports, arcs and typed properties. The rules covered are which duplicate stays, how a node's
 * class is chosen, what each bad input throws, that a failed read changes nothing, and where the
 * size and nesting caps lie.
 */
#include "CompilerSurface/GraphJsonReader.h"

#include "CompilerSurface/GraphJsonWriter.h"
#include "CompilerSurface/testsupport/GraphJsonInputs.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "GraphExport/GraphExport.h"
#include "Structure/testsupport/ModelFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace XModel {
namespace {

ModelGraph readDesign(const std::string& text)
{
    ModelGraph graph;
    loadGraphDocument(text, "graph", graph);
    return graph;
}

// A design document around a list of node objects and one of arc objects.
std::string designOf(const std::string& nodes, const std::string& arcs = "",
                     const std::string& properties = "{}")
{
    return R"({"graph": {"name": "d", "properties": )" + properties + R"(, "nodes": [)" + nodes + R"(], "arcs": [)" +
           arcs + "]}}";
}

// The extra text is pasted between two members, so it must be empty or end with a comma. An empty
// one gives a node without "nodeclass", which is the older form. The inputs are port objects as
// raw JSON.
std::string nodeOf(const std::string& name, const std::string& extra = R"("nodeclass": 1,)",
                   const std::string& properties = "{}", const std::string& inputs = "")
{
    return R"({"name": ")" + name + R"(", )" + extra + R"( "properties": )" + properties + R"(, "inputs": [)" +
           inputs + R"(], "outputs": []})";
}

// The ports are always "out" and "in", so two arcs to the same node share one target end.
std::string arcOf(const std::string& from, const std::string& to, const std::string& properties = "{}")
{
    return R"({"source": {"port": "out", "node": ")" + from + R"("}, "target": {"port": "in", "node": ")" + to +
           R"("}, "properties": )" + properties + "}";
}

// Every field the graph classes hold, so that two graphs compare whole.
std::string dump(const ModelGraph& graph)
{
    std::ostringstream out;
    const auto properties = [&](const GraphProperties& map) {
        // The type name is printed with the text because the number 5 and the text "5" would
        // otherwise look alike.
        for (const auto& [key, value] : map)
            out << " " << key << "=" << value.typeName() << ":" << value.toString();
    };
    out << "graph " << graph.name;
    properties(graph.properties());
    out << "\n";
    for (const auto& [name, node] : graph.nodes()) {
        // Both the map's key and the node's own name are printed, so a node filed under another
        // name would show.
        out << "node " << name << " / " << node.name() << " class " << node.nodeClass();
        properties(node.properties());
        for (const GraphNodePort& p : node.inputs())
            out << " in " << p.name() << ":" << p.type();
        for (const GraphNodePort& p : node.outputs())
            out << " out " << p.name() << ":" << p.type();
        out << "\n";
    }
    for (const auto& [target, arc] : graph.arcs()) {
        out << "arc " << target.text() << " " << arc.text();
        properties(arc.properties());
        out << "\n";
    }
    return out.str();
}

// The member is JSON text with its trailing comma, ready to be pasted into nodeOf.
struct ClassCase {
    const char* member;
    std::int32_t expected;
};

TEST(GraphJsonReaderTest, NodeClassIsANonNegative32BitIntegerElseTheLegacyClassText)
{
    const ClassCase cases[] = {
        {R"("nodeclass": 2,)", 2},
        {R"("nodeclass": 0,)", 0},
        // Read as it was written: the writer puts the class out unsigned.
        {R"("nodeclass": 4294967295,)", -1},
        {R"("nodeclass": -1,)", 3},
        {R"("nodeclass": 2.5,)", 3},
        {R"("nodeclass": "2",)", 3},
        {R"("nodeclass": 4294967296,)", 3},
        {R"("nodeclass": null,)", 3},
        {"", 3},
    };
    for (const ClassCase& c : cases) {
        // Each node also carries the class text PORTS, so a 3 shows that "nodeclass" was passed
        // over and any other result that it was used. 4294967296 is one more than 32 bits hold and
        // gives 3.
        const ModelGraph graph = readDesign(designOf(nodeOf("n", c.member, R"({"#CLASS": "string:PORTS"})")));
        EXPECT_EQ(graph.node("n").nodeClass(), c.expected) << c.member;
    }
    // Without "nodeclass" only the exact texts count: "ob" differs in case, and the number 2 has
    // the text "2", which names no class.
    const std::pair<const char*, std::int32_t> legacy[] = {
        {R"({"#CLASS": "string:DA"})", 2}, {R"({"#CLASS": "string:OB"})", 1}, {R"({"#CLASS": "string:ob"})", 0},
        {R"({"#CLASS": "int32:2"})", 0},   {R"({})", 0},
    };
    for (const auto& [properties, expected] : legacy)
        EXPECT_EQ(readDesign(designOf(nodeOf("n", "", properties))).node("n").nodeClass(), expected) << properties;
}

TEST(GraphJsonReaderTest, NamesEqualUnderTheNodeOrderKeepTheFirstNode)
{
    // Four nodes go in and three remain. "Gain-1" equals "Gain-01" in the node-name order, so the
    // later one is dropped, and a lookup by either spelling finds the first with its class 1.
    const ModelGraph graph = readDesign(designOf(nodeOf("Gain-01", R"("nodeclass": 1,)") + "," +
                                                 nodeOf("Gain-1", R"("nodeclass": 2,)") + "," + nodeOf("Gain-10") +
                                                 "," + nodeOf("Gain-2")));
    ASSERT_EQ(graph.nodes().size(), 3u);
    EXPECT_EQ(graph.node("Gain-1").name(), "Gain-01");
    EXPECT_EQ(graph.node("Gain-1").nodeClass(), 1);
    std::vector<std::string> order;
    for (const auto& [name, node] : graph.nodes())
        order.push_back(name);
    // Number pieces compare by value, so 2 comes before 10, which plain text order would reverse.
    EXPECT_EQ(order, (std::vector<std::string>{"Gain-01", "Gain-2", "Gain-10"}));
}

TEST(GraphJsonReaderTest, TheFirstArcIntoAnEndStaysAndDanglingArcsAreKept)
{
    // The first two arcs both end at b:in, so the one from x is dropped. The third ends at a node
    // the document does not hold and is still kept.
    const ModelGraph graph = readDesign(designOf(
        nodeOf("a") + "," + nodeOf("b"),
        arcOf("a", "b", R"({"w": "1"})") + "," + arcOf("x", "b", R"({"w": "2"})") + "," + arcOf("a", "ghost")));
    ASSERT_EQ(graph.arcs().size(), 2u);
    const GraphArc& kept = graph.arcs().at(GraphArcEnd("b", "in"));
    EXPECT_EQ(kept.source().nodeName(), "a");
    EXPECT_EQ(kept.property("w", Variant(0)).get<std::string>(), "1");
    EXPECT_EQ(graph.arcs().count(GraphArcEnd("ghost", "in")), 1u);
}

TEST(GraphJsonReaderTest, PortTypeTextsAddTheBitsOfExactTokens)
{
    // Blanks belong to the token: "AUDIO | LOGIC" splits into "AUDIO " and " LOGIC", neither of
    // which is known, so the type is 0.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"AUDIO|LOGIC", 3}, {"LOGIC|AUDIO", 3}, {"AUDIO | LOGIC", 0}, {"ANY|AUDIO", -1},  {"AUDIO|ANY", -1},
        {"NONE", 0},        {"", 0},            {"audio", 0},         {"AUDIO||LOGIC", 3}, {"SIGNAL_NAME|RESPONSE", 12},
        {"AUDIO|LOGIC|SIGNAL_NAME|RESPONSE", 15},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(portTypeFromText(text), expected) << text;
        // The same text is read again as the type of a port in a document, so both ways in give
        // the same bits.
        const ModelGraph graph =
            readDesign(designOf(nodeOf("n", "", "{}", std::string(R"({"port": "in", "type": ")") + text + "\"}")));
        EXPECT_EQ(graph.node("n").inputs().at(0).type(), expected) << text;
    }
    // In the other direction, 0 is written as "NONE". The reader knows no such token, but an
    // unknown token adds nothing, so it reads back as 0.
    for (const auto& [type, text] : {std::pair{3, "AUDIO|LOGIC"}, {-1, "ANY"}, {0, "NONE"}})
        EXPECT_EQ(portTypeText(type), text);
}

TEST(GraphJsonReaderTest, PropertiesAreTypedOnNodesAndPlainTextOnArcs)
{
    // Only the first colon of a typed text parts type from value, so "string:a:b" holds "a:b". The
    // later "s" and "on" members are repeats and must leave the first values in place.
    const ModelGraph graph = readDesign(
        designOf(nodeOf("n", "", R"({"s": "string:a:b", "b": "bool:yes", "t": "bool:1", "f": "float:0.0000001",
                                      "k": "block:QUJD", "s": "string:second"})"),
                 arcOf("n", "n", R"({"on": "1", "on": "0"})"), R"({"rate": "uint32:48000"})"));
    const GraphNode& n = graph.node("n");
    EXPECT_EQ(n.property("s", Variant(0)).get<std::string>(), "a:b");
    // The text "yes" reads as false without failing; the true beside it is written "bool:1".
    EXPECT_FALSE(n.property("b", Variant(0)).get<bool>());
    EXPECT_TRUE(n.property("t", Variant(0)).get<bool>());
    EXPECT_EQ(n.property("k", Variant(0)).get<Variant::Block>(), (Variant::Block{'A', 'B', 'C'}));
    EXPECT_EQ(graph.property("rate", Variant(0)).get<unsigned int>(), 48000u);
    // A true written on an arc is the text "1", and stays a text.
    const Variant& on = graph.arcs().begin()->second.property("on", Variant(0));
    EXPECT_EQ(std::string(on.typeName()), "string");
    EXPECT_EQ(on.get<std::string>(), "1");

    // Writing a float keeps six decimals, so 0.0000001 goes out as 0.000000, while the block's
    // text comes out unchanged.
    const std::string again = designGraphDocument(graph);
    EXPECT_NE(again.find(R"("f": "float:0.000000")"), std::string::npos) << again;
    EXPECT_NE(again.find(R"("k": "block:QUJD")"), std::string::npos) << again;

    // An array of properties is none.
    EXPECT_TRUE(readDesign(designOf(nodeOf("n", "", "[1, 2]"))).node("n").properties().empty());
}

// What reading a document throws: the exception's kind and text.
std::string graphFailure(const std::string& text)
{
    // None of the three exception types derives from another, so the order of the handlers does
    // not matter. Any other type passes through and fails the test that called.
    try {
        readDesign(text);
    } catch (const cereal::Exception& e) {
        return std::string("json: ") + e.what();
    } catch (const std::out_of_range& e) {
        return std::string("out_of_range: ") + e.what();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    }
    return "read";
}

TEST(GraphJsonReaderTest, FailuresSayWhatWasWrong)
{
    // The byte in a parse message is where the parser stopped: in "not json" the n could begin
    // null and the o at byte 1 does not fit; in the second case the stray x stands at byte 14. The
    // last but one case needs two nodes, since a number piece that is too large fails only when
    // names are compared. The text "string:a:b" is there as one that reads.
    const std::pair<std::string, std::string> cases[] = {
        {"not json", "json: graph JSON is not JSON: Invalid value. (at byte 1)"},
        {R"({"graph": {}} x)", "json: graph JSON is not JSON: The document root must not be followed by other values. (at byte 14)"},
        {"[]", "json: graph JSON: the document is not an object"},
        {R"({"graph": {"name": "d", "properties": {}, "nodes": []}})",
         "json: JSON Parsing failed - provided NVP (arcs) not found"},
        {R"({"graph": {"name": "d", "properties": {}, "nodes": {}, "arcs": []}})",
         "json: JSON Parsing failed - member \"nodes\" is not an array"},
        {R"({"graph": {"name": 5, "properties": {}, "nodes": [], "arcs": []}})",
         "json: JSON Parsing failed - member \"name\" is not a string"},
        {R"({"graph": {"name": "d", "properties": "x", "nodes": [], "arcs": []}})",
         "json: JSON Parsing failed - member \"properties\" is not an object"},
        {designOf("", "", R"({"a": 1})"), "json: JSON Parsing failed - member \"a\" is not a string"},
        {designOf("7"), "json: JSON Parsing failed - an element of \"nodes\" is not an object"},
        {designOf(nodeOf("n", "", "{}", R"({"port": "in", "type": "AUDIO"}, {"port": "in", "type": "AUDIO"})")),
         "invalid_argument: attempting to add duplicate input port to node: n:in"},
        {designOf(nodeOf("n", "", R"({"u": "uint32:-1"})")),
         "out_of_range: value -1 is out of range for uint32_t"},
        {designOf(nodeOf("n", "", R"({"u": "Int32:1"})")), "invalid_argument: unrecognized variant type: Int32"},
        {designOf(nodeOf("n", "", R"({"u": "string:a:b"})")), "read"},
        {designOf(nodeOf("n", "", R"({"a\u0000b": "string:x"})")),
         "invalid_argument: property name with a NUL character: a"},
        {designOf(nodeOf("n-1") + "," + nodeOf("n-99999999999")), "out_of_range: stoul argument out of range"},
        {designOf("", arcOf("a", "b", R"({"w": 1})")), "json: JSON Parsing failed - member \"w\" is not a string"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(graphFailure(text), expected) << text;
}

TEST(GraphJsonReaderTest, AFailedReadLeavesTheGraphAsItWas)
{
    ModelGraph graph;
    graph.name = "mine";
    // The graph must hold something of its own, or the reader would replace it instead of merging
    // into it.
    graph.addNode("kept").setProperty("x", Variant(1));
    const std::string before = dump(graph);
    // The three texts fail at different points: in the second node after the first was read, at a
    // clash with the node "kept", and in the parser at a bracket after a complete document.
    for (const std::string& text :
         {designOf(nodeOf("a") + "," + nodeOf("b", "", R"({"bad": "int32:"})")), designOf(nodeOf("kept")),
          designOf(nodeOf("a"), arcOf("a", "b")) + "]"}) {
        EXPECT_ANY_THROW(loadGraphDocument(text, "graph", graph)) << text;
        EXPECT_EQ(dump(graph), before) << text;
    }
    // One that fits goes in beside what the graph held.
    loadGraphDocument(designOf(nodeOf("a"), arcOf("kept", "a")), "graph", graph);
    // A merge takes over the name from the document as well, so "mine" is gone.
    EXPECT_EQ(graph.name, "d");
    EXPECT_EQ(graph.nodes().size(), 2u);
    EXPECT_EQ(graph.arcs().size(), 1u);
}

TEST(GraphJsonReaderTest, TheEmptyGraphAndBothDocumentForms)
{
    ModelGraph empty;
    empty.name = "nothing";
    const std::string design = designGraphDocument(empty);
    const ModelGraph read = readDesign(design);
    EXPECT_EQ(read.name, "nothing");
    EXPECT_TRUE(read.nodes().empty());
    EXPECT_TRUE(read.arcs().empty());
    EXPECT_TRUE(read.properties().empty());

    // The output graph's document: the first member, whatever its name.
    ModelGraph first;
    // With a null member name only the first member is read; the number after it would fail as a
    // graph but is never looked at.
    loadGraphDocument(R"({"value0": {"name": "out", "properties": {}, "nodes": [], "arcs": []}, "other": 1})",
                      nullptr, first);
    EXPECT_EQ(first.name, "out");
    ModelGraph none;
    // An empty root object has no first member to take, and the design's document has "graph" but
    // no "value0".
    EXPECT_THROW(loadGraphDocument("{}", nullptr, none), cereal::Exception);
    EXPECT_THROW(loadGraphDocument(design, "value0", none), cereal::Exception);
}

TEST(GraphJsonReaderTest, SizeAndNestingAreCapped)
{
    ModelGraph graph;
    std::string deep = "1";
    // The loop starts at 1 and so wraps 63 arrays around the number; with the root object that
    // makes 64 levels.
    for (unsigned i = 1; i < kMaxGraphJsonNesting; ++i)
        deep = "[" + deep + "]";
    // The root object is one more level: exactly the cap.
    const std::string fits = designOf("").insert(1, R"("unused": )" + deep + ",");
    EXPECT_NO_THROW(loadGraphDocument(fits, "graph", graph));
    const std::string tooDeep = designOf("").insert(1, R"("unused": [)" + deep + "],");
    EXPECT_EQ(graphFailure(tooDeep), "json: graph JSON refused: nested deeper than 64 levels");

    std::string large = designOf("");
    // Blanks after the root are legal JSON, so this text of exactly 67108864 bytes reads, and one
    // more blank is refused by size alone.
    large.append(kMaxGraphJsonBytes - large.size(), ' ');
    EXPECT_NO_THROW(readDesign(large));
    large.push_back(' ');
    EXPECT_EQ(graphFailure(large), "json: graph JSON of 67108865 bytes refused: more than 67108864");
}

// The writer's sample with a block and a 64-bit value besides, and its arc
// property a text, as arc properties read back.
ModelGraph sample()
{
    ModelGraph graph = testsupport::sampleGraph();
    // Arc values come back as texts whatever they were, so a number here would make the two dumps
    // differ.
    graph.setArcProperty({"/#MDL/Audio/ch-10", "In"}, "\"w\"", Variant("5"));
    GraphNode& a = graph.node("/#MDL/Audio/ch-2");
    // The block holds a zero byte and the highest byte value, and the number is the largest of 64
    // bits, which neither a signed integer nor a double could hold exactly.
    a.setProperty("blob", Variant(Variant::Block{0, 255, 7}));
    a.setProperty("big", Variant(std::numeric_limits<unsigned long long>::max()));
    return graph;
}

TEST(GraphJsonReaderTest, WriteReadAndWriteAgainGiveTheSameText)
{
    const ModelGraph graph = sample();
    const std::string first = designGraphDocument(graph);
    const ModelGraph read = readDesign(first);
    // The dump shows that nothing was lost in reading; the second text shows that writing the read
    // graph adds or reorders nothing.
    EXPECT_EQ(dump(read), dump(graph));
    EXPECT_EQ(designGraphDocument(read), first);
}

// The compile job's export of a device's design, through the writer and back.
TEST(GraphJsonReaderTest, TheDesignExportReadsBackEqual)
{
    // Builds a device with two wired Gain objects in a box that has a group number, and a device
    // abstraction with an input and an output parameter bound to another box, so that the exported
    // graph has nodes, properties and arcs to carry through.
    testsupport::ModelFixture fixture;
    testsupport::ModelFixture::TestDevice device = fixture.makeDevice();
    ModelObject& box = fixture.add(device.top(), "velmor.test.Box", "box");
    box.setProperty("XWire.GroupNumber", AnyValue(1));
    fixture.add(box, "Gain", "a");
    fixture.add(box, "Gain", "b");
    box.addWire(Wire(WireEnd("a", "Out", 1, false), WireEnd("b", "In", 1, true)));
    DeviceAbstractionInterface interface("Mixer");
    interface.addFloatParameter({.id = 1, .name = "Gain", .flags = DAParameterBase::kInputPort, .min = -100.0f,
                                 .max = 10.0f, .defaultValue = 0.0f, .width = 3});
    interface.addFloatParameter({.id = 2, .name = "Meter", .flags = DAParameterBase::kOutputPort, .min = -100.0f,
                                 .max = 10.0f, .defaultValue = 0.0f});
    ModelObject& owner = fixture.add(device.top(), "velmor.test.Box", "owner");
    auto* da = new testsupport::RecordingDeviceAbstraction(interface, "mixer.type", "mix");
    da->setProperty("channels", AnyValue(3));
    owner.bindDeviceAbstraction(0, "mix", da, true);

    ModelGraph exported;
    exportToGraph(device.top(), exported, true, 2);
    // Two empty graphs would also compare equal, so the export must first be shown to hold nodes
    // and arcs.
    ASSERT_GT(exported.nodes().size(), 6u);
    ASSERT_FALSE(exported.arcs().empty());
    const ModelGraph read = readDesign(designGraphDocument(exported));
    EXPECT_EQ(dump(read), dump(exported));
}

TEST(GraphJsonReaderTest, PropertiesReadThroughTheInputArchiveToo)
{
    std::istringstream in(R"({"Properties": {"a": "int32:5", "b": "string:x:y", "a": "int32:6"}, "Bad": {"c": 1}})");
    cereal::JSONInputArchive archive(in);
    // The stale entry must be gone afterwards, as the loader empties the map first: the two that
    // remain are "a" with its first value 5, and "b".
    GraphProperties properties{{"stale", Variant(1)}};
    // The loader opens whatever value comes next in the archive, so the caller chooses it by name
    // beforehand.
    archive.setNextName("Properties");
    loadProperties(archive, properties);
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.at("a").get<int>(), 5);
    EXPECT_EQ(properties.at("b").get<std::string>(), "x:y");
    archive.setNextName("Bad");
    // The value of "c" is a number, and each member read through the archive must be a string.
    EXPECT_THROW(loadProperties(archive, properties), cereal::Exception);
}

} // namespace
} // namespace XModel
