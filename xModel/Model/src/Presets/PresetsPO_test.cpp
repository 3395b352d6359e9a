/*
 * Tests the version text alone, then a "Presets" object inside a small device tree. The fixture
 * builds the tree by hand in the order the object needs: attributes, property and parameters
 * first, then initialize() and pass 0 of model creation, so each test starts with a live manager.
 * The tests go in through exec commands or the command interface and check the replies, the
 * mirrored parameters and the storage. Prune and creation are called directly to show what is lost
 * and what stays.
 */
#include "Presets/PresetsPO.h"

#include "Attributes/Attribute.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/testsupport/TreeTesting.h"
#include "Storage/PresetStorage.h"
#include "Structure/Classes/MemberInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::DefinitionFields;
using testsupport::makeDefinition;
using testsupport::registered;

TEST(PresetVersionTextTest, IsAVersionFourUuid)
{
    // Collects each text so that the size at the end shows 200 draws without a repeat.
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = randomVersionText();
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23)
                EXPECT_EQ(text[k], '-') << text;
            else
                EXPECT_NE(std::string("0123456789abcdef").find(text[k]), std::string::npos) << text;
        }
        // Index 14 is the first digit of the third block and index 19 the first of the fourth,
        // just after the hyphens at 13 and 18.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// A device with "Presets" (memory storage, the special presets "Current"
// and "Default", two numbered local presets), its "Local", "Speaker" and
// "Scene" children, an "Audio" object, and the float parameter "/Level".
struct PresetsPOTest : testsupport::TreeTesting, ::testing::Test {
    std::unique_ptr<ParameterDefinition<MString>> text =
        registered(*makeDefinition(DefinitionFields<MString>{.law = "velmor.common.string"}), *context);
    // A plain pointer, since the constructor hands the object to the device's top object.
    PresetsPO* po = new PresetsPO(0, PresetsPO::kTypeId, "Presets");
    Parameter<float>& level = parameter(top(), 0, "Level");

    template <class T, class D> Parameter<T>& add(ModelObject& owner, D& definition, std::uint16_t index, const char* name)
    {
        // The unique_ptr holds the parameter until addParameter() has returned, and release() then
        // leaves it to the owner.
        auto p = std::make_unique<Parameter<T>>(definition.get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        return *p.release();
    }

    PresetsPOTest()
    {
        top().addChild(po);
        child(top(), "Audio");
        // initialize() copies both attributes, so they have to be present before it runs.
        po->addAttribute(new Attribute<unsigned int>(1, "SpecialPresets", 0, 15, 9, nullptr));
        po->addAttribute(new Attribute<unsigned int>(2, "LocalPresets", 0, 100, 2, nullptr));
        // No storage folder is set, so this property is enough to select memory storage and the
        // tests touch no files.
        po->setProperty("XModel.Presets.UseMemoryStorageAsDefault", AnyValue(MString("true")));
        // Model creation looks this parameter up and writes the first version into it, so it must
        // exist by then.
        add<MString>(*po, text, 0, "Version");
        // These two holders receive the reports of recalled local, system and speaker presets.
        // "Scene" below gets no group, so no test here can report a scene recall.
        for (const char* holder : {"Local", "Speaker"}) {
            ModelObject& h = child(*po, holder);
            add<MString>(h, text, 0, "Last recalled");
            parameter(h, 1, "Last recalled changed");
        }
        child(*po, "Scene");
        MemberInfo info;
        ModelObjectSettings settings;
        po->initialize(nullptr, info, settings);
        po->onModelCreationComplete(0u);
    }

    // The string definition goes before the device: no preset may read
    // those parameters during the device's shutdown.
    ~PresetsPOTest() override { po->onModelPruningBegin(); }

    std::string versionText()
    {
        return po->findParameter("Version", kAdministratorAddress)
            .getAnyValue(kAdministratorAddress, {.force = true})
            .toString();
    }
    // Runs an exec command as the administrator; its reply.
    std::string execute(const std::string& word, const std::vector<std::string>& values)
    {
        // The command's own result is ignored; success or failure shows in the JSON reply.
        std::vector<AnyValue> arguments;
        for (const std::string& value : values)
            arguments.emplace_back(MString(value));
        AnyValue result;
        po->getCommand(word, kAdministratorAddress).execute(arguments, result, kAdministratorAddress);
        return result.as<MString>();
    }
    // Usable only while there is a manager: after a prune the source gives null, and this would
    // dereference it.
    IPresetCommands& commands() { return *po->presetCommandsFor(kAdministratorAddress); }
    std::string lastRecalled()
    {
        return po->findChild("Local", kAdministratorAddress)
            .findParameter("Last recalled", kAdministratorAddress)
            .getAnyValue(kAdministratorAddress, {.force = true})
            .toString();
    }
};

TEST_F(PresetsPOTest, ChangesRenewTheVersionAndHandItBack)
{
    ASSERT_NE(po->manager(), nullptr);
    const std::string first = versionText();
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first, po->version());
    std::string text;
    // The first creation has already stored the special preset "Current", while "Globals" is not
    // among those switched on.
    EXPECT_TRUE(po->storage()->read("System", "", "Current", text));
    EXPECT_FALSE(po->storage()->read("System", "", "Globals", text));

