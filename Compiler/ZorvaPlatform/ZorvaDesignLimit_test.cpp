#include "Compiler/ZorvaPlatform/ZorvaCompiler.h"

#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/testsupport/RefusingStore.h"
#include "Log/testsupport/RecordingLog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// The cross points of all the matrices of a design together are held to
// 2^20, on any platform: what the compile says of a design at the limit
// and past it.
namespace ZorvaDesignLimitTest {

using namespace XModel;

// One DSP of more cycles than any of these designs needs.
const std::string kPlatform = R"({"Platform": {"Name": "Z", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
    "Supported Block Sizes": [32], "FPGA": {"Instance Name": "Router", "Num Inputs": 4, "Num Outputs": 4,
    "Latency": 2, "Supported Sample Rates": [48000], "IO ports": [
    {"Port Name": "in_DSP1", "Direction": "Input", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 8}]},
    {"Port Name": "out_DSP1", "Direction": "Output", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 8}]}]},
    "Devices": [{"Instance Name": "DSP1", "Model": "M", "Type": "dsp", "Device Id": 1, "Input Port": "out_DSP1",
    "Output Port": "in_DSP1", "Properties": {"Cycles Per Second": "double:1e18", "Internal Ram": "double:1e9",
    "External Ram": "double:1e9"}}]}})";

// A matrix of the type, `inputs` x `outputs`, with its ports and sizes.
void matrix(ModelGraph& design, const std::string& name, const std::string& type, std::uint32_t inputs,
            std::uint32_t outputs)
{
    GraphNode& node = design.addNode(name);
    node.setNodeClass(GraphNode::DeviceAbstraction);
    node.setStringProperty("#TYPE", type);
    for (std::uint32_t i = 0; i < inputs; ++i)
        design.addInputPort(name, GraphNodePort("i_in/" + std::to_string(i), 1));
    for (std::uint32_t o = 0; o < outputs; ++o)
        design.addOutputPort(name, GraphNodePort("o_out/" + std::to_string(o), 1));
    design.setNodeProperty(name, "#PROP/inputs", Variant(inputs));
    design.setNodeProperty(name, "#PROP/outputs", Variant(outputs));
}

const std::string kMixer = "KelZorvaMatrixMixerDA";
const std::string kSource = "SourceMatrixDA";
const std::string kRefused = "Failed compileExpand stage: Design is too large to compile: its matrices hold ";

// The platform's compiler, which stops once the design is expanded: what
// it does after the split is not what these tests look at.
class StopAfterExpansion : public zorva::ZorvaCompiler {
public:
    static constexpr const char* kExpanded = "expanded";

    StopAfterExpansion(std::shared_ptr<Log::Writer> log, std::shared_ptr<DataBlockProvider> package)
        : PipelineCompiler(log, package), DspBackEnd(log, package), ZorvaCompiler(log, package)
    {
    }

protected:
    void pruneGraph() override { throw std::runtime_error(kExpanded); }
};

// The compiler's reason for the design, once it has failed or stopped.
std::string reasonFor(const ModelGraph& design)
{
    auto package = std::make_shared<RefusingStore>();
    package->writeBlockFromString(dataBlockKeyPlatformFile(), kPlatform);
    StopAfterExpansion compiler(std::make_shared<testsupport::RecordingLog>(), package);
    EXPECT_FALSE(compiler.compileGraph(design));
    EXPECT_EQ(compiler.state(), Compiler::Failed);
    return compiler.reason();
}

TEST(ZorvaDesignLimitTest, FourMixersOf512By512HoldExactlyTheLimitAndAreExpanded)
{
    ModelGraph design;
    for (int m = 0; m < 4; ++m)
        matrix(design, "M" + std::to_string(m), kMixer, 512, 512);
    EXPECT_EQ(reasonFor(design), StopAfterExpansion::kExpanded);
}

TEST(ZorvaDesignLimitTest, SourceMatricesAloneCountTowardsTheLimit)
{
    ModelGraph design;
    matrix(design, "S0", kSource, 1024, 1024);
    matrix(design, "S1", kSource, 1, 1024);
    EXPECT_EQ(reasonFor(design), kRefused + "1049600 cross points together (the largest, 'S0' of 1024 x 1024 cross "
                                            "points), more than the limit of 1048576");
}

TEST(ZorvaDesignLimitTest, TheRefusalNamesTheLargestMatrixWhereverItStands)
{
    ModelGraph design;
    matrix(design, "A", kMixer, 256, 256);
    matrix(design, "B", kMixer, 512, 1536);
    matrix(design, "C", kMixer, 600, 512);
    matrix(design, "D", kSource, 128, 128);
    EXPECT_EQ(reasonFor(design), kRefused + "1175552 cross points together (the largest, 'B' of 512 x 1536 cross "
                                            "points), more than the limit of 1048576");
}

} // namespace ZorvaDesignLimitTest
