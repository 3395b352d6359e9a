#include "Compile/CompileJob.h"

#include "CompilerSurface/Compiler.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"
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

} // namespace
} // namespace XModelInterCom
