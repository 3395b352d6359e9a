/*
 * Pins down the JSON text that the compiler's output writers put into a store. A typical test
 * hands one writer a small value, reads the block back through the fixture and compares the whole
 * text, so indentation and the order of members count as much as the values. The graph test also
 * loads its text again, and the last test turns the store's refusal on and off to check the
 * returned bool. Blocks do not carry over between tests, but inside one test a block name is often
 * reused, and there the order of the writes matters.
 */
#include "CompilerSurface/OutputDocuments.h"

#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/GraphJsonReader.h"
#include "CompilerSurface/GraphJsonWriter.h"
#include "CompilerSurface/testsupport/RefusingStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace XModel {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own store.
class OutputDocumentsTest : public ::testing::Test {
protected:
    // The result of the read is dropped, so a read that fails can show only through the comparison
    // of the returned text.
    std::string stored(const std::string& name)
    {
        std::string text;
        store->readBlockToString(name, text);
        return text;
    }

    // Held as the derived type so that a test can set `refusing`, which starts out false. The
    // writers take it as a shared pointer to the base class.
    std::shared_ptr<RefusingStore> store = std::make_shared<RefusingStore>();
};

TEST_F(OutputDocumentsTest, AnIdentifierMapIsAnArrayOfKeyAndValue)
{
    // An entry becomes an object with a "key" and a "value" member, not a member named after the
    // key: {"DSP0", 3} does not turn into "DSP0": 3.
    EXPECT_TRUE(writeDeviceIdMapBlock(store, dataBlockKeyDeviceIdMap(), {{"DSP0", 3}}));
    EXPECT_EQ(stored(dataBlockKeyDeviceIdMap()), "{\n"
                                                 "    \"value0\": [\n"
                                                 "        {\n"
                                                 "            \"key\": \"DSP0\",\n"
                                                 "            \"value\": 3\n"
                                                 "        }\n"
                                                 "    ]\n"
                                                 "}");
    // The entries are given as b, a and must come out as a, b, so the text does not depend on the
    // order in which the caller lists them.
    EXPECT_TRUE(writeDeviceIdMapBlock(store, "/ids", {{"b", 255}, {"a", 0}}));
    const std::string text = stored("/ids");
    // A missing "a" fails here as well, because find then returns npos, the largest position.
    EXPECT_LT(text.find("\"a\""), text.find("\"b\""));
    EXPECT_NE(text.find("\"value\": 255"), std::string::npos) << text;
}

TEST_F(OutputDocumentsTest, EmptyContainersAreWrittenEmpty)
{
    // The writes are wrapped in lambdas so that the loop runs each one directly before its check.
    // An empty container must still appear as [] and is not left out; the SRT and router documents
    // keep their surrounding object around the empty array.
    const std::pair<std::function<bool()>, const char*> cases[] = {
        {[&] { return writeDeviceIdMapBlock(store, "/b", {}); }, "{\n    \"value0\": []\n}"},
        {[&] { return writeFeedbackPortsBlock(store, "/b", {}); }, "{\n    \"value0\": []\n}"},
        {[&] { return writeMeteringPointsBlock(store, "/b", {}); }, "{\n    \"value0\": []\n}"},
        {[&] { return writeSrtBlock(store, "/b", {}); }, "{\n    \"value0\": {\n        \"DSPs\": []\n    }\n}"},
        {[&] { return writeTextBlock(store, "/b", ""); }, "{\n    \"value0\": \"\"\n}"},
        {[&] { return writeRouterBlock(store, "/b", "Router", "", {}); },
         "{\n    \"value0\": {\n        \"Router Name\": \"Router\",\n        \"Type\": \"\",\n"
         "        \"SourceMap\": []\n    }\n}"},
    };
    for (const auto& [write, expected] : cases) {
        // The first three cases expect the same text in the same block. For the second and third,
        // only this result tells a new write from the text the case before left behind.
        EXPECT_TRUE(write());
        EXPECT_EQ(stored("/b"), expected);
    }
}

