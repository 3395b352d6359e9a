/*
 * Drives whole compiles with stub DSP frameworks, a recording log and a store that can be told to
 * refuse writes, then checks the final state, the reason, the log lines and the stored blocks. A
 * Fixture holds the package and the log of one compile, and a compiler subclass built on the two
 * supplies its own framework through dspFramework(). The platform block has to be in the package
 * before a compile starts, or the compile fails while loading it. An instance serves one compile,
 * so a new scenario needs a new compiler. For the cancel test the packer is replaced too, so that
 * worker tasks stop at a known point while the test thread aborts.
 */
#include "Compiler/Core/PipelineCompiler.h"

#include "CompilerSurface/BlockNames.h"
#include "Compiler/Core/CompileReport.h"
#include "Log/testsupport/RecordingLog.h"
#include "Compiler/Core/testsupport/StubDspFramework.h"
#include "Compiler/Core/testsupport/TestDeviceBin.h"
#include "CompilerSurface/testsupport/RefusingStore.h"
#include "Log/Log.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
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
class NoDeviceFramework : public testsupport::StubDspFramework {
public:
    // This name and the refusal text of validateDevice() end up in one log line, "Device DSP1 does
    // not support None. no device is", which the test of levels and channels matches word for
    // word. Changing either string breaks that test.
    std::string name() const override { return "None"; }
    bool validateDevice(const CompileTarget::Device&, std::string& message) override
    {
        message = "no device is";
        return false;
    }
    bool canCreateObject(const GraphNode&) override { return false; }
};

// The real pipeline with its framework swapped and a switch that makes the target step throw.
// failTargets is read while the compile runs, so a test sets it before compileGraph().
class TestCompiler : public PipelineCompiler {
public:
    using PipelineCompiler::PipelineCompiler;
    bool failTargets = false;

protected:
    IDspFramework& dspFramework() override { return framework_; }
    void buildTarget() override
    {
        // The text of this exception becomes the compiler's reason() and its state becomes Failed;
        // the late-step test compares the text exactly.
        if (failTargets)
            throw std::runtime_error("no route for you");
        PipelineCompiler::buildTarget();
    }

private:
    // Handed out by reference, so it is a member and lives through the compile. It is destroyed
    // before the base class's destructor runs.
    NoDeviceFramework framework_;
};

// One DSP with a capacity of 1000 cycles per second and a single block size, 32. The DSP's input
// port names the router's out1 and its output port the router's in1. Tests edit this text by
// searching for "[32]", "[48000]" and the quoted "double:1000", so those pieces must keep their
// exact spelling and spacing.
const char* const kPlatform = R"({"Platform": {"Name": "P", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
    "Supported Block Sizes": [32], "FPGA": {"Instance Name": "Router", "Num Inputs": 2, "Num Outputs": 2,
    "Latency": 2, "Supported Sample Rates": [48000], "IO ports": [
    {"Port Name": "in1", "Direction": "Input", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 4}]},
    {"Port Name": "out1", "Direction": "Output", "Address": 0, "Port Resources": [{"Sample Rate": 48000, "Size": 4}]}]},
    "Devices": [{"Instance Name": "DSP1", "Model": "M", "Type": "dsp", "Input Port": "out1", "Output Port": "in1",
    "Properties": {"Cycles Per Second": "double:1000"}}]}})";

// Store and log are shared pointers because the compiler is given the same objects; the test keeps
// its own hold on them to inspect what the compile left.
struct Fixture {
    std::shared_ptr<RefusingStore> package = std::make_shared<RefusingStore>();
    std::shared_ptr<testsupport::RecordingLog> lines = std::make_shared<testsupport::RecordingLog>();

    // Passing false leaves the package without a platform block, for tests that store a damaged
    // one or none.
    explicit Fixture(bool platform = true)
    {
        if (platform)
            package->writeBlockFromString(dataBlockKeyPlatformFile(), kPlatform);
    }
    // Reads the statistics block back and parses it. The checks are EXPECTs because gtest's ASSERT
    // macros cannot be used in a function that returns a value, so after a failure here the test
    // runs on with whatever was parsed.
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
    // True when the block can be read; its content is dropped. Tests use a false result as proof
    // that the step which writes the block was not completed.
    bool has(const std::string& block)
    {
        std::string text;
        return package->readBlockToString(block, text);
    }
};

// A single object is enough to make the packer look for a device. A ModelGraph without nodes skips
// packing and so completes even when the framework refuses the DSP.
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
    // With process id 4711, "pipeline_empty" becomes "pipeline_empty_4711" under the test's
    // temporary folder.
    return std::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
}

