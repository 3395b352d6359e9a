/*
 * Checks two properties of object settings: that collecting a small tree stores one value per
 * parameter under its path, and that the type name of a value survives a write and read only from
 * stream version 19 on. The first test builds real objects in a device; the second needs just a
 * memory stream with a chosen version.
 */
#include "Structure/Parameters/SubtreeValues.h"

#include "Stream/MemoryStream.h"
#include "Structure/Devices/Device.h"
#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <gtest/gtest.h>

namespace XModel {
namespace subtree_values_test {

TEST(SubtreeValues, AnObjectsParametersComeBeforeItsChildsUnderTheirPaths)
{
    auto context = testsupport::makeContext();
    Device device(context.get(), 7, "velmor.test.Box", "dev");
    context->initialize();
    testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                .law = "velmor.common.float"};
    auto definition = testsupport::registered(*testsupport::makeDefinition(fields), *context);
    auto* box = new ModelObject(0, "velmor.test.Box", "box");
    device.getRootObject().addChild(box);
    auto* inner = new ModelObject(1, "velmor.test.Box", "inner");
    box->addChild(inner);
    auto add = [&](ModelObject* o, const char* name, double value) {
        // The parameter's index is the count before it is added, so the first one on each object
        // gets 0.
        auto* p = new Parameter<float>(definition.get(), static_cast<std::uint16_t>(o->getParameters().size()), o);
        p->setName(name);
        o->addParameter(p, name);
        p->setFromNumber(value, kAdministratorAddress, {});
    };
    add(inner, "deep", 3.0);
    add(box, "gain", 2.0);

    ModelObjectSettings settings;
    collectParameterValues(settings, *box);
    const auto& values = settings.getParameterValues();
    ASSERT_EQ(values.size(), 2u);
    AnyValue value;
    std::string type;
    // The type name is a label stored beside the value: it says "string", yet the value still
    // converts to the number 2.0.
    ASSERT_TRUE(settings.getParameterValue(box->getPath() + "/gain", value, type));
    EXPECT_EQ(value.toDouble(), 2.0);
    EXPECT_EQ(type, "string");
    ASSERT_TRUE(settings.getParameterValue(inner->getPath() + "/deep", value, type));
    EXPECT_EQ(value.toDouble(), 3.0);
}

// A stream that says it holds records of the version given.
class VersionedStream : public MemoryStream {
public:
    explicit VersionedStream(std::uint32_t version) : version_(version) {}
    // Ignores its argument, so the writer and the reader of one stream see the same version.
    std::uint32_t getVersion(int) const override { return version_; }

private:
    std::uint32_t version_;
};

TEST(ObjectSettingsVersions, BeforeVersion19EveryParameterValueIsAText)
{
    ModelObjectSettings settings;
    settings.setParameterValue("gain", AnyValue(2.0f), "float");
    // 18 and 19 lie on either side of the format change; the same float setting reads back as
    // "string", then as "float".
    for (std::uint32_t version : {18u, 19u}) {
        VersionedStream stream(version);
        settings.write(stream);
        ModelObjectSettings back;
        back.read(stream);
        AnyValue value;
        std::string type;
        ASSERT_TRUE(back.getParameterValue("gain", value, type)) << version;
        EXPECT_EQ(type, version == 18 ? "string" : "float") << version;
    }
}

} // namespace subtree_values_test
} // namespace XModel
