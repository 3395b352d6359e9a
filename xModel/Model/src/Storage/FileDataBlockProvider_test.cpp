/*
 * Drives a file-backed block store against real folders and checks each result twice where it
 * matters: through the store's own calls and by looking at the disk behind its back. Each test
 * makes its own TempFolder and puts the store's root one level below it, so a file beside the root
 * can show whether a name got out. Several tests open a second store on the same root, because the
 * constructor is where a journal is finished and old copies are cleared. Blocks are often held in
 * an inner scope, since closing them is what puts a written file in place.
 */
#include "Storage/FileDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Storage/testsupport/RecordingDisk.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace XModel {
namespace {

namespace fs = std::filesystem;
using testsupport::fileText;
using testsupport::readAll;
using testsupport::RecordingListener;
using testsupport::TempFolder;

// The listing comes as the text of a block whose name ends in a star, or is the star alone. The
// string is sized from the block first and then filled in one read; an empty block skips the read.
// The name must be one the store accepts, as the block is used without a null check.
std::string listing(DataBlockProvider& store, const std::string& name)
{
    auto block = store.openRead(name);
    std::string text(block->size(), '\0');
    if (!text.empty())
        block->read(text.data(), block->size());
    return text;
}

TEST(FileDataBlockProvider, CreatesItsRootAndTheFoldersOfANameAndAppendsWhenAsked)
{
    TempFolder tmp;
    const fs::path root = tmp.path() / "x/y/root";
    FileDataBlockProvider store(root.string(), false);
    EXPECT_TRUE(fs::is_directory(root));
    ASSERT_TRUE(store.writeBlockFromString("a\\b/c.txt", "first"));
    // The same block as before, now spelled with forward slashes: both spellings lead to one file,
    // and without the append flag the second write replaces the first.
    ASSERT_TRUE(store.writeBlockFromString("a/b/c.txt", "second"));
    EXPECT_EQ(fileText(root / "a/b/c.txt"), "second");
    EXPECT_EQ(readAll(store, "a/b/c.txt"), "second");

    // Another store on the same root, this time appending: two writes to one name add up in the
    // file where the store above kept the last one.
    FileDataBlockProvider appending(root.string(), true);
    ASSERT_TRUE(appending.writeBlockFromString("log.txt", "one\n"));
    ASSERT_TRUE(appending.writeBlockFromString("log.txt", "two\n"));
    EXPECT_EQ(fileText(root / "log.txt"), "one\ntwo\n");
}

TEST(FileDataBlockProvider, ARootThatCannotBeMadeFailsTheConstructor)
{
    TempFolder tmp;
    // The temporary stream closes at the end of the statement, so the file is there before the
    // constructor tries to make a folder below it.
    std::ofstream(tmp.path() / "file") << "in the way";
    try {
        FileDataBlockProvider store(tmp.str("file/root"), false);
        ADD_FAILURE() << "a root below a file";
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "Creation of folder failed");
    }
}

