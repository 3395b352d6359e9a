#include "Compile/CompileJob.h"

#include "CompilerSurface/Compiler.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"
#include "Storage/testsupport/RecordingDisk.h"
#include "Storage/testsupport/TempFolder.h"
#include "Types/testsupport/ChildFirstLine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace XModelInterCom {
namespace {

using XModel::Compiler;
using XModel::SQLiteDataBlockProvider;
using XModel::testsupport::CompileDevice;
using XModel::testsupport::StandInCompilerScope;

std::map<std::string, std::string> fileBlocks(const std::string& path)
{
    SQLiteDataBlockProvider file(path, true, false);
    std::list<std::string> names;
    file.listBlockNames(names);
    std::map<std::string, std::string> blocks;
    for (const std::string& name : names) {
        std::string data;
        file.readBlockToString(name, data);
        blocks[name] = data;
    }
    return blocks;
}

class DeploymentPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = ::testing::TempDir() + "package-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        path = folder + "/target.db";
    }
    void TearDown() override
    {
        for (std::int32_t job : jobs)
            libDestroyCompileJob(job);
        std::filesystem::remove_all(folder);
    }
    std::int32_t prepare(const std::string& platform = R"({"usage": [0.5]})")
    {
        const std::int32_t job = libPrepareCompileJob(0, device.handle(), platform.c_str(), false);
        EXPECT_NE(job, 0);
        jobs.push_back(job);
        return job;
    }
    void foreignBlock()
    {
        SQLiteDataBlockProvider file(path);
        file.writeBlockFromString("/Presets", "from another tool");
    }

    StandInCompilerScope standIn;
    CompileDevice device;
    std::vector<std::int32_t> jobs;
    std::string folder;
    std::string path;
};

TEST_F(DeploymentPackageTest, ACompletedJobGivesTheTargetBlocksAndKeepsForeignOnes)
{
    const std::int32_t job = prepare();
    ASSERT_TRUE(libDoCompileJob(job));
    foreignBlock();
    EXPECT_TRUE(libGenerateDeploymentPackage(job, path.c_str()));
    const auto blocks = fileBlocks(path);
    for (const char* name : {"/DesignFile", "/PlatformFile", "/deviceTypes", "/Router", "/Config/SampleRate", "/Latency",
                             "/srt", "/meteringPoints", "/outputGraph", "/deviceIdMap", "/InitialPresetFile"})
        EXPECT_EQ(blocks.count(name), 1u) << name;
    for (const char* name : {"/ExpandedDesignGraph", "/CompilerLogs", "/CompilerResources", "/CompilerStatistics",
                             "/CompilerVersion", "/feedbackPorts"})
        EXPECT_EQ(blocks.count(name), 0u) << name;
    EXPECT_EQ(blocks.at("/Presets"), "from another tool");
    EXPECT_EQ(blocks.at("/Config/SampleRate"), "48000");

    // Packaging again gives the same file.
    EXPECT_TRUE(libGenerateDeploymentPackage(job, path.c_str()));
    EXPECT_EQ(fileBlocks(path), blocks);
}

