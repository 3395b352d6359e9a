/*
 * Tests ExtractZipArchive on real files: each test builds a zip, unpacks it and looks at the
 * resulting tree, the log or the budget. The fixture gives every test a fresh target with a
 * sibling folder, so a write that leaves the target shows up as a changed count or content there.
 * The cases cover how folders are made and files replaced, names and links that lead outside,
 * damaged archives and failed writes, and the two bounds of the budget.
 */
#include "core/GatewayUtils.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/ZipBuilder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps "\r\n" intact for comparison. A file that cannot be opened reads as an empty
// string, so tests of empty or absent files check existence separately.
std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void Write(const fs::path& file, const std::string& content) { std::ofstream(file, std::ios::binary) << content; }

// A package folder `target` and, beside it, a folder `outside` that no entry
// may reach.
class ZipExtractTest : public ::testing::Test {
protected:
    ZipExtractTest()
    {
        fs::create_directory(_target);
        fs::create_directory(_outside);
    }
    bool Extract(const ZipBuilder& zip)
    {
        zip.Write(_archive);
        return ExtractZipArchive(_archive, _target.string());
    }
    // Counts files, folders and links at every depth; the iterator does not descend through folder
    // links by default.
    std::size_t Count(const fs::path& folder) const
    {
        return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(folder), {}));
    }

    // Must stay the first member: the initialisers of the three paths below call it, and members
    // are initialised in order of declaration.
    TempFolder _folder;
    const std::string _archive = _folder.File("package.zip");
    const fs::path _target = _folder.Path() / "target";
    const fs::path _outside = _folder.Path() / "outside";
};

TEST_F(ZipExtractTest, FolderEntriesFirstBuildTheWholeTree)
{
    std::string big(5000, '\0');
    // 5000 bytes need several 1024-byte blocks with a short last one. `i * 7` alone repeats every
    // 256 bytes and would make the full blocks identical; `i / 13` shifts them, so a repeated or
    // swapped block is noticed.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + i / 13);
    ASSERT_TRUE(Extract(ZipBuilder()
                            .Folder("a/")
                            .Folder("a/b/")
                            .File("a/b/c.txt", "deep")
                            .File("a/big.bin", big)
                            .File("top.txt", "line1\r\nline2\n")
                            .File("a/empty.txt", "")));
    EXPECT_EQ(Read(_target / "a/b/c.txt"), "deep");
    EXPECT_EQ(Read(_target / "a/big.bin"), big);
    EXPECT_EQ(Read(_target / "top.txt"), "line1\r\nline2\n");
    ASSERT_TRUE(fs::is_regular_file(_target / "a/empty.txt"));
    EXPECT_EQ(fs::file_size(_target / "a/empty.txt"), 0u);
}

TEST_F(ZipExtractTest, AFilesMissingParentIsCreatedOneLevelOnly)
{
    EXPECT_TRUE(Extract(ZipBuilder().File("a/c.txt", "one level")));
    EXPECT_EQ(Read(_target / "a/c.txt"), "one level");

    LogCapture log;
    EXPECT_FALSE(Extract(ZipBuilder().File("x/y/c.txt", "two levels")));
    // Not even the first level is left behind, because the walk fails on "x" before anything is
    // created.
    EXPECT_FALSE(fs::exists(_target / "x"));
    EXPECT_TRUE(log.Has(ABS_ERROR, "DeCompress: create_directory(parent path: " + (_target / "x/y").string() +
                                       ") failed No such file or directory"))
        << log.Texts().at(0);
}

TEST_F(ZipExtractTest, AFolderEntryNeedsItsParent)
{
    LogCapture log;
    EXPECT_FALSE(Extract(ZipBuilder().Folder("p/q/")));
    EXPECT_FALSE(fs::exists(_target / "p"));
    EXPECT_TRUE(log.Has(ABS_ERROR, "DeCompress: create_directory(" + (_target / "p/q/").string() +
                                       ") failed No such file or directory"));
}

TEST_F(ZipExtractTest, AMissingTargetIsMadeForATopLevelFile)
{
    // Deliberately not created: with no parent parts in "f.txt", the extraction has to make the
    // target itself.
    const fs::path fresh = _folder.Path() / "fresh";
    ZipBuilder().File("f.txt", "x").Write(_archive);
    EXPECT_TRUE(ExtractZipArchive(_archive, fresh.string()));
    EXPECT_EQ(Read(fresh / "f.txt"), "x");
}