TEST(FileDataBlockProvider, OpenWriteGivesNoBlockWhenTheFileDoesNotOpen)
{
    TempFolder tmp;
    FileDataBlockProvider store(tmp.str("root"), false);
    std::ofstream(tmp.path() / "root/plain") << "a file, not a folder";
    fs::create_directory(tmp.path() / "root/folder");
    // Two different obstacles: a parent that is a regular file, so no folder can be made for the
    // name, and a name that is itself a folder, so no file can take it.
    EXPECT_EQ(store.openWrite("plain/inner"), nullptr);
    EXPECT_EQ(store.openWrite("folder"), nullptr);
    EXPECT_FALSE(store.writeBlockFromString("plain/inner", "x"));
    EXPECT_FALSE(store.hasDataBlock("folder")) << "a folder is no block";
    EXPECT_TRUE(store.hasDataBlock("plain"));

    // Null from openRead stands for a refused name, so a missing file shows itself otherwise: a
    // size of 0 and a throw on the first read.
    auto missing = store.openRead("missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->size(), 0u);
    char c;
    EXPECT_THROW(missing->read(&c, 1), XModelException);
}

TEST(FileDataBlockProvider, NamesNeverLeaveTheRoot)
{
    TempFolder tmp;
    FileDataBlockProvider store(tmp.str("root"), false);
    std::ofstream(tmp.path() / "outside") << "secret";
    RecordingListener listener;
    store.addListener(&listener);
    // The last name is built with an explicit length of 3; from the bare literal the string would
    // end at the NUL and become a plain "a".
    for (const std::string& name : std::vector<std::string>{"../outside", "a/../../outside", "..\\outside", "/etc/passwd", "..",
                                   std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store.openWrite(name), nullptr);
        EXPECT_EQ(store.openRead(name), nullptr);
        EXPECT_FALSE(store.hasDataBlock(name));
        store.deleteDataBlock(name);
        // The refused name is tried both as the source and as the target of a rename, since each
        // side has to be checked on its own.
        store.renameDataBlock(name, "inside");
        store.renameDataBlock("inside", name);
        EXPECT_FALSE(store.createFolder(name));
        std::list<DataBlockEntry> entries;
        EXPECT_FALSE(store.listBlocks(entries, name));
    }
    EXPECT_EQ(fileText(tmp.path() / "outside"), "secret");
    // Refused calls must also stay silent towards listeners: an event for a change that did not
    // happen would mislead whoever follows the store.
    EXPECT_TRUE(listener.events.empty());
    // Elements are compared whole: "..dots." begins with two dots but is not "..", so it is an
    // ordinary folder name.
    EXPECT_TRUE(store.writeBlockFromString("..dots./x", "a name with dots stays inside"));
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "root/..dots./x"));
}

// A link planted inside the root is followed only where it stays inside.
TEST(FileDataBlockProvider, LinksInsideTheRootNeverLeadOutOfIt)
{
    TempFolder tmp;
    const fs::path root = tmp.path() / "root";
    FileDataBlockProvider store(root.string(), false);
    fs::create_directories(tmp.path() / "elsewhere");
    std::ofstream(tmp.path() / "outside") << "secret";
    fs::create_directory_symlink(tmp.path() / "elsewhere", root / "away");
    fs::create_symlink(tmp.path() / "outside", root / "file-away");
    // A link whose target does not exist. Opening it for writing in the plain way would create the
    // target outside the root, which the check on "missing" further down would show.
    fs::create_symlink(tmp.path() / "missing", root / "nowhere");
    fs::create_directories(root / "real");
    fs::create_directory_symlink(root / "real", root / "near");
    // A relative target counts from the folder that holds the link: from root/real, "../.." is the
    // temporary folder, so real/up/outside would be the outside file. The way through near reaches
    // the same link after a first link that is allowed.
    fs::create_directory_symlink("../..", root / "real/up");
    for (const std::string name : {"away/x", "file-away", "nowhere", "away", "real/up/outside", "near/up/x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(store.openWrite(name), nullptr);
        EXPECT_FALSE(store.writeBlockFromString(name, "planted"));
        EXPECT_EQ(store.openRead(name), nullptr);
        EXPECT_FALSE(store.hasDataBlock(name));
        store.deleteDataBlock(name);
        store.renameDataBlock("real/x", name);
        EXPECT_FALSE(store.createFolder(name + "/sub"));
    }
    EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));
    EXPECT_EQ(fileText(tmp.path() / "outside"), "secret");
    EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
    // A link that stays below the root is a way like any other.
    ASSERT_TRUE(store.writeBlockFromString("near/x", "inside"));
    EXPECT_EQ(fileText(root / "real/x"), "inside");
    // A batch checks every name, also those whose folders an earlier name
    // of it went through.
    for (const std::string name : {"real/up/outside", "near/up/x", "away/x", "real/file-away"}) {
        SCOPED_TRACE("in a batch: " + name);
        // This link is planted just before its own batch. Its folder has by then been passed by
        // "real/a", so a check that remembers good folders must still look at the last element.
        if (name == "real/file-away")
            fs::create_symlink(tmp.path() / "outside", root / "real/file-away");
        // The refused name stands last, after two good ones. That "real/a" is missing afterwards
        // shows that all names are checked before the first block is written.
        EXPECT_FALSE(store.applyBatch({{"real/a", std::string("a")}, {"near/b", std::string("b")},
                                       {name, std::string("planted")}}));
        EXPECT_FALSE(fs::exists(root / "real/a"));
    }
    // The accepted counterpart: two names share a folder that exists and two share one the batch
    // has to make, so remembered folders must not cause a false refusal either.
    ASSERT_TRUE(store.applyBatch({{"real/a", std::string("a")}, {"real/b", std::string("b")}, {"new/c", std::string("c")},
                                  {"new/d", std::string("d")}}));
    EXPECT_EQ(fileText(root / "real/b"), "b");
    EXPECT_EQ(fileText(root / "new/d"), "d");
    EXPECT_TRUE(fs::is_empty(tmp.path() / "elsewhere"));
    EXPECT_EQ(fileText(tmp.path() / "outside"), "secret");
}

