#include "Presets/PresetManager.h"

#include "Console/testsupport/ConsoleFixture.h"
#include "Presets/PresetType.h"
#include "Storage/PresetStorage.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace XModel {
namespace preset_manager_test {

using Names = std::list<std::string>;

// Writes down every report as one line.
class RecordingListener : public IPresetsPO {
public:
    std::vector<std::string> calls;
    int versions = 0;
    void setLastRecalled(const std::string& type, const std::string& group, const std::string& name) override
    {
        calls.push_back("recalled " + type + "/" + group + "/" + name);
    }
    void setLastRecalledChanged(const std::string& type, const std::string& group, bool changed) override
    {
        calls.push_back("changed " + type + "/" + group + (changed ? " 1" : " 0"));
    }
    void groupAdded(const std::string& type, const std::string& group) override
    {
        calls.push_back("added " + type + "/" + group);
    }
    void groupRemoved(const std::string& type, const std::string& group) override
    {
        calls.push_back("removed " + type + "/" + group);
    }
    void groupNameChanged(const std::string& type, const std::string& group, const std::string& newGroup) override
    {
        calls.push_back("renamed " + type + "/" + group + "->" + newGroup);
    }
    void renewVersion() override { ++versions; }

    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
};

// Level, Mixer/Gain and Mixer/Trim are "InPreset" floats in [0, 10],
// default 1.
struct PresetManagerTest : testsupport::ConsoleFixture, ::testing::Test {
    PresetStorageMemory storage;
    RecordingListener listener;
    PresetManager manager{&device, &listener, &storage,
                          PresetManager::kSpecialCurrent | PresetManager::kSpecialGlobals, 2};
    std::string version;

