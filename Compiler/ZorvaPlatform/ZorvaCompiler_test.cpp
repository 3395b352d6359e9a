#include "Compiler/ZorvaPlatform/ZorvaCompiler.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/CompileReport.h"
#include "Compiler/Core/testsupport/CopyingDot.h"
#include "Compiler/Core/testsupport/PageText.h"
#include "Compiler/Core/testsupport/JsonText.h"
#include "Log/testsupport/RecordingLog.h"
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"
#include "Compiler/ZorvaPlatform/testsupport/ZorvaDesigns.h"
#include "CompilerSurface/testsupport/RefusingStore.h"
#include "Log/Log.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ZorvaCompilerTest {

using namespace XModel;


std::string device(const std::string& name, unsigned id, const std::string& properties)
{
    return R"({"Instance Name": ")" + name + R"(", "Model": "M", "Type": "dsp", "Device Id": )" + std::to_string(id) +
           R"(, "Input Port": "out_)" + name + R"(", "Output Port": "in_)" + name + R"(", "Properties": {)" +
           properties + "}}";
}

std::string port(const std::string& name, const std::string& direction, unsigned address)
{
    return R"({"Port Name": ")" + name + R"(", "Direction": ")" + direction + R"(", "Address": )" +
           std::to_string(address) + R"(, "Port Resources": [{"Sample Rate": 48000, "Size": 8}]})";
}