// The folder is taken away whatever it holds.
void removeFolder(const std::filesystem::path& folder)
{
    // The overload with an error code does not throw for file system errors, and a folder that is
    // not there is no error. Both matter, as the tests also call this before the folder has been
    // made.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, so a check that some text is missing
    // proves nothing unless another check has found text in the page.
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(PipelineCompilerTest, AnEmptyDesignCompilesToTheEndAndThePageIsWhole)
{
    Fixture f;
    const std::filesystem::path out = scratchFolder("pipeline_empty");
    // Process ids are reused, so an earlier run may have left a folder of this name; its images
    // would upset the count below.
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
    EXPECT_TRUE(f.lines->has("Design name: empty"));
    // Nothing was packed: the package has no latency, and the log gives
    // none; the usage figures say their unit.
    EXPECT_FALSE(f.has(dataBlockKeyLatency()));
    // rfind() with position 0 can match only at the start of the line, so this asks whether the
    // line begins with the text.
    for (const auto& line : f.lines->lines())
        EXPECT_EQ(line.text.rfind("Latency of the chosen packing", 0), std::string::npos) << line.text;
    // The expected log line is built from the stored figures, so the log and the statistics must
    // agree whatever the figures are.
    const Json::Value& usage = statistics["DSP resource usage"];
    EXPECT_TRUE(f.lines->has(dspUsageLine({{"DSP1", usage["DSP1"].asDouble()}, {"All", usage["All"].asDouble()}})))
        << f.lines->all();
    // Every image is written when the compile returns: no dot file is left,
    // and each image's line is in the log.
    std::size_t images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out / "html")) {
        EXPECT_NE(entry.path().extension(), ".dot") << entry.path();
        if (entry.path().extension() == ".svg") {
            ++images;
            EXPECT_TRUE(f.lines->has("Wrote graph file: " + (out / "html" / entry.path().filename()).string()))
                << entry.path();
        }
    }
    EXPECT_EQ(images, 3u) << "the objects, the DSP objects and the full graph";
    const std::string page = readFile(out / "html" / "compile_out.html");
    EXPECT_EQ(page.rfind("<html lang = 'en'>\n", 0), 0u);
    EXPECT_NE(page.find("Empty devices : DSP1"), std::string::npos) << page;
    EXPECT_NE(page.find("</body>\n</html>\n"), std::string::npos) << page;

    // A compiler leaves Idle once.
    EXPECT_FALSE(compiler.compileGraph(design));
    // The refused second call leaves the first result standing.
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
    // The framework refuses DSP1, the platform's one device, so the object has no bin to go to.
    EXPECT_FALSE(compiler.compileGraph(oneObject()));
    EXPECT_EQ(compiler.state(), Compiler::Failed);
    EXPECT_EQ(compiler.reason(), "Compilation failed");
    EXPECT_TRUE(f.lines->has("Unable to perform bin packing."));
    EXPECT_TRUE(f.lines->has("Compilation failed"));
    // A failed compile still stores its statistics, while the resource block is missing.
    EXPECT_EQ(f.statistics()["Compile status"].asString(), "Failed");
    EXPECT_FALSE(f.has(dataBlockKeyCompilerResources()));
    const std::string page = readFile(out / "html" / "compile_out.html");
    // Finding the opening tag shows that the page was written and read, which gives the search for
    // the closing tag its meaning.
    EXPECT_NE(page.find("<body>"), std::string::npos);
    EXPECT_EQ(page.find("</html>"), std::string::npos) << page;
    removeFolder(out);
}

TEST(PipelineCompilerTest, ALateStepFailsWithItsTextAndAnAbortBeforeTheStartRunsNothing)
{
    Fixture late;
    TestCompiler failing(late.lines, late.package);
    failing.failTargets = true;
    // An empty design has nothing to pack and so gets past the refusing framework; the throw in
    // buildTarget() is then the first thing to fail.
    EXPECT_FALSE(failing.compileGraph(ModelGraph()));
    EXPECT_EQ(failing.state(), Compiler::Failed);
    EXPECT_EQ(failing.reason(), "no route for you");
    EXPECT_FALSE(late.has(dataBlockKeyCompilerResources()));

    Fixture aborted;
    TestCompiler compiler(aborted.lines, aborted.package);
    // Aborting a compiler that is still Idle is accepted, and the later compileGraph() call finds
    // it aborted.
    EXPECT_TRUE(compiler.abort());
    EXPECT_FALSE(compiler.compileGraph(oneObject()));
    EXPECT_EQ(compiler.state(), Compiler::Aborted);
    const Json::Value statistics = aborted.statistics();
    EXPECT_EQ(statistics["Compile status"].asString(), "Aborted");
    // The word before the colon is the state the abort met: "Idle" here, "Compiling" when the
    // cancel comes during packing.
    EXPECT_EQ(statistics["Compile reason"].asString(), "Idle: User Aborted");
    EXPECT_FALSE(aborted.lines->has("Preparing to compile... Compiler version: " + compiler.versionText()));
}

