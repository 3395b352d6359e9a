/*
 * Runs preset groups against an in-memory storage and the fixture's model, checking both command
 * results and the exact JSON text left behind. A test changes live parameters with set, runs a
 * group command and reads back through value, names or text. The scene group Stage and the unnamed
 * local group share one device and one storage, but their texts lie under different type names.
 * Steps within a test depend on their order, since later ones build on the texts and the current
 * preset left by earlier ones.
 */
#include "Presets/PresetGroup.h"

#include "Console/testsupport/ConsoleFixture.h"
#include "Presets/PresetKinds.h"
#include "Presets/PresetType.h"
#include "Storage/PresetStorage.h"

#include <gtest/gtest.h>

#include <list>

namespace XModel {
namespace preset_group_test {

using Names = std::list<std::string>;
using Paths = std::vector<std::string>;

// Level, Mixer/Gain and Mixer/Trim are all "InPreset" floats in [0, 10],
// default 1.
struct PresetGroupTest : testsupport::ConsoleFixture, ::testing::Test {
    PresetStorageMemory storage;
    // Both groups keep a raw pointer to the storage above, which must stay declared before them:
    // members are destroyed in reverse order, so it outlives the groups.
    PresetGroup scenes{&device, &storage, "Stage", kPresetScene};
    PresetGroup locals{&device, &storage, "", kPresetLocal};

    void set(Parameter<float>& p, float v) { p.setFromAnyValue(AnyValue(v), kAdministratorAddress, {.force = true}); }
    float value(Parameter<float>& p) { return p.getAnyValue(kAdministratorAddress, {.force = true}).as<float>(); }

    Names names(const std::string& type, const std::string& group)
    {
        Names out;
        storage.list(type, group, out, false);
        // Sorted so that a comparison does not depend on the order in which the storage lists
        // names.
        out.sort();
        return out;
    }

