/*
 * Checks the graph writer from two sides: exact text, where bytes, indentation and member order
 * matter, and parsed JSON, where only the values matter. The graphs are built in the test or taken
 * from the test support code, turned into text by designGraphDocument and then compared. Port type
 * names are also tested directly through portTypeText, without a graph. The tests share no state,
 * so they can run in any order.
 */
#include "CompilerSurface/GraphJsonWriter.h"

#include "CompilerSurface/testsupport/GraphJsonInputs.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <string>

namespace XModel {
namespace {

// EXPECT_TRUE is used because the ASSERT macros need a function that returns void. After a parse
// error the test is marked as failed, the parser's message is printed, and the caller goes on with
// whatever root holds.
Json::Value parse(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    return root;
}

// With no properties, nodes or arcs, the object must still appear as {} and the arrays as []. The
// literal also pins the indentation and the missing line break at the end.
TEST(GraphJsonWriterTest, AnEmptyGraphStillHasNodesAndArcs)
{
    ModelGraph graph;
    graph.name = "design";
    EXPECT_EQ(designGraphDocument(graph), "{\n"
                                          "    \"graph\": {\n"
                                          "        \"name\": \"design\",\n"
                                          "        \"properties\": {},\n"
                                          "        \"nodes\": [],\n"
                                          "        \"arcs\": []\n"
                                          "    }\n"
                                          "}");
}

TEST(GraphJsonWriterTest, PortTypesAreWrittenAsBitNames)
{
    // -1 and 0 take the early returns. 1 | 4 leaves out the bit between them, 15 is 1 + 2 + 4 + 8
    // and so gives all four names, and 2 shows a single name without a separator.
    const std::pair<std::int32_t, const char*> cases[] = {
        {-1, "ANY"}, {0, "NONE"}, {1 | 4, "AUDIO|SIGNAL_NAME"}, {15, "AUDIO|LOGIC|SIGNAL_NAME|RESPONSE"}, {2, "LOGIC"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(portTypeText(type), text) << type;
}

TEST(GraphJsonWriterTest, NodePropertiesAreTypedAndArcPropertiesPlain)
{
    ModelGraph graph;
    // ch-10 is added before ch-9, so the order expected below cannot come from insertion. Plain
    // text order would not give it either, since '1' sorts before '9'; the digits have to be
    // compared as numbers.
    GraphNode& node = graph.addNode("ch-10");
    node.setNodeClass(GraphNode::Object);
    node.setProperty("n", Variant(5));
    // Set after "n" although it must be written before it, which the last check relies on. The
    // quote in the value has to survive escaping by the writer and unescaping by the parser.
    node.setProperty("a", Variant(std::string("x\"y")));
    node.addInputPort({"in", GraphNodePort::kAudio | GraphNodePort::kSignalName});
    node.addOutputPort({"out", -1});
    graph.addNode("ch-9");
    // ch-9 was given no ports, yet the arc from its "out" is expected in the document. The
    // property repeats the node's name "n" and value 5, so that the two forms, "5" and "int32:5",
    // can be told apart.
    graph.connect({"ch-9", "out"}, {"ch-10", "in"}).setProperty("n", Variant(5));
    graph.setProperty("rate", Variant(48000u));

    const std::string text = designGraphDocument(graph);
    const Json::Value doc = parse(text)["graph"];
    EXPECT_EQ(doc["properties"]["rate"].asString(), "uint32:48000");
    // Stops here on a wrong count, because the checks below pick nodes by index.
    ASSERT_EQ(doc["nodes"].size(), 2u);
    // Node-name order: ch-9 before ch-10.
    EXPECT_EQ(doc["nodes"][0]["name"].asString(), "ch-9");
    const Json::Value& n = doc["nodes"][1];
    EXPECT_EQ(n["nodeclass"].asUInt(), 1u);
    EXPECT_EQ(n["properties"]["n"].asString(), "int32:5");
    EXPECT_EQ(n["properties"]["a"].asString(), "string:x\"y");
    EXPECT_EQ(n["inputs"][0]["port"].asString(), "in");
    EXPECT_EQ(n["inputs"][0]["type"].asString(), "AUDIO|SIGNAL_NAME");
    EXPECT_EQ(n["outputs"][0]["type"].asString(), "ANY");
    const Json::Value& arc = doc["arcs"][0];
    EXPECT_EQ(arc["source"]["node"].asString(), "ch-9");
    EXPECT_EQ(arc["target"]["port"].asString(), "in");
    EXPECT_EQ(arc["properties"]["n"].asString(), "5");
    EXPECT_FALSE(arc["target"].isMember("index"));

    // Members come in the order the reader expects.
    const std::size_t at = text.find("\"name\": \"ch-10\"");
    // The order is checked on the raw text because JsonCpp keeps object members sorted by name, so
    // the parsed document no longer shows how they were written. Searching from this position
    // skips ch-9, whose members have the same names; ch-10 is the last node, so the first hits
    // belong to it.
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(text.find("\"nodeclass\"", at), text.find("\"properties\"", at));
    EXPECT_LT(text.find("\"properties\"", at), text.find("\"inputs\"", at));
    EXPECT_LT(text.find("\"inputs\"", at), text.find("\"outputs\"", at));
    EXPECT_LT(text.find("\"source\""), text.find("\"target\""));
    // The value prefixes matter: the arc also has an "n", but its text is "5", so only the node's
    // property matches "int32".
    EXPECT_LT(text.find("\"a\": \"string"), text.find("\"n\": \"int32"));
}

// Every byte of a document that exercises escapes, non-ASCII text, empty and
// filled members and several arcs: the compiler and stored packages read
// these bytes, so a faster writer must not change one of them.
TEST(GraphJsonWriterTest, TheDocumentKeepsItsExactBytes)
{
    const ModelGraph graph = testsupport::sampleGraph();

    EXPECT_EQ(designGraphDocument(graph), R"json({
    "graph": {
        "name": "de\"sign\\/\t\u0001é",
        "properties": {
            "gain": "double:-2.500000",
            "rate": "uint32:48000"
        },
        "nodes": [
            {
                "name": "/#MDL/Audio/ch-2",
                "nodeclass": 1,
                "properties": {
                    "#DSP": "int32:3",
                    "#TYPE": "string:velmor.test.Gain",
                    "on": "bool:1"
                },
                "inputs": [
                    {
                        "port": "In",
                        "type": "AUDIO"
                    },
                    {
                        "port": "Ctl",
                        "type": "LOGIC|RESPONSE"
                    }
                ],
                "outputs": [
                    {
                        "port": "Out",
                        "type": "AUDIO"
                    }
                ]
            },
            {
                "name": "/#MDL/Audio/ch-10",
                "nodeclass": 2,
                "properties": {},
                "inputs": [
                    {
                        "port": "In",
                        "type": "ANY"
                    }
                ],
                "outputs": [
                    {
                        "port": "Out",
                        "type": "NONE"
                    }
                ]
            },
            {
                "name": "/#MDL/Logic/€",
                "nodeclass": 0,
                "properties": {},
                "inputs": [],
                "outputs": []
            }
        ],
        "arcs": [
            {
                "source": {
                    "port": "Out",
                    "node": "/#MDL/Audio/ch-2"
                },
                "target": {
                    "port": "In",
                    "node": "/#MDL/Audio/ch-10"
                },
                "properties": {
                    "\"w\"": "5"
                }
            },
            {
                "source": {
                    "port": "Out",
                    "node": "/#MDL/Audio/ch-10"
                },
                "target": {
                    "port": "Ctl",
                    "node": "/#MDL/Audio/ch-2"
                },
                "properties": {}
            }
        ]
    }
})json");
}

} // namespace
} // namespace XModel