TEST_F(DeploymentPackageTest, AJobThatIsNotCompletedIsRefusedBeforeTheFileIsMade)
{
    XModel::testsupport::ApiLogScope log;
    const std::int32_t idle = prepare();
    EXPECT_FALSE(libGenerateDeploymentPackage(idle, path.c_str()));
    EXPECT_NE(log.lines().find(
                  "exception: CompileJob::generateDeploymentPackage failed: invalid compile job state = kIdle."),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));

    const std::int32_t failed = prepare(R"({"fail": "no room"})");
    EXPECT_FALSE(libDoCompileJob(failed));
    EXPECT_FALSE(libGenerateDeploymentPackage(failed, path.c_str()));
    EXPECT_NE(log.lines().find("= kFailed."), std::string::npos);

    const std::int32_t aborted = prepare();
    libCancelCompileJob(aborted);
    libDoCompileJob(aborted);
    EXPECT_FALSE(libGenerateDeploymentPackage(aborted, path.c_str()));
    EXPECT_NE(log.lines().find("= kAborted."), std::string::npos);

    EXPECT_FALSE(libGenerateDeploymentPackage(987654, path.c_str()));
    EXPECT_NE(log.lines().find("failed: no compile job"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DeploymentPackageTest, ACompileThatCompletedWithoutSuccessIsNotPackaged)
{
    const std::int32_t job = prepare(R"({"succeed": false})");
    EXPECT_FALSE(libDoCompileJob(job));
    EXPECT_EQ(libGetCompileJobState(job), Compiler::Completed);
    EXPECT_FALSE(libGenerateDeploymentPackage(job, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The names of the files in a folder that begin ".~": copies and their
// journals.
std::vector<std::string> copiesIn(const std::string& folder)
{
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".~", 0) == 0)
            copies.push_back(entry.path().filename().string());
    return copies;
}

// Holds the process's file-size limit while it lives; writes beyond it fail
// with EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(DeploymentPackageTest, AFullDiskRollsThePackageBackAndLeavesForeignBlocks)
{
    // A platform text too large for the disk that is left.
    const std::int32_t job = prepare(R"({"pad": ")" + std::string(400000, 'x') + R"("})");
    ASSERT_TRUE(libDoCompileJob(job));
    foreignBlock();
    const auto before = fileBlocks(path);
    {
        FileSizeLimit limit(std::filesystem::file_size(path) + 64 * 1024);
        EXPECT_FALSE(libGenerateDeploymentPackage(job, path.c_str()));
    }
    EXPECT_EQ(fileBlocks(path), before);

    // A file this call made is taken away again.
    const std::string fresh = folder + "/fresh.db";
    {
        FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(libGenerateDeploymentPackage(job, fresh.c_str()));
    }
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(copiesIn(folder), std::vector<std::string>{}) << "a failed block write leaves no copy or journal";
}

// What SQLite's own check says of a database file, "ok" when it is sound;
// opened as any reader would, so a journal left beside it is rolled back.
std::string integrityOf(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        else
            answer = sqlite3_errmsg(db);
        sqlite3_finalize(check);
    } else {
        answer = db ? sqlite3_errmsg(db) : "cannot open";
    }
    sqlite3_close(db);
    return answer;
}

// The bytes of the files in a folder, together.
std::uintmax_t bytesIn(const std::string& folder)
{
    std::uintmax_t total = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.is_regular_file(ignored))
            total += entry.file_size(ignored);
    return total;
}

constexpr std::size_t kKillPad = 2 << 20;

// The writer that the kill test starts and kills: two completed jobs of
// different platform texts, their packages written once as references into
// its temporary folder, then "ready", then the two packages in turn over
// "pkg/target.db", a line "written" after each.
TEST_F(DeploymentPackageTest, DISABLED_WritePackagesUntilKilled)
{
    const std::string out = ::testing::TempDir();
    const std::int32_t a = prepare(R"({"pad": ")" + std::string(kKillPad, 'a') + R"("})");
    const std::int32_t b = prepare(R"({"pad": ")" + std::string(kKillPad, 'b') + R"("})");
    ASSERT_TRUE(libDoCompileJob(a));
    ASSERT_TRUE(libDoCompileJob(b));
    ASSERT_TRUE(libGenerateDeploymentPackage(a, (out + "refA.db").c_str()));
    ASSERT_TRUE(libGenerateDeploymentPackage(b, (out + "refB.db").c_str()));
    std::printf("ready\n");
    std::fflush(stdout);
    const std::string target = out + "pkg/target.db";
    for (int n = 0; n < 2000; ++n) {
        ASSERT_TRUE(libGenerateDeploymentPackage(n % 2 == 0 ? a : b, target.c_str()));
        std::printf("written %d\n", n);
        std::fflush(stdout);
    }
}

