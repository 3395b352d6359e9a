/*
 * Exercises parameter bindings and the two tables behind them on a small tree: a device, its root
 * object and a model object with one float parameter. Most tests add a binding, set the parameter
 * with notification and look at what the recording abstraction was sent or now holds; the meter
 * test goes the other way and writes the control. Control 1 is the writable one and control 2 the
 * read-only meter. The later tests cover lookups by name, index and address, the search up the
 * tree, and control values that reach the device because no binding takes them.
 */
#include "Structure/Bindings/ParameterBinding.h"
#include "Structure/Bindings/ParameterBindingTable.h"

#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterFlags.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::RecordingDeviceAbstraction;

// Full scale is the model's number less 50.
class OffsetDA : public RecordingDeviceAbstraction {
public:
    using RecordingDeviceAbstraction::RecordingDeviceAbstraction;
    // A subtraction does not commute with a script's multiplication, so the result shows which ran
    // first: 3 doubled and then converted is -44, converted first it would be -94.
    double convertToFS(double x) const override { return x - 50.0; }
};

// A device whose read hook counts the reads of the parameter named "gain"
// and, while an override is set, answers them with it, as a host's
// override does.
class GainOverridingDevice : public Device {
public:
    using Device::Device;
    bool deviceOverrideParameterGet(ModelObject&, ParameterBase& parameter, AnyValue& value,
                                    const GlobalAddress&) override
    {
        if (parameter.getName() != "gain")
            return false;
        // Counted before the override is looked at, so reads the model answers itself are counted
        // as well.
        ++gainReads;
        if (!override)
            return false;
        value = AnyValue(*override);
        return true;
    }
    int gainReads = 0;
    std::optional<float> override;
};

// One object named "box" below the device's root, with the parameter "gain" at index 0 and the
// abstraction "mix" in slot 0. The tests pass these two zeros as the first arguments of
// addParameterBinding, followed by the control's id.
struct ParameterBindingTest : ::testing::Test {
    ParameterBindingTest()
        : context(testsupport::makeContext()), device(context.get(), 7, "velmor.test.Box", "dev")
    {
        context->initialize();
        testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                    .law = "velmor.common.float"};
        definition = testsupport::registered(*testsupport::makeDefinition(fields), *context);
        object = new ModelObject(0, "velmor.test.Box", "box");
        device.getRootObject().addChild(object);
        gain = new Parameter<float>(definition.get(), 0, object);
        gain->setName("gain");
        object->addParameter(gain, "gain");
        // The property is set before completeSetup, and the tests then address the elements with x
        // 0 and 1.
        da.setProperty("channels", AnyValue(2));
        da.completeSetup();
        // Not owned: da is a member of the fixture, and an owning slot would delete it.
        object->bindDeviceAbstraction(0, "mix", &da, false);
        // The initial values are sent and then forgotten, so that sent holds only what a test
        // itself causes.
        da.sendAllParameters();
        da.sent.clear();
    }
    // Notification is what makes a set reach the bindings, so tests that expect traffic go through
    // here.
    void set(double x) { gain->setFromNumber(x, kAdministratorAddress, {.notify = true}); }

    std::unique_ptr<LibContext> context;
    GainOverridingDevice device;
    std::unique_ptr<ParameterDefinition<float>> definition;
    ModelObject* object = nullptr;
    Parameter<float>* gain = nullptr;
    // Must stand before da, whose initialiser dereferences it. Members are destroyed in reverse
    // order, so da goes while the tree still holds bindings to its controls, the case
    // ParameterBinding::parameterDestroyed is there for.
    std::unique_ptr<DeviceAbstractionInterface> interface = testsupport::makeMixerInterface();
    OffsetDA da{*interface, "Mixer", "mix"};
};

