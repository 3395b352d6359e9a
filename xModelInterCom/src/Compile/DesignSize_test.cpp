#include "Compile/CompileJob.h"

#include "CompilerSurface/Compiler.h"
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Compiler/ZorvaPlatform/ZorvaCostModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace XModelInterCom {
namespace {

// One DSP of 64 channels each way, of `cycles` cycles per second, and an
// I/O device, for the block sizes listed.
std::string onePlatform(const std::string& cycles, const std::string& blockSizes = "[32]")
{
    return R"({"Platform": {"Name": "Z", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
        "Supported Block Sizes": )" + blockSizes + R"(, "FPGA": {"Instance Name": "Router", "Num Inputs": 16, "Num Outputs": 16,
        "Latency": 2, "Supported Sample Rates": [48000], "IO ports": [
        {"Port Name": "in_DSP1", "Direction": "Input", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 64}]},
        {"Port Name": "out_DSP1", "Direction": "Output", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 64}]},
        {"Port Name": "in_IO1", "Direction": "Input", "Address": 256, "Port Resources": [{"Sample Rate": 48000, "Size": 64}]},
        {"Port Name": "out_IO1", "Direction": "Output", "Address": 256, "Port Resources": [{"Sample Rate": 48000, "Size": 64}]}]},
        "Devices": [{"Instance Name": "IO1", "Model": "I", "Type": "io", "Device Id": 9, "Input Port": "out_IO1",
        "Output Port": "in_IO1", "Properties": {}},
        {"Instance Name": "DSP1", "Model": "M", "Type": "dsp", "Device Id": 1, "Input Port": "out_DSP1",
        "Output Port": "in_DSP1", "Properties": {"Cycles Per Second": "double:)" +
           cycles + R"(", "Internal Ram": "double:1000000", "External Ram": "double:16777216"}}]}})";
}

struct Outcome {
    std::int32_t state = -1;
    std::string reason;
};

// Compiles a design of `mixers` matrix mixers M0, M1, ... of that many
// inputs and outputs, not wired, in one object "Mix", for the platform.
Outcome compileMixers(int mixers, int inputs, int outputs, const std::string& platform)
{
    XModel::registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    std::string classXml = "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Mixers\">";
    for (int i = 0; i < mixers; ++i)
        classXml += "<DeviceAbstraction Name=\"M" + std::to_string(i) +
                    "\" TypeName=\"KelZorvaMatrixMixerDA\"><ULongProperty Name=\"inputs\">" +
                    std::to_string(inputs) + "</ULongProperty><ULongProperty Name=\"outputs\">" +
                    std::to_string(outputs) + "</ULongProperty></DeviceAbstraction>";
    classXml += "</ProcessingObject>";
    libXDataFreePointer(libContextAddClassXML(context, classXml.c_str(), false));
    libXDataFreePointer(
        libContextAddClassXML(context, "<ProcessingObject Version=\"1\" ClassName=\"velmor.test.Box\"/>", false));
    Outcome outcome;
    const std::int32_t device = libDeviceCreate(context, "mixers", "velmor.test.Box", 0);
    const std::string design = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"mixers\" "
                               "ClassName=\"velmor.test.Box\"><ObjectInstance Name=\"Mix\" "
                               "ClassName=\"velmor.test.Mixers\"/></QuintrelDevice></Design>";
    EXPECT_TRUE(libDeviceActivateDesignFile(device, design.c_str(), 0));
    const std::int32_t job = libPrepareCompileJob(0, device, platform.c_str(), false);
    EXPECT_NE(job, 0);
    if (job != 0) {
        libDoCompileJob(job);
        const auto found = findCompileJob(job);
        outcome.state = found->compiler->state();
        outcome.reason = found->compiler->reason();
        libDestroyCompileJob(job);
    }
    libDeviceDestroy(device);
    libContextDestroy(context);
    return outcome;
}

constexpr const char* kEarly = "Failed compileExpand stage: ";

// Matrix mixers that need more cycles than all the platform's DSPs have,
// however they are cut, are refused as the design is expanded, before any
// is cut into pieces, with the figures in the reason: four each well within
// an array's limit, priced as whole mixers (each of 2 x 2 pieces of 32 x 32,
// a cycle off for each piece). One cycle more on the platform and the same
// design goes on to packing.
TEST(DesignSizeTest, MatrixMixersThatNeedMoreThanThePlatformHasAreRefusedBeforeTheyAreCut)
{
    const std::uint64_t each = zorva::matrixMixerCycles(XModel::DspSettings{48000, 32}, 64, 64) - 4;
    const std::uint64_t need = 4 * each;

    const Outcome refused = compileMixers(4, 64, 64, onePlatform(std::to_string(need - 1)));
    EXPECT_EQ(refused.state, XModel::Compiler::Failed);
    EXPECT_EQ(refused.reason, std::string(kEarly) +
                                  "Design is too large to fit on available hardware: its 4 matrix mixers need at "
                                  "least " + std::to_string(need) +
                                  " Cycles Per Second together (the largest, '/#MDL/Mix/M0' of 64 x 64 cross "
                                  "points, " + std::to_string(each) + "), and the platform's DSPs have " +
                                  std::to_string(need - 1));

    const Outcome passed = compileMixers(4, 64, 64, onePlatform(std::to_string(need)));
    EXPECT_EQ(passed.reason.rfind(kEarly, 0), std::string::npos) << passed.reason;
    // The summers of the pieces come on top: packing finds what is missing.
    EXPECT_EQ(passed.reason.rfind("Failed compileBinPack stage: ", 0), 0u) << passed.reason;
}

// However large the platform, the matrices of a design hold 2^20 cross
// points at most together, each of them within an array's limit: the
// compile's memory grows with them.
TEST(DesignSizeTest, MatricesOverTheDesignLimitOfCrossPointsAreRefusedOnAnyPlatform)
{
    const Outcome refused = compileMixers(4, 512, 513, onePlatform("1000000000000000000"));
    EXPECT_EQ(refused.state, XModel::Compiler::Failed);
    EXPECT_EQ(refused.reason, std::string(kEarly) +
                                  "Design is too large to compile: its matrices hold 1050624 cross points together "
                                  "(the largest, '/#MDL/Mix/M0' of 512 x 513 cross points), more than the limit of "
                                  "1048576");
}

// The platform's compile job compiles at a block size of 32: a platform
// that does not list it is refused before any work, naming its sizes.
TEST(DesignSizeTest, APlatformWithoutTheJobsBlockSizeIsRefusedNamingItsSizes)
{
    for (const std::string sizes : {"[64]", "[2147483648]"}) {
        const Outcome refused = compileMixers(1, 2, 2, onePlatform("1000000000", sizes));
        EXPECT_EQ(refused.state, XModel::Compiler::Failed) << sizes;
        EXPECT_EQ(refused.reason,
                  "Failed compilePrepare stage: Block size 32 is not one of the platform's supported block sizes " +
                      sizes);
    }
    const Outcome listed = compileMixers(1, 2, 2, onePlatform("1000000000", "[16, 32]"));
    EXPECT_EQ(listed.reason.rfind("Failed compilePrepare stage: ", 0), std::string::npos) << listed.reason;
}

} // namespace
} // namespace XModelInterCom