// DSP1 and DSP2, each able to host one VoIP endpoint and some echo
// canceller channels besides its RYN objects.
std::string platform(int echoChannels, int voipInstances = 1)
{
    const std::string resources = R"("Cycles Per Second": "double:1000000000", "Internal Ram": "double:1000000",
        "External Ram": "double:1000000", "Voip Instances": "double:)" + std::to_string(voipInstances) +
                                  R"(", "AEC Instances": "double:)" +
                                  std::to_string(echoChannels) + "\"";
    return R"({"Platform": {"Name": "Z", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
        "Supported Block Sizes": [32], "FPGA": {"Instance Name": "Router", "Num Inputs": 4, "Num Outputs": 4,
        "Latency": 2, "Supported Sample Rates": [48000], "IO ports": [)" +
           port("in_DSP1", "Input", 0) + "," + port("in_DSP2", "Input", 8) + "," + port("out_DSP1", "Output", 0) +
           "," + port("out_DSP2", "Output", 8) + R"(]}, "Devices": [)" + device("DSP1", 1, resources) + "," +
           device("DSP2", 2, resources) + "]}}";
}

struct Fixture {
    std::shared_ptr<RefusingStore> package = std::make_shared<RefusingStore>();
    std::shared_ptr<testsupport::RecordingLog> lines = std::make_shared<testsupport::RecordingLog>();
    explicit Fixture(int echoChannels = 8, int voipInstances = 1)
    {
        package->writeBlockFromString(dataBlockKeyPlatformFile(), platform(echoChannels, voipInstances));
    }
    std::string block(const std::string& name)
    {
        std::string text;
        package->readBlockToString(name, text);
        return text;
    }
};

void object(ModelGraph& design, const std::string& name, const std::string& type, std::uint32_t channels = 0)
{
    GraphNode& node = design.addNode(name);
    node.setNodeClass(GraphNode::DeviceAbstraction);
    node.setStringProperty("#TYPE", type);
    if (channels != 0)
        node.setProperty("#PROP/channels", Variant(channels));
}

TEST(ZorvaCompilerTest, AVoipEndpointWithoutAFreeDeviceFailsItsAllocationStage)
{
    Fixture f;
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    ModelGraph design;
    for (const char* name : {"V1", "V2", "V3"})
        object(design, name, "KelZorvaVoipDA");
    EXPECT_FALSE(compiler.compileGraph(design));
    EXPECT_EQ(compiler.state(), Compiler::Failed);
    EXPECT_EQ(compiler.reason(), "Failed at VOIP object allocation stage: No Target Device is available for VOIP.");
    // The failure comes before any device is reserved.
    EXPECT_FALSE(f.lines->has("ZorvaCompiler is reserving DSP1 for VOIP"));
    EXPECT_TRUE(f.lines->has("No Target Device is available for VOIP."));
}

TEST(ZorvaCompilerTest, EchoCancellersPastSixtyFourChannelsOrPastADeviceFail)
{
    Fixture many(64);
    zorva::ZorvaCompiler compiler(many.lines, many.package);
    ModelGraph design;
    object(design, "A1", "KelZorvaAecDA", 32);
    object(design, "A2", "KelZorvaAecDA", 32);
    object(design, "A3", "KelZorvaAecDA", 1);
    EXPECT_FALSE(compiler.compileGraph(design));
    EXPECT_EQ(compiler.reason(), "Failed at AEC object allocation stage: More than 64 AEC channels are not supported ");

    // Nine channels fit no device of eight.
    Fixture wide;
    zorva::ZorvaCompiler other(wide.lines, wide.package);
    ModelGraph nine;
    object(nine, "A1", "KelZorvaAecDA", 9);
    EXPECT_FALSE(other.compileGraph(nine));
    EXPECT_EQ(other.reason(),
              "Failed at AEC object allocation stage: Max AEC channels supported per AEC object instance is 8");
}

TEST(ZorvaCompilerTest, TwoVoipEndpointsShareTheFirstDeviceWithRoomWhichPackingThenLeavesAlone)
{
    Fixture f(8, 2);
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    ModelGraph design;
    for (const char* name : {"V1", "V2"}) {
        object(design, name, "KelZorvaVoipDA");
        design.addInputPort(name, GraphNodePort("i_in", 1));
        design.addOutputPort(name, GraphNodePort("o_out", 1));
    }
    const bool compiled = compiler.compileGraph(design);
    EXPECT_TRUE(f.lines->has("ZorvaCompiler is reserving DSP1 for VOIP")) << f.lines->all();
    EXPECT_FALSE(f.lines->has("ZorvaCompiler is reserving DSP2 for VOIP"));
    ASSERT_TRUE(compiled) << compiler.reason();
    EXPECT_EQ(compiler.state(), Compiler::Completed);
    const std::string kinds = f.block(dataBlockKeyDeviceTypes());
    EXPECT_LT(kinds.find("\"DSP1\""), kinds.find("\"voip\"")) << kinds;
    EXPECT_LT(kinds.find("\"DSP2\""), kinds.find("\"dsp\"")) << kinds;
    const std::string srt = f.block(dataBlockKeySrt());
    EXPECT_NE(srt.find("voipObjBlkId"), std::string::npos) << srt;
    EXPECT_NE(f.block(dataBlockKeyDeviceIdMap()).find("DSP1"), std::string::npos);
}

// The account password of a VoIP endpoint stays in the package, for the
// device, but no picture of the debug report, the page or the log shows it;
// the page draws the ordinary DSPs, then the VoIP DSP, and has no
// metering-point table.
TEST(ZorvaCompilerTest, TheDebugReportDrawsTheVoipDspWithItsPasswordMasked)
{
    const std::string secret = "Hunter2Voip";
    Fixture f;
    const std::filesystem::path out =
        std::filesystem::path(testing::TempDir()) / ("zorva_voip_report_" + std::to_string(::getpid()));
    std::filesystem::remove_all(out);
    testsupport::CopyingDot dot("zorva_voip_report");
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    compiler.setDebug(true);
    compiler.setDebugFolder(out.string());
    ModelGraph design;
    object(design, "V1", "KelZorvaVoipDA");
    design.addInputPort("V1", GraphNodePort("i_in", 1));
    design.addOutputPort("V1", GraphNodePort("o_out", 1));
    design.setNodeProperty("V1", "#PROP/password", Variant(secret));
    design.setNodeProperty("V1", "#PROP/userName", Variant(std::string("alice")));
    ASSERT_TRUE(compiler.compileGraph(design)) << compiler.reason();

    const std::filesystem::path html = out / "html";
    const std::string page = testsupport::fileText(html / "compile_out.html");
    const std::string heading = "<h2><font face='Verdana' size='3'>Signal Flow Diagrams</font></h2>\n";
    const std::vector<std::string> inOrder = {
        heading, "DSP2 EMPTY <p>\n", heading, "DSP1<p>\n<img src='ryn_DSP1.svg' style='max-width:100%;'/><p>\n",
        "<h2><font face='Verdana' size='3'>Router Config</font></h2>\n",
    };
    EXPECT_EQ(testsupport::missingInOrder(page, inOrder), "") << page;
    EXPECT_EQ(page.find("Dynamic Metering Points"), std::string::npos);
    EXPECT_EQ(page.find(secret), std::string::npos);

    ASSERT_TRUE(testsupport::CopyingDot::noDotFileLeft(html));
    std::size_t masked = 0;
    for (const auto& [name, text] : testsupport::CopyingDot::files(html)) {
        EXPECT_EQ(text.find(secret), std::string::npos) << name;
        masked += text.find("#PROP/password = ********") != std::string::npos ? 1 : 0;
    }
    // The design, the VoIP DSP's graph and the compiled graph.
    EXPECT_GE(masked, 3u);
    EXPECT_EQ(f.lines->all().find(secret), std::string::npos);
    EXPECT_NE(f.block(dataBlockKeyOutputGraph()).find("string:" + secret), std::string::npos);
    std::filesystem::remove_all(out);
}

// An object node with audio ports of the given names.
void portedObject(ModelGraph& design, const std::string& name, const std::string& type, std::uint32_t channels,
                  const std::vector<std::string>& inputs, const std::vector<std::string>& outputs)
{
    object(design, name, type, channels);
    for (const std::string& port : inputs)
        design.addInputPort(name, GraphNodePort(port, 1));
    for (const std::string& port : outputs)
        design.addOutputPort(name, GraphNodePort(port, 1));
}

// A VoIP endpoint feeding an echo canceller, both placed on DSP1, beside an
// ordinary object: packing asks the compiler which DSPs take packed graphs,
// so the object goes to DSP2 and the echo canceller's DSP is no bin.
TEST(ZorvaCompilerTest, LinkedVoipAndEchoCancellerGraphsCompileOnTheirOwnDevices)
{
    Fixture f(8, 1);
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    ModelGraph design;
    portedObject(design, "V", "KelZorvaVoipDA", 0, {"i_in/0"}, {"o_out/0"});
    portedObject(design, "A", "KelZorvaAecDA", 1, {"i_in/0", "i_ref/0"}, {"o_out/0"});
    design.connect({"V", "o_out/0"}, {"A", "i_in/0"});
    portedObject(design, "G", "KelZorvaVolumeDA", 1, {"i_in/0"}, {"o_out/0"});
    const bool compiled = compiler.compileGraph(design);
    ASSERT_TRUE(compiled) << compiler.reason() << "\n" << f.lines->all();
    EXPECT_EQ(compiler.state(), Compiler::Completed);
    EXPECT_TRUE(f.lines->has("ZorvaCompiler is reserving DSP1 for AEC")) << f.lines->all();
    EXPECT_TRUE(f.lines->has("Devices: DSP2")) << f.lines->all();
    EXPECT_FALSE(f.lines->has("Devices: DSP1")) << f.lines->all();
    // The log's latency is the package's, in samples and device hops of
    // the FPGA's 2 samples and three blocks.
    EXPECT_EQ(f.block(dataBlockKeyLatency()), std::to_string(compiler.latency()));
    EXPECT_TRUE(f.lines->has(latencyLine(compiler.latency(), 2 + 3 * compiler.chosenBlockSize()))) << f.lines->all();
}

// A VoIP endpoint between a device input and a device output: its DSP takes
// no packed graphs, so the graph placed on it gets its run order and
// buffers before the target step reads them.
TEST(ZorvaCompilerTest, AWiredVoipEndpointIsCompiledWithBuffersOnItsDevice)
{
    Fixture f(0, 1);
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    ModelGraph design;
    portedObject(design, "V", "KelZorvaVoipDA", 0, {"i_in/0"}, {"o_out/0"});
    portedObject(design, "in", "Source", 0, {}, {"o_source/0"});
    design.setNodeProperty("in", "#PROP/path", Variant(std::string("DSP2/source0")));
    portedObject(design, "out", "Sink", 0, {"i_sink/0"}, {});
    design.setNodeProperty("out", "#PROP/path", Variant(std::string("DSP2/sink0")));
    design.connect({"in", "o_source/0"}, {"V", "i_in/0"});
    design.connect({"V", "o_out/0"}, {"out", "i_sink/0"});
    const bool compiled = compiler.compileGraph(design);
    ASSERT_TRUE(compiled) << compiler.reason() << "\n" << f.lines->all();
    const std::string srt = f.block(dataBlockKeySrt());
    const auto voip = srt.find("\"TypeId\": \"5001\"");
    ASSERT_NE(voip, std::string::npos) << srt;
    // The endpoint reads and writes buffers, not the marks of an open end.
    const std::string buffers = srt.substr(voip, srt.find("ControlOutputs", voip) - voip);
    EXPECT_EQ(buffers.find("-1"), std::string::npos) << buffers;
    EXPECT_EQ(buffers.find("-2"), std::string::npos) << buffers;
}

// DSP1 .. DSPn of the given cycles a second, with memory and FPGA channels
// to spare: only their processing load limits what they run.
std::string rynPlatform(int dsps, double cycles)
{
    std::string ports;
    std::string devices;
    for (int d = 1; d <= dsps; ++d) {
        const std::string name = "DSP" + std::to_string(d);
        const std::string size = R"(, "Port Resources": [{"Sample Rate": 48000, "Size": 256}]})";
        const std::string address = std::to_string((d - 1) * 256);
        ports += std::string(d == 1 ? "" : ",") + R"({"Port Name": "in_)" + name +
                 R"(", "Direction": "Input", "Address": )" + address + size + R"(,{"Port Name": "out_)" + name +
                 R"(", "Direction": "Output", "Address": )" + address + size;
        devices += std::string(d == 1 ? "" : ",") +
                   device(name, static_cast<unsigned>(d),
                          R"("Cycles Per Second": "double:)" + std::to_string(static_cast<long long>(cycles)) +
                              R"(", "Internal Ram": "double:100000000", "External Ram": "double:1000000000")");
    }
    return R"({"Platform": {"Name": "Z", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
        "Supported Block Sizes": [32], "FPGA": {"Instance Name": "Router", "Num Inputs": 4, "Num Outputs": 4,
        "Latency": 2, "Supported Sample Rates": [48000], "IO ports": [)" +
           ports + R"(]}, "Devices": [)" + devices + "]}}";
}