// Whatever moment a writer is killed at, the file holds the old text or the
// new one whole; the copy it was writing is no block.
TEST(FileDataBlockProvider, AWriterKilledHalfWayLeavesTheOldFileWhole)
{
    const struct {
        const char* what;
        // The count of bytes the child hands to the block before it stops: with 8 the write ends
        // after the opening {"parame, in the middle of the text.
        std::size_t writtenBeforeKill;
    } cases[] = {{"after the open", 0}, {"half way", 8}};
    for (const auto& c : cases) {
        TempFolder tmp;
        const fs::path root = tmp.path() / "root";
        {
            FileDataBlockProvider store(root.string(), false);
            ASSERT_TRUE(store.writeBlockFromString("Local/Preset 1", R"({"parameters":["old"]})"));
        }
        // The pipe tells the parent that the child has reached the chosen point; without it the
        // kill could come before the block was even opened.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not leave this branch. Returning would run the rest of the tests a second
        // time, and leaving the scope would close the block and put the new text in place.
        if (child == 0) {
            FileDataBlockProvider store(root.string(), false);
            auto block = store.openWrite("Local/Preset 1");
            const std::string text = R"({"parameters":["new text"]})";
            if (block && c.writtenBeforeKill > 0)
                block->write(text.data(), static_cast<std::uint32_t>(c.writtenBeforeKill));
            // A block that did not open is reported as 'n' rather than by silence, so the parent
            // fails on the byte and does not wait.
            const char byte = block ? 'w' : 'n';
            (void)!::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        // The parent has closed its own writing end, so if the child dies early the read returns 0
        // and the test fails instead of hanging.
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << c.what;
        ::close(ready[0]);
        EXPECT_EQ(byte, 'w') << c.what;
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it has ended before the file is looked at, and leaves
        // no zombie behind.
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_EQ(fileText(root / "Local/Preset 1"), R"({"parameters":["old"]})") << c.what;
        FileDataBlockProvider store(root.string(), false);
        std::list<DataBlockEntry> entries;
        ASSERT_TRUE(store.listBlocks(entries, "Local"));
        ASSERT_EQ(entries.size(), 1u) << c.what << ": the killed writer's copy is not listed";
        EXPECT_EQ(entries.front().name, "Preset 1");
    }
}

TEST(FileDataBlockProvider, AClosedWriteReplacesTheFileAndLeavesNoCopy)
{
    TempFolder tmp;
    const fs::path root = tmp.path() / "root";
    FileDataBlockProvider store(root.string(), false);
    ASSERT_TRUE(store.writeBlockFromString("a", "old"));
    {
        auto block = store.openWrite("a");
        ASSERT_NE(block, nullptr);
        // The bytes go to the copy, so the block's size already counts them while the file under
        // the real name is untouched. The inner scope ends the block, and that is when the file
        // changes.
        block->write("new", 3);
        EXPECT_EQ(block->size(), 3u);
        EXPECT_EQ(fileText(root / "a"), "old") << "readers see the old text until the close";
    }
    EXPECT_EQ(fileText(root / "a"), "new");
    std::vector<std::string> files;
    // The folder is read directly, not through listBlocks, because a copy left behind would be
    // hidden from the store's own listing.
    for (const auto& item : fs::directory_iterator(root))
        files.push_back(item.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"a"});
    // Copies a kill left long ago go when a store opens on the root; a young
    // one may be another store's write in the making.
    std::ofstream(root / ".~a.old") << "left";
    std::ofstream(root / ".~a.young") << "running";
    // Age is what tells the two copies apart here: one is set back an hour, the other keeps the
    // time of its creation a moment ago.
    fs::last_write_time(root / ".~a.old", fs::file_time_type::clock::now() - std::chrono::hours(1));
    FileDataBlockProvider again(root.string(), false);
    EXPECT_FALSE(fs::exists(root / ".~a.old"));
    EXPECT_TRUE(fs::exists(root / ".~a.young"));
    EXPECT_EQ(again.openWrite(".~a.young"), nullptr) << "a copy's name is no block name";
    // Common Linux file systems allow 255 bytes for a file name. Putting ".~" in front of this one
    // would make 257, so the copy's name cannot simply be the block's name with a prefix.
    const std::string longest(255, 'n');
    ASSERT_TRUE(again.writeBlockFromString(longest, "a name as long as a file's may be"));
    EXPECT_EQ(fileText(root / longest), "a name as long as a file's may be");
}

