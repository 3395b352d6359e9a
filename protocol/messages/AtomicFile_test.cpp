#include "messages/AtomicFile.h"
#include "messages/testsupport/StoppingSteps.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace Quintrel {
namespace {

namespace fs = std::filesystem;
using QntlTestSupport::StoppingSteps;

class AtomicFileTest : public ::testing::Test {
protected:
    std::string Read(const std::string& file)
    {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(_dir), {})); }

    const QntlTestSupport::TempFolder _folder{"qntl_atomic"};
    const std::string _dir = _folder.Path().string();
};

TEST_F(AtomicFileTest, WritesANewFile)
{
    std::string error;
    ASSERT_TRUE(AtomicFile::Write(_dir + "/a.json", "{}\n", error)) << error;
    EXPECT_EQ(Read(_dir + "/a.json"), "{}\n");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileAndKeepsItsMode)
{
    const std::string file = _dir + "/a.json";
    { std::ofstream(file) << "old content that is longer"; }
    ::chmod(file.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(AtomicFile::Write(file, "new", error)) << error;
    EXPECT_EQ(Read(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFileTest, AMissingFolderIsReported)
{
    std::string error;
    EXPECT_FALSE(AtomicFile::Write(_dir + "/no/such/a.json", "x", error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// A disk that fills up during the write: the process's file size limit makes
// the write fail part-way, as a full disk would.
TEST_F(AtomicFileTest, AFullDiskLeavesTheOldFileWhole)
{
    const std::string file = _dir + "/a.json";
    const std::string old = "the old preset";
    { std::ofstream(file) << old; }

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    std::string error;
    const bool written = AtomicFile::Write(file, std::string(4096, 'x'), error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(file), old);
    EXPECT_EQ(Entries(), 1u) << "the temporary file is removed";
}

TEST_F(AtomicFileTest, AnEmptyNameIsRefused)
{
    std::string error;
    EXPECT_FALSE(AtomicFile::Write("", "x", error));
}

TEST(AtomicFileNameTest, OnlyTheNamesOfOurTemporaryFilesAreTakenForLeftovers)
{
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {"preset.json.tmp.Ab12Cd", true},
        {"p.tmp.000000", true},
        {"a.tmp.zzzzzz", true},
        {".tmp.Ab12Cd", false},     // nothing before it
        {"p.tmp.Ab12C", false},     // one letter short
        {"p.tmp.Ab12Cde", false},   // one too many
        {"p.tmp.Ab-2Cd", false},    // not a letter or digit
        {"p.tmpxAb12Cd", false},
        {"p.TMP.Ab12Cd", false},
        {"p.json", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AtomicFile::IsTemporaryName(c.name), c.ours) << c.name;
}

TEST_F(AtomicFileTest, TheStepsComeInTheOrderThatKeepsTheFileWhole)
{
    const std::string file = _dir + "/a.json";
    StoppingSteps steps(0);
    std::string error;
    ASSERT_TRUE(AtomicFile::Write(file, "new", error, 0644, steps)) << error;
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"write", "sync", "rename", "sync folder"}));
    const std::string copy = _dir + "/b.part";
    { std::ofstream(copy) << "moved"; }
    StoppingSteps commit(0);
    ASSERT_TRUE(AtomicFile::Commit(copy, file, error, commit)) << error;
    EXPECT_EQ(commit.calls, (std::vector<std::string>{"sync", "rename", "sync folder"}));
    EXPECT_EQ(Read(file), "moved");
}

// A write stopped at each of its steps in turn: the file holds the old
// content or the new, whole, the new when the write answered, and nothing
// else is left beside it but a temporary file, which start-up removes.
TEST_F(AtomicFileTest, AWriteStoppedAtAnyStepLeavesTheOldFileOrTheNewWhole)
{
    const std::string file = _dir + "/a.json";
    for (std::size_t k = 1;; ++k) {
        SCOPED_TRACE("stopped at step " + std::to_string(k));
        { std::ofstream(file, std::ios::trunc) << "the old content"; }
        StoppingSteps steps(k);
        std::string error;
        const bool answered = AtomicFile::Write(file, "the new content, longer", error, 0644, steps);
        const std::string now = Read(file);
        if (answered) {
            EXPECT_EQ(now, "the new content, longer");
        } else {
            EXPECT_TRUE(now == "the old content" || now == "the new content, longer") << now;
        }
        for (const auto& entry : fs::directory_iterator(_dir)) {
            if (entry.path() != fs::path(file)) {
                EXPECT_TRUE(AtomicFile::IsTemporaryName(entry.path().filename().string())) << entry.path();
            }
        }
        if (!steps.Stopped())
            break;
    }
}

} // namespace
} // namespace Quintrel