TEST_F(ParameterBindingTest, BindingsOfOneParameterFireInCreationOrder)
{
    // Element 1 is bound before element 0, so the order seen below can only come from creation and
    // not from the element index.
    object->addParameterBinding(0, 0, 1, "", ParameterBindingInfo::kChangesOnly, {1, 0});
    object->addParameterBinding(0, 0, 1, "", ParameterBindingInfo::kChangesOnly, {0, 0});
    set(4.0);
    ASSERT_EQ(da.sent.size(), 2u);
    EXPECT_EQ(da.sent[0].x, 1);
    EXPECT_EQ(da.sent[1].x, 0);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), 4.0);

    // Both bindings carry kChangesOnly, so a second set to 4 stops in sendsSet.
    da.sent.clear();
    set(4.0);
    EXPECT_TRUE(da.sent.empty()) << "an unchanged value is not sent again";
}

// A set's value is read once for every binding of the parameter, with the
// device's read hook (a host's override) applied, and a script that names
// "Parameter" sees that value; the model keeps the value set. A set that
// sends nothing reads nothing for it.
TEST_F(ParameterBindingTest, ASetIsReadOnceThroughTheReadHookForAllItsBindings)
{
    // The script names the value twice, and a second binding uses it once more; with a single read
    // for the set, all three uses share it.
    object->addParameterBinding(0, 0, 1, "Parameter + Parameter", ParameterBindingInfo::kChangesOnly, {0, 0});
    object->addParameterBinding(0, 0, 1, "", ParameterBindingInfo::kChangesOnly, {1, 0});
    // Reset after the bindings are made, so that only reads caused by the set count.
    device.gainReads = 0;
    set(4.0);
    EXPECT_EQ(device.gainReads, 1);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), 8.0);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({1, 0}), 4.0);

    // From here the model holds 5 while the bindings carry 2.5. The script's 2.5 + 2.5 happens to
    // equal the value set; had it read the model directly, the result would be 10.
    device.override = 2.5f;
    device.gainReads = 0;
    set(5.0);
    EXPECT_EQ(device.gainReads, 1);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), 5.0) << "the script's sum of the override";
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({1, 0}), 2.5);
    // Skips the device's hook to see the stored value, which the override has not replaced.
    EXPECT_DOUBLE_EQ(gain->getNumber(kAdministratorAddress, {.skipOwnerHook = true}), 5.0);

    // The override is still in force, yet a set to 5 counts as unchanged, because 5 is what the
    // model already holds.
    device.gainReads = 0;
    da.sent.clear();
    set(5.0);
    EXPECT_TRUE(da.sent.empty());
    EXPECT_EQ(device.gainReads, 0) << "an unchanged value is neither sent nor read for the bindings";
}

TEST_F(ParameterBindingTest, ScriptRunsBeforeTheFullScaleConversion)
{
    object->addParameterBinding(0, 0, 1, "Parameter * 2",
                                ParameterBindingInfo::kChangesOnly | ParameterBindingInfo::kConvertToFS, {0, 0});
    set(3.0);
    ASSERT_EQ(da.sent.size(), 1u);
    // (3 * 2) - 50, not (3 - 50) * 2.
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), -44.0);
}