    // Each reply is taken before the version is read: the two sides of an
    // EXPECT_EQ are evaluated in an order the compiler picks.
    const std::string created = execute("new", {"Local", "Preset 1"});
    EXPECT_EQ(created, R"({"status":"Preset new success","version":")" + versionText() + "\"}");
    const std::string second = versionText();
    // Storing a new preset renews the version, and the command source hands out the same text as
    // the parameter.
    EXPECT_NE(second, first);
    EXPECT_EQ(po->changedVersion(), second);
    const std::string updated = execute("update", {"Local", "Preset 1"});
    EXPECT_EQ(updated, R"({"status":"Preset update success","version":")" + versionText() + "\"}");
    // Updating an existing preset renews it again, although no preset was added.
    EXPECT_NE(versionText(), second);
    ASSERT_TRUE(commands().recallPreset("Local", "", "Preset 1", kAdministratorAddress));
    // The name travels from the manager through setLastRecalled() into the parameter under
    // "Local".
    EXPECT_EQ(lastRecalled(), "Preset 1");

    EXPECT_EQ(po->expectedVersion(), versionText());
    // The request carries the current version, which the command compares with expectedVersion().
    // The reply also holds the collection, so only its status and version are searched for.
    const std::string sent =
        execute("send", {R"({"collection":"complete","types":["Local"],"metadata":["name"],"version":")" +
                         versionText() + R"("})"});
    EXPECT_NE(sent.find(R"("status":"Preset send success")"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"("version":")" + versionText() + "\""), std::string::npos) << sent;
    // The same kind of request with another version is refused, and the reply then has no version
    // at all.
    EXPECT_EQ(execute("send", {R"({"collection":"complete","types":["Local"],"version":"stale"})"}),
              R"({"status":"Preset send failed"})");
}

TEST_F(PresetsPOTest, ExecCommandsReachTheManagerForWritersOnly)
{
    AnyValue result;
    ExecCommand& recall = po->getCommand("recall", kAdministratorAddress);
    ExecCommand& add = po->getCommand("new", kAdministratorAddress);
    ASSERT_TRUE(add.execute({AnyValue(MString("Local")), AnyValue(MString("P"))}, result, kAdministratorAddress));
    EXPECT_EQ(result.as<MString>(), R"({"status":"Preset new success","version":")" + versionText() + "\"}");
    EXPECT_TRUE(recall.execute({AnyValue(MString("Local")), AnyValue(MString("P"))}, result, kAdministratorAddress));
    // Unlike "new", a recall changes no stored preset, so its reply carries no version.
    EXPECT_EQ(result.as<MString>(), R"({"status":"Preset recall success"})");
    EXPECT_EQ(po->presetCommandsFor(kAdministratorAddress), po->manager());
    // Internal address 0 has no write access on this object, so it gets null although the manager
    // exists.
    EXPECT_EQ(po->presetCommandsFor(InternalAddress(0)), nullptr);
}

TEST_F(PresetsPOTest, PruningDropsTheManagerUntilTheNextCreation)
{
    std::string version;
    ASSERT_TRUE(commands().addPreset("Local", "", "Preset 1", version, kAdministratorAddress));
    po->onModelPruningBegin();
    EXPECT_EQ(po->manager(), nullptr);
    EXPECT_EQ(po->presetCommandsFor(kAdministratorAddress), nullptr);
    // The command is still registered after the prune; it finds no manager and answers with a
    // failure instead of crashing.
    EXPECT_EQ(execute("recall", {"Local", "Preset 1"}), R"({"status":"Preset recall failed"})");
    std::string message;
    EXPECT_FALSE(po->factoryReset("system", message));
    // The second creation builds a new manager on the kept storage, so "Preset 1" can be recalled
    // without being added again.
    po->onModelCreationComplete(0u);
    ASSERT_NE(po->manager(), nullptr);
    EXPECT_TRUE(commands().recallPreset("Local", "", "Preset 1", kAdministratorAddress));
}

TEST_F(PresetsPOTest, AKeptStorageKeepsTheSpecialPresets)
{
    // Leaving the special presets out applies to a storage being made; the
    // storage made at the first creation stays with its flags.
    po->onModelPruningBegin();
    // Set only after the first creation has made the storage, so the next creation never reaches
    // the branch that reads it.
    po->setProperty("XModel.Presets.DisableSpecialPresetsOnMemoryStorage", AnyValue(MString("true")));
    IPresetStorage* kept = po->storage();
    // With "Current" removed, finding it again below proves that the new manager wrote it, not
    // that it was left over.
    po->storage()->remove("System", "", "Current");
    po->onModelCreationComplete(0u);
    EXPECT_EQ(po->storage(), kept);
    std::string text;
    EXPECT_TRUE(po->storage()->read("System", "", "Current", text));
}

TEST_F(PresetsPOTest, BusinessLogicSwitchOnlyReachesTheManager)
{
    std::string version;
    ASSERT_TRUE(commands().addPreset("Local", "", "Preset 1", version, kAdministratorAddress));
    po->setBusinessLogicEnabled(false);
    EXPECT_FALSE(po->manager()->isEnabled());
    // The preset is still stored, so this failure comes from the switch alone; switching back on
    // makes the same recall work without a new creation.
    EXPECT_FALSE(commands().recallPreset("Local", "", "Preset 1", kAdministratorAddress));
    po->setBusinessLogicEnabled(true);
    EXPECT_TRUE(commands().recallPreset("Local", "", "Preset 1", kAdministratorAddress));
}

} // namespace
} // namespace XModel