    std::string text(const std::string& type, const std::string& group, const std::string& name)
    {
        std::string out;
        storage.read(type, group, name, out);
        return out;
    }
};

TEST_F(PresetGroupTest, RecallOfAMissingPresetLeavesNoCurrent)
{
    EXPECT_FALSE(locals.recall("nope"));
    EXPECT_EQ(locals.current(), nullptr);
}

TEST_F(PresetGroupTest, LocalAddCapturesStoresAndRecalls)
{
    set(level, 3);
    set(gain, 4);
    ASSERT_TRUE(locals.add("1"));
    EXPECT_EQ(locals.currentPresetName(), "1");
    // Values are stored as hexadecimal floats, which keep them exact: 3 is 1.5 x 2, written
    // 0x1.8p+1, and 4 is 1 x 4, written 0x1.0p+2. Trim was not touched and shows its default 1.
    EXPECT_EQ(text("Local", "", "1"), R"({"parameters":[{"path":"/Level","value":"0x1.800000p+1"},)"
                                      R"({"path":"/Mixer/Gain","value":"0x1.000000p+2"},)"
                                      R"({"path":"/Mixer/Trim","value":"0x1.000000p+0"}]})");
    EXPECT_FALSE(locals.add("1"));

    set(level, 9);
    // The live level 9 now differs from the stored 3. The check runs before isModified is asked;
    // the recall then brings back 3 and clears the mark.
    locals.checkModified(0);
    EXPECT_TRUE(locals.isModified());
    ASSERT_TRUE(locals.recall("1"));
    EXPECT_EQ(value(level), 3.0f);
    EXPECT_FALSE(locals.isModified());

    set(level, 5);
    ASSERT_TRUE(locals.store("1"));
    EXPECT_FALSE(locals.current()->isModified());
    // 5 is 1.25 x 4, so finding 0x1.4p+2 proves that store took the live level in place of the old
    // 3.
    EXPECT_NE(text("Local", "", "1").find("0x1.400000p+2"), std::string::npos);
    // Store overwrites an existing preset and creates none; "2" was never added.
    EXPECT_FALSE(locals.store("2"));
}

TEST_F(PresetGroupTest, DeleteAndRenameFollowTheCurrentPreset)
{
    ASSERT_TRUE(locals.add("1"));
    ASSERT_TRUE(locals.add("2"));
    // A name that is already stored is refused and both presets stay.
    EXPECT_FALSE(locals.rename("1", "2"));
    EXPECT_EQ(names("Local", ""), (Names{"1", "2"}));
    ASSERT_TRUE(locals.rename("2", "3"));
    // The preset added last is the current one, so renaming "2" carries the current name along to
    // "3".
    EXPECT_EQ(locals.currentPresetName(), "3");
    ASSERT_TRUE(locals.remove("3"));
    EXPECT_EQ(locals.current(), nullptr);
    EXPECT_EQ(names("Local", ""), (Names{"1"}));
}

TEST_F(PresetGroupTest, SystemGroupsRefuseChanges)
{
    PresetGroup system(&device, &storage, "", kPresetSystem);
    EXPECT_FALSE(system.add("S"));
    // Written past the group, which refuses to add it, so that remove and rename have a stored
    // preset to refuse.
    storage.write("System", "", "S", "{}");
    EXPECT_FALSE(system.remove("S"));
    EXPECT_FALSE(system.rename("S", "T"));
    EXPECT_EQ(names("System", ""), (Names{"S"}));
}

TEST_F(PresetGroupTest, SceneGroupsFollowTheirTemplate)
{
    // Without a template the group has no device list or paths to give a scene, so add is refused.
    EXPECT_FALSE(scenes.add("Show"));
    ASSERT_TRUE(scenes.addGroup({"amp"}, {"/Level"}));
    // A second addGroup is accepted and replaces the template, whose device list grows from one
    // name to two.
    ASSERT_TRUE(scenes.addGroup({"amp", "desk"}, {"/Level"}));
    EXPECT_EQ(text("Scene", "Stage", ".template"),
              R"({"devices":["amp","desk"],"parameters":[{"path":"/Level","value":"0x1.000000p+0"}]})");

    set(level, 2);
    ASSERT_TRUE(scenes.add("Show"));
    // The scene takes devices and paths from the template but the live level 2, while the template
    // keeps 1.
    EXPECT_EQ(text("Scene", "Stage", "Show"),
              R"({"devices":["amp","desk"],"parameters":[{"path":"/Level","value":"0x1.000000p+1"}]})");

    // Nothing changed: nothing is written.
    storage.write("Scene", "Stage", "Show", R"({"devices":["amp","desk"],"parameters":[]})");
    // The device names come in another order, which still counts as the same list. The scene
    // planted above has no parameters, so a rewrite of it would show in its text.
    ASSERT_TRUE(scenes.storeGroup({"desk", "amp"}, {"/Level"}));
    EXPECT_EQ(text("Scene", "Stage", "Show"), R"({"devices":["amp","desk"],"parameters":[]})");
    // Restores a scene text with a level value, which the next step has to carry over.
    storage.write("Scene", "Stage", "Show",
                  R"({"devices":["amp","desk"],"parameters":[{"path":"/Level","value":"0x1.000000p+1"}]})");

    // One path added: the template takes its default, the scene its live value.
    set(gain, 7);
    ASSERT_TRUE(scenes.storeGroup({"amp"}, {"/Level", "/Mixer/Gain"}));
    EXPECT_EQ(text("Scene", "Stage", ".template"),
              R"({"devices":["amp"],"parameters":[{"path":"/Level","value":"0x1.000000p+0"},)"
              R"({"path":"/Mixer/Gain","value":"0x1.000000p+0"}]})");
    EXPECT_EQ(text("Scene", "Stage", "Show"),
              R"({"devices":["amp"],"parameters":[{"path":"/Level","value":"0x1.000000p+1"},)"
              R"({"path":"/Mixer/Gain","value":"0x1.c00000p+2"}]})");
    // Rewriting the group's presets leaves none of them current.
    EXPECT_EQ(scenes.current(), nullptr);

    ASSERT_TRUE(scenes.storeGroup({"amp"}, {"/Mixer/Gain"}));
    EXPECT_EQ(text("Scene", "Stage", "Show").find("/Level"), std::string::npos);

    // New devices over the same paths: the template and every scene take
    // them.
    ASSERT_TRUE(scenes.storeGroup({"rack"}, {"/Mixer/Gain"}));
    EXPECT_EQ(text("Scene", "Stage", ".template"),
              R"({"devices":["rack"],"parameters":[{"path":"/Mixer/Gain","value":"0x1.000000p+0"}]})");
    EXPECT_EQ(text("Scene", "Stage", "Show"),
              R"({"devices":["rack"],"parameters":[{"path":"/Mixer/Gain","value":"0x1.c00000p+2"}]})");

    // A second scene makes the deletion cover more than one preset.
    storage.write("Scene", "Stage", "Intro", "{}");
    ASSERT_TRUE(scenes.deleteGroup());
    Names groups;
    // Listed with the last argument true, the result names groups, so an empty list means the
    // folder is gone as well.
    storage.list("Scene", "", groups, true);
    EXPECT_TRUE(groups.empty());
}

TEST_F(PresetGroupTest, CreatesThePresetOfItsType)
{
    for (int type = 1; type <= 8; ++type) {
        PresetGroup group(&device, &storage, "", type);
        PresetGroup::Slot slot;
        ASSERT_TRUE(group.createPreset("n", slot)) << type;
        EXPECT_EQ(slot->getName(), "n");
    }
    // 9 is the first number past the accepted kinds 1 to 8; the slot must stay null.
    PresetGroup unknown(&device, &storage, "", 9);
    PresetGroup::Slot slot;
    EXPECT_FALSE(unknown.createPreset("n", slot));
    EXPECT_EQ(slot, nullptr);
    PresetGroup::Slot scene;
    ASSERT_TRUE(scenes.createPreset("n", scene));
    EXPECT_NE(dynamic_cast<ScenePreset*>(scene.get()), nullptr);
}

} // namespace preset_group_test
} // namespace XModel