// The platform text with one piece of it replaced.
std::string platformWith(const std::string& from, const std::string& to)
{
    std::string text = kPlatform;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // replace() at npos would throw, so a piece that is not found has already failed the test
    // above and the platform comes back unchanged. Only the first match is replaced.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(PipelineCompilerTest, APlatformThatDoesNotLoadFailsTheCompileWithItsReasonAndRunsNothing)
{
    // The quotes belong to the searched text, so a replacement has to bring its own and can change
    // the type prefix as well as the number.
    const std::string capacity = "\"double:1000\"";
    // Each row is one damaged platform and a fragment its reason must contain. The capacity has to
    // lie from 0 up to, but not including, 2^63, about 9.2e18: 1e308 is a finite double yet far
    // above that, and -1 lies below the range. In the last row the router supports 44100 while its
    // ports stay at 48000.
    const struct {
        const char* name;
        bool stored;
        std::string platform;
        std::string reasonPart;
    } cases[] = {
        {"no platform block", false, "", "holds no /PlatformFile"},
        {"not a number", true, platformWith(capacity, "\"double:nan\""), "Cycles Per Second"},
        {"infinite", true, platformWith(capacity, "\"double:inf\""), "Cycles Per Second"},
        {"past a 64-bit count", true, platformWith(capacity, "\"double:1e308\""), "Cycles Per Second"},
        {"negative", true, platformWith(capacity, "\"double:-1\""), "Cycles Per Second"},
        {"a text", true, platformWith(capacity, "\"string:1000x\""),
         "resource \"Cycles Per Second\" must be a number from 0 below 2^63, not 1000x"},
        {"negative block size", true, platformWith("[32]", "[-32]"), "Supported Block Sizes"},
        {"rates that disagree", true, platformWith("[48000]", "[44100]"), "supports sample rates {44100}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(false);
        if (c.stored)
            f.package->writeBlockFromString(dataBlockKeyPlatformFile(), c.platform);
        TestCompiler compiler(f.lines, f.package);
        EXPECT_FALSE(compiler.compileGraph(oneObject()));
        EXPECT_EQ(compiler.state(), Compiler::Failed);
        EXPECT_NE(compiler.reason().find(c.reasonPart), std::string::npos) << compiler.reason();
        // The reason is the load error the log gave before its summary.
        const auto lines = f.lines->lines();
        const auto summary = std::find_if(lines.begin(), lines.end(), [](const auto& line) {
            return line.text == "Failed to load platform";
        });
        // An ASSERT, because the iterator is dereferenced next; the one on begin() below guards
        // std::prev() in the same way.
        ASSERT_NE(summary, lines.end()) << f.lines->all();
        EXPECT_EQ(summary->level, Log::Error);
        ASSERT_NE(summary, lines.begin());
        EXPECT_EQ(std::prev(summary)->text, compiler.reason());
        EXPECT_FALSE(f.lines->has("Preparing to compile... Compiler version: " + compiler.versionText()));
        // A platform that fails to load leaves no statistics block, unlike an abort before the
        // start, which stores one.
        EXPECT_FALSE(f.has(dataBlockKeyCompilerStatistics()));
        // A compiler leaves Idle once.
        EXPECT_FALSE(compiler.compileGraph(oneObject()));
        EXPECT_EQ(compiler.state(), Compiler::Failed);
    }

    // No stored design: nothing to compile.
    Fixture f(false);
    TestCompiler compiler(f.lines, f.package);
    EXPECT_FALSE(compiler.compileExpandedGraph());
    // A lone opening brace is cut-off JSON, so no design can be read from it.
    std::istringstream notJson("{");
    EXPECT_FALSE(compiler.compileJson(notJson));
}

TEST(PipelineCompilerTest, TheCompilersLinesHaveTheirLevelsAndChannels)
{
    // The version when the compiler is made; the account of packing at
    // Debug, a level the log has; an abort at Error on no channel.
    Fixture f;
    TestCompiler compiler(f.lines, f.package);
    // front() on an empty list is undefined, hence the ASSERT. The line must be there before any
    // compile is started, as the constructor writes it.
    ASSERT_FALSE(f.lines->lines().empty());
    const auto first = f.lines->lines().front();
    EXPECT_EQ(first.text, "Compiler Version: " + compiler.versionText());
    EXPECT_EQ(first.level, Log::Info);
    EXPECT_EQ(first.channel, "");
    EXPECT_FALSE(compiler.compileGraph(oneObject()));
    // Without this flag the loop would also pass if the refusal were never logged.
    bool refusalSeen = false;
    for (const auto& line : f.lines->lines()) {
        EXPECT_TRUE(line.level == Log::Trace || line.level == Log::Debug || line.level == Log::Info ||
                    line.level == Log::Warning || line.level == Log::Error)
            << line.level << " " << line.text;
        if (line.text == "Device DSP1 does not support None. no device is") {
            refusalSeen = true;
            EXPECT_EQ(line.level, Log::Debug);
            EXPECT_EQ(line.channel, "BinPacking");
        }
    }
    EXPECT_TRUE(refusalSeen) << f.lines->all();

    Fixture aborted;
    TestCompiler cancelled(aborted.lines, aborted.package);
    EXPECT_TRUE(cancelled.abort());
    EXPECT_FALSE(cancelled.compileGraph(oneObject()));
    // Counted rather than merely found: the abort must be reported exactly once.
    std::size_t said = 0;
    for (const auto& line : aborted.lines->lines()) {
        if (line.text != "Compile aborted")
            continue;
        ++said;
        EXPECT_EQ(line.level, Log::Error);
        EXPECT_EQ(line.channel, "");
    }
    EXPECT_EQ(said, 1u) << aborted.lines->all();
}

TEST(PipelineCompilerTest, StatisticsThatCannotBeStoredFailTheCompile)
{
    Fixture f;
    TestCompiler compiler(f.lines, f.package);
    // Set after the Fixture has stored the platform, which would otherwise be refused as well.
    // Reading still works, so the empty design gets as far as writing its results.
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
    // Goes by the device type, which is "dsp" for DSP1 in kPlatform. Accepting the device is what
    // lets the compile reach the packer.
    bool validateDevice(const CompileTarget::Device& device, std::string&) override { return device.type == "dsp"; }
};

// Lets a test hold the packing tasks. `mutex` guards `packings` and `released`: a task counts
// itself in, wakes the test and sleeps; the test waits for the count it wants, acts, then sets
// `released` and notifies.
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
        // The packer captures `this`, so the compiler must outlive the tasks that call it.
        return [this](GraphList&, const DeviceList&, const std::vector<ResourceSet>&, IDspFramework&,
                      const DspSettings&, const ProgressCallback&, const std::shared_ptr<Log::Writer>&,
                      const std::string&) {
            std::unique_lock lock(mutex);
            ++packings;
            changed.notify_all();
            // Waiting gives up the mutex, so several tasks can be held here at once. The predicate
            // covers spurious wakeups and a release made before the task arrived.
            changed.wait(lock, [this] { return released; });
            // Reports success, so the aborted end can come only from the cancel and not from a
            // failed packing.
            return true;
        };
    }

private:
    HeldFramework framework_;
};

