#include "Compile/InitialValuesPreset.h"

#include "Address/LocalObjectAddress.h"
#include "Structure/testsupport/TreeTesting.h"
#include "ParameterCore/ParameterFlags.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace XModelInterCom {
namespace {

using namespace XModel;

class InitialValuesPresetTest : public ::testing::Test, public testsupport::TreeTesting {
protected:
    // A parameter of its own definition with the given flags, set away from
    // its default of 1.
    void changed(ModelObject& owner, std::uint16_t index, const std::string& name, std::uint32_t flags)
    {
        testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                    .law = "velmor.common.float", .name = name, .flags = flags};
        definitions.push_back(testsupport::registered(*testsupport::makeDefinition(fields), *context));
        auto p = std::make_unique<Parameter<float>>(definitions.back().get(), index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        p.release()->setFromAnyValue(AnyValue(4.0f), kAdministratorAddress, {.force = true});
    }
    std::vector<std::unique_ptr<ParameterDefinition<float>>> definitions;
};

TEST_F(InitialValuesPresetTest, OnlyChangedParametersAPresetWouldCarryAreTaken)
{
    ModelObject& box = child(top(), "box");
    parameter(box, 0, "AtDefault");
    changed(box, 1, "Preset", ParameterFlag::InPreset);
    changed(box, 2, "Current", ParameterFlag::InCurrent);
    changed(box, 3, "Neither", 0);
    changed(box, 4, "Sensor", ParameterFlag::InPreset | ParameterFlag::Sensor);
    changed(box, 5, "ReadOnly", ParameterFlag::InPreset | ParameterFlag::ReadOnly);
    changed(box, 6, "Const", ParameterFlag::InPreset | ParameterFlag::Const);
    changed(box, 7, "NotSynchronized", ParameterFlag::InPreset | ParameterFlag::NotSynchronized);

    InitialValuesPreset preset(device, true);
    EXPECT_EQ(preset.getName(), "InitialValues");
    std::vector<std::string> taken;
    for (const auto& entry : preset.entries())
        taken.push_back(entry.parameter->getName());
    EXPECT_EQ(taken, (std::vector<std::string>{"Preset", "Current"}));
    EXPECT_NE(preset.getText().find("Preset"), std::string::npos);

    InitialValuesPreset all(device, false);
    EXPECT_EQ(all.entries().size(), 3u);
}

TEST_F(InitialValuesPresetTest, ADeviceAtItsDefaultsGivesAnEmptyParameterList)
{
    parameter(child(top(), "box"), 0, "AtDefault");
    InitialValuesPreset preset(device, true);
    EXPECT_TRUE(preset.entries().empty());
    EXPECT_NE(preset.getText().find("\"parameters\""), std::string::npos);
}

} // namespace
} // namespace XModelInterCom
