/*
 * Checks the preset kinds directly on a small model whose parameters differ in flags and in marks
 * set on their objects. Captures are tested by loading a preset without text and comparing the
 * paths of its entries. Validation, aliases and device lists are tested by giving a preset a text
 * or a live value and inspecting the entries and text that result. No preset group takes part;
 * storage appears just where aliases are written.
 */
#include "Presets/PresetKinds.h"

#include "Console/QuintrelPathUtils.h"
#include "Structure/testsupport/TreeTesting.h"
#include "ParameterCore/ParameterFlags.h"
#include "Presets/PresetJson.h"
#include "Storage/PresetStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace XModel {
namespace {

using testsupport::DefinitionFields;
using testsupport::makeDefinition;
using testsupport::registered;

// A model whose parameters carry every flag mix the captures tell apart:
//   /Local       InPreset
//   /Fixed       InPreset ReadOnly
//   /Global      InCurrent
//   /Prov        IsProvisioning ReadOnly, alias "Serial"
//   /ProvReset   IsProvisioning IsResettable
//   /Meter       InPreset Sensor
//   /Dsp/Eq      InPreset, object marked user DSP
//   /Spk/Tune    InPreset Const, object marked speaker tuning
//   /Spk/In/Deep InPreset, below the tuning object
struct PresetKindsTest : testsupport::TreeTesting, ::testing::Test {
    // Parameters are built on raw pointers to these definitions. Holding them through unique_ptr
    // keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<ParameterDefinition<float>>> definitions;

    ParameterBase& add(ModelObject& owner, std::uint16_t index, const std::string& name, std::uint32_t flags,
                       const std::string& alias = {})
    {
        DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                       .law = "velmor.common.float"};
        fields.flags = flags;
        definitions.push_back(registered(*makeDefinition(fields), *context));
        // The alias is set on the definition, while the preset asks the parameter for it, so the
        // test also relies on that look-up reaching the definition.
        if (!alias.empty())
            definitions.back()->setProperty("xmodel.provisioning.alias", AnyValue(MString(alias)));
        auto p = std::make_unique<Parameter<float>>(definitions.back().get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        // The owner already has the raw pointer, so the unique_ptr must let go or it would delete
        // the parameter on return.
        return *p.release();
    }

    PresetKindsTest()
    {
        using namespace ParameterFlag;
        add(top(), 0, "Local", InPreset);
        add(top(), 1, "Fixed", InPreset | ReadOnly);
        add(top(), 2, "Global", InCurrent);
        add(top(), 3, "Prov", IsProvisioning | ReadOnly, "Serial");
        add(top(), 4, "ProvReset", IsProvisioning | IsResettable);
        add(top(), 5, "Meter", InPreset | Sensor);
        ModelObject& dsp = child(top(), "Dsp");
        // The mark sits on the object and not on Eq, which therefore qualifies for the system
        // capture by inheritance alone.
        dsp.setProperty("xmodel.preset.userdsp", AnyValue(MString("true")));
        add(dsp, 0, "Eq", InPreset);
        ModelObject& spk = child(top(), "Spk");
        spk.setProperty("xmodel.speaker.tuning", AnyValue(MString("true")));
        add(spk, 0, "Tune", InPreset | Const);
        // In carries no mark itself, so Deep shows that the tuning mark passes down through an
        // unmarked level.
        add(child(spk, "In"), 0, "Deep", InPreset);
    }

