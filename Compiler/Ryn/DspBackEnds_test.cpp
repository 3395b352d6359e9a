/*
 * Compiles small hand-built graphs through both back ends and compares the resulting
 * configurations, log lines and refusal texts with fixed values. Each back end is subclassed so
 * that its framework is a stub whose creators and costs are known here. A test builds a graph, and
 * compileOne merges it into the compiler's output graph, calls compileDsp directly and returns the
 * newest configuration. The device loop, device ids and output blocks are not reached this way, so
 * a null package is enough for the constructors. The recording log is shared with the compiler,
 * which lets a test read what was reported after the compile.
 */
#include "Compiler/Ryn/DspBackEnds.h"

#include "Compiler/Ryn/testsupport/LoadFramework.h"
#include "Log/testsupport/RecordingLog.h"
#include "CompilerSurface/testsupport/RefusingStore.h"
#include "Exceptions/XModelException.h"
#include "Log/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

namespace DspBackEndsTest {

using namespace XModel;


// I/O nodes are the platform's type 1001 with one buffer on their audio
// side; a gain has one of each.
class IoFramework : public RYNDspFramework {
public:
    IoFramework()
    {
        // The lists a creator returns hold port indices, not buffers: {0} means the node's first
        // port, and the back end later puts the buffer number of that port's arc in its place.
        registerCreator("Source", [](const GraphNode& node, const DspSettings&) {
            return config(node, "1001", {}, {0});
        });
        registerCreator("Sink", [](const GraphNode& node, const DspSettings&) {
            return config(node, "1001", {0}, {});
        });
        registerCreator("Gain", [](const GraphNode& node, const DspSettings&) {
            return config(node, "7", {0}, {0});
        });
    }
    static DspObjectConfig config(const GraphNode& node, const char* type, std::vector<std::int32_t> in,
                                  std::vector<std::int32_t> out)
    {
        DspObjectConfig made;
        made.InstanceName = node.name();
        made.TypeId = type;
        made.InputBuffers = std::move(in);
        made.OutputBuffers = std::move(out);
        return made;
    }
    // Each object costs the same 1000 cycles; the version depends on the type, with 5 for the
    // gain's type "7" and the cap value for the others.
    DspCostRecord objectCost(const DspSettings&, const DspObjectConfig& config) override
    {
        DspCostRecord cost;
        cost.cycles = 1000;
        cost.version = config.TypeId == "7" ? 5 : DspCostRecord::kCap;
        return cost;
    }
};

// Exposes the protected steps of RYNCompiler for one DSP. PipelineCompiler and DspBackEnd are
// virtual bases, so this most derived class has to construct them itself; the arguments
// RYNCompiler would pass on to them are ignored, and the store in use is the refusing one given
// here.
class OneDsp : public RYNCompiler {
public:
    explicit OneDsp(std::shared_ptr<testsupport::RecordingLog> lines)
        : PipelineCompiler(lines, std::make_shared<RefusingStore>()), DspBackEnd(lines, nullptr),
          RYNCompiler(lines, nullptr)
    {
    }
    IoFramework objects;
    // Packing is chosen first because the block size is taken from it. The merge has to precede
    // compileDsp too, since collecting the objects writes each address to the node of that name in
    // the output graph. The configuration is returned as a copy, so it outlives later compiles.
    DspConfiguration compileOne(ModelGraph& graph, std::int32_t blockSize = 32)
    {
        choosePacking(blockSize, 0);
        outputGraph().merge(graph);
        auto device = testsupport::dspDevice("DSP1", 1e9);
        ResourceSet usage;
        std::ostringstream page;
        compileDsp("DSP1", graph, *device, page, usage);
        return configurations().back();
    }
    using PipelineCompiler::outputGraph;
    // The qualified name bypasses virtual dispatch; a plain call would reach the override below
    // and never show the base's exception.
    IDspFramework& baseFramework() { return RYNCompiler::rynFramework(); }

protected:
    IDspFramework& rynFramework() override { return objects; }
};

// Adds a node whose ports follow from its type: a "Source" has no input, a "Sink" no output, and
// other types get one of each, named "in" and "out". The default port value means that no PortID
// is set, as for gains.
GraphNode& node(ModelGraph& graph, const std::string& name, const std::string& type, std::int64_t order,
                std::uint32_t port = 0xFFFFFFFFu)
{
    GraphNode& made = graph.addNode(name);
    made.setStringProperty("#TYPE", type);
    made.setProperty("#ORDER", Variant(static_cast<long long>(order)));
    if (type != "Source")
        made.addInputPort(GraphNodePort("in", 1));
    if (type != "Sink")
        made.addOutputPort(GraphNodePort("out", 1));
    if (port != 0xFFFFFFFFu)
        made.setProperty("PortID", Variant(port));
    return made;
}

void wire(ModelGraph& graph, const std::string& from, const std::string& to, std::int32_t buffer)
{
    // The buffer number belongs to the arc, so both ends of a connection resolve to the same
    // buffer.
    graph.connect({from, "out"}, {to, "in"}).setProperty("#BUFFER_ID", Variant(buffer));
}

// Inputs on ports 0 and 3, outputs on ports 1 and 2, a gain between each.
ModelGraph twoPaths()
{
    ModelGraph g;
    node(g, "s0", "Source", 0, 0);
    node(g, "s3", "Source", 0, 3);
    // g3 is added before g0 with the same run order, so g0 coming first in the result shows that
    // ties follow the graph's node order and not the order of insertion.
    node(g, "g3", "Gain", 1);
    node(g, "g0", "Gain", 1);
    node(g, "k1", "Sink", 5, 1);
    node(g, "k2", "Sink", 5, 2);
    wire(g, "s0", "g0", 10);
    wire(g, "g0", "k1", 11);
    wire(g, "s3", "g3", 12);
    wire(g, "g3", "k2", 13);
    return g;
}

TEST(RynCompilerTest, IoNodesBecomeTheTablesOfTheDspsInputAndOutputObjects)
{
    auto lines = std::make_shared<testsupport::RecordingLog>();
    OneDsp compiler(lines);
    ModelGraph graph = twoPaths();
    const DspConfiguration config = compiler.compileOne(graph);
    // The counts are the highest port plus one, not the number of I/O nodes: input ports 0 and 3
    // give 4, output ports 1 and 2 give 3.
    EXPECT_EQ(config.NumAudioInputs, 4);
    EXPECT_EQ(config.NumAudioOutputs, 3);
    // Of the six nodes only the two gains stay objects; the four I/O nodes go into the tables of
    // the two framing objects.
    ASSERT_EQ(config.Objects.size(), 4u);
    EXPECT_EQ(config.Objects[0].InstanceName, "#DSP1RynInput");
    // Port 0 carries the buffer of s0's arc and port 3 that of s3's; ports 1 and 2 have no node
    // and hold -1.
    EXPECT_EQ(config.Objects[0].OutputBuffers, (std::vector<std::int32_t>{10, -1, -1, 12}));
    // Equal run orders keep the node order.
    EXPECT_EQ(config.Objects[1].InstanceName, "g0");
    EXPECT_EQ(config.Objects[1].InputBuffers, (std::vector<std::int32_t>{10}));
    EXPECT_EQ(config.Objects[1].OutputBuffers, (std::vector<std::int32_t>{11}));
    EXPECT_EQ(config.Objects[2].InstanceName, "g3");
    EXPECT_EQ(config.Objects[3].InstanceName, "#DSP1RynOutput");
    // A gap on the output side is 0 and not -1: port 0 has no sink, while k1 and k2 bring buffers
    // 11 and 13 to ports 1 and 2.
    EXPECT_EQ(config.Objects[3].InputBuffers, (std::vector<std::int32_t>{0, 11, 13}));
    EXPECT_EQ(config.Objects[3].Properties.at("Mode"), Variant(std::int32_t{1}));
    EXPECT_EQ(compiler.outputGraph().node("g3").property("#PROP/address", Variant(std::string())).toString(),
              "DSP1:0:0:g3:0");
    // One version line per type, and the report of a DSP with nodes.
    EXPECT_EQ(lines->starting("Resource usage for object").size(), 2u);
    EXPECT_TRUE(lines->has("ResourceUsage Device:DSP1", "DSP1"));
}

TEST(RynCompilerTest, AnEmptyDspHasOnlyItsTwoIoObjects)
{
    auto lines = std::make_shared<testsupport::RecordingLog>();
    OneDsp compiler(lines);
    ModelGraph graph;
    // Block size 0 is accepted here because there is no node to run; the same size with nodes is
    // refused in the next test.
    const DspConfiguration config = compiler.compileOne(graph, 0);
    ASSERT_EQ(config.Objects.size(), 2u);
    EXPECT_TRUE(config.Objects[0].OutputBuffers.empty());
    EXPECT_TRUE(config.Objects[1].InputBuffers.empty());
    EXPECT_EQ(config.NumAudioInputs, 0);
    // A DSP without nodes must not log a usage report, so no channel may carry the device prefix.
    for (const testsupport::RecordingLog::Line& line : lines->lines())
        EXPECT_EQ(line.channel.find("ResourceUsage Device:"), std::string::npos) << line.text;
}

TEST(RynCompilerTest, BrokenGraphsAreRefusedWithTheirCause)
{
    // Each case gets its own compiler and graph, so one spoiled graph can't affect the next. A
    // compile that succeeds yields "(compiled)", which matches no expected text and so fails the
    // comparison.
    auto refused = [](const std::function<void(ModelGraph&)>& spoil, std::int32_t blockSize = 32) -> std::string {
        OneDsp compiler(std::make_shared<testsupport::RecordingLog>());
        ModelGraph graph = twoPaths();
        spoil(graph);
        try {
            compiler.compileOne(graph, blockSize);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(compiled)";
    };
    // An arc is looked up by its target end, here the one that feeds k1.
    EXPECT_EQ(refused([](ModelGraph& g) { g.arc({"k1", "in"}).removeProperty("#BUFFER_ID"); }),
              "Arc found with missing buffer ID");
    EXPECT_EQ(refused([](ModelGraph& g) { g.node("s3").removeProperty("PortID"); }),
              "I/O node missing port information");
    // 4000000000 fits an unsigned 32-bit value but not a signed one, so the check and its message
    // have to keep the port unsigned. Port 3 in the unspoiled graph is the last one the device's 4
    // ports allow.
    EXPECT_EQ(refused([](ModelGraph& g) { g.node("s3").setProperty("PortID", Variant(4000000000u)); }),
              "I/O node port 4000000000 is past the 4 ports of device DSP1");
    // The count in the message includes the I/O nodes: four of them and two gains.
    EXPECT_EQ(refused([](ModelGraph&) {}, 0), "Using block size 0 for 6 node(s) on device DSP1");

    OneDsp compiler(std::make_shared<testsupport::RecordingLog>());
    try {
        compiler.baseFramework();
        ADD_FAILURE();
    } catch (const XModelException& e) {
        // rfind with position 0 tests for a prefix, so the exception may add text after the
        // sentence.
        EXPECT_EQ(std::string(e.what()).rfind("Compiler dsp framework not available.", 0), 0u);
    }
}

TEST(RynCompilerTest, UsageTextsCountSmallCapacitiesAndBarLargeOnes)
{
    ResourceSet usage;
    ResourceSet capacity;
    usage.amounts = {{"inputs", 48}, {"few", 16}, {"Cycles Per Second", 5e8}};
    // 1024 is the largest capacity still shown as a count; 1e9 is above it and gets the bar, at
    // 5e8 / 1e9 = 0.5. Only the cycles have a unit entry, so the other two fall back to the
    // resource name.
    capacity.amounts = {{"inputs", 64}, {"few", 1024}, {"Cycles Per Second", 1e9}};
    capacity.units["Cycles Per Second"] = "cycles";
    EXPECT_EQ(formatResourceUsage(usage, capacity, "inputs"), "48 of 64 inputs");
    EXPECT_EQ(formatResourceUsage(usage, capacity, "few"), "16 of 1024 few");
    EXPECT_EQ(formatResourceUsage(usage, capacity, "Cycles Per Second"),
              Log::progressBar(0.5) + Log::progressText(0.5) + "% of 1000000000 cycles");
    EXPECT_THROW(formatResourceUsage(usage, capacity, "absent"), std::out_of_range);
}

// The canceller has two inputs and one output, the VoIP object no ports at all. Costs are left at
// their defaults, as this back end doesn't price objects.
class VoiceFramework : public AecVoipDspFramework {
public:
    VoiceFramework()
    {
        registerCreator("Source", [](const GraphNode& node, const DspSettings&) {
            return IoFramework::config(node, "1001", {}, {0});
        });
        registerCreator("Sink", [](const GraphNode& node, const DspSettings&) {
            return IoFramework::config(node, "1001", {0}, {});
        });
        registerCreator("Aec", [](const GraphNode& node, const DspSettings&) {
            return IoFramework::config(node, "40", {0, 1}, {0});
        });
        registerCreator("Voip", [](const GraphNode& node, const DspSettings&) {
            return IoFramework::config(node, "41", {}, {});
        });
    }
    DspCostRecord objectCost(const DspSettings&, const DspObjectConfig&) override { return {}; }
};

class VoiceDsps : public AecVoipCompiler {
public:
    explicit VoiceDsps(std::shared_ptr<testsupport::RecordingLog> lines)
        : PipelineCompiler(lines, std::make_shared<RefusingStore>()), DspBackEnd(lines, nullptr),
          AecVoipCompiler(lines, nullptr)
    {
        // Packing is set once at construction, since the test compiles two DSPs with this one
        // compiler.
        choosePacking(32, 0);
    }
    VoiceFramework objects;
    // The kind is entered in the device map before the compile. The device comes from the caller,
    // because the utilization report reads the usage stored on it rather than the set passed here.
    DspConfiguration compileOne(ModelGraph& graph, const std::string& name, const std::string& kind,
                             CompileTarget::Device& device)
    {
        setDeviceMapEntry(name, kind);
        outputGraph().merge(graph);
        ResourceSet unchanged;
        std::ostringstream page;
        compileDsp(name, graph, device, page, unchanged);
        return configurations().back();
    }
    IDspFramework& baseFramework() { return AecVoipCompiler::aecVoipFramework(); }

protected:
    IDspFramework& aecVoipFramework() override { return objects; }
};

TEST(AecVoipCompilerTest, EchoCancellersGetTheirDelaysAndVoipObjectsTheirNumbers)
{
    auto lines = std::make_shared<testsupport::RecordingLog>();
    VoiceDsps compiler(lines);
    ModelGraph aec;
    node(aec, "sig", "Source", 0, 0);
    node(aec, "ref", "Source", 0, 1);
    GraphNode& canceller = aec.addNode("E");
    canceller.setStringProperty("#TYPE", "Aec");
    canceller.setProperty("#ORDER", Variant(1LL));
    canceller.addInputPort(GraphNodePort("in", 1));
    canceller.addInputPort(GraphNodePort("ref", 1));
    canceller.addOutputPort(GraphNodePort("out", 1));
    node(aec, "k0", "Sink", 2, 0);
    aec.connect({"sig", "out"}, {"E", "in"}).setProperty("#BUFFER_ID", Variant(0));
    aec.connect({"ref", "out"}, {"E", "ref"}).setProperty("#BUFFER_ID", Variant(1));
    aec.connect({"E", "out"}, {"k0", "in"}).setProperty("#BUFFER_ID", Variant(2));
    auto dsp2 = testsupport::dspDevice("DSP2", 1e9);
    dsp2->resources["AEC Instances"] = 8;
    ResourceSet used;
    // The report's "6 of 8" comes from these 6 instances and the 8 set on the device. The input
    // and output amounts differ on purpose from the graph's ports, which alone decide the
    // configuration's counts.
    used.amounts = {{"AEC Instances", 6}, {"inputs", 12}, {"outputs", 6}};
    dsp2->setResourceUsage({"DSP2", dsp2->capacity(), used});
    const DspConfiguration config = compiler.compileOne(aec, "DSP2", "aec", *dsp2);
    EXPECT_EQ(config.NumAudioInputs, 2);
    EXPECT_EQ(config.NumAudioOutputs, 1);
    // The three I/O nodes only fill the port counts, and no framing objects are added, so the
    // canceller is the sole object.
    ASSERT_EQ(config.Objects.size(), 1u);
    EXPECT_EQ(config.Objects[0].InputBuffers, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(config.Objects[0].Properties.at("TailLength"), Variant(std::int32_t{100}));
    EXPECT_EQ(config.Objects[0].Properties.at("BulkDelayTag"), Variant(std::int32_t{100}));
    EXPECT_TRUE(lines->has("ResourceUsage Device:DSP2", "  DSP2              Utilization:6 of 8 AEC Instances"));

    ModelGraph voip;
    for (int i = 0; i < 2; ++i) {
        GraphNode& endpoint = voip.addNode("V" + std::to_string(i));
        endpoint.setStringProperty("#TYPE", "Voip");
        // The run order is the reverse of the names: V0 gets 1 and V1 gets 0. V1 therefore comes
        // first and takes number 0, which shows that numbering follows run order.
        endpoint.setProperty("#ORDER", Variant(static_cast<long long>(1 - i)));
    }
    auto dsp3 = testsupport::dspDevice("DSP3", 1e9);
    dsp3->resources["Voip Instances"] = 2;
    ResourceSet calls;
    calls.amounts = {{"Voip Instances", 2}, {"inputs", 2}, {"outputs", 2}};
    dsp3->setResourceUsage({"DSP3", dsp3->capacity(), calls});
    const DspConfiguration voice = compiler.compileOne(voip, "DSP3", "voip", *dsp3);
    ASSERT_EQ(voice.Objects.size(), 2u);
    EXPECT_EQ(voice.Objects[0].InstanceName, "V1");
    EXPECT_EQ(voice.Objects[0].Properties.at("voipObjBlkId"), Variant(std::int32_t{0}));
    EXPECT_EQ(voice.Objects[1].Properties.at("voipObjBlkId"), Variant(std::int32_t{1}));
    // The delay properties belong to echo cancellers and must not appear on VoIP objects.
    EXPECT_EQ(voice.Objects[1].Properties.count("TailLength"), 0u);
    EXPECT_THROW(compiler.baseFramework(), XModelException);
}

} // namespace DspBackEndsTest