TEST_F(OutputDocumentsTest, TheSrtDocumentHasPropertiesBeforeObjectsAndLastInAnObject)
{
    // The first DSP sets each scalar member to a different value, so two members swapped by the
    // writer would show. The -1 checks that a negative count is written with its sign.
    DspConfiguration dsp;
    dsp.ConfigName = "DSP0";
    dsp.SampleRate = 48000;
    dsp.BlockSize = 32;
    dsp.NumAudioInputs = 2;
    dsp.NumAudioOutputs = -1;
    dsp.Properties["n"] = Variant(5);
    DspObjectConfig gain;
    // The quotes inside the name must come out escaped, as g\"1\" in the JSON text.
    gain.InstanceName = "g\"1\"";
    gain.TypeId = "12";
    gain.InputBuffers = {0, -1};
    gain.ControlOutputs = {{"meter", 3}};
    gain.setProperty("Mode", Variant(std::string("abc")));
    dsp.Objects.push_back(gain);
    // Sets only the name and the type. Its buffers, control outputs and properties must still be
    // written, as empty arrays and an empty object, so that a reader finds the same members in
    // each object.
    DspObjectConfig bare;
    bare.InstanceName = "bare";
    bare.TypeId = "1";
    dsp.Objects.push_back(bare);
    // Only the name is set, so the zeros expected for DSP1 are the default values of
    // DspConfiguration.
    DspConfiguration empty;
    empty.ConfigName = "DSP1";

    // The full comparison fixes where "Properties" stands: before "Objects" in a DSP, but as the
    // last member in an object.
    EXPECT_TRUE(writeSrtBlock(store, dataBlockKeySrt(), {dsp, empty}));
    EXPECT_EQ(stored(dataBlockKeySrt()), R"({
    "value0": {
        "DSPs": [
            {
                "ConfigName": "DSP0",
                "SampleRate": 48000,
                "BlockSize": 32,
                "NumAudioInputs": 2,
                "NumAudioOutputs": -1,
                "Properties": {
                    "n": "int32:5"
                },
                "Objects": [
                    {
                        "InstanceName": "g\"1\"",
                        "TypeId": "12",
                        "InputBuffers": [
                            0,
                            -1
                        ],
                        "OutputBuffers": [],
                        "ControlOutputs": [
                            {
                                "ObjectName": "meter",
                                "ControlChannel": 3
                            }
                        ],
                        "Properties": {
                            "Mode": "string:abc"
                        }
                    },
                    {
                        "InstanceName": "bare",
                        "TypeId": "1",
                        "InputBuffers": [],
                        "OutputBuffers": [],
                        "ControlOutputs": [],
                        "Properties": {}
                    }
                ]
            },
            {
                "ConfigName": "DSP1",
                "SampleRate": 0,
                "BlockSize": 0,
                "NumAudioInputs": 0,
                "NumAudioOutputs": 0,
                "Properties": {},
                "Objects": []
            }
        ]
    }
})");
}

TEST_F(OutputDocumentsTest, TheOutputGraphIsTheDesignGraphsObjectUnderValue0)
{
    ModelGraph graph;
    graph.name = "out";
    GraphNode& node = graph.addNode("n");
    // The node and the connection get the same property on purpose. The checks below expect one
    // "string:abc" with its type prefix and one bare "abc", so both forms must occur in the
    // document.
    node.setProperty("s", Variant(std::string("abc")));
    // A port may combine kinds as bit flags; the text joins their names with a bar, here
    // AUDIO|LOGIC.
    node.addInputPort({"in", GraphNodePort::kAudio | GraphNodePort::kLogic});
    graph.connect({"m", "o"}, {"n", "in"}).setProperty("s", Variant(std::string("abc")));
    EXPECT_TRUE(writeOutputGraphBlock(store, dataBlockKeyOutputGraph(), graph));
    const std::string text = stored(dataBlockKeyOutputGraph());
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(text.rfind("{\n    \"value0\": {\n        \"name\": \"out\",", 0), 0u) << text;
    EXPECT_NE(text.find(R"("s": "string:abc")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("s": "abc")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("type": "AUDIO|LOGIC")"), std::string::npos) << text;
    // The same element writers as the design document: only the wrapper
    // member differs, and the reader takes either.
    std::string design = designGraphDocument(graph);
    // 7 is the length of "graph" with its two quotes, and the first match is taken as the wrapper
    // member. The replace changes `design` itself, which is why the last check builds the design
    // document anew.
    EXPECT_EQ(design.replace(design.find("\"graph\""), 7, "\"value0\""), text);
    ModelGraph read;
    // Reads the text as it was stored, with "value0" as its wrapper. The graphs are then compared
    // through their design documents, which covers what the writer puts out.
    loadGraphDocument(text, nullptr, read);
    EXPECT_EQ(designGraphDocument(read), designGraphDocument(graph));
}