    void set(Parameter<float>& p, float v) { p.setFromAnyValue(AnyValue(v), kAdministratorAddress, {.force = true}); }
    float value(Parameter<float>& p) { return p.getAnyValue(kAdministratorAddress, {.force = true}).as<float>(); }
    std::string text(const std::string& type, const std::string& name, const std::string& group = {})
    {
        std::string out;
        storage.read(type, group, name, out);
        return out;
    }
    Names names(const std::string& type, const std::string& group = {})
    {
        Names out;
        storage.list(type, group, out, false);
        out.sort();
        return out;
    }
};

TEST_F(PresetManagerTest, StartUpMakesTheSpecialPresetsFromTheModel)
{
    set(level, 4);
    ASSERT_TRUE(manager.initialize());
    EXPECT_EQ(names("System"), (Names{"Current", "Default", "Globals"}));
    EXPECT_NE(text("System", "Current").find("0x1.000000p+2"), std::string::npos) << text("System", "Current");
    EXPECT_EQ(value(level), 4.0f);
}

TEST_F(PresetManagerTest, ABrokenCurrentIsMadeAnewAtStartUp)
{
    storage.write("System", "", "Current", R"({"parameters":[{"path":"/Gone","value":1}]})");
    set(level, 6);
    ASSERT_TRUE(manager.initialize());
    EXPECT_NE(text("System", "Current").find("0x1.800000p+2"), std::string::npos) << text("System", "Current");
}

TEST_F(PresetManagerTest, TickStoresCurrentOnlyWhenItChanged)
{
    ASSERT_TRUE(manager.initialize());
    const std::string before = text("System", "Current");
    manager.tick(0);
    EXPECT_EQ(text("System", "Current"), before);
    set(trim, 8);
    manager.tick(0);
    EXPECT_NE(text("System", "Current"), before);
    EXPECT_NE(text("System", "Current").find("0x1.000000p+3"), std::string::npos);
}

TEST_F(PresetManagerTest, AdmissionRefusesTemplatesAndLockedSpeakers)
{
    ASSERT_TRUE(manager.initialize());
    storage.write("Local", "", ".template", "{}");
    EXPECT_FALSE(manager.recallPreset("Local", "", ".template", kAdministratorAddress));
    ASSERT_TRUE(manager.addPreset("Local", "", "A", version, kAdministratorAddress));
    EXPECT_FALSE(manager.renamePreset("Local", "", "A", ".template", version, kAdministratorAddress));
    EXPECT_EQ(names("Local"), (Names{".template", "A"}));

    ASSERT_TRUE(manager.addPreset("Speaker", "", "S", version, kAdministratorAddress));
    manager.setSpeakerLock(true);
    EXPECT_FALSE(manager.recallPreset("Speaker", "", "S", InternalAddress(1, &top())));
    EXPECT_FALSE(manager.recallPreset("Speaker", "", "S", InternalAddress(7)));
    EXPECT_TRUE(manager.recallPreset("Speaker", "", "S", kAdministratorAddress));
    EXPECT_TRUE(manager.recallPreset("Local", "", "A", InternalAddress(7)));
    EXPECT_FALSE(manager.factoryReset("provisioningClear"));
}

TEST_F(PresetManagerTest, OnlyAddGroupRegistersANamedGroup)
{
    ASSERT_TRUE(manager.initialize());
    EXPECT_FALSE(manager.recallPreset("Scene", "Stage", "Show", kAdministratorAddress));
    EXPECT_EQ(manager.findGroup("Scene", "Stage"), nullptr);
    EXPECT_FALSE(listener.has("added Scene/Stage"));

    // A template that cannot be written leaves no group behind.
    EXPECT_FALSE(manager.addGroup("Scene", "..", {}, {"/Level"}, version, kAdministratorAddress));
    EXPECT_EQ(manager.findGroup("Scene", ".."), nullptr);
    EXPECT_TRUE(listener.has("removed Scene/.."));

    ASSERT_TRUE(manager.addGroup("Scene", "Stage", {"amp"}, {"/Level"}, version, kAdministratorAddress));
    EXPECT_TRUE(listener.has("added Scene/Stage"));
    EXPECT_FALSE(manager.addGroup("Scene", "Stage", {"amp"}, {"/Level"}, version, kAdministratorAddress));
    ASSERT_TRUE(manager.addPreset("Scene", "Stage", "Show", version, kAdministratorAddress));
    ASSERT_TRUE(manager.renameGroup("Scene", "Stage", "Hall", version, kAdministratorAddress));
    EXPECT_TRUE(listener.has("renamed Scene/Stage->Hall"));
    ASSERT_TRUE(manager.deleteGroup("Scene", "Hall", version, kAdministratorAddress));
    EXPECT_EQ(manager.findGroup("Scene", "Hall"), nullptr);
    Names groups;
    storage.list("Scene", "", groups, true);
    EXPECT_TRUE(groups.empty());
}

TEST_F(PresetManagerTest, DeletingTheRecalledPresetClearsTheLastRecalled)
{
    ASSERT_TRUE(manager.initialize());
    ASSERT_TRUE(manager.addPreset("Local", "", "A", version, kAdministratorAddress));
    ASSERT_TRUE(manager.addPreset("Local", "", "B", version, kAdministratorAddress));
    ASSERT_TRUE(manager.recallPreset("Local", "", "A", kAdministratorAddress));
    listener.calls.clear();
    ASSERT_TRUE(manager.deletePreset("Local", "", "B", version, kAdministratorAddress));
    EXPECT_FALSE(listener.has("recalled Local//"));
    ASSERT_TRUE(manager.deletePreset("Local", "", "A", version, kAdministratorAddress));
    EXPECT_TRUE(listener.has("recalled Local//"));
}

TEST_F(PresetManagerTest, ConfigResetKeepsGlobalsAndSystemResetRemakesIt)
{
    ASSERT_TRUE(manager.initialize());
    const std::string marker = R"({"parameters":[],"marker":1})";
    storage.write("System", "", "Globals", marker);
    storage.write("Local", "", "Old", "{}");
    storage.write("Scene", "Stage", "Show", "{}");
    set(level, 7);

    ASSERT_TRUE(manager.factoryReset("config"));
    EXPECT_EQ(text("System", "Globals"), marker);
    EXPECT_EQ(names("Local"), (Names{"Preset 1", "Preset 2"}));
    Names groups;
    storage.list("Scene", "", groups, true);
    EXPECT_TRUE(groups.empty());
    // "Default" was recalled: every value is back at its default.
    EXPECT_EQ(value(level), 1.0f);

    ASSERT_TRUE(manager.factoryReset("system"));
    EXPECT_NE(text("System", "Globals"), marker);
    EXPECT_FALSE(manager.factoryReset("everything"));
}

TEST_F(PresetManagerTest, CollectionsGoThroughStorage)
{
    ASSERT_TRUE(manager.initialize());
    std::string out;
    std::string expected = "v1";
    ASSERT_TRUE(manager.sendPresets(
        R"({"collection":"complete","metadata":["name"],"types":["System"],"version":"v1"})", expected, out,
        kAdministratorAddress));
    EXPECT_EQ(out, R"({"collection":"complete","metadata":["name"],"presets":[{"name":"Current","type":"System"},)"
                   R"({"name":"Default","type":"System"},{"name":"Globals","type":"System"}],)"
                   R"("types":["System"],"version":"v1"})");
    const int before = listener.versions;
    ASSERT_TRUE(manager.receivePresets(
        R"({"collection":"partial","presets":[{"name":"G","type":"Scene","group":"Hall","text":{}}],"version":"v1"})",
        expected, out, kAdministratorAddress));
    EXPECT_EQ(listener.versions, before + 1);
    EXPECT_NE(manager.findGroup("Scene", "Hall"), nullptr);

    manager.setEnabled(false);
    EXPECT_FALSE(manager.sendPresets(R"({"collection":"partial"})", expected, out, kAdministratorAddress));
    EXPECT_FALSE(manager.recallPreset("Local", "", "Preset 1", kAdministratorAddress));
}

TEST_F(PresetManagerTest, RevalidationAndObjectRenamesReachStoredPresets)
{
    ASSERT_TRUE(manager.initialize());
    storage.write("Local", "", "L", R"({"parameters":[{"path":"/Level","value":50}]})");
    ASSERT_TRUE(manager.revalidateStoredPresets());
    EXPECT_EQ(text("Local", "L").find("50"), std::string::npos) << text("Local", "L");

    storage.write("Local", "", "R", R"({"parameters":[{"path":"/Old/Gain","value":2}]})");
    ASSERT_TRUE(manager.renameObjectInStoredPresets(&mixer, "/Old"));
    EXPECT_NE(text("Local", "R").find("/Mixer/Gain"), std::string::npos) << text("Local", "R");
    EXPECT_FALSE(manager.renameObjectInStoredPresets(nullptr, "/Old"));
}

} // namespace preset_manager_test
} // namespace XModel