    static std::set<std::string> paths(const ParameterPreset& preset)
    {
        // A set, so the comparison ignores the order of the capture walk.
        std::set<std::string> out;
        for (const auto& entry : preset.entries())
            out.insert(entry.parameter->getPath());
        return out;
    }

};

TEST_F(PresetKindsTest, EachKindCapturesItsParameters)
{
    using Set = std::set<std::string>;
    // Fixed and Meter are expected nowhere: one is read-only and the other a sensor. Tune is Const
    // and still belongs to the speaker capture. Eq appears for both Local and System, since the
    // user DSP mark adds it to one without taking it from the other.
    const struct {
        std::unique_ptr<ParameterPreset> preset;
        Set expected;
    } cases[] = {
        {std::make_unique<LocalPreset>(&device, "l"), Set{"/Local", "/Dsp/Eq"}},
        {std::make_unique<GlobalsPreset>(&device, "g"), Set{"/Global"}},
        {std::make_unique<SystemPreset>(&device, "s"), Set{"/Dsp/Eq"}},
        {std::make_unique<SpeakerPreset>(&device, "k"), Set{"/Spk/Tune", "/Spk/In/Deep"}},
        {std::make_unique<ProvisioningPreset>(&device, "p", false, true), Set{"/Prov", "/ProvReset"}},
        {std::make_unique<ProvisioningPreset>(&device, "r", true, true), Set{"/ProvReset"}},
    };
    for (const auto& c : cases) {
        // No text was set, so this load makes the preset capture its list from the model.
        ASSERT_TRUE(c.preset->load(false)) << c.preset->getName();
        EXPECT_EQ(paths(*c.preset), c.expected) << c.preset->getName() << " " << c.preset->getText();
    }
}

TEST_F(PresetKindsTest, CapturedValuesAreDefaultsOrZeros)
{
    LocalPreset local(&device, "l");
    ASSERT_TRUE(local.load(false));
    for (const auto& entry : local.entries())
        EXPECT_TRUE(entry.value == AnyValue(1.0f)) << entry.parameter->getPath();
    ProvisioningPreset prov(&device, "p", false, true);
    ASSERT_TRUE(prov.load(false));
    // The definitions default to 1, so the 0 can only come from the provisioning kind's own
    // default rule.
    for (const auto& entry : prov.entries())
        EXPECT_TRUE(entry.value == AnyValue(0.0f)) << entry.parameter->getPath();
}

TEST_F(PresetKindsTest, SystemPresetRefusesChangesThroughItsGroup)
{
    SystemPreset system(&device, "s");
    EXPECT_FALSE(system.store());
    EXPECT_FALSE(system.allowsAdd());
    EXPECT_FALSE(system.allowsDelete());
    EXPECT_FALSE(system.allowsRename());
    ProvisioningPreset prov(&device, "p", false, true);
    EXPECT_FALSE(prov.allowsAdd());
    EXPECT_FALSE(prov.allowsDelete());
    // Provisioning restricts add and delete and leaves rename as it is inherited.
    EXPECT_TRUE(prov.allowsRename());
}

TEST_F(PresetKindsTest, ReconcileDropsAddsAndRepairs)
{
    LocalPreset local(&device, "l");
    // /Dsp/Eq is missing, /Global is no longer captured, /Local is above Max.
    local.setText(R"({"parameters":[{"path":"/Local","value":50},{"path":"/Global","value":3}]})");
    ASSERT_TRUE(local.load(false));
    ASSERT_TRUE(local.validate());
    // The stored and captured lists both name two paths, so their length shows no difference. The
    // mark has to come from the unmatched /Global and from 50 lying above the maximum of 10.
    EXPECT_TRUE(local.isModified());
    EXPECT_EQ(paths(local), (std::set<std::string>{"/Local", "/Dsp/Eq"}));
    // Both end at 1 for different reasons: /Local loses its out-of-range value to the default, and
    // /Dsp/Eq is newly captured.
    for (const auto& entry : local.entries())
        EXPECT_TRUE(entry.value == AnyValue(1.0f));

    LocalPreset kept(&device, "k");
    kept.setText(R"({"parameters":[{"path":"/Local","value":4},{"path":"/Dsp/Eq","value":2}]})");
    ASSERT_TRUE(kept.load(false));
    const std::string before = kept.getText();
    ASSERT_TRUE(kept.validate());
    EXPECT_FALSE(kept.isModified());
    // The paths match and 4 and 2 are in range, so nothing is rewritten. The plain numbers in the
    // text would otherwise have turned into hexadecimal floats.
    EXPECT_EQ(kept.getText(), before);
}

TEST_F(PresetKindsTest, ProvisioningAliasesBecomePresets)
{
    QuintrelPathUtils utils(device);
    // /Prov carries ReadOnly, hence the forced write from the administrator address.
    utils.findParameter("/Prov").setFromAnyValue(AnyValue(2.5f), kAdministratorAddress, {.force = true});
    ProvisioningPreset prov(&device, "p", false, true);
    ASSERT_TRUE(prov.load(false));
    // /ProvReset is captured too but has no alias, so one record is expected for two entries.
    ASSERT_EQ(prov.aliases().size(), 1u);
    EXPECT_EQ(prov.aliases()[0].alias, "Serial");
    // Must come before storeAliases, which writes the values held by the entries. The load put 0
    // there, and this call replaces it with the live 2.5.
    ASSERT_TRUE(prov.store());
    PresetStorageMemory storage;
    ASSERT_TRUE(prov.storeAliases(storage));
    std::string text;
    ASSERT_TRUE(storage.read("Provisioning", "", "Serial", text));
    // An alias is stored as plain decimal text, unlike the hexadecimal floats inside a preset's
    // JSON.
    EXPECT_EQ(text, "2.5");
}

TEST_F(PresetKindsTest, DeviceListsAndScenes)
{
    DevicePreset devices(&device, "d");
    const struct {
        const char* text;
        bool ok;
        std::size_t count;
    } cases[] = {
        {"", true, 0},        {"{}", true, 0},          {R"({"devices":[]})", true, 0},
        {R"({"devices":["a","b"]})", true, 2}, {R"({"devices":[1]})", false, 0}, {R"({"devices":"a"})", false, 0},
        {"[]", false, 0},
    };
    for (const auto& c : cases) {
        // One object serves all cases, so the failing texts that follow the two-name list also
        // show that old names are cleared.
        devices.setText(c.text);
        EXPECT_EQ(devices.load(false), c.ok) << c.text;
        EXPECT_EQ(devices.devices().size(), c.count) << c.text;
    }
    EXPECT_TRUE(devices.setDevices({"b", "a"}));
    EXPECT_TRUE(devices.hasSameDevices({"a", "b"}));
    // The lengths agree and "a" is in both lists, yet a repeated name does not stand in for the
    // missing "b".
    EXPECT_FALSE(devices.hasSameDevices({"a", "a"}));

    ScenePreset scene(&device, "s");
    scene.setText(R"({"devices":[1],"parameters":[{"path":"/Local","value":2}]})");
    // The device list is read first and its number is refused, so the valid parameter after it
    // never becomes an entry.
    EXPECT_FALSE(scene.load(false));
    EXPECT_TRUE(scene.entries().empty());
    scene.setText(R"({"parameters":[{"path":"/Local","value":2}]})");
    // A scene text without a devices member is accepted and gives an empty device list.
    ASSERT_TRUE(scene.load(false));
    EXPECT_EQ(scene.entries().size(), 1u);
    scene.setDevices({"amp"});
    ASSERT_TRUE(scene.writeValuesJson());
    // The device list was added beside the parameters without losing them, and the plain 2 comes
    // back in the stored form, 1 x 2.
    EXPECT_EQ(scene.getText(), R"({"devices":["amp"],"parameters":[{"path":"/Local","value":"0x1.000000p+1"}]})");
    // newInstance returns a raw pointer that the caller owns.
    std::unique_ptr<Preset> other(scene.newInstance());
    EXPECT_NE(dynamic_cast<ScenePreset*>(other.get()), nullptr);
}

} // namespace
} // namespace XModel
