/*
 * Exercises the preset storages through their public interface, mostly inside a temporary folder
 * whose files are compared with what the interface answers. Tests shared by the file and memory
 * storages loop over both through an IPresetStorage pointer, so both have to give the same
 * answers. Replacement of the whole content is checked from two sides: one test lays out folder
 * states by hand and opens a storage over them, the other records the disk steps of a live
 * replacement and compares their positions.
 */
#include "Storage/PresetStorage.h"

#include "Storage/testsupport/RecordingDisk.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace XModel {
namespace preset_storage_test {

namespace fs = std::filesystem;
using testsupport::fileText;
using testsupport::RecordingDisk;
using testsupport::TempFolder;

using Names = std::list<std::string>;

// Works on its own copy, so the caller's list keeps its order. Folder enumeration promises no
// order while list equality depends on it, so listings are sorted before they are compared.
Names sorted(Names names)
{
    names.sort();
    return names;
}

TEST(PresetStorage, BlockNamesAndTheElementsThatAreRefused)
{
    EXPECT_EQ(IPresetStorage::blockName("Local", "", "Preset 1"), "Local/Preset 1");
    EXPECT_EQ(IPresetStorage::blockName("Scene", "Stage", "Show"), "Scene/Stage/Show");
    EXPECT_EQ(IPresetStorage::blockName("Scene", "Stage", ""), "Scene/Stage");
    EXPECT_EQ(IPresetStorage::blockName("Scene", "Stage", ".template"), "Scene/Stage/.template");
    // An empty type is refused, although an empty group or name is merely left out. The last name
    // is built with an explicit length of 3: from the plain literal it would end at the NUL and
    // become the acceptable name "a".
    for (const auto& [type, group, name] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"", "", "x"}, {"..", "", "x"}, {"Scene", "..", "x"}, {"Scene", "a/b", "x"}, {"Scene", "a\\b", "x"},
             {"Local", "", ".."}, {"Local", "", "."}, {"Local", "", "../../etc"}, {"Local", "", std::string("a\0b", 3)}})
        EXPECT_EQ(IPresetStorage::blockName(type, group, name), std::nullopt) << type << "|" << group << "|" << name;
}

TEST(PresetStorage, FileStorageKeepsPresetsUnderItsRootAndNeverOutside)
{
    TempFolder tmp;
    PresetStorage storage(tmp.str(), tmp.str("ro"), "");
    const fs::path root = tmp.path() / "Presets";
    // Nothing has been written yet, so these folders come from the constructor alone. The empty
    // sub-folder argument stands for "Presets" in the writable and the read-only tree alike.
    EXPECT_TRUE(fs::is_directory(root / "Local"));
    EXPECT_TRUE(fs::is_directory(root / "System"));
    EXPECT_TRUE(fs::is_directory(root / "Speaker"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "ro/Presets"));

    ASSERT_TRUE(storage.write("Scene", "Stage", "Show", R"([{"path":"/a","value":"1"}])"));
    ASSERT_TRUE(storage.write("Scene", "Stage", ".template", "{}"));
    ASSERT_TRUE(storage.write("Scene", "Hall", "Other", "x"));
    // Reading the file directly ties the block name to its path and shows that the text is stored
    // byte for byte.
    EXPECT_EQ(fileText(root / "Scene/Stage/Show"), R"([{"path":"/a","value":"1"}])");
    std::string text;
    ASSERT_TRUE(storage.read("Scene", "Stage", "Show", text));
    EXPECT_EQ(text, R"([{"path":"/a","value":"1"}])");

    Names out;
    ASSERT_TRUE(storage.list("Scene", "", out, true));
    EXPECT_EQ(sorted(out), (Names{"Hall", "Stage"}));
    // The list still holds "Hall" and "Stage" from the call before, so the exact comparison also
    // shows that a listing replaces the old entries instead of adding to them.
    ASSERT_TRUE(storage.list("Scene", "Stage", out, false));
    EXPECT_EQ(sorted(out), (Names{".template", "Show"}));

    // Taken as a path, "Presets/Local/../../escaped" would be "escaped" in the temporary folder,
    // and so would "Presets/../escaped" of the next call. That one file is what the existence
    // check below looks for.
    EXPECT_FALSE(storage.write("Local", "", "../../escaped", "x"));
    EXPECT_FALSE(storage.write("..", "", "escaped", "x"));
    EXPECT_FALSE(storage.read("Scene", "..", "Show", text));
    EXPECT_FALSE(fs::exists(tmp.path() / "escaped"));
    EXPECT_FALSE(storage.list("Scene", "../..", out, false));
}

