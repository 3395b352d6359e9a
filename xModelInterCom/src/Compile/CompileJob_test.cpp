/*
 * Drives compile jobs through the exported lib functions, from prepare over do, cancel and destroy
 * to the state read along the way. A test makes a device, prepares a job from it and looks behind
 * the handle with findCompileJob to read the blocks the job gathered. The inputs are gathered at
 * prepare, so a change to the device has to come before the prepare whose blocks are checked. The
 * last two tests work on one job from two threads and take the state leaving Idle as the sign that
 * do has begun.
 */
#include "Compile/CompileJob.h"

#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/Compiler.h"
#include "CompilerSurface/testsupport/StandInCompiler.h"
#include "Address/LocalObjectAddress.h"
#include "Structure/Object/ModelObject.h"
#include "Storage/MemDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace XModelInterCom {
namespace {

using XModel::Compiler;
using XModel::kAdministratorAddress;
using XModel::testsupport::CompileDevice;
using XModel::testsupport::StandInCompilerScope;

// The job keeps this text as it stands: PrepareGathersTheInputBlocks compares the stored block
// with the whole string, spaces included.
const char* kPlatform = R"({"usage": [0.425, 0.1], "latency": 96})";

// Gives the empty text for a handle no job has. It reads without taking storeMutex, so the tests
// call it only while no compile is running on the job.
std::string block(std::int32_t job, const std::string& name)
{
    std::string out;
    if (auto found = findCompileJob(job))
        found->blocks->readBlockToString(name, out);
    return out;
}

// Remembers the handles its prepare hands out, so a test may end early on a failed ASSERT and
// still leave no job in the table, which outlives the single test.
class CompileJobTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the jobs go while the device still exists. A
    // handle the test has destroyed itself is simply answered with false here, and that answer is
    // ignored.
    void TearDown() override
    {
        for (std::int32_t job : jobs)
            libDestroyCompileJob(job);
    }
    std::int32_t prepare(const CompileDevice& device, const char* platform = kPlatform)
    {
        const std::int32_t job = libPrepareCompileJob(0, device.handle(), platform, false);
        // 0 is the failure value and no handle, so it is passed on to the test but not kept for
        // TearDown.
        if (job != 0)
            jobs.push_back(job);
        return job;
    }

    StandInCompilerScope standIn;
    CompileDevice device;
    std::vector<std::int32_t> jobs;
};

// Jobs that make no compiler.
struct PlainJobs : XModelInterCom::ICompileJobFactory {
    // The base class's createCompiler does nothing, so the compiler pointer stays null and prepare
    // has to refuse the job.
    std::shared_ptr<XModelInterCom::CompileJob> create(XModel::ICDevice& device, std::int32_t handle) override
    {
        return std::make_shared<XModelInterCom::CompileJob>(device, handle);
    }
};

// The factory is held by plain pointer, so plain must live until null is set again. The checks are
// EXPECT and not ASSERT, because an early return would skip that last line and leave a dangling
// factory for later tests.
TEST(CompileJobWithoutCompilerTest, PrepareRefusesWhenNoCompilerCanBeMade)
{
    PlainJobs plain;
    XModelInterCom::setCompileJobFactory(&plain);
    CompileDevice device;
    XModel::testsupport::ApiLogScope log;
    EXPECT_EQ(libPrepareCompileJob(0, device.handle(), "{}", false), 0);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("No compiler can be made"), std::string::npos) << lines;
    XModelInterCom::setCompileJobFactory(nullptr);
}

TEST_F(CompileJobTest, PrepareRefusesAnUnknownDevice)
{
    // A refused call is logged as well: the line carries the arguments as received, with debug
    // false printed as 0, and then the reason.
    XModel::testsupport::ApiLogScope log;
    EXPECT_EQ(libPrepareCompileJob(0, 987654, "{}", false), 0);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("libPrepareCompileJob: device: 987654, file:{}, debug: 0"), std::string::npos) << lines;
    EXPECT_NE(lines.find(", error: invalid device handle"), std::string::npos) << lines;
}