// A writer of packages is killed, again and again, after some whole writes
// and once its next write has put some bytes on the disk: the path then
// holds nothing (only before any write), or one of the two whole packages,
// and the folder nothing but the copies a killed writer leaves. A writer
// after them writes its package whole.
TEST_F(DeploymentPackageTest, AWriterKilledAnywhereLeavesNoPackageOrAWholeOne)
{
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(length, 0);
    self.resize(static_cast<std::size_t>(length));
    const XModel::testsupport::TempFolder temporary{"package-kill"};
    const std::string out = temporary.str() + "/";
    const std::string pkg = out + "pkg";
    const std::string target = pkg + "/target.db";
    std::filesystem::create_directories(pkg);
    const XModel::testsupport::ChildEnvironment environment(temporary.str());
    const char* const args[] = {self.c_str(), "--gtest_also_run_disabled_tests",
                                "--gtest_filter=DeploymentPackageTest.DISABLED_WritePackagesUntilKilled", nullptr};

    // Whole writes before the kill, bytes of the next write on the disk,
    // and whether the path starts empty.
    const struct {
        int writes;
        std::uintmax_t bytes;
        bool fresh;
    } kills[] = {
        {0, 0, true},        {0, 1, true},         {0, kKillPad / 2, true}, {1, 1, false},
        {1, kKillPad / 4, false}, {2, kKillPad / 2, false}, {3, 0, false},      {0, kKillPad, true},
        {2, 4096, false},    {4, kKillPad / 8, false},
    };
    std::optional<std::map<std::string, std::string>> refA;
    std::optional<std::map<std::string, std::string>> refB;
    for (const auto& kill : kills) {
        SCOPED_TRACE("killed after " + std::to_string(kill.writes) + " writes and " + std::to_string(kill.bytes) +
                     " bytes" + (kill.fresh ? ", the path empty at the start" : ""));
        if (kill.fresh)
            std::filesystem::remove(target);
        const bool wasThere = std::filesystem::exists(target);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(pipeFds[1], 1);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            ::execve(self.c_str(), const_cast<char* const*>(args), environment.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        FILE* lines = ::fdopen(pipeFds[0], "r");
        char line[512];
        bool ready = false;
        while (lines != nullptr && !ready && std::fgets(line, sizeof line, lines) != nullptr)
            ready = std::string(line) == "ready\n";
        if (!ready) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            if (lines != nullptr)
                std::fclose(lines);
            FAIL() << "the writer never got ready";
        }
        if (!refA) {
            refA = fileBlocks(out + "refA.db");
            refB = fileBlocks(out + "refB.db");
            ASSERT_NE(*refA, *refB);
        }
        int written = 0;
        while (written < kill.writes && std::fgets(line, sizeof line, lines) != nullptr)
            if (std::string(line).rfind("written ", 0) == 0)
                ++written;
        // The bytes the next write has put down, beside what the folder held
        // once the last whole write was done; a writer that outruns the
        // wait is killed all the same, wherever it is.
        const std::uintmax_t baseline = bytesIn(pkg);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (kill.bytes > 0 && bytesIn(pkg) < baseline + kill.bytes && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Lines the writer wrote before it died: writes that returned.
        while (std::fgets(line, sizeof line, lines) != nullptr)
            if (std::string(line).rfind("written ", 0) == 0)
                ++written;
        std::fclose(lines);

        if (!std::filesystem::exists(target)) {
            EXPECT_FALSE(wasThere) << "a whole package was taken away";
            EXPECT_EQ(written, 0) << "a write returned, yet the path holds nothing";
        } else {
            ASSERT_EQ(integrityOf(target), "ok");
            const auto blocks = fileBlocks(target);
            EXPECT_TRUE(blocks == *refA || blocks == *refB) << "the path holds a file that is no whole package";
        }
        for (const auto& entry : std::filesystem::directory_iterator(pkg)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "target.db" || name.rfind(".~target.db.", 0) == 0) << name;
        }
    }

    // A later writer is not put out by the copies the killed ones left.
    const std::int32_t job = prepare();
    ASSERT_TRUE(libDoCompileJob(job));
    ASSERT_TRUE(libGenerateDeploymentPackage(job, target.c_str()));
    ASSERT_TRUE(libGenerateDeploymentPackage(job, (out + "fresh.db").c_str()));
    EXPECT_EQ(integrityOf(target), "ok");
    EXPECT_EQ(fileBlocks(target), fileBlocks(out + "fresh.db"));
}