TEST(FileDataBlockProvider, FolderRenamesNeverReplaceAndOnlyEmptyFoldersGo)
{
    TempFolder tmp;
    FileDataBlockProvider store(tmp.str("root"), false);
    ASSERT_TRUE(store.createFolder("f1"));
    ASSERT_TRUE(store.createFolder("f2"));
    // The target is empty on purpose: a plain POSIX rename replaces an empty folder without
    // complaint, so the refusal has to come from the store.
    EXPECT_FALSE(store.renameFolder("f1", "f2")) << "an existing folder is not replaced";
    EXPECT_TRUE(store.renameFolder("f1", "f3"));
    ASSERT_TRUE(store.writeBlockFromString("f3/x", "x"));
    EXPECT_FALSE(store.removeFolder("f3")) << "only an empty folder";
    EXPECT_TRUE(store.removeFolder("f2"));
}

TEST(FileDataBlockProvider, ListingShowsFoldersFirstThenFiles)
{
    TempFolder tmp;
    FileDataBlockProvider store(tmp.str("root"), false);
    ASSERT_TRUE(store.writeBlockFromString("dir/file.txt", "12345"));
    ASSERT_TRUE(store.createFolder("dir/sub"));
    // The time and the permission are set after the write, which would otherwise give the file a
    // fresh time. 86400 seconds is one day after the epoch and shows as 1970-01-02 00:00:00; the
    // missing owner write bit turns RW into R.
    fs::last_write_time(tmp.path() / "root/dir/file.txt", fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{86400}}));
    fs::permissions(tmp.path() / "root/dir/file.txt", fs::perms::owner_write, fs::perm_options::remove);
    const std::string text = listing(store, "dir/*");
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Free space unknown\n");
    EXPECT_NE(text.find("\n<FOLDER> sub\t0\tRW\t"), std::string::npos) << text;
    EXPECT_NE(text.find("\nfile.txt\t5\tR\t1970-01-02 00:00:00\n"), std::string::npos) << text;
    // The names alone would sort the other way, "file.txt" before "sub", so this order proves that
    // folders are put first.
    EXPECT_LT(text.find("<FOLDER> sub"), text.find("file.txt"));
    EXPECT_EQ(listing(store, "*"), listing(store, "/*")) << "both are the root";
    auto rootListing = store.openWrite("*");
    ASSERT_NE(rootListing, nullptr);
    EXPECT_TRUE(rootListing->isReadMode()) << "openWrite(\"*\") is the root's listing";

    std::list<DataBlockEntry> entries;
    // Asked for a file instead of a folder, the listing holds that one file under its last
    // element, without "dir/".
    ASSERT_TRUE(store.listBlocks(entries, "dir/file.txt"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().name, "file.txt");
    EXPECT_EQ(entries.front().modified, 86400);
    // A name with nothing behind it answers false, which keeps it apart from an empty folder.
    EXPECT_FALSE(store.listBlocks(entries, "nothing"));
}

