#include "Compile/CompileJob.h"

#include "CompilerSurface/Compiler.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"
#include "xModelInterCom/src/Compile/testsupport/CompileTesting.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <list>
#include <map>
#include <string>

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

} // namespace
} // namespace XModelInterCom