TEST_F(ParameterBindingTest, AWriteOnlyParameterReachesTheDevice)
{
    // A write-only parameter refuses a plain read; its binding still reads
    // it to pass the value on, in each way a binding passes one.
    const struct {
        // The text shown when a case fails.
        const char* name;
        const char* script;
        // Flags 0 send every set, and without kConvertToFS the 50 that OffsetDA subtracts plays no
        // part in the expected numbers.
        std::uint32_t flags;
        float value;
        double sent;
    } cases[] = {
        {"by number", "", 0, 4.0f, 4.0},
        {"through a script that reads the parameter", "Parameter * 2", 0, 3.0f, 6.0},
        {"as a raw copy", "", ParameterBindingInfo::kRawCopy, 2.5f, 2.5},
    };
    // Raised before each use, since index 0 belongs to "gain"; the three parameters take 1 to 3.
    std::uint16_t index = 0;
    for (const auto& c : cases) {
        auto* level = new Parameter<float>(definition.get(), ++index, object);
        level->setName("level" + std::to_string(index));
        object->addParameter(level, level->getName());
        // Adds the flag to those already set instead of replacing them.
        level->setFlags(level->getFlags(false) | ParameterFlag::WriteOnly, false);
        // Without this check the case could pass on a parameter that allows plain reads and would
        // prove nothing.
        ASSERT_TRUE(level->isWriteOnly()) << c.name;
        object->addParameterBinding(index, 0, 1, c.script, c.flags, {0, 0});
        da.sent.clear();
        EXPECT_NO_THROW(level->setFromNumber(c.value, kAdministratorAddress, {.notify = true})) << c.name;
        EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), c.sent) << c.name;
        // The bindings of earlier cases lead to the same element, but they belong to other
        // parameters, so exactly one entry is expected.
        EXPECT_EQ(da.sent.size(), 1u) << c.name;
    }
}

TEST_F(ParameterBindingTest, AReadOnlyControlFeedsTheParameterAndIsNeverSent)
{
    // kChangesOnly has no effect here: a read-only control makes sendsSet answer false before the
    // flags are looked at.
    ParameterBinding& meter = object->addParameterBinding(0, 0, 2, "", ParameterBindingInfo::kChangesOnly, {1, 0});
    EXPECT_TRUE(meter.isReadOnly());
    set(6.0);
    EXPECT_TRUE(da.sent.empty());

    // Writing the control reaches parameterWritten and then fromDevice. The binding follows
    // element {1, 0}, so the 7 written to {0, 0} must leave the parameter at 5.
    da.setParameterNumber(2, 5.0, {1, 0});
    EXPECT_DOUBLE_EQ(gain->getNumber(kAdministratorAddress, {}), 5.0);
    da.setParameterNumber(2, 7.0, {0, 0});
    EXPECT_DOUBLE_EQ(gain->getNumber(kAdministratorAddress, {}), 5.0) << "another element";
    // Only id 1 is ruled out rather than all traffic, since the writes to the meter may be
    // recorded themselves.
    for (const auto& s : da.sent)
        EXPECT_NE(s.id, 1u) << "the meter's value went back to the device";

    // There is no control 9, so the binding's constructor throws and nothing is added to the
    // table.
    EXPECT_THROW(object->addParameterBinding(0, 0, 9, "", 0, {0, 0}), BadDAParameterException);
}

TEST_F(ParameterBindingTest, AScriptSeesTheVariablesOfItsObjectAndOutward)
{
    auto* scale = new Parameter<float>(definition.get(), 1, object);
    scale->setName("scale");
    object->addParameter(scale, "scale");
    // Set without notification: the script is meant to fetch it when it runs.
    scale->setFromNumber(3.0, kAdministratorAddress, {});
    // Put on the parent, not on the object, so finding it takes a step outward from the binding's
    // owner.
    device.getRootObject().setProperty("offset", AnyValue(0.5));
    object->setProperty("hidden", AnyValue(MNull()));
    object->addParameterBinding(0, 0, 1, "Parameter * scale + offset", 0, {0, 0});
    set(2.0);
    EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), 2.0 * 3.0 + 0.5)
        << "the object's parameter, then the parent's property";

    AnyValue value;
    EXPECT_FALSE(object->getVariable("hidden", value)) << "a null property is no variable";
    std::string path;
    // The path is that of the object holding the variable, followed by the variable's name.
    ASSERT_TRUE(object->getVariablePath("scale", path));
    EXPECT_EQ(path, object->getPath() + "/scale");
    EXPECT_FALSE(object->getVariablePath("nothing", path));
}