// A batch changes every block it names or none; a journal a stopped batch
// left is finished when the store opens, and one that is not whole (its end
// line missing) is dropped, the blocks left as they were.
TEST(FileDataBlockProvider, ABatchTakesEffectWholeAndItsJournalIsFinishedAtTheNextOpening)
{
    TempFolder tmp;
    const fs::path root = tmp.path() / "root";
    {
        FileDataBlockProvider store(root.string(), false);
        ASSERT_TRUE(store.writeBlockFromString("G/old", "old"));
        // One batch covers the three kinds of step: a block in a folder that exists, a block whose
        // folder has to be made, and a removal, written as a change without bytes.
        ASSERT_TRUE(store.applyBatch({{"G/a", std::string("a")}, {"H/b", std::string("b")}, {"G/old", std::nullopt}}));
        EXPECT_EQ(readAll(store, "G/a"), "a");
        EXPECT_EQ(readAll(store, "H/b"), "b");
        EXPECT_FALSE(store.hasDataBlock("G/old"));
        EXPECT_FALSE(store.applyBatch({{"G/c", std::string("c")}, {"../out", std::string("x")}}));
        EXPECT_FALSE(store.hasDataBlock("G/c")) << "a refused name refuses the whole batch";
        // "G/" ends in a separator and so names no file; "G" in the next batch is a folder on the
        // disk because G/a lies in it. The good change comes first in both, so a batch applied
        // step by step would leave G/c behind.
        EXPECT_FALSE(store.applyBatch({{"G/c", std::string("c")}, {"G/", std::string("x")}}));
        EXPECT_FALSE(store.applyBatch({{"G/c", std::string("c")}, {"G", std::string("x")}}));
        EXPECT_FALSE(store.hasDataBlock("G/c")) << "a block named as a folder refuses the whole batch";
        EXPECT_FALSE(fs::exists(root / FileDataBlockProvider::kJournal));
    }
    // In a "w" line the first number is the length of the name and the second that of the bytes,
    // which follow with nothing between: "w 3 5" takes "G/a" and then "new a". A "d" line has the
    // length of the name alone, and the end line counts the changes, here 2.
    const std::string whole = "block journal 1\nw 3 5\nG/anew a\nd 3\nH/b\nend 2\n";
    const struct {
        const char* what;
        std::string journal;
        const char* a;
        bool bThere;
    } cases[] = {
        {"a whole journal", whole, "new a", false},
        {"a journal cut before its end", whole.substr(0, whole.size() - 6), "a", true},
        {"a journal cut in a block", whole.substr(0, 25), "a", true},
        {"a journal that writes a folder's name",
         "block journal 1\nw 3 5\n\nG/new a\nd 3\nH/b\nend 2\n", "a", true},
        {"a journal that writes over a folder", "block journal 1\nw 1 5\nGnew a\nd 3\nH/b\nend 2\n", "a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Sets both blocks back to their old bytes, as the case before may have changed them.
            // The store is closed again because a journal is looked for when a store opens.
            FileDataBlockProvider store(root.string(), false);
            ASSERT_TRUE(store.applyBatch({{"G/a", std::string("a")}, {"H/b", std::string("b")}}));
        }
        std::ofstream(root / FileDataBlockProvider::kJournal, std::ios::binary) << c.journal;
        FileDataBlockProvider store(root.string(), false);
        EXPECT_EQ(readAll(store, "G/a"), c.a);
        EXPECT_EQ(store.hasDataBlock("H/b"), c.bThere);
        // Holds for the dropped journals as well: one left in place would be met again at each
        // opening.
        EXPECT_FALSE(fs::exists(root / FileDataBlockProvider::kJournal));
    }
}

