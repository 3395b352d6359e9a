/*
 * Checks the tree store through its public calls, each test on a fresh store of its own. Blocks
 * are written from strings and read back with readAll, and the content of a folder is compared as
 * text built by children. Where notifications matter, a RecordingListener is added only after the
 * setup writes, so its events come just from the calls under test.
 */
#include "Storage/XMemDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::readAll;
using testsupport::RecordingListener;

// Lists one folder as text, "name/" for a folder and "name:size" for a block, in the order
// listBlocks gives. A missing name gives an empty vector, because entries stays empty.
std::vector<std::string> children(XMemDataBlockProvider& store, const std::string& name)
{
    std::list<DataBlockEntry> entries;
    store.listBlocks(entries, name);
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name + (e.isFolder ? "/" : ":" + std::to_string(e.size)));
    return out;
}

TEST(XMemDataBlockProvider, WritingAPathMakesItsFolders)
{
    XMemDataBlockProvider store;
    ASSERT_TRUE(store.writeBlockFromString("Scene/Stage/Show", "show text"));
    EXPECT_EQ(children(store, ""), std::vector<std::string>{"Scene/"});
    EXPECT_EQ(children(store, "Scene"), std::vector<std::string>{"Stage/"});
    // A backslash separates like a slash, and "show text" is nine bytes long.
    EXPECT_EQ(children(store, "Scene\\Stage"), std::vector<std::string>{"Show:9"});
    EXPECT_TRUE(store.hasDataBlock("Scene")) << "a folder is a node";
    EXPECT_TRUE(store.hasDataBlock(""));
    EXPECT_FALSE(store.isBlock("Scene"));
    EXPECT_EQ(readAll(store, "Scene"), "<missing>") << "a folder reads like a missing block";
    // Shorter text over longer: leftovers of the first write would show in the read below.
    ASSERT_TRUE(store.writeBlockFromString("Scene/Stage/Show", "new"));
    EXPECT_EQ(readAll(store, "Scene/Stage/Show"), "new");
    EXPECT_THROW(store.openRead("Scene/None"), XModelException);
    // Filled beforehand to show that listBlocks clears the list even when it returns false.
    std::list<DataBlockEntry> entries{{"stale"}};
    EXPECT_FALSE(store.listBlocks(entries, "missing"));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(store.listBlocks(entries, "Scene/Stage/Show")) << "a block without children lists nothing";
}

TEST(XMemDataBlockProvider, DeleteRemovesTheSubtreeAndTellsOnlyOfRealChanges)
{
    XMemDataBlockProvider store;
    RecordingListener listener;
    ASSERT_TRUE(store.writeBlockFromString("a/b/c", "x"));
    ASSERT_TRUE(store.writeBlockFromString("a/d", "y"));
    store.addListener(&listener);
    // The first call misses only the leaf, the second its parent as well; neither may send an
    // event.
    store.deleteDataBlock("a/none");
    store.deleteDataBlock("none/x");
    // Removing a takes a/b/c and a/d along, yet only the name passed in is reported.
    store.deleteDataBlock("a");
    EXPECT_FALSE(store.hasDataBlock("a/b/c"));
    EXPECT_EQ(listener.events, std::vector<std::string>{"deleted a"});
}

TEST(XMemDataBlockProvider, RenameMovesTheNodeAndRefusesWhatWouldLoseData)
{
    XMemDataBlockProvider store;
    ASSERT_TRUE(store.writeBlockFromString("Local/Preset 1", "one"));
    ASSERT_TRUE(store.writeBlockFromString("Local/Preset 2", "two"));
    RecordingListener listener;
    store.addListener(&listener);
    store.renameDataBlock("Local/Preset 1", "Other/Deep/P");
    EXPECT_EQ(readAll(store, "Other/Deep/P"), "one");
    EXPECT_FALSE(store.hasDataBlock("Local/Preset 1"));
    store.renameDataBlock("Other/Deep/P", "Other/Deep/P");   // onto itself
    store.renameDataBlock("Other", "Other/Deep/Q");          // below itself
    store.renameDataBlock("Local/Preset 2", "Other/Deep/P"); // onto an existing block
    store.renameDataBlock("Local/None", "Local/X");
    EXPECT_EQ(readAll(store, "Other/Deep/P"), "one");
    EXPECT_EQ(readAll(store, "Local/Preset 2"), "two");
    store.renameDataBlock("Other", "Moved");
    EXPECT_EQ(readAll(store, "Moved/Deep/P"), "one") << "a folder moves with what is below it";
    // The four refused renames leave no event; only the two real moves do.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"renamed Local/Preset 1>Other/Deep/P", "renamed Other>Moved"}));
}

TEST(XMemDataBlockProvider, FolderOperations)
{
    XMemDataBlockProvider store;
    ASSERT_TRUE(store.createFolder("Scene/A"));
    ASSERT_TRUE(store.createFolder("Scene/B"));
    ASSERT_TRUE(store.writeBlockFromString("Scene/A/p", "p"));
    ASSERT_TRUE(store.writeBlockFromString("Scene/blk", "b"));
    EXPECT_FALSE(store.renameFolder("Scene/blk", "Scene/C")) << "a block is no folder";
    EXPECT_FALSE(store.renameFolder("Scene/A", "Scene/B")) << "existing target";
    EXPECT_FALSE(store.renameFolder("None/A", "None/B")) << "missing parent";
    // Only C is taken from the target: the folder lands at Scene/C and no Elsewhere is made.
    EXPECT_TRUE(store.renameFolder("Scene/A", "Elsewhere/C"));
    EXPECT_EQ(readAll(store, "Scene/C/p"), "p") << "renamed within its parent";
    EXPECT_TRUE(store.removeFolder("Scene/none")) << "a missing leaf in an existing parent";
    EXPECT_FALSE(store.removeFolder("None/x"));
    EXPECT_TRUE(store.removeFolder("Scene/C"));
    // The removed C took its p along, and keys come sorted, B before blk.
    EXPECT_EQ(children(store, "Scene"), (std::vector<std::string>{"B/", "blk:1"}));
}

} // namespace
} // namespace XModel