// A node of the platform's type with ports of the groups, each `width`
// wide ("i_in/0" ...), and its size properties.
GraphNode& sizedObject(ModelGraph& design, const std::string& name, const std::string& type,
                       const std::vector<std::pair<std::string, std::uint32_t>>& inputs,
                       const std::vector<std::pair<std::string, std::uint32_t>>& outputs,
                       const std::vector<std::pair<std::string, std::uint32_t>>& properties)
{
    object(design, name, type);
    for (const auto& [group, width] : inputs)
        for (std::uint32_t i = 0; i < width; ++i)
            design.addInputPort(name, GraphNodePort(group + "/" + std::to_string(i), 1));
    for (const auto& [group, width] : outputs)
        for (std::uint32_t i = 0; i < width; ++i)
            design.addOutputPort(name, GraphNodePort(group + "/" + std::to_string(i), 1));
    for (const auto& [key, value] : properties)
        design.setNodeProperty(name, "#PROP/" + key, Variant(value));
    return design.node(name);
}

// The framework's price of one object in cycles a second.
double cyclesOf(const GraphNode& node)
{
    zorva::ZorvaDspFramework framework;
    const DspSettings settings{48000, 32};
    return static_cast<double>(
        framework.ryn().objectCost(settings, framework.ryn().createObjectConfig(node, settings)).cycles);
}