TEST(PresetStorage, ReadFailsForEmptyBlocksAndStopsAtAZeroByte)
{
    TempFolder tmp;
    PresetStorageFile files(tmp.str(), "");
    PresetStorageMemory memory;
    for (IPresetStorage* storage : std::initializer_list<IPresetStorage*>{&files, &memory}) {
        ASSERT_TRUE(storage->write("Local", "", "Empty", ""));
        // The length of 5 keeps the zero byte and "cd" in the written text; reading it back gives
        // just the two bytes before the zero.
        ASSERT_TRUE(storage->write("Local", "", "Cut", std::string("ab\0cd", 5)));
        std::string text = "kept";
        // Writing an empty preset succeeds but reading it answers false, just as for a missing
        // one. The marker "kept" shows that a failed read leaves the caller's text alone.
        EXPECT_FALSE(storage->read("Local", "", "Empty", text));
        EXPECT_FALSE(storage->read("Local", "", "Missing", text)) << "no exception for a missing preset";
        EXPECT_EQ(text, "kept");
        ASSERT_TRUE(storage->read("Local", "", "Cut", text));
        EXPECT_EQ(text, "ab");
    }
}

TEST(PresetStorage, RenameAndRemoveSayWhetherTheyHappened)
{
    TempFolder tmp;
    PresetStorageFile files(tmp.str(), "");
    PresetStorageMemory memory;
    for (IPresetStorage* storage : std::initializer_list<IPresetStorage*>{&files, &memory}) {
        ASSERT_TRUE(storage->write("Local", "", "A", "a"));
        ASSERT_TRUE(storage->write("Local", "", "B", "b"));
        // A rename never replaces an existing preset. The text of B is read back because the
        // answer alone would not show whether it had been overwritten.
        EXPECT_FALSE(storage->rename("Local", "", "A", "B")) << "the existing preset is kept and the answer says so";
        std::string text;
        ASSERT_TRUE(storage->read("Local", "", "B", text));
        EXPECT_EQ(text, "b");
        EXPECT_FALSE(storage->rename("Local", "", "Missing", "C"));
        // The new name goes through the same element check as the old one.
        EXPECT_FALSE(storage->rename("Local", "", "A", "../C"));
        EXPECT_TRUE(storage->rename("Local", "", "A", "C"));
        EXPECT_TRUE(storage->exists("Local", "", "C"));
        EXPECT_FALSE(storage->exists("Local", "", "A"));
        EXPECT_TRUE(storage->remove("Local", "", "C"));
        // The first removal took the preset, so the second has nothing to remove and has to say
        // so.
        EXPECT_FALSE(storage->remove("Local", "", "C"));
    }
}

TEST(PresetStorage, GroupFolders)
{
    TempFolder tmp;
    PresetStorageFile files(tmp.str(), "");
    PresetStorageMemory memory;
    for (IPresetStorage* storage : std::initializer_list<IPresetStorage*>{&files, &memory}) {
        ASSERT_TRUE(storage->write("Scene", "Old", "p", "x"));
        ASSERT_TRUE(storage->write("Scene", "Taken", "q", "y"));
        // Both groups hold a preset here; a taken group name is refused, and the two groups are
        // not merged.
        EXPECT_FALSE(storage->renameGroupFolder("Scene", "Old", "Taken"));
        EXPECT_TRUE(storage->renameGroupFolder("Scene", "Old", "New"));
        EXPECT_TRUE(storage->exists("Scene", "New", "p"));
        // The group's only preset goes first, so the folder removal is tried on an emptied group,
        // and "Taken" is the one group left to list.
        EXPECT_TRUE(storage->remove("Scene", "New", "p"));
        EXPECT_TRUE(storage->removeGroupFolder("Scene", "New"));
        Names out;
        ASSERT_TRUE(storage->list("Scene", "", out, true));
        EXPECT_EQ(out, Names{"Taken"});
    }
    Names out;
    // The loop wrote to "Scene" only, so the memory tree has no "Local" entry to list.
    EXPECT_FALSE(memory.list("Local", "", out, false)) << "the tree store lists no empty folder";
}