TEST_F(ZipExtractTest, AnExistingFileIsReplacedAndAnExistingFolderKept)
{
    fs::create_directory(_target / "a");
    // Longer than the new content, so any leftover tail of the old file would fail the comparison.
    Write(_target / "a/old.txt", "a much longer old content");
    ASSERT_TRUE(Extract(ZipBuilder().Folder("a/").File("a/old.txt", "new")));
    EXPECT_EQ(Read(_target / "a/old.txt"), "new");
}

// Names that would leave the target: refused, nothing written outside, and
// the extraction stops there.
TEST_F(ZipExtractTest, NamesThatLeaveTheTargetAreRefused)
{
    const fs::path inner = _outside / "inner";
    fs::create_directory(inner);
    // "a/../../outside/up.txt" starts in a folder that the zip really creates, so the path would
    // resolve if it were used as it stands.
    const std::string escapes[] = {"/" + (_outside / "abs.txt").string(), "../outside/up.txt", "a/../../outside/up.txt",
                                   "..", "../outside/dir/"};
    for (const std::string& name : escapes) {
        ZipBuilder zip;
        zip.Folder("a/").File("before.txt", "1");
        if (name.back() == '/')
            zip.Folder(name);
        else
            zip.File(name, "escaped");
        zip.File("after.txt", "2");
        LogCapture log;
        EXPECT_FALSE(Extract(zip)) << name;
        // An absolute name replaces the target in this join just as it does in the logged
        // destination, so one expression fits every case.
        EXPECT_EQ(log.Count("DeCompress: failed for " + (_target / name).string() + ": "), 1u) << name;
        EXPECT_TRUE(fs::exists(_target / "before.txt")) << name;
        EXPECT_FALSE(fs::exists(_target / "after.txt")) << name;
        // The one item is `inner`, made above.
        EXPECT_EQ(Count(_outside), 1u) << name;
        // Without a fresh target, "before.txt" from an earlier round would satisfy the check in
        // the next.
        fs::remove_all(_target);
        fs::create_directory(_target);
    }
}

TEST_F(ZipExtractTest, ALinkEntryIsRefused)
{
    EXPECT_FALSE(Extract(ZipBuilder().Link("escape", _outside.string()).File("escape/x.txt", "x")));
    // symlink_status looks at the link itself; a plain exists would follow it and report on the
    // folder it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(_target / "escape")));
    EXPECT_EQ(Count(_outside), 0u);
}

// A link already in the target, pointing out of it: no entry goes through it,
// as a parent, as the file itself or as a folder.
TEST_F(ZipExtractTest, AnExistingLinkIsNeverFollowed)
{
    Write(_outside / "victim.txt", "untouched");
    fs::create_directory_symlink(_outside, _target / "link");
    fs::create_symlink(_outside / "victim.txt", _target / "file.txt");
    // The cases reach different checks: a link as parent stops in OpenPart, "link/" in Folder
    // after mkdirat finds the name taken, and "file.txt" in Create.
    const ZipBuilder cases[] = {
        ZipBuilder().File("link/evil.txt", "x"),
        ZipBuilder().File("link/sub/evil.txt", "x"),
        ZipBuilder().Folder("link/"),
        ZipBuilder().Folder("link/sub/"),
        ZipBuilder().File("file.txt", "overwritten"),
    };
    for (const ZipBuilder& zip : cases)
        EXPECT_FALSE(Extract(zip));
    EXPECT_EQ(Count(_outside), 1u);
    EXPECT_EQ(Read(_outside / "victim.txt"), "untouched");
}

// A hard link to a file elsewhere is replaced, not written through.
TEST_F(ZipExtractTest, AHardLinkedFileIsReplacedNotWrittenThrough)
{
    Write(_outside / "victim.txt", "untouched");
    fs::create_hard_link(_outside / "victim.txt", _target / "h.txt");
    // The old name is unlinked and a new file made, so the name in `outside` keeps the old
    // content.
    ASSERT_TRUE(Extract(ZipBuilder().File("h.txt", "new")));
    EXPECT_EQ(Read(_target / "h.txt"), "new");
    EXPECT_EQ(Read(_outside / "victim.txt"), "untouched");
}

TEST_F(ZipExtractTest, ACorruptedEntryFailsItsCrc)
{
    const std::string content = "a stored entry whose bytes are changed afterwards";
    ZipBuilder().File("s.txt", content, true).Write(_archive);
    std::string bytes = Read(_archive);
    // The content must appear unchanged in the archive for this search to work, hence a stored
    // entry.
    const std::size_t at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    // One flipped bit leaves the size right, so the size checks pass and only the CRC can reveal
    // the change.
    bytes[at + 3] ^= 0x01;
    Write(_archive, bytes);
    EXPECT_FALSE(ExtractZipArchive(_archive, _target.string()));
}