// The package's DSP objects of a type id, by instance name: their input and
// output buffer counts.
std::map<std::string, std::pair<unsigned, unsigned>> objectsOf(const Json::Value& srt, const std::string& typeId)
{
    std::map<std::string, std::pair<unsigned, unsigned>> found;
    const Json::Value& dsps = srt.isMember("DSPs") ? srt["DSPs"] : srt["value0"]["DSPs"];
    for (const Json::Value& dsp : dsps)
        for (const Json::Value& object : dsp["Objects"])
            if (object["TypeId"].asString() == typeId)
                found[object["InstanceName"].asString()] = {object["InputBuffers"].size(),
                                                            object["OutputBuffers"].size()};
    return found;
}

// The design compiled on the platform: true with the package's object
// list and statistics, else false with why.
testing::AssertionResult compiledOn(const std::string& platform, const ModelGraph& design, Json::Value& srt,
                                    Json::Value& statistics)
{
    Fixture f;
    f.package->writeBlockFromString(dataBlockKeyPlatformFile(), platform);
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    if (!compiler.compileGraph(design))
        return testing::AssertionFailure() << compiler.reason() << "\n" << f.lines->all();
    srt = testsupport::parsedJson(f.block(dataBlockKeySrt()));
    statistics = testsupport::parsedJson(f.block(dataBlockKeyCompilerStatistics()));
    return testing::AssertionSuccess();
}