// A "ref_" variable names a parameter of the bound parameter's object; the
// script reads that parameter as it is when it runs.
TEST_F(ParameterBindingTest, ARefVariableReadsTheNamedParameterNow)
{
    auto* scale = new Parameter<float>(definition.get(), 1, object);
    scale->setName("scale");
    object->addParameter(scale, "scale");
    // The script uses the variable's name, "ref_Scale"; the parameter it reads is named by the
    // variable's value, "scale".
    ParameterBinding& binding = object->addParameterBinding(0, 0, 1, "Parameter * ref_Scale", 0, {0, 0});
    binding.setResolvedVariables({{"ref_Scale", AnyValue(MString("scale"))}, {"ref_Gone", AnyValue(MString("gone"))},
                                  {"plain", AnyValue(MString("scale"))}});
    const struct {
        double scale;
        // Gives 2 * 3 = 6 and then 2.5 * 4 = 10. Had the scale been fixed at its first value, the
        // second case would give 7.5.
        double gain;
    } cases[] = {{3.0, 2.0}, {4.0, 2.5}};
    for (const auto& c : cases) {
        scale->setFromNumber(c.scale, kAdministratorAddress, {});
        set(c.gain);
        EXPECT_DOUBLE_EQ(da.getParameter(1).getAsDouble({0, 0}), c.gain * c.scale) << c.scale;
    }
    AnyValue value;
    EXPECT_FALSE(binding.getVariable("ref_Gone", value)) << "the object has no parameter \"gone\"";
    // Holds the same text as "ref_Scale", so the prefix alone decides between the stored text and
    // the parameter's value.
    ASSERT_TRUE(binding.getVariable("plain", value));
    EXPECT_EQ(value, AnyValue(MString("scale"))) << "without \"ref_\" the stored value";
}

// The binding table: records by name and index, the indices in table
// order, the record of an abstraction, and the lookup up the tree.
TEST_F(ParameterBindingTest, TheBindingTableAnswersByNameIndexAndAbstraction)
{
    // Skips slot 1 to leave a gap, and binds the same abstraction a second time under another
    // name.
    object->bindDeviceAbstraction(2, "again", &da, false);
    EXPECT_EQ(object->deviceAbstractions().indexOf("mix"), 0u);
    EXPECT_EQ(object->deviceAbstractions().indexOf("again"), 2u);
    EXPECT_EQ(object->deviceAbstractions().binding(2).name, "again");
    EXPECT_FALSE(object->deviceAbstractions().binding(2).owned);
    // The gap is offered before the end of the table, which would be 3.
    EXPECT_EQ(object->deviceAbstractions().nextFree(), 1u);
    // Each call must throw, and the message tells the cases apart: an unknown name reports id 0
    // and the name, a bad index reports the index and empty texts.
    const struct {
        const char* name;
        std::function<void()> call;
        const char* text;
    } refusals[] = {
        {"a name no binding bears", [&] { object->deviceAbstractions().indexOf("none"); },
         "Incorrect device abstraction. Id = 0. Required none. Actual NOT FOUND."},
        {"an empty slot", [&] { object->deviceAbstractions().binding(1); },
         "Incorrect device abstraction. Id = 1. Required . Actual ."},
        {"beyond the table", [&] { object->deviceAbstractions().binding(3); },
         "Incorrect device abstraction. Id = 3. Required . Actual ."},
    };
    for (const auto& r : refusals) {
        try {
            r.call();
            // Reached only when the call returned, which would otherwise pass unnoticed.
            ADD_FAILURE() << r.name << ": no exception";
        } catch (const BadDeviceAbstractionException& e) {
            EXPECT_EQ(std::string(e.what()), r.text) << r.name;
        }
    }
    // Starts with an entry of its own to show that indices clears the list before filling it.
    std::vector<std::uint32_t> indices{7};
    object->deviceAbstractions().indices(indices);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 2}));
    // A value no slot has, so the 0 expected below must have been written by find.
    std::uint32_t index = 9;
    std::string name;
    ASSERT_TRUE(object->deviceAbstractions().find(&da, index, name));
    EXPECT_EQ(index, 0u) << "the first record that binds it";
    EXPECT_EQ(name, "mix");
    OffsetDA unbound{*interface, "Mixer", "other"};
    EXPECT_FALSE(object->deviceAbstractions().find(&unbound, index, name));

    // From a grandchild up to the object that binds the name.
    auto* middle = new ModelObject(0, "velmor.test.Box", "middle");
    object->addChild(middle);
    auto* inner = new ModelObject(0, "velmor.test.Box", "inner");
    middle->addChild(inner);
    const ModelObject* holder = nullptr;
    // Neither inner nor middle binds anything, so the search climbs two levels, and the index
    // returned is a slot of the holder and not of inner.
    EXPECT_EQ(inner->resolveDAPath("again", holder, index), &da);
    EXPECT_EQ(holder, object);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(inner->resolveDAPath("none", holder, index), nullptr);
    // The holder is set even when the search fails: it ends on the last object without a parent,
    // here the device above the root object.
    EXPECT_EQ(holder, &device) << "the topmost object searched";
}