TEST_F(CompileJobTest, HandlesStartAboveTheFailureValueAndAreDistinct)
{
    const std::int32_t a = prepare(device);
    const std::int32_t b = prepare(device);
    EXPECT_GT(a, 0);
    EXPECT_GT(b, a);
    EXPECT_EQ(libGetCompileJobState(a), Compiler::Idle);
    EXPECT_TRUE(libDestroyCompileJob(a));
    // The second destroy finds nothing and answers false, so destroying twice is harmless to the
    // caller.
    EXPECT_FALSE(libDestroyCompileJob(a));
    // A handle no job has is not mistaken for an idle job.
    EXPECT_EQ(libGetCompileJobState(a), -1);
}

TEST_F(CompileJobTest, PrepareGathersTheInputBlocks)
{
    const std::int32_t job = prepare(device);
    ASSERT_NE(job, 0);
    EXPECT_EQ(block(job, XModel::dataBlockKeySampleRate()), "48000");
    EXPECT_EQ(block(job, XModel::dataBlockKeyPlatformFile()), kPlatform);
    const std::string graph = block(job, XModel::dataBlockKeyExpandedDesignGraph());
    EXPECT_NE(graph.find("\"name\": \"/#MDL/Audio/g\""), std::string::npos) << graph;
    EXPECT_NE(graph.find("\"type\": \"AUDIO|SIGNAL_NAME\""), std::string::npos);
    EXPECT_FALSE(block(job, XModel::dataBlockKeyDesignFile()).empty());
    EXPECT_NE(block(job, XModel::dataBlockKeyInitialPresetFile()).find("\"parameters\""), std::string::npos);
    // prepare passed debug as false, yet the compiler has its debug folder: the folder is set
    // whether or not debugging is on.
    EXPECT_EQ(findCompileJob(job)->compiler->blockSize(), 32);
    EXPECT_EQ(findCompileJob(job)->compiler->debugFolder(), "dev/");
}

// The name of the design graph a job compiles, which the compile log
// prints as the design's name.
std::string graphName(std::int32_t job)
{
    // A gtest ASSERT returns void and cannot be used in a function that returns a string, so a
    // parse error is recorded with EXPECT and the function goes on to return whatever name the
    // root holds.
    Json::Value root;
    std::istringstream in(block(job, XModel::dataBlockKeyExpandedDesignGraph()));
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors)) << errors;
    return root["graph"]["name"].asString();
}

// The design graph is named as the design the job packages: the "Name" of
// its "Design" element, the device's name when it gives none.
TEST_F(CompileJobTest, TheDesignGraphIsNamedAfterThePackagedDesign)
{
    // An empty Name counts like a missing one: both of the last two rows fall back to the device's
    // name "dev". In the second row the design's own name wins, although the device inside it is
    // also called "dev".
    const struct {
        const char* stored; // the device's design text; null: none, the model is written
        const char* name;
    } cases[] = {
        {nullptr, "dev Design"},
        {R"(<Design Version="1" Name="Desk A"><QuintrelDevice Name="dev" ClassName="c"/></Design>)", "Desk A"},
        {R"(<Design Version="1"><QuintrelDevice Name="dev" ClassName="c"/></Design>)", "dev"},
        {R"(<Design Version="1" Name=""><QuintrelDevice Name="dev" ClassName="c"/></Design>)", "dev"},
    };
    for (const auto& c : cases) {
        CompileDevice named;
        if (c.stored != nullptr) {
            auto store = std::make_unique<XModel::MemDataBlockProvider>();
            // The text is written before the store is moved into the device, since the local
            // pointer is null afterwards.
            store->writeBlockFromString(XModel::dataBlockKeyDesignFile(), c.stored);
            named.device().setDataBlockStore(std::move(store));
        }
        const std::int32_t job = prepare(named);
        ASSERT_NE(job, 0) << c.name;
        EXPECT_EQ(graphName(job), c.name);
        const std::string design = block(job, XModel::dataBlockKeyDesignFile());
        // A stored text must arrive unchanged, hence the comparison of the whole string. A text
        // written from the model is only searched for its Name attribute, which must agree with
        // the graph's name.
        if (c.stored == nullptr)
            EXPECT_NE(design.find(std::string("Name=\"") + c.name + "\""), std::string::npos) << design;
        else
            EXPECT_EQ(design, c.stored);
    }
}