// Every DSP's usage is within its capacity, and all of them together carry
// at least the cycles of the objects the package holds.
void expectUsageCarries(const Json::Value& statistics, double cyclesPerDsp, double objectCycles)
{
    const Json::Value& usage = statistics["DSP resource usage"];
    double used = 0;
    for (const std::string& name : usage.getMemberNames()) {
        if (name == "All")
            continue;
        EXPECT_LE(usage[name].asDouble(), 1.0) << name;
        used += usage[name].asDouble() * cyclesPerDsp;
    }
    EXPECT_GE(used, objectCycles * 0.999);
}

// A 96 x 96 matrix mixer costs more than a DSP has; cut into 32 x 32
// pieces, whose partial outputs adders sum, it compiles.
TEST(ZorvaCompilerTest, AMatrixMixerTooLargeForAnyDspCompilesAsPiecesSummedByAdders)
{
    constexpr double kCycles = 400e6;
    ModelGraph design;
    sizedObject(design, "M", "KelZorvaMatrixMixerDA", {{"i_in", 96}}, {{"o_out", 96}},
                {{"inputs", 96}, {"outputs", 96}});
    ModelGraph piece;
    sizedObject(piece, "P", "KelZorvaMatrixMixerDA", {{"i_in", 32}}, {{"o_out", 32}},
                {{"inputs", 32}, {"outputs", 32}});
    ModelGraph adder;
    sizedObject(adder, "A", "KelZorvaAdderDA", {{"ia_in", 1}, {"ib_in", 1}}, {{"o_out", 1}}, {{"channels", 1}});
    const double whole = cyclesOf(design.node("M"));
    const double pieceCycles = cyclesOf(piece.node("P"));
    const double adderCycles = cyclesOf(adder.node("A"));
    ASSERT_GT(whole, kCycles);
    ASSERT_LT(pieceCycles, kCycles);

    Json::Value srt;
    Json::Value statistics;
    ASSERT_TRUE(compiledOn(rynPlatform(8, kCycles), design, srt, statistics));
    // Three output windows of three input windows each.
    const auto matrices = objectsOf(srt, "1014");
    ASSERT_EQ(matrices.size(), 9u);
    for (int o = 1; o <= 3; ++o)
        for (int i = 1; i <= 3; ++i) {
            const std::string name = "M/" + std::to_string(o) + "/" + std::to_string(i);
            ASSERT_EQ(matrices.count(name), 1u) << name;
            EXPECT_EQ(matrices.at(name), std::make_pair(32u, 32u)) << name;
        }
    // Each of the 96 outputs adds three partial outputs with two adders.
    const auto adders = objectsOf(srt, "1000");
    EXPECT_EQ(adders.size(), 192u);
    for (const auto& [name, buffers] : adders)
        EXPECT_EQ(buffers, std::make_pair(2u, 1u)) << name;
    EXPECT_EQ(adders.count("M/1/o_out/0/Summer/Adder1"), 1u);
    expectUsageCarries(statistics, kCycles,
                       9 * pieceCycles + 192 * adderCycles);
}