TEST(PresetStorage, CopyOnWriteListsASpeakerPresetOnceAndShowsTheShippedOneAgainAfterRemove)
{
    TempFolder tmp;
    // The shipped presets are laid out as plain files before the storage opens, because writes
    // through the storage reach only the writable layer.
    fs::create_directories(tmp.path() / "ro/Presets/Speaker");
    std::ofstream(tmp.path() / "ro/Presets/Speaker/Line Array", std::ios::binary) << "shipped";
    std::ofstream(tmp.path() / "ro/Presets/Speaker/Monitor", std::ios::binary) << "shipped monitor";
    PresetStorage storage(tmp.str(), tmp.str("ro"), "");

    ASSERT_TRUE(storage.write("Speaker", "", "Line Array", "tuned"));
    ASSERT_TRUE(storage.write("Speaker", "", "Own", "own"));
    Names out;
    ASSERT_TRUE(storage.list("Speaker", "", out, false));
    // "Line Array" lies in both layers and yet appears once; "Monitor" comes from the read-only
    // layer and "Own" from the writable one.
    EXPECT_EQ(sorted(out), (Names{"Line Array", "Monitor", "Own"}));
    std::string text;
    ASSERT_TRUE(storage.read("Speaker", "", "Line Array", text));
    EXPECT_EQ(text, "tuned") << "the writable copy wins";

    // Only the writable copy goes, so the same name reads "shipped" right after. The next removal
    // finds no writable copy and answers false.
    EXPECT_TRUE(storage.remove("Speaker", "", "Line Array"));
    ASSERT_TRUE(storage.read("Speaker", "", "Line Array", text));
    EXPECT_EQ(text, "shipped");
    EXPECT_FALSE(storage.remove("Speaker", "", "Line Array")) << "the shipped copy cannot be removed";
    // "Monitor" has no writable copy, so there is nothing the rename may move, and the preset
    // stays under its old name.
    EXPECT_FALSE(storage.rename("Speaker", "", "Monitor", "M2"));
    EXPECT_TRUE(storage.exists("Speaker", "", "Monitor"));
    ASSERT_TRUE(storage.list("Speaker", "", out, false));
    EXPECT_EQ(sorted(out), (Names{"Line Array", "Monitor", "Own"}));
    EXPECT_EQ(fileText(tmp.path() / "ro/Presets/Speaker/Line Array"), "shipped");

    ASSERT_TRUE(storage.write("Provisioning", "", "mfg.provisioning", "p"));
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "Presets/Provisioning/mfg.provisioning"));
}

// The contents a replacement leaves on the disk: the old whole, the new
// whole, or part of one (a kill while it was written or removed).
enum class Content { None, Old, New, PartOfNew, PartOfOld };

// P exists in both contents and its text tells which one it is; OnlyOld or OnlyNew tells whether
// that content is whole. PartOfOld is therefore P with "old" and no OnlyOld, and PartOfNew has a
// cut file under another name in place of OnlyNew.
void layOut(const fs::path& folder, Content content)
{
    // The folder must be absent here, not empty, since the cases depend on which of the three
    // folders exist.
    if (content == Content::None)
        return;
    fs::create_directories(folder / "Local/G");
    const bool old = content == Content::Old || content == Content::PartOfOld;
    std::ofstream(folder / "Local/G/P", std::ios::binary) << (old ? "old" : "new");
    if (content == Content::Old)
        std::ofstream(folder / "Local/G/OnlyOld", std::ios::binary) << "o";
    if (content == Content::New)
        std::ofstream(folder / "Local/G/OnlyNew", std::ios::binary) << "n";
    if (content == Content::PartOfNew)
        std::ofstream(folder / "Local/G/.~OnlyNew.1-0-0", std::ios::binary) << "cut";
}

// Each state a kill can leave before, between and after the two renames of
// a replacement on disk (root to ".~former", ".~staged" to root): the
// storage opens with the old content whole or the new whole, and nothing is
// left beside it.
TEST(PresetStorage, OpeningAfterAKilledReplacementFindsTheOldOrTheNewWholeAndNoLeftovers)
{
    // The expected results follow one rule: a root that exists wins, even over a complete staged
    // folder. Without a root the staged content is taken, and with no staged folder either, the
    // former content comes back.
    const struct {
        const char* what;
        Content root, staged, former;
        bool opensNew;
    } cases[] = {
        {"killed while the staged folder was written", Content::Old, Content::PartOfNew, Content::None, false},
        {"killed before the first rename", Content::Old, Content::New, Content::None, false},
        {"killed between the renames", Content::None, Content::New, Content::Old, true},
        {"between the renames with no staged folder left", Content::None, Content::None, Content::Old, false},
        {"killed after the second rename", Content::New, Content::None, Content::Old, true},
        {"killed while the former folder was removed", Content::New, Content::None, Content::PartOfOld, true},
        {"killed while an earlier replacement's leftovers were removed", Content::Old, Content::PartOfNew,
         Content::PartOfOld, false},
        {"a replacement that ran to its end", Content::New, Content::None, Content::None, true},
        {"no replacement", Content::Old, Content::None, Content::None, false},
    };
    for (const auto& c : cases) {
        TempFolder tmp;
        const fs::path root = tmp.path() / "Presets";
        layOut(root, c.root);
        layOut(tmp.path() / "Presets.~staged", c.staged);
        layOut(tmp.path() / "Presets.~former", c.former);

        // Opening does the recovery, so all three folders have to be in place before this line.
        PresetStorageFile storage(tmp.str(), "");
        std::string text;
        EXPECT_TRUE(storage.read("Local", "G", "P", text)) << c.what;
        EXPECT_EQ(text, c.opensNew ? "new" : "old") << c.what;
        Names out;
        EXPECT_TRUE(storage.list("Local", "G", out, false)) << c.what;
        // The listing catches a mixed content that P alone would miss: a partly written new folder
        // also has P with "new", but not OnlyNew.
        EXPECT_EQ(sorted(out), (c.opensNew ? Names{"OnlyNew", "P"} : Names{"OnlyOld", "P"})) << c.what;
        EXPECT_FALSE(fs::exists(tmp.path() / "Presets.~staged")) << c.what;
        EXPECT_FALSE(fs::exists(tmp.path() / "Presets.~former")) << c.what;
    }
}