// A batch a step of which must fail on the disk (a block where a folder is
// or under a block, a folder with blocks in it taken away) is refused whole
// before its journal is written; one whose steps make room for each other
// in their order is taken.
TEST(FileDataBlockProvider, ABatchWhoseStepsCannotAllSucceedIsRefusedBeforeItsJournal)
{
    TempFolder tmp;
    const fs::path root = tmp.path() / "root";
    FileDataBlockProvider store(root.string(), false);
    ASSERT_TRUE(store.writeBlockFromString("G/a", "a"));
    ASSERT_TRUE(store.writeBlockFromString("F", "f"));
    // The cases share one store and their order counts. The refused ones leave F a block and G a
    // folder with G/a in it, which the two accepted ones at the end need; those then change both
    // for good.
    const struct {
        const char* what;
        std::vector<BlockChange> batch;
        bool taken;
    } cases[] = {
        {"a block under a block written before it", {{"K", std::string("k")}, {"K/x", std::string("x")}}, false},
        {"a block under a block on the disk", {{"F/x", std::string("x")}}, false},
        {"a block taken away under a block", {{"K", std::string("k")}, {"K/x", std::nullopt}}, false},
        {"a folder with a block in it taken away", {{"G", std::nullopt}}, false},
        {"a folder taken away after a block written in it", {{"L/x", std::string("x")}, {"L", std::nullopt}}, false},
        {"a block where a folder is", {{"G", std::string("g")}}, false},
        {"a block taken away, then a folder in its place", {{"F", std::nullopt}, {"F/x", std::string("x")}}, true},
        {"a folder emptied, then taken away", {{"G/a", std::nullopt}, {"G", std::nullopt}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store.applyBatch(c.batch), c.taken);
        EXPECT_FALSE(fs::exists(root / FileDataBlockProvider::kJournal));
        // K and L/x are named in refused batches alone, so either of them on the disk means a
        // refused batch was applied in part.
        if (!c.taken) {
            EXPECT_FALSE(store.hasDataBlock("K"));
            EXPECT_FALSE(store.hasDataBlock("L/x"));
        }
    }
    EXPECT_EQ(readAll(store, "F/x"), "x");
    EXPECT_FALSE(fs::exists(root / "G"));
}

// A small batch syncs each file it wrote and each folder on the way to it
// (a folder it made is an entry of the one above) before its journal goes;
// a large one syncs the file system once.
TEST(FileDataBlockProvider, ABatchIsOnTheDiskBeforeItsJournalGoes)
{
    TempFolder tmp;
    testsupport::RecordingDisk disk(tmp.path() / "root");
    FileDataBlockProvider store(tmp.str("root"), false, disk);
    // Drops what opening the store has recorded, so the positions below belong to the batch.
    disk.calls.clear();
    ASSERT_TRUE(store.applyBatch({{"G/H/a", std::string("a")}, {"G/b", std::string("b")}}));
    // A call's place in the record stands for its time, and a place equal to the number of calls
    // means it was not made. The assertion after it is needed: were the removal missing, each sync
    // would seem to come before it.
    const std::ptrdiff_t gone = disk.at("remove .~journal");
    ASSERT_LT(gone, static_cast<std::ptrdiff_t>(disk.calls.size()));
    // G/H/a needs the folders G and G/H, so their entries and the root's, shown as ".", have to be
    // synced too. The order of the five among themselves is left open.
    for (const char* call : {"sync G/H/a", "sync G/b", "sync G/H", "sync G", "sync ."})
        EXPECT_LT(disk.at(call), gone) << call;
    disk.calls.clear();
    std::vector<BlockChange> many;
    // The loop includes the limit itself and so makes 33 changes, the smallest batch that counts
    // as large.
    for (std::size_t i = 0; i <= FileDataBlockProvider::kSyncEachUpTo; ++i)
        many.push_back({"M/" + std::to_string(i), std::string("m")});
    ASSERT_TRUE(store.applyBatch(many));
    EXPECT_LT(disk.at("syncAll ."), disk.at("remove .~journal"));
    // The place equals the number of calls, so the file was not synced by itself.
    EXPECT_EQ(disk.at("sync M/0"), static_cast<std::ptrdiff_t>(disk.calls.size()));
}

} // namespace
} // namespace XModel
