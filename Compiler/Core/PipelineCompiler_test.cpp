#include "Compiler/Core/PipelineCompiler.h"

#include "Compiler/BlockNames.h"
#include "Compiler/Core/testsupport/RecordingLog.h"
#include "Compiler/Core/testsupport/TestDeviceBin.h"
#include "Compiler/testsupport/RefusingStore.h"
#include "Log/Log.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <condition_variable>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace PipelineCompilerTest {

using namespace XModel;


// Takes no device, so a design with objects never packs; one that throws
// while the targets are built is the other way to fail late.
class NoDeviceFramework : public IDspFramework {
public:
    std::string name() const override { return "None"; }
    std::unique_ptr<IGraphItem> createGraphItem(std::shared_ptr<ModelGraph>, DspSettings) override { return nullptr; }
    std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device>, ResourceSet, DspSettings) override
    {
        return nullptr;
    }
    RequirementsPair graphRequirements(const ModelGraph&, DspSettings, bool) override { return {}; }
    RequirementsPair frameworkRequirements(DspSettings) override { return {}; }
    std::string cpuResourceName() const override { return "Cycles Per Second"; }
    bool validateDevice(const CompileTarget::Device&, std::string& message) override
    {
        message = "no device is";
        return false;
    }
    bool canCreateObject(const GraphNode&) override { return false; }
    DspObjectConfig createObjectConfig(const GraphNode&, const DspSettings&) override { return {}; }
    DspCostRecord frameworkCost(DspSettings) override { return {}; }
    DspCostRecord graphCost(const ModelGraph&, DspSettings, bool) override { return {}; }
    DspCostRecord objectCost(const DspSettings&, const DspObjectConfig&) override { return {}; }
};

class TestCompiler : public PipelineCompiler {
public:
    using PipelineCompiler::PipelineCompiler;
    bool failTargets = false;

protected:
    IDspFramework& dspFramework() override { return framework_; }
    void buildTarget() override
    {
        if (failTargets)
            throw std::runtime_error("no route for you");
        PipelineCompiler::buildTarget();
    }

private:
    NoDeviceFramework framework_;
};

const char* const kPlatform = R"({"Platform": {"Name": "P", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
    "Supported Block Sizes": [32], "FPGA": {"Instance Name": "Router", "Num Inputs": 2, "Num Outputs": 2,
    "Latency": 2, "Supported Sample Rates": [48000], "IO ports": [
    {"Port Name": "in1", "Direction": "Input", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 4}]},
    {"Port Name": "out1", "Direction": "Output", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 4}]}]},
    "Devices": [{"Instance Name": "DSP1", "Model": "M", "Type": "dsp", "Input Port": "out1", "Output Port": "in1",
    "Properties": {"Cycles Per Second": "double:1000"}}]}})";

struct Fixture {
    std::shared_ptr<RefusingStore> package = std::make_shared<RefusingStore>();
    std::shared_ptr<testsupport::RecordingLog> lines = std::make_shared<testsupport::RecordingLog>();

    explicit Fixture(bool platform = true)
    {
        if (platform)
            package->writeBlockFromString(dataBlockKeyPlatformFile(), kPlatform);
    }
    Json::Value statistics()
    {
        std::string text;
        EXPECT_TRUE(package->readBlockToString(dataBlockKeyCompilerStatistics(), text));
        Json::Value root;
        std::istringstream in(text);
        std::string errors;
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
        return root;
    }
    bool has(const std::string& block)
    {
        std::string text;
        return package->readBlockToString(block, text);
    }
};

ModelGraph oneObject()
{
    ModelGraph design;
    design.name = "design";
    GraphNode& node = design.addNode("Gain1");
    node.setNodeClass(GraphNode::DeviceAbstraction);
    return design;
}

// A folder of this process alone: the same test may run in two builds at
// once.
std::filesystem::path scratchFolder(const std::string& name)
{
    return std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
}