TEST(PipelineCompilerTest, ACancelDuringParallelPackingEndsTheCompileAborted)
{
    Fixture f;
    // Replaces the stored platform with one of three block sizes, which gives three packings; 4 is
    // the length of "[32]".
    f.package->writeBlockFromString(dataBlockKeyPlatformFile(),
                                    std::string(kPlatform).replace(std::string(kPlatform).find("[32]"), 4,
                                                                   "[16, 32, 64]"));
    HeldCompiler compiler(f.lines, f.package);
    // Starts as true, so that a false afterwards must come from compileGraph(). It is read only
    // after join(), which makes the other thread's write visible without a lock.
    bool compiled = true;
    // compileGraph() does not return while the packings are held, so it needs a thread of its own.
    std::thread compiling([&] { compiled = compiler.compileGraph(oneObject()); });
    {
        // wait_for() gives up the lock while it sleeps, which lets the tasks count themselves in.
        std::unique_lock lock(compiler.mutex);
        // Every block size is held in its packing at once: the cancel meets
        // all three tasks running side by side.
        ASSERT_TRUE(compiler.changed.wait_for(lock, std::chrono::minutes(2), [&] { return compiler.packings == 3; }));
    }
    EXPECT_TRUE(compiler.abort());
    {
        // The flag changes under the lock so that a task cannot test it, miss the change and then
        // sleep through the notification.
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
    // The packings log under names that carry their block size, so their lines can be told apart
    // although they ran in parallel.
    for (const char* size : {"16", "32", "64"})
        EXPECT_TRUE(f.lines->has(std::string("IterativePack BlockSize:") + size, "Starting IterativePackAndCompensate"))
            << size << "\n" << f.lines->all();
}

} // namespace PipelineCompilerTest