TEST_F(OutputDocumentsTest, EndsRoutersAndMeteringPointsKeepTheirOrderAndMembers)
{
    // A pair holds the node first and the port second, while the text has "port" before "node":
    // {"a", "y"} is port y of node a. The entries come out ordered by node, so a precedes b
    // although it was given last.
    EXPECT_TRUE(writeFeedbackPortsBlock(store, dataBlockKeyFeedbackPorts(), {{"b", "x"}, {"a", "y"}}));
    EXPECT_EQ(stored(dataBlockKeyFeedbackPorts()), R"({
    "value0": [
        {
            "port": "y",
            "node": "a"
        },
        {
            "port": "x",
            "node": "b"
        }
    ]
})");
    // 4294967295 is the largest 32-bit unsigned key; passed through a signed 32-bit type it would
    // be printed as -1.
    EXPECT_TRUE(writeRouterBlock(store, dataBlockKeyRouter(), "Router", "FPGA", {{66, 35}, {4294967295u, 0}}));
    EXPECT_EQ(stored(dataBlockKeyRouter()), R"({
    "value0": {
        "Router Name": "Router",
        "Type": "FPGA",
        "SourceMap": [
            {
                "key": 66,
                "value": 35
            },
            {
                "key": 4294967295,
                "value": 0
            }
        ]
    }
})");
    // Both levels are given out of order and must come out sorted: gain before mix, and Out1
    // before Out2. The outer level is an array of key and value objects, whereas the inner level
    // is an object with the names as members, so the empty entry for gain gives {}.
    EXPECT_TRUE(writeMeteringPointsBlock(store, dataBlockKeyMeteringPoints(),
                                         {{"mix", {{"Out2", {"mix/da", "o2"}}, {"Out1", {"mix/da", "o1"}}}}, {"gain", {}}}));
    EXPECT_EQ(stored(dataBlockKeyMeteringPoints()), R"({
    "value0": [
        {
            "key": "gain",
            "value": {}
        },
        {
            "key": "mix",
            "value": {
                "Out1": {
                    "port": "o1",
                    "node": "mix/da"
                },
                "Out2": {
                    "port": "o2",
                    "node": "mix/da"
                }
            }
        }
    ]
})");
}

TEST_F(OutputDocumentsTest, TextsAreEscapedAndASecondWriteReplacesTheFirst)
{
    EXPECT_TRUE(writeTextBlock(store, dataBlockKeyCompilerVersion(), "1.2.3-\"beta\"\\"));
    EXPECT_EQ(stored(dataBlockKeyCompilerVersion()), "{\n    \"value0\": \"1.2.3-\\\"beta\\\"\\\\\"\n}");
    // The second text is shorter than the first, so bytes left over from the first write would
    // show in the comparison.
    EXPECT_TRUE(writeTextBlock(store, dataBlockKeyCompilerVersion(), "2"));
    EXPECT_EQ(stored(dataBlockKeyCompilerVersion()), "{\n    \"value0\": \"2\"\n}");
}

// Every writer answers whether the store took the block, so a compiler can
// tell that its package misses one.
TEST_F(OutputDocumentsTest, EveryWriterReturnsWhetherTheStoreTookTheBlock)
{
    // The store is a parameter here, so that the same call can run against a refusing, a null and
    // an accepting store.
    const std::function<bool(const std::shared_ptr<DataBlockProvider>&)> writers[] = {
        [](const auto& s) { return writeTextBlock(s, "/w", "v"); },
        [](const auto& s) { return writeSrtBlock(s, "/w", {DspConfiguration{}}); },
        [](const auto& s) { return writeOutputGraphBlock(s, "/w", ModelGraph{}); },
        [](const auto& s) { return writeDeviceIdMapBlock(s, "/w", {{"a", 1}}); },
        [](const auto& s) { return writeFeedbackPortsBlock(s, "/w", {{"a", "b"}}); },
        [](const auto& s) { return writeRouterBlock(s, "/w", "Router", "t", {{1, 2}}); },
        [](const auto& s) { return writeMeteringPointsBlock(s, "/w", {{"a", {}}}); },
    };
    for (const auto& write : writers) {
        // The writers share one block name. Without this, the block written for the previous
        // writer would still be there and the check after the refused write would fail.
        store->deleteDataBlock("/w");
        store->refusing = true;
        EXPECT_FALSE(write(store));
        EXPECT_FALSE(store->hasDataBlock("/w"));
        EXPECT_FALSE(write(nullptr));
        // Success with the same arguments shows that the earlier false came from the store and not
        // from the content.
        store->refusing = false;
        EXPECT_TRUE(write(store));
        EXPECT_TRUE(store->hasDataBlock("/w"));
    }
}

} // namespace
} // namespace XModel
