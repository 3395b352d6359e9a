/*
 * Runs AtomicFile on real files in a temporary folder and looks at what is left there afterwards.
 * Failures come from the system itself, through a missing folder or a file size limit, or from
 * StoppingSteps, which is passed in as the FileSteps and lists the calls it received. Most checks
 * compare the target's content and the folder's names, so a forgotten temporary file shows up as
 * well as a damaged target.
 */
#include "messages/AtomicFile.h"
#include "messages/testsupport/StoppingSteps.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <set>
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
    // Counts whatever the folder holds, so 1 after a write means that the target is there and no
    // temporary file is.
    size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(_dir), {})); }

    const QntlTestSupport::TempFolder _folder{"qntl_atomic"};
    // Initialised from _folder, so it has to be declared after it.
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
    // The old text is longer than the new one, so an overwrite in place without truncation would
    // leave a visible tail. Mode 0640 differs from the 0644 that a new file gets, so it can only
    // come from the old file.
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
    // The text comes from strerror for ENOENT, as mkstemp finds no folder to create its file in.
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
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    struct rlimit tiny = saved;
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    std::string error;
    // With 4096 bytes against a limit of 64, the write can store the first 64 bytes and fails on
    // the rest. The result is kept in a variable so that limit and signal are restored before the
    // first check can report something.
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
    // The sync comes before the rename, so the target's name does not come to stand for content
    // that is not yet on disk. Setting the mode is no call of FileSteps and so is missing from the
    // list.
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"write", "sync", "rename", "sync folder"}));
    const std::string copy = _dir + "/b.part";
    { std::ofstream(copy) << "moved"; }
    StoppingSteps commit(0);
    ASSERT_TRUE(AtomicFile::Commit(copy, file, error, commit)) << error;
    // No "write" here, since the caller has already written the copy.
    EXPECT_EQ(commit.calls, (std::vector<std::string>{"sync", "rename", "sync folder"}));
    EXPECT_EQ(Read(file), "moved");
}

// A write stopped at each of its steps in turn: the file holds the old
// content or the new, whole, the new when the write answered, and nothing
// else is left beside it once the leftovers are removed, as a store does at
// its opening.
TEST_F(AtomicFileTest, AWriteStoppedAtAnyStepLeavesTheOldFileOrTheNewWhole)
{
    const std::string file = _dir + "/a.json";
    const std::string copy = _dir + "/a.json.part";
    struct Case {
        const char* what;
        const char* before; // null: no file
        bool commit;
    };
    for (const Case& c : {Case{"a write over a file", "the old content", false},
                          Case{"a write of a new file", nullptr, false},
                          Case{"a commit of a written copy", "the old content", true}}) {
        SCOPED_TRACE(c.what);
        const std::string after = "the new content, longer";
        const std::string before = c.before ? c.before : "(no file)";
        const std::size_t steps = QntlTestSupport::StopAtEveryStep(
            [&](FileSteps& stopping) {
                // A previous run may have left the new content, so the starting state is built
                // afresh before the write under test.
                fs::remove(file);
                if (c.before)
                    std::ofstream(file, std::ios::trunc) << c.before;
                std::string error;
                if (!c.commit)
                    return AtomicFile::Write(file, after, error, 0644, stopping);
                std::ofstream(copy, std::ios::trunc) << after;
                return AtomicFile::Commit(copy, file, error, stopping);
            },
            [&](bool answered, bool) {
                // A stopped write may leave its temporary file behind. The ".part" copy does not
                // have the form of a temporary name, so it is not taken here and needs its own
                // removal.
                AtomicFile::RemoveLeftovers(file);
                fs::remove(copy); // the committing writer's to remove
                // A missing file is given the same text as in "before", so one comparison covers
                // both content and absence.
                QntlTestSupport::ExpectBeforeOrAfter(fs::exists(file) ? Read(file) : "(no file)", before, after,
                                                     answered);
                const std::set<std::string> only =
                    fs::exists(file) ? std::set<std::string>{"a.json"} : std::set<std::string>{};
                EXPECT_EQ(QntlTestSupport::FolderNames(_dir), only);
            });
        // A commit has three steps (sync, rename, folder sync) and a write has four. The lower
        // bound shows that the stopping really went through them.
        EXPECT_GE(steps, c.commit ? 3u : 4u);
    }
}

TEST_F(AtomicFileTest, TheLeftoversOfAWriteAreRemovedAndNothingElse)
{
    for (const char* name : {"a.json", "a.json.tmp.Ab12Cd", "a.json.unreadable.tmp.000000", "a.jsonx", "b.json.tmp.Ab12Cd",
                             "a.json.tmp.Ab12C"})
        std::ofstream(_dir + "/" + name) << "x";
    // "folder" happens to be six letters, so the name passes as a temporary one, and only the test
    // for a regular file keeps this entry.
    fs::create_directory(_dir + "/a.json.tmp.folder");
    const auto removed = AtomicFile::RemoveLeftovers(_dir + "/a.json");
    std::set<std::string> names;
    for (const auto& leftover : removed) {
        EXPECT_EQ(leftover.error, "") << leftover.path;
        names.insert(fs::path(leftover.path).filename().string());
    }
    // The "unreadable" name goes too, because it begins with "a.json" and ends like a temporary
    // file. "a.json.tmp.Ab12C" is one letter short, and "b.json.tmp.Ab12Cd" belongs to another
    // target.
    EXPECT_EQ(names, (std::set<std::string>{"a.json.tmp.Ab12Cd", "a.json.unreadable.tmp.000000"}));
    EXPECT_EQ(QntlTestSupport::FolderNames(_dir),
              (std::set<std::string>{"a.json", "a.json.tmp.Ab12C", "a.json.tmp.folder", "a.jsonx", "b.json.tmp.Ab12Cd"}));
}

} // namespace
} // namespace Quintrel