// An adder of 35 channels sums 70 inputs, more than a DSP can run; split
// into adders of 16 channels (32 inputs) at most, it compiles.
TEST(ZorvaCompilerTest, AnAdderOfSeventyInputsTooLargeForAnyDspCompilesAsSmallerAdders)
{
    constexpr double kCycles = 100e6;
    ModelGraph design;
    sizedObject(design, "S", "KelZorvaAdderDA", {{"ia_in", 35}, {"ib_in", 35}}, {{"o_out", 35}}, {{"channels", 35}});
    ModelGraph piece;
    sizedObject(piece, "P", "KelZorvaAdderDA", {{"ia_in", 16}, {"ib_in", 16}}, {{"o_out", 16}}, {{"channels", 16}});
    ModelGraph rest;
    sizedObject(rest, "R", "KelZorvaAdderDA", {{"ia_in", 3}, {"ib_in", 3}}, {{"o_out", 3}}, {{"channels", 3}});
    ASSERT_GT(cyclesOf(design.node("S")), kCycles);
    ASSERT_LT(cyclesOf(piece.node("P")), kCycles);

    Json::Value srt;
    Json::Value statistics;
    ASSERT_TRUE(compiledOn(rynPlatform(4, kCycles), design, srt, statistics));
    const auto adders = objectsOf(srt, "1000");
    const std::map<std::string, std::pair<unsigned, unsigned>> expected{
        {"S/1", {32, 16}}, {"S/2", {32, 16}}, {"S/3", {6, 3}}};
    EXPECT_EQ(adders, expected);
    expectUsageCarries(statistics, kCycles,
                       2 * cyclesOf(piece.node("P")) + cyclesOf(rest.node("R")));
}

// A ring of volumes through a mixer, far more than the two DSPs hold: its
// loop is marked as feedback and the compile refuses it as too large, not
// part-compiled and not stuck on the loop.
TEST(ZorvaCompilerTest, ARingOfVolumesTooLargeForThePlatformIsRefusedAsTooLarge)
{
    Fixture f(0, 0);
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    ModelGraph design = zorva::testsupport::volumeRing(2500);
    design.setNodeProperty("/ring/in", "#PROP/path", Variant(std::string("DSP1/source0")));
    design.setNodeProperty("/ring/out", "#PROP/path", Variant(std::string("DSP1/sink0")));
    EXPECT_FALSE(compiler.compileGraph(design)) << f.lines->all();
    EXPECT_EQ(compiler.state(), Compiler::Failed);
    EXPECT_EQ(compiler.reason().rfind("Failed compileBinPack stage: Design is too large to fit on available hardware. ",
                                      0),
              0u)
        << compiler.reason();
    const GraphList& graphs = compiler.graphs();
    ASSERT_EQ(graphs.size(), 1u) << "the ring is one graph";
    std::size_t feedback = 0;
    for (const auto& [target, arc] : graphs.front()->arcs())
        feedback += arc.isFeedback();
    EXPECT_EQ(feedback, 1u) << "one arc opens the ring";
}
// A DSP that lacks a resource the framework prices is left out of
// packing: the log says at Warning which one and what it lacks, before the
// compile goes on without it (and here fails as too large).
TEST(ZorvaCompilerTest, ADspWithoutAResourceItNeedsIsLeftOutWithAWarningNamingIt)
{
    Fixture f(0, 0);
    std::string text = platform(0, 0);
    const std::string ram = R"("Internal Ram": "double:1000000",)";
    const std::size_t second = text.find(ram, text.find(ram) + 1);
    ASSERT_NE(second, std::string::npos);
    f.package->writeBlockFromString(dataBlockKeyPlatformFile(), text.erase(second, ram.size()));
    zorva::ZorvaCompiler compiler(f.lines, f.package);
    ModelGraph design = zorva::testsupport::volumeRing(2500);
    design.setNodeProperty("/ring/in", "#PROP/path", Variant(std::string("DSP1/source0")));
    design.setNodeProperty("/ring/out", "#PROP/path", Variant(std::string("DSP1/sink0")));
    EXPECT_FALSE(compiler.compileGraph(design));
    std::vector<std::string> warnings;
    for (const auto& line : f.lines->lines())
        if (line.level == Log::Warning && line.text.find("left out") != std::string::npos)
            warnings.push_back(line.text);
    EXPECT_EQ(warnings, std::vector<std::string>{"DSP DSP2 is left out of packing: Missing property 'Internal Ram'"})
        << f.lines->all();
}
} // namespace ZorvaCompilerTest
