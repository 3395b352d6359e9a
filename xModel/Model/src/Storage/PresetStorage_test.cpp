#include "Storage/PresetStorage.h"

#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace XModel {
namespace preset_storage_test {

namespace fs = std::filesystem;
using testsupport::fileText;
using testsupport::TempFolder;

using Names = std::list<std::string>;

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
    EXPECT_TRUE(fs::is_directory(root / "Local"));
    EXPECT_TRUE(fs::is_directory(root / "System"));
    EXPECT_TRUE(fs::is_directory(root / "Speaker"));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "ro/Presets"));

    ASSERT_TRUE(storage.write("Scene", "Stage", "Show", R"([{"path":"/a","value":"1"}])"));
    ASSERT_TRUE(storage.write("Scene", "Stage", ".template", "{}"));
    ASSERT_TRUE(storage.write("Scene", "Hall", "Other", "x"));
    EXPECT_EQ(fileText(root / "Scene/Stage/Show"), R"([{"path":"/a","value":"1"}])");
    std::string text;
    ASSERT_TRUE(storage.read("Scene", "Stage", "Show", text));
    EXPECT_EQ(text, R"([{"path":"/a","value":"1"}])");

    Names out;
    ASSERT_TRUE(storage.list("Scene", "", out, true));
    EXPECT_EQ(sorted(out), (Names{"Hall", "Stage"}));
    ASSERT_TRUE(storage.list("Scene", "Stage", out, false));
    EXPECT_EQ(sorted(out), (Names{".template", "Show"}));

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
        ASSERT_TRUE(storage->write("Local", "", "Cut", std::string("ab\0cd", 5)));
        std::string text = "kept";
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
        EXPECT_FALSE(storage->rename("Local", "", "A", "B")) << "the existing preset is kept and the answer says so";
        std::string text;
        ASSERT_TRUE(storage->read("Local", "", "B", text));
        EXPECT_EQ(text, "b");
        EXPECT_FALSE(storage->rename("Local", "", "Missing", "C"));
        EXPECT_FALSE(storage->rename("Local", "", "A", "../C"));
        EXPECT_TRUE(storage->rename("Local", "", "A", "C"));
        EXPECT_TRUE(storage->exists("Local", "", "C"));
        EXPECT_FALSE(storage->exists("Local", "", "A"));
        EXPECT_TRUE(storage->remove("Local", "", "C"));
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
        EXPECT_FALSE(storage->renameGroupFolder("Scene", "Old", "Taken"));
        EXPECT_TRUE(storage->renameGroupFolder("Scene", "Old", "New"));
        EXPECT_TRUE(storage->exists("Scene", "New", "p"));
        EXPECT_TRUE(storage->remove("Scene", "New", "p"));
        EXPECT_TRUE(storage->removeGroupFolder("Scene", "New"));
        Names out;
        ASSERT_TRUE(storage->list("Scene", "", out, true));
        EXPECT_EQ(out, Names{"Taken"});
    }
    Names out;
    EXPECT_FALSE(memory.list("Local", "", out, false)) << "the tree store lists no empty folder";
}

TEST(PresetStorage, CopyOnWriteListsASpeakerPresetOnceAndShowsTheShippedOneAgainAfterRemove)
{
    TempFolder tmp;
    fs::create_directories(tmp.path() / "ro/Presets/Speaker");
    std::ofstream(tmp.path() / "ro/Presets/Speaker/Line Array", std::ios::binary) << "shipped";
    std::ofstream(tmp.path() / "ro/Presets/Speaker/Monitor", std::ios::binary) << "shipped monitor";
    PresetStorage storage(tmp.str(), tmp.str("ro"), "");

    ASSERT_TRUE(storage.write("Speaker", "", "Line Array", "tuned"));
    ASSERT_TRUE(storage.write("Speaker", "", "Own", "own"));
    Names out;
    ASSERT_TRUE(storage.list("Speaker", "", out, false));
    EXPECT_EQ(sorted(out), (Names{"Line Array", "Monitor", "Own"}));
    std::string text;
    ASSERT_TRUE(storage.read("Speaker", "", "Line Array", text));
    EXPECT_EQ(text, "tuned") << "the writable copy wins";

    EXPECT_TRUE(storage.remove("Speaker", "", "Line Array"));
    ASSERT_TRUE(storage.read("Speaker", "", "Line Array", text));
    EXPECT_EQ(text, "shipped");
    EXPECT_FALSE(storage.remove("Speaker", "", "Line Array")) << "the shipped copy cannot be removed";
    EXPECT_FALSE(storage.rename("Speaker", "", "Monitor", "M2"));
    EXPECT_TRUE(storage.exists("Speaker", "", "Monitor"));
    ASSERT_TRUE(storage.list("Speaker", "", out, false));
    EXPECT_EQ(sorted(out), (Names{"Line Array", "Monitor", "Own"}));
    EXPECT_EQ(fileText(tmp.path() / "ro/Presets/Speaker/Line Array"), "shipped");

    ASSERT_TRUE(storage.write("Provisioning", "", "mfg.provisioning", "p"));
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "Presets/Provisioning/mfg.provisioning"));
}

TEST(PresetStorage, TheBootEnvironmentStoreKeepsNothing)
{
    PresetStorageUbootEnv env;
    EXPECT_TRUE(env.write("System", "", "Version", "1"));
    EXPECT_FALSE(env.exists("System", "", "Version"));
    std::string text = "kept";
    EXPECT_FALSE(env.read("System", "", "Version", text));
    EXPECT_EQ(text, "kept");
    Names out{"stale"};
    EXPECT_TRUE(env.list("System", "", out, false));
    EXPECT_TRUE(out.empty());
}

} // namespace preset_storage_test
} // namespace XModel