// The page's images are rendered after the compile returns, and their dot
// files go when a render ends: the folder is taken away whatever remains.
void removeFolder(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PipelineCompilerTest, AnEmptyDesignCompilesToTheEndAndThePageIsWhole)
{
    Fixture f;
    const std::filesystem::path out = scratchFolder("pipeline_empty");
    removeFolder(out);
    TestCompiler compiler(f.lines, f.package);
    compiler.setDebug(true);
    compiler.setDebugFolder(out.string());
    ModelGraph design;
    design.name = "empty";
    EXPECT_TRUE(compiler.compileGraph(design));
    EXPECT_EQ(compiler.state(), Compiler::Completed);
    const Json::Value statistics = f.statistics();
    EXPECT_EQ(statistics["Compile status"].asString(), "Completed");
    EXPECT_EQ(statistics["Compile reason"].asString(), "");
    EXPECT_EQ(statistics["Large object nodes"].asString(), "no");
    EXPECT_EQ(statistics["Block size"].asInt(), 32);
    EXPECT_TRUE(f.has(dataBlockKeyCompilerResources()));
    EXPECT_TRUE(f.lines->has("No graphs to pack"));
    const std::string page = readFile(out / "html" / "compile_out.html");
    EXPECT_EQ(page.rfind("<html lang = 'en'>\n", 0), 0u);
    EXPECT_NE(page.find("Empty devices : DSP1"), std::string::npos) << page;
    EXPECT_NE(page.find("</body>\n</html>\n"), std::string::npos) << page;

    // A compiler leaves Idle once.
    EXPECT_FALSE(compiler.compileGraph(design));
    EXPECT_EQ(compiler.state(), Compiler::Completed);
    removeFolder(out);
}

TEST(PipelineCompilerTest, APackingThatFindsNoBinFailsAndLeavesThePageOpen)
{
    Fixture f;
    const std::filesystem::path out = scratchFolder("pipeline_nobin");
    removeFolder(out);
    TestCompiler compiler(f.lines, f.package);
    compiler.setDebug(true);
    compiler.setDebugFolder(out.string());
    EXPECT_FALSE(compiler.compileGraph(oneObject()));
    EXPECT_EQ(compiler.state(), Compiler::Failed);
    EXPECT_EQ(compiler.reason(), "Compilation failed");
    EXPECT_TRUE(f.lines->has("Unable to perform bin packing."));
    EXPECT_TRUE(f.lines->has("Compilation failed"));
    EXPECT_EQ(f.statistics()["Compile status"].asString(), "Failed");
    EXPECT_FALSE(f.has(dataBlockKeyCompilerResources()));
    const std::string page = readFile(out / "html" / "compile_out.html");
    EXPECT_NE(page.find("<body>"), std::string::npos);
    EXPECT_EQ(page.find("</html>"), std::string::npos) << page;
    removeFolder(out);
}

TEST(PipelineCompilerTest, ALateStepFailsWithItsTextAndAnAbortBeforeTheStartRunsNothing)
{
    Fixture late;
    TestCompiler failing(late.lines, late.package);
    failing.failTargets = true;
    EXPECT_FALSE(failing.compileGraph(ModelGraph()));
    EXPECT_EQ(failing.state(), Compiler::Failed);
    EXPECT_EQ(failing.reason(), "no route for you");
    EXPECT_FALSE(late.has(dataBlockKeyCompilerResources()));

    Fixture aborted;
    TestCompiler compiler(aborted.lines, aborted.package);
    EXPECT_TRUE(compiler.abort());
    EXPECT_FALSE(compiler.compileGraph(oneObject()));
    EXPECT_EQ(compiler.state(), Compiler::Aborted);
    const Json::Value statistics = aborted.statistics();
    EXPECT_EQ(statistics["Compile status"].asString(), "Aborted");
    EXPECT_EQ(statistics["Compile reason"].asString(), "Idle: User Aborted");
    EXPECT_FALSE(aborted.lines->has("Preparing to compile... Compiler version: " + compiler.versionText()));
}