TEST_F(DeploymentPackageTest, AnEmptyForeignBlockIsKept)
{
    const std::int32_t job = prepare();
    ASSERT_TRUE(libDoCompileJob(job));
    {
        SQLiteDataBlockProvider file(path);
        file.writeBlockFromString("/Empty", "");
    }
    EXPECT_TRUE(libGenerateDeploymentPackage(job, path.c_str()));
    const auto blocks = fileBlocks(path);
    ASSERT_EQ(blocks.count("/Empty"), 1u);
    EXPECT_EQ(blocks.at("/Empty"), "");
}

// The copy reaches the disk before its rename makes it the package, and the
// folder after it, so a power cut leaves the package whole.
TEST_F(DeploymentPackageTest, TheCopyIsSyncedBeforeItsRenameAndTheFolderAfter)
{
    const std::int32_t job = prepare();
    ASSERT_TRUE(libDoCompileJob(job));
    XModel::testsupport::RecordingDisk disk(folder);
    ASSERT_TRUE(generateDeploymentPackage(job, path, disk));
    ASSERT_FALSE(disk.calls.empty());
    std::string copy;
    for (const std::string& call : disk.calls)
        if (call.rfind("rename .~target.db.", 0) == 0)
            copy = call.substr(7, call.find(' ', 7) - 7);
    ASSERT_FALSE(copy.empty()) << disk.calls.front();
    const std::ptrdiff_t renamed = disk.at("rename " + copy + " target.db");
    EXPECT_LT(disk.at("sync " + copy), renamed);
    EXPECT_LT(renamed, disk.lastAt("sync ."));
    EXPECT_EQ(disk.lastAt("sync ."), static_cast<std::ptrdiff_t>(disk.calls.size()) - 1);
}

