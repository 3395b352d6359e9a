/*
 * Checks the life of a LibContext: what children share with their root, initialising and shutting
 * down, unique names, the choice of storage folder, the event logs and the writer handed to it.
 * Contexts normally get storage folders of their own through the global test environment; cases
 * about the default choice use InFolder, which moves the process into a temporary directory.
 * Several cases put the context in an inner block, because what matters is what remains once it is
 * destroyed.
 */
#include "Context/LibContext.h"
#include "Structure/testsupport/OwnStorageFolders.h"

#include "Structure/Classes/ClassRegistry.h"
#include "Log/Log.h"
#include "Log/testsupport/LogCapture.h"
#include "Storage/EventLog.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Storage/testsupport/TempFolder.h"
#include "Structure/Classes/ModelObjectStructure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace XModel {
namespace {

namespace fs = std::filesystem;

// Counts direct entries only, so a folder counts as one whatever it contains.
std::size_t entriesIn(const fs::path& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

// Runs the test in a fresh working directory, given back afterwards.
// The test program's contexts keep their storage in folders of their own.
const auto* const folders = ::testing::AddGlobalTestEnvironment(new testsupport::OwnStorageFolders);

// A working directory of the test's own, where contexts choose their folder
// as the host's library does.
class InFolder {
public:
    // Members are set up in the order of their declaration, so the old path is stored and the
    // folder exists before the body changes directory. The working directory belongs to the whole
    // process, so cases using this must not run beside others in threads.
    InFolder() : previous_(fs::current_path()) { fs::current_path(folder_.path()); }
    // The body runs before the members are destroyed, so the process has left the temporary folder
    // by the time that object goes.
    ~InFolder() { fs::current_path(previous_); }
    const fs::path& folder() const { return folder_.path(); }

private:
    testsupport::DefaultStorageFolders defaultChoice_;
    fs::path previous_;
    testsupport::TempFolder folder_{"ctx-test"};
};

TEST(LibContext, ChildrenShareTheRootsRegistriesAndOwnTheirManager)
{
    auto root = std::make_shared<LibContext>();
    auto child = std::make_shared<LibContext>(nullptr, root);
    // The grandchild names only the child as its parent, so reaching the root's registries takes
    // two steps up the chain.
    LibContext grandchild(nullptr, child);
    EXPECT_TRUE(root->ownsRegistries());
    EXPECT_FALSE(child->ownsRegistries());
    EXPECT_EQ(&child->controlLawRegistry(), &root->controlLawRegistry());
    EXPECT_EQ(&grandchild.controlLawRegistry(), &root->controlLawRegistry());
    EXPECT_EQ(&classRegistryOf(grandchild), &classRegistryOf(*root));
    // Script managers are the exception to the sharing: each context has its own, which is why
    // initialising the child starts only the child's.
    EXPECT_NE(&grandchild.getScriptManager(), &root->getScriptManager());
    EXPECT_EQ(grandchild.parent(), child.get());

    child->initialize();
    EXPECT_FALSE(root->controlLawRegistry().isFilled()) << "a child fills no registry";
    EXPECT_TRUE(child->getScriptManager().isStarted());
    EXPECT_FALSE(root->getScriptManager().isStarted());
    ModelObjectStructure description(child.get());
    classRegistryOf(*child).registerClass("Mixer", description);
    EXPECT_TRUE(classRegistryOf(*root).hasClass("Mixer")) << "registered through the child, held by the root";
}

TEST(LibContext, InitializeOnceShutdownUndoesIt)
{
    LibContext context;
    // A shutdown without a prior initialize must be harmless and leave the context able to
    // initialise.
    context.shutdown(); // before initialize: nothing
    EXPECT_FALSE(context.isInitialized());
    context.initialize();
    EXPECT_TRUE(context.isInitialized());
    EXPECT_EQ(context.controlLawRegistry().size(), ControlLawRegistry::kBuiltInCount);
    EXPECT_TRUE(classRegistryOf(context).hasClass("QuintrelRoot"));
    // The registry's owner is the context that initialised it, and new empty descriptions are
    // bound to that owner.
    EXPECT_EQ(classRegistryOf(context).owner(), &context);
    classRegistryOf(context).registerClass("Extra", ModelObjectStructure(&context));
    context.initialize(); // a second time changes nothing
    EXPECT_TRUE(classRegistryOf(context).hasClass("Extra"));
    context.shutdown();
    EXPECT_FALSE(context.isInitialized());
    EXPECT_EQ(context.controlLawRegistry().size(), 0u);
    // Even the built-in classes are gone, not just "Extra"; the next initialize has to register
    // them anew.
    EXPECT_TRUE(classRegistryOf(context).classes().empty());
    EXPECT_FALSE(context.getScriptManager().isStarted());
    context.initialize();
    EXPECT_EQ(context.controlLawRegistry().size(), ControlLawRegistry::kBuiltInCount) << "initialises again";
    EXPECT_TRUE(context.getScriptManager().isStarted());
}

TEST(LibContext, UniqueNamesCountPerPrefix)
{
    LibContext context;
    // The context is not initialised here: the counters work from construction on.
    EXPECT_EQ(context.makeUniqueName("Out"), "Out0");
    EXPECT_EQ(context.makeUniqueName("Out"), "Out1");
    EXPECT_EQ(context.makeUniqueName("In"), "In0");
    LibContext other;
    EXPECT_EQ(other.makeUniqueName("Out"), "Out0") << "counters are per context";
}

TEST(LibContext, TheRootLivesWhileAChildDoes)
{
    auto root = std::make_shared<LibContext>();
    // A weak pointer watches the root without keeping it alive.
    std::weak_ptr<LibContext> watch = root;
    auto child = std::make_unique<LibContext>(nullptr, root);
    // Drops the test's own reference, leaving the child's as the one that holds the root.
    root.reset();
    ASSERT_FALSE(watch.expired());
    // The root was never initialised; its running number starts at 0 from construction.
    EXPECT_EQ(classRegistryOf(*child).makeClassName(), "__CLASS_0") << "the root's registry still works";
    child.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(LibContext, AContextOfATestProgramKeepsItsLogsInAFolderOfItsOwn)
{
    const fs::path storage = fs::current_path() / "storage";
    // The directory the test runs in may already hold a log, so the case compares before and after
    // instead of demanding that none exists.
    const bool there = fs::exists(storage / "EventLog.db");
    // Declared outside the block so that the path can still be checked when the context is gone.
    std::string folder;
    {
        LibContext context;
        folder = context.storageFolder();
        ASSERT_FALSE(folder.empty());
        // The context's folder lies inside a parent whose name starts with this prefix; rfind from
        // position 0 tests just the start.
        EXPECT_EQ(fs::path(folder).parent_path().filename().string().rfind("xmodel-tests_", 0), 0u) << folder;
        ASSERT_NE(context.sqlEventLog(), nullptr);
        EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "EventLog.db"));
    }
    EXPECT_FALSE(fs::exists(folder)) << "removed with the context";
    EXPECT_EQ(fs::exists(storage / "EventLog.db"), there) << "nothing new where the test runs";
}

TEST(LibContext, StorageFolderInAWritableWorkingDirectory)
{
    InFolder here;
    {
        LibContext context;
        EXPECT_EQ(context.storageFolder(), "");
        EXPECT_EQ(entriesIn(here.folder()), 1u) << "the probe leaves nothing behind but the logs' folder";
        EXPECT_TRUE(fs::is_directory(here.folder() / "storage"));
    }
    // The folder in the working directory outlives the context, unlike the temporary ones, which
    // are removed with it.
    EXPECT_EQ(entriesIn(here.folder()), 1u);
}

TEST(LibContext, ItsEventLogsWriteIntoStorage)
{
    InFolder here;
    {
        LibContext context;
        ASSERT_NE(context.sqlEventLog(), nullptr);
        ASSERT_NE(context.textEventLog(), nullptr);
        EXPECT_EQ(context.sqlEventLog()->maxRecordSize(), 256u);
        EXPECT_TRUE(context.sqlEventLog()->log(1, "Time", "Time set by user "));
        EXPECT_TRUE(context.textEventLog()->log(0, "Debug", "started"));
    }
    // The logs stored what was queued before the context was gone.
    SQLiteDataBlockProvider db("./storage/EventLog.db");
    // The record is read back through a separate provider, so this checks what reached the
    // database file and not what the log holds in memory.
    std::string record;
    ASSERT_TRUE(db.readBlockToString("Event.1", record));
    EXPECT_NE(record.find("\"event\":\"Time set by user \""), std::string::npos) << record;
    // The text log is opened by its full path and the database by a relative one; both name the
    // same storage folder while InFolder is in force.
    std::ifstream text(here.folder() / "storage/DebugLog.txt");
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_NE(line.find("\"event\":\"started\""), std::string::npos) << line;
}

TEST(LibContext, AContextWhoseLogsCannotOpenStillWorks)
{
    InFolder here;
    // The temporary stream closes at the end of the statement, so the file is in place before the
    // context tries to make a folder of that name.
    std::ofstream(here.folder() / "storage") << "a file where the folder should be";
    // Must exist before the context, whose constructor writes the messages checked below.
    testsupport::LogCapture capture;
    LibContext context;
    EXPECT_EQ(context.sqlEventLog(), nullptr);
    EXPECT_EQ(context.textEventLog(), nullptr);
    EXPECT_TRUE(capture.contains("No SQL event log: "));
    EXPECT_TRUE(capture.contains("No text event log: Creation of folder failed"));
    // Without either log the rest of the context still does its work; the loss shows as null
    // pointers and messages, not as an exception.
    EXPECT_EQ(context.makeUniqueName("Out"), "Out0");
}

TEST(LibContext, StorageFolderUnderTheTemporaryFolderWhenTheWorkingDirectoryCannotBeWritten)
{
    InFolder here;
    // A removed working directory refuses new entries even to root, which a
    // read-only mode would not.
    fs::remove(here.folder());
    // Kept outside the block for the check after the context's end.
    std::string folder;
    {
        LibContext context;
        folder = context.storageFolder();
        ASSERT_FALSE(folder.empty());
        // The folder sits directly under the system's temporary folder, without a parent of its
        // own.
        EXPECT_EQ(fs::path(folder).parent_path(), fs::temp_directory_path());
        ASSERT_TRUE(fs::is_directory(folder)) << "made by this context";
        ASSERT_NE(context.sqlEventLog(), nullptr);
        EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / "EventLog.db")) << "the logs live in that folder";
        EXPECT_NE(context.textEventLog(), nullptr);
    }
    // The context made this folder, so it also removes it, logs included.
    EXPECT_FALSE(fs::exists(folder)) << "removed with its contents";
}

TEST(LibContext, AGivenWriterJoinsTheProcessWideWriter)
{
    // The writer stays in the process-wide writer for the rest of the
    // program, so later cases' threads write to it too.
    class Collect : public Log::Writer {
    public:
        // Keeps the body of each message in order of arrival. The mutex guards the lines because a
        // write may come from another thread while the test reads.
        Collect() : Log::Writer("context test") {}
        void write(const Log::Message& m) override
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(m.body());
        }
        // Returns a copy, so the caller's string stays valid when a later write makes the vector
        // grow.
        std::string last()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return lines.empty() ? std::string() : lines.back();
        }
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto writer = std::make_shared<Collect>();
    {
        // The context ends at once, before anything is logged, so the message below can arrive
        // only if the process-wide writer holds on to this one itself.
        LibContext context(writer);
    }
    Log::globalMessage(Log::Info, "Test", "after the context");
    EXPECT_EQ(writer->last(), "after the context") << "the writer stays after the context";
}

} // namespace
} // namespace XModel