TEST(PipelineCompilerTest, WithoutAPlatformNothingRunsAndNoStatisticsAreWritten)
{
    Fixture f(false);
    TestCompiler compiler(f.lines, f.package);
    EXPECT_FALSE(compiler.compileGraph(oneObject()));
    EXPECT_EQ(compiler.state(), Compiler::Idle);
    EXPECT_TRUE(f.lines->has("Failed to load platform"));
    EXPECT_FALSE(f.has(dataBlockKeyCompilerStatistics()));

    // No stored design: nothing to compile.
    EXPECT_FALSE(compiler.compileExpandedGraph());
    std::istringstream notJson("{");
    EXPECT_FALSE(compiler.compileJson(notJson));
}

TEST(PipelineCompilerTest, StatisticsThatCannotBeStoredFailTheCompile)
{
    Fixture f;
    TestCompiler compiler(f.lines, f.package);
    f.package->refusing = true;
    EXPECT_FALSE(compiler.compileGraph(ModelGraph()));
    EXPECT_EQ(compiler.state(), Compiler::Failed);
    // The resource block went first; the statistics' failure is logged.
    EXPECT_EQ(compiler.reason(), "The compile package did not take the block /CompilerResources");
    EXPECT_TRUE(f.lines->has("Compile statistics failed: The compile package did not take the block "
                             "/CompilerStatistics"));
}

// Takes every DSP, whose bins have all their capacity free; its packer
// holds each packing attempt until the test has cancelled the compile.
class HeldFramework : public NoDeviceFramework {
public:
    std::unique_ptr<IDeviceBin> createDeviceBin(std::shared_ptr<CompileTarget::Device> device, ResourceSet,
                                                DspSettings) override
    {
        return std::make_unique<testsupport::TestDeviceBin>(std::move(device), ResourceSet{}, nullptr);
    }
    bool validateDevice(const CompileTarget::Device& device, std::string&) override { return device.type == "dsp"; }
};

class HeldCompiler : public PipelineCompiler {
public:
    using PipelineCompiler::PipelineCompiler;
    std::mutex mutex;
    std::condition_variable changed;
    int packings = 0;
    bool released = false;

protected:
    IDspFramework& dspFramework() override { return framework_; }
    BinPacker packer() override
    {
        return [this](GraphList&, const DeviceList&, const std::vector<ResourceSet>&, IDspFramework&,
                      const DspSettings&, const ProgressCallback&, const std::shared_ptr<Log::Writer>&,
                      const std::string&) {
            std::unique_lock lock(mutex);
            ++packings;
            changed.notify_all();
            changed.wait(lock, [this] { return released; });
            return true;
        };
    }

private:
    HeldFramework framework_;
};

TEST(PipelineCompilerTest, ACancelDuringParallelPackingEndsTheCompileAborted)
{
    Fixture f;
    f.package->writeBlockFromString(dataBlockKeyPlatformFile(),
                                    std::string(kPlatform).replace(std::string(kPlatform).find("[32]"), 4,
                                                                   "[16, 32, 64]"));
    HeldCompiler compiler(f.lines, f.package);
    bool compiled = true;
    std::thread compiling([&] { compiled = compiler.compileGraph(oneObject()); });
    {
        std::unique_lock lock(compiler.mutex);
        ASSERT_TRUE(compiler.changed.wait_for(lock, std::chrono::minutes(2), [&] { return compiler.packings > 0; }));
    }
    EXPECT_TRUE(compiler.abort());
    {
        std::lock_guard lock(compiler.mutex);
        compiler.released = true;
    }
    compiler.changed.notify_all();
    compiling.join();
    EXPECT_FALSE(compiled);
    EXPECT_EQ(compiler.state(), Compiler::Aborted);
    EXPECT_EQ(compiler.reason(), "Compiling: User Aborted");
    EXPECT_TRUE(f.lines->has("Compilation aborted"));
    EXPECT_TRUE(f.lines->has("Compilation failed"));
    EXPECT_EQ(f.statistics()["Compile status"].asString(), "Aborted");
}

} // namespace PipelineCompilerTest