// What may stand at the package path: a damaged package is replaced whole;
// anything else that is no package is refused with what the path holds, and
// left as it is.
TEST_F(DeploymentPackageTest, APathHoldingNoWholePackageIsReplacedOrRefusedWithWhatItHolds)
{
    const std::int32_t job = prepare();
    ASSERT_TRUE(libDoCompileJob(job));
    const std::string reference = folder + "/reference.db";
    ASSERT_TRUE(libGenerateDeploymentPackage(job, reference.c_str()));
    std::string package;
    {
        std::ifstream in(reference, std::ios::binary);
        package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(package.size(), 4096u);
    const struct {
        const char* what;
        std::function<void()> layOut;
        const char* refusal; // null: replaced by the package
    } cases[] = {
        {"a cut package", [&] { std::ofstream(path, std::ios::binary) << package.substr(0, package.size() / 2 + 100); },
         nullptr},
        {"a malformed package",
         [&] {
             std::string broken = package;
             for (std::size_t i = 100; i < broken.size(); i += 7)
                 broken[i] = '\x5a';
             std::ofstream(path, std::ios::binary) << broken;
         },
         nullptr},
        {"an empty file", [&] { std::ofstream(path, std::ios::binary); }, nullptr},
        {"a package with a journal a writer of old left beside it",
         [&] {
             std::ofstream(path, std::ios::binary) << package;
             std::ofstream(path + "-journal", std::ios::binary) << package.substr(0, 1024);
         },
         nullptr},
        {"a text file", [&] { std::ofstream(path, std::ios::binary) << "some notes\n"; },
         "the path " /* path */ "%s holds 11 bytes that are no SQLite database, so no package is written over it: "
         "move the file away, or give another path"},
        {"another database",
         [&] {
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE Notes (Text TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "the path %s holds an SQLite database without the table \"Blocks\" of a package"},
        {"a folder", [&] { std::filesystem::create_directories(path + "/inside"); }, "the path %s is no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        std::filesystem::remove(path + "-journal");
        c.layOut();
        std::string before;
        if (std::filesystem::is_regular_file(path)) {
            std::ifstream in(path, std::ios::binary);
            before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        XModel::testsupport::ApiLogScope log;
        const bool written = libGenerateDeploymentPackage(job, path.c_str());
        if (c.refusal == nullptr) {
            EXPECT_TRUE(written) << log.lines();
            EXPECT_EQ(integrityOf(path), "ok");
            EXPECT_EQ(fileBlocks(path), fileBlocks(reference));
            EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
            continue;
        }
        EXPECT_FALSE(written);
        std::string refusal = c.refusal;
        refusal.replace(refusal.find("%s"), 2, path);
        EXPECT_NE(log.lines().find(refusal), std::string::npos) << log.lines();
        if (!before.empty()) {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), before)
                << "the file is left as it was";
        }
        EXPECT_EQ(copiesIn(folder), std::vector<std::string>{});
    }
}

// The copies beside the path whose writers are gone (another process that
// ended, this one when it writes no such copy) go at the next write, with
// their journals; a running writer's copy stays.
TEST_F(DeploymentPackageTest, TheNextWriteRemovesTheCopiesOfWritersThatAreGone)
{
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string gone = ".~target.db." + std::to_string(ended) + "-3-12345";
    const std::string mine = ".~target.db." + std::to_string(::getpid()) + "-999999-1";
    const std::string running = ".~target.db." + std::to_string(::getppid()) + "-0-7";
    for (const std::string& name : {gone, gone + "-journal", mine, mine + "-journal", running})
        std::ofstream(folder + "/" + name) << "left";
    const std::int32_t job = prepare();
    ASSERT_TRUE(libDoCompileJob(job));
    ASSERT_TRUE(libGenerateDeploymentPackage(job, path.c_str()));
    EXPECT_EQ(copiesIn(folder), std::vector<std::string>{running});
}

// The writer stopped at each step of the package's way through the disk in
// turn: the path holds the former package or the new one, whole, the new
// one when the call answered true, and the next write leaves no copy.
TEST_F(DeploymentPackageTest, AWriteStoppedAtAnyStepLeavesTheFormerPackageOrTheNewWhole)
{
    const std::int32_t a = prepare(R"({"usage": [0.25]})");
    const std::int32_t b = prepare(R"({"usage": [0.75]})");
    ASSERT_TRUE(libDoCompileJob(a));
    ASSERT_TRUE(libDoCompileJob(b));
    ASSERT_TRUE(libGenerateDeploymentPackage(a, (folder + "/a.db").c_str()));
    ASSERT_TRUE(libGenerateDeploymentPackage(b, (folder + "/b.db").c_str()));
    const auto former = fileBlocks(folder + "/a.db");
    const auto next = fileBlocks(folder + "/b.db");
    ASSERT_NE(former, next);
    for (std::size_t k = 1;; ++k) {
        SCOPED_TRACE("stopped at step " + std::to_string(k));
        ASSERT_TRUE(libGenerateDeploymentPackage(a, path.c_str()));
        XModel::testsupport::RecordingDisk disk(folder);
        disk.stopAt(k);
        bool answered = false;
        try {
            answered = generateDeploymentPackage(b, path, disk);
        } catch (const std::exception&) {
        }
        const bool stopped = disk.stopped();
        EXPECT_EQ(integrityOf(path), "ok");
        const auto blocks = fileBlocks(path);
        if (answered)
            EXPECT_EQ(blocks, next);
        else
            EXPECT_TRUE(blocks == former || blocks == next);
        ASSERT_TRUE(libGenerateDeploymentPackage(b, path.c_str()));
        EXPECT_EQ(copiesIn(folder), std::vector<std::string>{});
        if (!stopped)
            break;
    }
}

} // namespace
} // namespace XModelInterCom