TEST_F(ParameterBindingTest, AChangedControlIsToldByBindingAndControlName)
{
    // Nothing is marked beforehand, so the mark found below comes from the call.
    ASSERT_FALSE(da.getParameter(2).hasChanges());
    object->daParameterChanged("mix", "Meter", {1, 0});
    EXPECT_TRUE(da.getParameter(2).takeChanged({1, 0}, false)) << "the element is marked";
    // The two failures differ in type: here the binding is found and the control's name is not,
    // while on the next line the binding's name already fails.
    EXPECT_THROW(object->daParameterChanged("mix", "Nothing", {0, 0}), BadDAParameterException);
    EXPECT_THROW(object->daParameterChanged("none", "Meter", {0, 0}), BadDeviceAbstractionException);
}

// The device hears of a control's value that no binding takes, from any
// depth; a control that a binding follows takes the change itself.
class DAValueDevice : public Device {
public:
    using Device::Device;
    void deviceDAValueChanged(const AnyValue& a, const AnyValue& b, const AnyValue& c, DAParameterBase& control) override
    {
        // Keeps the control's address, so that a test can check it is the very same control that
        // arrives.
        heard.push_back({a, b, c, &control});
    }
    struct Heard {
        AnyValue a, b, c;
        DAParameterBase* control;
    };
    std::vector<Heard> heard;
};

TEST(DAValuePath, AControlsValueReachesTheDeviceUnlessABindingTakesIt)
{
    auto context = testsupport::makeContext();
    context->initialize();
    DAValueDevice device(context.get(), 3, "velmor.test.Box", "dev");
    auto* object = new ModelObject(0, "velmor.test.Box", "box");
    device.getRootObject().addChild(object);
    // Two levels below the root object, so the value has to be handed from parent to parent to
    // reach the device.
    auto* inner = new ModelObject(0, "velmor.test.Box", "inner");
    object->addChild(inner);
    auto interface = testsupport::makeMixerInterface();
    RecordingDeviceAbstraction da(*interface, "Mixer", "mix");
    da.completeSetup();
    DAParameterBase& meter = da.getParameter(2);
    // The abstraction is not bound to any object yet; what decides is whether the control itself
    // has bindings.
    inner->onDAValueChanged(AnyValue(1), AnyValue(2.5), AnyValue(MString("x")), meter);
    ASSERT_EQ(device.heard.size(), 1u);
    EXPECT_EQ(device.heard[0].a, AnyValue(1));
    EXPECT_EQ(device.heard[0].b, AnyValue(2.5));
    EXPECT_EQ(device.heard[0].c, AnyValue(MString("x")));
    EXPECT_EQ(device.heard[0].control, &meter);

    testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                .law = "velmor.common.float"};
    auto definition = testsupport::registered(*testsupport::makeDefinition(fields), *context);
    auto* level = new Parameter<float>(definition.get(), 0, inner);
    level->setName("level");
    inner->addParameter(level, "level");
    inner->bindDeviceAbstraction(0, "mix", &da, false);
    // Registers the binding with the meter, after which onDAValueChanged returns before it passes
    // anything upward.
    inner->addParameterBinding(0, 0, 2, "", 0, {0, 0});
    inner->onDAValueChanged(AnyValue(1), AnyValue(2.5), AnyValue(MString("x")), meter);
    // Still the one entry from before the binding was made.
    EXPECT_EQ(device.heard.size(), 1u) << "the binding took it";
}