TEST(CompileJobSampleRateTest, TheFirstAudioChildGivesTheSampleRate)
{
    StandInCompilerScope standIn;
    struct Case {
        const char* text;
        bool prepared;
        const char* rate;
    };
    // Leading digits are enough, so "96000x" gives 96000. "fast" has no digits and "99999999999"
    // is above 2147483647, the largest std::int32_t, which is the type initialize takes; both make
    // prepare answer 0.
    const Case cases[] = {{nullptr, true, "48000"}, {"44100", true, "44100"}, {"96000x", true, "96000"},
                          {"fast", false, ""}, {"99999999999", false, ""}};
    for (const Case& c : cases) {
        CompileDevice device("dev", c.text);
        const std::int32_t job = libPrepareCompileJob(0, device.handle(), "{}", false);
        EXPECT_EQ(job != 0, c.prepared) << (c.text ? c.text : "(none)");
        if (job != 0) {
            EXPECT_EQ(block(job, XModel::dataBlockKeySampleRate()), c.rate);
            // There is no fixture to clean up here, so the job is destroyed by hand before the
            // device of this round goes.
            libDestroyCompileJob(job);
        }
    }
}

// Gain and Meter are both changed, but only Gain turns up: a changed value alone is not enough,
// the parameter must also be a preset one. A second job is prepared because the presets are read
// from a block of the job, not from the device.
TEST_F(CompileJobTest, InitialPresetsHoldOnlyChangedPresetParameters)
{
    const std::int32_t before = prepare(device);
    EXPECT_EQ(block(before, XModel::dataBlockKeyInitialPresetFile()).find("Gain"), std::string::npos);
    device.gain().setFromAnyValue(XModel::AnyValue(4.5f), kAdministratorAddress, {.force = true});
    device.meter().setFromAnyValue(XModel::AnyValue(7.0f), kAdministratorAddress, {.force = true});
    const std::int32_t after = prepare(device);
    const std::string presets = block(after, XModel::dataBlockKeyInitialPresetFile());
    EXPECT_NE(presets.find("Gain"), std::string::npos) << presets;
    EXPECT_EQ(presets.find("Meter"), std::string::npos) << presets;
}

TEST_F(CompileJobTest, LiveEditsAreCompiled)
{
    // Asks for the live model, so that the child added next is compiled even if the device holds a
    // design text. Both must happen before prepare. The first child of the root is the "Audio"
    // object, as the path checked below shows.
    device.device().getRootObject().setProperty("xmodel.gapi.design", XModel::AnyValue("yes"));
    device.device().getRootObject().getChildren().front()->addChild(
        new XModel::ModelObject(0, "velmor.test.Box", "added"));
    const std::int32_t job = prepare(device);
    EXPECT_NE(block(job, XModel::dataBlockKeyDesignFile()).find("added"), std::string::npos);
    EXPECT_NE(block(job, XModel::dataBlockKeyExpandedDesignGraph()).find("/#MDL/Audio/added"), std::string::npos);
}

// The design compiled is the text the device was activated with, unless the
// top object asks for the live model or no text was kept.
TEST_F(CompileJobTest, TheStoredDesignFileIsCompiledUnlessTheDeviceAsksForTheLiveModel)
{
    // Holds no "Audio", so finding that word in the compiled design proves that the text was
    // written from the model.
    const std::string stored = R"(<Design Version="1" Name="stored"/>)";
    // The stored text is used when the property is absent or exactly "no". The comparison heeds
    // case, so "No" leads to the live model just as "yes" does. In the last row the store exists
    // but has no design block, which also leads to the live model.
    const struct {
        const char* name;
        const char* gapi; // null: no property
        bool keepText;
        bool storedCompiled;
    } cases[] = {
        {"default, text kept", nullptr, true, true},
        {"\"no\", text kept", "no", true, true},
        {"\"yes\", text kept", "yes", true, false},
        {"\"No\" is not \"no\"", "No", true, false},
        {"default, no text", nullptr, false, false},
    };
    for (const auto& c : cases) {
        CompileDevice own;
        XModel::ICDevice& d = own.device();
        // Replaces the device's store with an empty one, so that keepText alone decides whether a
        // design text is there.
        d.setDataBlockStore(std::make_unique<XModel::MemDataBlockProvider>());
        if (c.keepText)
            d.dataBlockStore()->writeBlockFromString(XModel::dataBlockKeyDesignFile(), stored);
        if (c.gapi != nullptr)
            d.getRootObject().setProperty("xmodel.gapi.design", XModel::AnyValue(XModel::MString(c.gapi)));
        const std::int32_t job = prepare(own);
        ASSERT_NE(job, 0) << c.name;
        const std::string design = block(job, XModel::dataBlockKeyDesignFile());
        if (c.storedCompiled) {
            EXPECT_EQ(design, stored) << c.name;
        } else {
            EXPECT_NE(design, stored) << c.name;
            EXPECT_NE(design.find("Audio"), std::string::npos) << c.name << ": the live model\n" << design;
        }
    }
}