TEST_F(ZipExtractTest, AnArchiveThatCannotBeReadFails)
{
    LogCapture log;
    EXPECT_FALSE(ExtractZipArchive(_folder.File("missing.zip"), _target.string()));
    EXPECT_TRUE(log.Has(ABS_ERROR, "DeCompress: " + _folder.File("missing.zip") + " error: No such file"));
    Write(_archive, "this is not a zip file");
    EXPECT_FALSE(ExtractZipArchive(_archive, _target.string()));
    EXPECT_TRUE(log.Has(ABS_ERROR, "DeCompress: " + _archive + " error: Not a zip archive"));
    EXPECT_EQ(Count(_target), 0u);
}

// A full disk during a write: the file size limit makes the write fail, as
// a full disk would, and the extraction reports it.
TEST_F(ZipExtractTest, AFailedWriteFailsTheExtraction)
{
    ZipBuilder().File("big.bin", std::string(8192, 'x')).Write(_archive);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process; ignored,
    // it lets write fail with EFBIG instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    // The first 1024-byte block fits and a later write fails. Only the soft limit is lowered, so
    // it can be raised again without privileges.
    tiny.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // Kept in a variable so that the limit and the signal handler are restored before the result
    // is checked.
    const bool extracted = ExtractZipArchive(_archive, _target.string());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(extracted);
}

} // namespace

namespace {

// One budget serves every pass over a package: what the first wrote counts
// against the second, and an entry that would pass the bound is refused
// before a byte of it is written.
TEST_F(ZipExtractTest, ABudgetBoundsAllPassesAndRefusesBeforeWriting)
{
    // Each entry fits the bound of 100 alone, but the two together need 120.
    ZipBuilder().File("a.txt", std::string(60, 'a')).File("b.txt", std::string(60, 'b')).Write(_archive);
    LogCapture log;
    ZipBudget budget;
    budget.maxBytes = 100;
    // Builds a filter for one name. The captured pointer refers to a string literal, so it stays
    // valid for as long as the filter lives.
    const auto only = [](const char* wanted) { return [wanted](const std::string& name) { return name == wanted; }; };
    EXPECT_TRUE(ExtractZipArchive(_archive, _target.string(), budget, only("a.txt")));
    EXPECT_EQ(budget.written, 60u);
    EXPECT_FALSE(fs::exists(_target / "b.txt")) << "the filter holds it back";
    // 60 bytes are already counted, which leaves 40 for an entry of 60.
    EXPECT_FALSE(ExtractZipArchive(_archive, _target.string(), budget, only("b.txt")));
    EXPECT_FALSE(fs::exists(_target / "b.txt"));
    EXPECT_EQ(log.Count("the package unpacks to more than 100 bytes"), 1u);
    EXPECT_EQ(budget.written, 60u);
}

// A small zip that unpacks to much more than itself: the ratio is the bound.
TEST_F(ZipExtractTest, TheRatioToTheZipsSizeBoundsWhatItUnpacksTo)
{
    ZipBuilder().File("bomb.bin", std::string(200000, 'x')).Write(_archive);
    const std::uintmax_t size = fs::file_size(_archive);
    // Makes sure that a ratio of 20 gives a limit below the entry's size; otherwise the first case
    // could not fail.
    ASSERT_LT(size * 20, 200000u) << "the entry is not small enough zipped";
    struct Case {
        std::uint64_t ratio;
        bool extracts;
    };
    // The added 1 makes up for the rounding of the division: with a zip of 400 bytes the ratio is
    // 501 and the limit 200400, just enough. A ratio of 0 turns this bound off.
    for (const Case c : {Case{20, false}, Case{200000 / size + 1, true}, Case{0, true}}) {
        SCOPED_TRACE(c.ratio);
        fs::remove_all(_target);
        fs::create_directory(_target);
        ZipBudget budget;
        budget.maxRatio = c.ratio;
        EXPECT_EQ(ExtractZipArchive(_archive, _target.string(), budget), c.extracts);
        // On refusal the file must not exist at all, since the limit is tested before Create is
        // called.
        EXPECT_EQ(fs::exists(_target / "bomb.bin"), c.extracts);
    }
}

} // namespace
