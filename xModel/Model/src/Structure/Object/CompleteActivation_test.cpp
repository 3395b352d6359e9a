/*
 * Checks what Device::completeActivation does to a small object tree: it reads the root mute
 * properties, runs the creation-complete passes and sets flags on parameters. The fixture supplies
 * a device whose root is a Counting object, and its helpers hang parameters and children below
 * that root. Each test sets properties first and activates afterwards, then looks at the mute
 * record, the pass count and the flags, or at the exception that ended the activation.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Parameters/Parameter.h"
#include "ParameterCore/ParameterFlags.h"
#include "Structure/testsupport/Definitions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace XModel {
namespace complete_activation_test {

using namespace testsupport;

// Counts the creation-complete passes it is told of.
class Counting : public ModelObject {
public:
    explicit Counting(const std::string& name) : ModelObject(0, "Box", name) {}
    // Returning false asks for no further pass, so a single activation leaves the count at 1.
    bool onModelCreationComplete(unsigned) override
    {
        ++passes;
        return false;
    }
    int passes = 0;
};

struct CompleteActivationTest : ::testing::Test {
    CompleteActivationTest() : context(makeContext()), device(context.get(), 1, "Box", "dev")
    {
        node = new Counting("Node");
        // The tests keep using the plain pointer to set properties and to read the pass count
        // after the object has been handed to the device.
        device.replaceRootObject(node);
    }

    // The result refers to an element of a growing vector, so it must be used before the next
    // call. The definition it points to does not move, which lets parameters keep its address.
    std::unique_ptr<ParameterDefinition<float>>& definition(std::uint32_t flags)
    {
        DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                       .law = "velmor.common.float"};
        // Bit 0x10000 is set on every definition made here, whatever flags the test asks for.
        fields.flags = 0x10000 | flags;
        definitions.push_back(registered(*makeDefinition(fields), *context));
        return definitions.back();
    }

    ParameterBase& parameter(ModelObject& owner, const std::string& name, std::uint32_t flags)
    {
        // The id is the number of parameters the owner already has, so the first gets 0 and the
        // next 1.
        auto* p = new Parameter<float>(definition(flags).get(), static_cast<std::uint16_t>(owner.getParameters().size()),
                                       &owner);
        p->setName(name);
        owner.addParameter(p, name);
        return *p;
    }

    ModelObject& child(ModelObject& parent, const std::string& name)
    {
        auto* o = new ModelObject(0, "Box", name);
        parent.addChild(o);
        return *o;
    }

    static bool has(ParameterBase& p, std::uint32_t flag) { return (p.getFlags(false) & flag) != 0; }

    // Members are destroyed in reverse order: the device goes first, then the definitions its
    // parameters point to, and the context they were registered with goes last.
    std::unique_ptr<LibContext> context;
    std::vector<std::unique_ptr<ParameterDefinition<float>>> definitions;
    Device device;
    Counting* node = nullptr;
};

TEST_F(CompleteActivationTest, ReadsTheRootMuteRunsThePassesAndMarksParameters)
{
    ParameterBase& master = parameter(*node, "master", 0);
    ParameterBase& changed = parameter(*node, "serial", ParameterFlag::IsProvisioning);
    ParameterBase& untouched = parameter(*node, "site", ParameterFlag::IsProvisioning);
    // 4.0 lies within the range 0 to 10 and differs from the default 1.0, which is what gets this
    // parameter locked; "site" keeps 1.0 and stays open.
    changed.setFromNumber(4.0, kAdministratorAddress, {});
    ModelObject& speaker = child(*node, "speaker");
    // The property sits on the speaker while the parameters checked for it sit one level lower, on
    // the driver.
    speaker.setProperty("xmodel.speaker.tuning", AnyValue(MString("true")));
    ModelObject& driver = child(speaker, "driver");
    ParameterBase& eq = parameter(driver, "eq", 0);
    ParameterBase& level = parameter(driver, "level", ParameterFlag::Sensor);
    ParameterBase& plain = parameter(child(*node, "other"), "gain", 0);

    node->setProperty("xmodel.root.muteobject", AnyValue(MString("/master")));
    node->setProperty("xmodel.root.mutevalue", AnyValue(MString("-20.5")));
    // One time is given as a number and the other as text, so both forms have to convert.
    node->setProperty("xmodel.root.mutetime", AnyValue(100));
    node->setProperty("xmodel.root.unmutetime", AnyValue(MString("250")));
    device.completeActivation();

    EXPECT_EQ(device.rootMute().parameter, &master);
    EXPECT_DOUBLE_EQ(device.rootMute().value, -20.5);
    EXPECT_EQ(device.rootMute().muteTime, 100u);
    EXPECT_EQ(device.rootMute().unmuteTime, 250u);
    EXPECT_EQ(node->passes, 1);
    EXPECT_TRUE(has(changed, ParameterFlag::Const)) << "a provisioning value away from its default is locked";
    EXPECT_FALSE(has(untouched, ParameterFlag::Const));
    EXPECT_TRUE(has(eq, ParameterFlag::NotSynchronized)) << "the mark holds for the whole subtree";
    EXPECT_FALSE(has(level, ParameterFlag::NotSynchronized)) << "sensors stay synchronised";
    EXPECT_FALSE(has(plain, ParameterFlag::NotSynchronized));
    EXPECT_FALSE(has(master, ParameterFlag::NotSynchronized));
}

TEST_F(CompleteActivationTest, ARootMuteThatDoesNotConvertStopsBeforeThePasses)
{
    struct Case {
        const char* value;
        const char* time;
        bool outOfRange;
    };
    // Text that holds no number at all must give invalid_argument. 99999999999 is above
    // 4294967295, the largest unsigned 32-bit value, and -1 is below zero; both are numbers and
    // must give out_of_range.
    for (const Case& c : {Case{"", "1", false}, Case{"x", "1", false}, Case{"1", "", false},
                          Case{"1", "99999999999", true}, Case{"1", "-1", true}}) {
        // A property is entered once: each case gets a new top object.
        node = new Counting("Node");
        device.replaceRootObject(node);
        // No parameter exists at this path, yet the value and the times are still converted, so a
        // bad one throws all the same.
        node->setProperty("xmodel.root.muteobject", AnyValue(MString("/nothing")));
        node->setProperty("xmodel.root.mutevalue", AnyValue(MString(c.value)));
        node->setProperty("xmodel.root.mutetime", AnyValue(MString(c.time)));
        node->setProperty("xmodel.root.unmutetime", AnyValue(MString("1")));
        if (c.outOfRange)
            EXPECT_THROW(device.completeActivation(), std::out_of_range) << c.value << "/" << c.time;
        else
            EXPECT_THROW(device.completeActivation(), std::invalid_argument) << c.value << "/" << c.time;
    }
    // Each case replaced the node, so this count belongs to the object of the last case.
    EXPECT_EQ(node->passes, 0);
    EXPECT_EQ(device.rootMute().parameter, nullptr) << "a path to no parameter names none";
}

TEST_F(CompleteActivationTest, WithoutANodeNothingHappens)
{
    // The only difference from the fixture's root is the name, "Top" instead of "Node", and that
    // is enough for the activation to be refused.
    device.replaceRootObject(new Counting("Top"));
    EXPECT_THROW(device.completeActivation(), BadObjectException);
}

} // namespace complete_activation_test
} // namespace XModel