TEST_F(CompileJobTest, DoCompilesAndKeepsItsLogWithCarriageReturnLineFeeds)
{
    const std::int32_t job = prepare(device);
    EXPECT_TRUE(libDoCompileJob(job));
    EXPECT_EQ(libGetCompileJobState(job), Compiler::Completed);
    const std::string logs = block(job, XModel::dataBlockKeyCompilerLogs());
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.find("[Compiler]  Info: Compiling "), std::string::npos) << logs;
    // Counts line feeds while checking the character before each one. A line reads "[Compiler]
    // Info: Compiling ...", then the carriage return of the format, then the writer's line feed.
    std::size_t lines = 0;
    for (std::size_t at = logs.find('\n'); at != std::string::npos; at = logs.find('\n', at + 1)) {
        ++lines;
        EXPECT_EQ(logs[at - 1], '\r');
    }
    // Without this check a log with no line feed at all would pass the loop above.
    EXPECT_GT(lines, 0u);
    // A second do compiles nothing.
    EXPECT_FALSE(libDoCompileJob(job));
    EXPECT_FALSE(libDoCompileJob(987654));
}

// Cancel reports a change of state, not the existence of the job. An idle job goes to Aborting and
// stays there until do is called, which compiles nothing, answers false and moves it to Aborted. A
// completed job keeps its state.
TEST_F(CompileJobTest, CancelAnswersWhetherTheStateChanged)
{
    EXPECT_FALSE(libCancelCompileJob(987654));
    const std::int32_t idle = prepare(device);
    EXPECT_TRUE(libCancelCompileJob(idle));
    EXPECT_FALSE(libCancelCompileJob(idle));
    EXPECT_EQ(libGetCompileJobState(idle), Compiler::Aborting);
    EXPECT_FALSE(libDoCompileJob(idle));
    EXPECT_EQ(libGetCompileJobState(idle), Compiler::Aborted);

    const std::int32_t done = prepare(device);
    ASSERT_TRUE(libDoCompileJob(done));
    EXPECT_FALSE(libCancelCompileJob(done));
    EXPECT_EQ(libGetCompileJobState(done), Compiler::Completed);
}

TEST_F(CompileJobTest, CancelFromAnotherThreadDuringDoEndsUserAborted)
{
    const std::int32_t job = prepare(device, R"({"slowMs": 60000})");
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        // Waits until do has left Idle; an earlier cancel would hit the idle job, which is the
        // case of the test above.
        while (libGetCompileJobState(job) == Compiler::Idle)
            std::this_thread::yield();
        cancelled = libCancelCompileJob(job);
    });
    EXPECT_FALSE(libDoCompileJob(job));
    canceller.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(libGetCompileJobState(job), Compiler::Aborted);
    EXPECT_EQ(XModel::testsupport::takeText(libGetCompileJobReason(job)), "Compiling: User Aborted");
    // An aborted compile stores its log too, so the block can be read after do has answered false.
    EXPECT_NE(block(job, XModel::dataBlockKeyCompilerLogs()).find("Compile aborted"), std::string::npos);
}

TEST_F(CompileJobTest, DestroyDuringDoLetsTheCompileFinish)
{
    const std::int32_t job = prepare(device, R"({"slowMs": 200})");
    // Only a weak pointer is kept, since a shared one would itself keep the job alive and the
    // check for expiry below could not hold.
    std::weak_ptr<CompileJob> watched = findCompileJob(job);
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        // A destroy before do has found the job would make do fail on an unknown handle, so the
        // thread waits for the state to leave Idle.
        while (libGetCompileJobState(job) == Compiler::Idle)
            std::this_thread::yield();
        destroyed = libDestroyCompileJob(job);
    });
    // do answers true although the handle may vanish meanwhile, because it works on its own shared
    // pointer. Once it has returned and the thread is joined, no owner is left and the job is
    // gone.
    EXPECT_TRUE(libDoCompileJob(job));
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(libGetCompileJobState(job), -1);
}

} // namespace
} // namespace XModelInterCom