// The staged content, each file and folder, reaches the disk before the
// renames put it in place; the renames reach it before the old content goes.
TEST(PresetStorage, AReplacementSyncsTheStagedContentBeforeItsRenamesAndTheFolderAfter)
{
    TempFolder tmp;
    RecordingDisk disk(tmp.path());
    PresetStorageFile storage(tmp.str(), "", disk);
    ASSERT_TRUE(storage.write("Local", "G", "P", "old"));
    // Drops the steps of the constructor and the first write, so the positions below belong to the
    // replacement alone.
    disk.calls.clear();
    const auto empty = [](IPresetStorage&) { return true; };
    // Two presets in different types and groups give the staged tree several branches, each of
    // which has to be synced.
    const auto fill = [](IPresetStorage& into) {
        return into.write("Local", "G", "P", "new") && into.write("Scene", "H", "Q", "q");
    };
    ASSERT_TRUE(storage.replaceContent(empty, fill));
    std::string text;
    ASSERT_TRUE(storage.read("Local", "G", "P", text));
    EXPECT_EQ(text, "new");

    // One past the last recorded step; a position that is not below it counts as a step that did
    // not happen.
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(disk.calls.size());
    const std::ptrdiff_t aside = disk.at("rename Presets Presets.~former");
    const std::ptrdiff_t inPlace = disk.at("rename Presets.~staged Presets");
    ASSERT_LT(aside, end);
    ASSERT_LT(inPlace, end);
    EXPECT_LT(aside, inPlace);
    // Files, their group folders, the type folders and the staged root are all listed, because
    // syncing a file does not by itself make its folder entry durable.
    for (const char* staged : {"Presets.~staged/Local/G/P", "Presets.~staged/Scene/H/Q", "Presets.~staged/Local/G",
                               "Presets.~staged/Scene/H", "Presets.~staged/Local", "Presets.~staged/Scene",
                               "Presets.~staged"})
        EXPECT_LT(disk.at(std::string("sync ") + staged), aside) << staged << " synced before the renames";
    // "." is the temporary folder that holds both renamed names, so its sync makes the renames
    // durable. The order wanted is staged syncs, root aside, staged into place, this sync, then
    // removal of the former content.
    const std::ptrdiff_t folderSynced = disk.at("sync .");
    EXPECT_LT(inPlace, folderSynced) << "the folder synced after the renames";
    EXPECT_LT(folderSynced, end);
    EXPECT_LT(folderSynced, disk.lastAt("removeAll Presets.~former")) << "the old content goes only then";
}

TEST(PresetStorage, TheBootEnvironmentStoreKeepsNothing)
{
    PresetStorageUbootEnv env;
    // A write answers true although nothing is kept, so success here does not mean that the preset
    // can be read back.
    EXPECT_TRUE(env.write("System", "", "Version", "1"));
    EXPECT_FALSE(env.exists("System", "", "Version"));
    std::string text = "kept";
    EXPECT_FALSE(env.read("System", "", "Version", text));
    EXPECT_EQ(text, "kept");
    // The stale entry shows that the listing clears the list even though it has nothing to put in
    // it.
    Names out{"stale"};
    EXPECT_TRUE(env.list("System", "", out, false));
    EXPECT_TRUE(out.empty());
}

} // namespace preset_storage_test
} // namespace XModel