// An object that never declared a binding answers the shared empty table,
// and making its bindings makes no table.
TEST_F(ParameterBindingTest, AnObjectWithoutBindingsAnswersTheEmptyTableAndMakesNone)
{
    // Belongs to no tree and has had nothing declared or bound.
    ModelObject bare(1, "velmor.test.Box", "bare");
    const ParameterBindingTable& table = bare.parameterBindings();
    EXPECT_EQ(&table, &ParameterBindingTable::none());
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.pendingCount(), 0u);
    EXPECT_TRUE(table.bindings().empty());
    int visits = 0;
    // A parameter of another object is a valid question; an empty table simply makes no visit.
    table.forEachOf(*gain, [&](ParameterBinding&) { ++visits; });
    EXPECT_EQ(visits, 0);
    EXPECT_EQ(table.holding(nullptr), nullptr);
    // Returns at once because the object has no ext_, so the shared table is still the answer
    // afterwards.
    bare.createBindings();
    EXPECT_EQ(&bare.parameterBindings(), &ParameterBindingTable::none());
}

// The table visits the bindings of one parameter only, in the order they
// were added, lists all of them in that order, and knows its own bindings
// by address and nothing else.
TEST_F(ParameterBindingTest, TheTableVisitsTheBindingsOfAParameterAndKnowsItsOwn)
{
    auto* level = new Parameter<float>(definition.get(), 1, object);
    level->setName("level");
    object->addParameter(level, "level");
    ParameterBinding& first = object->addParameterBinding(0, 0, 1, "", ParameterBindingInfo::kChangesOnly, {1, 0});
    // Placed between the two bindings of "gain", so that visiting one parameter must pass over an
    // entry and still keep the order of the rest.
    ParameterBinding& other = object->addParameterBinding(1, 0, 1, "", ParameterBindingInfo::kChangesOnly, {0, 1});
    ParameterBinding& second = object->addParameterBinding(0, 0, 1, "", ParameterBindingInfo::kChangesOnly, {0, 0});

    const ParameterBindingTable& table = object->parameterBindings();
    EXPECT_NE(&table, &ParameterBindingTable::none());
    EXPECT_EQ(table.count(), 3u);
    // addParameterBinding makes its binding directly, without declaring it first.
    EXPECT_EQ(table.pendingCount(), 0u);
    EXPECT_EQ(table.bindings(), (std::vector<const ParameterBinding*>{&first, &other, &second}));

    std::vector<const ParameterBinding*> ofGain;
    table.forEachOf(*gain, [&](ParameterBinding& b) { ofGain.push_back(&b); });
    EXPECT_EQ(ofGain, (std::vector<const ParameterBinding*>{&first, &second}));
    std::vector<const ParameterBinding*> ofLevel;
    table.forEachOf(*level, [&](ParameterBinding& b) { ofLevel.push_back(&b); });
    EXPECT_EQ(ofLevel, (std::vector<const ParameterBinding*>{&other}));

    EXPECT_EQ(table.holding(&second), &second);
    EXPECT_EQ(table.holding(&other), &other);
    EXPECT_EQ(table.holding(nullptr), nullptr);
    // The address of something that is no binding gets null, not an error.
    EXPECT_EQ(table.holding(&da), nullptr);
    // A binding of one table is unknown to another.
    EXPECT_EQ(ParameterBindingTable::none().holding(&first), nullptr);
}

} // namespace
} // namespace XModel
