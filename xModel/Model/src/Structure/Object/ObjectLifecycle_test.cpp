/*
 * Follows objects through their life: built from a class description, exchanged for a newly built
 * one, pruned, and bound to a device abstraction. Classes are described as structures and
 * registered by name, a device's root object is given one of them, and initialize creates the
 * members from it and from the settings. The fixture stops short of initialize, so each test
 * decides what is in place before the build. Results are read back through parameters, recorded
 * event names and a recording mixer that keeps what was sent to it.
 */
#include "Attributes/AttributeBase.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "ParameterCore/ParameterBase.h"
#include "ParameterCore/ParameterFlags.h"
#include "Structure/Definitions/AttributeDefinition.h"
#include "Structure/Definitions/BindingDefinition.h"
#include "Structure/Definitions/DeviceAbstractionDefinition.h"
#include "Structure/Definitions/LayoutDefinitions.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Definitions/ModelObjectDefinition.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/Definitions/ParameterDefinition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace object_lifecycle_test {

using testsupport::RecordingDeviceAbstraction;

// The range runs from -10 to max and the value starts at 1.0, so a reading of 1.0 in the tests
// means that no other value was applied.
std::unique_ptr<ParameterDefinition<float>> lifecycleFloatParameter(LibContext& context, const std::string& name, float max,
                                                           std::uint32_t flags = 0x10000)
{
    auto d = std::make_unique<ParameterDefinition<float>>(&context);
    d->initialize(0, "velmor.common.float", name, flags, 7, AnyValue(-10.0f), AnyValue(max), AnyValue(1.0f),
                  AnyValue(0.5f), "", "");
    return d;
}

// Prepares a device whose top object is a "Host" with two "Box" members, "a" and "b", described
// but not yet built.
struct ObjectLifecycleTest : ::testing::Test {
    ObjectLifecycleTest()
    {
        context.initialize();
        context.controlLawRegistry().registerBuiltInLaws(&context);
        registerBox(10.0f, true);
        ModelObjectStructure host(&context, "Host");
        host.members().addMember(std::make_unique<ModelObjectDefinition>(&context, "Box", "a"));
        host.members().addMember(std::make_unique<ModelObjectDefinition>(&context, "Box", "b"));
        classRegistryOf(context).registerClass("Host", host);
        // The device comes before the factory, which is given a pointer to it, and the class
        // description is set last, once "Host" is in the registry.
        device = std::make_unique<Device>(&context, 1, "Host", "dev");
        factory = std::make_unique<DeviceAbstractionFactory>(device.get());
        testsupport::registerRecordingMixer(*factory);
        device->setDeviceAbstractionFactory(factory.get());
        top().setClassDescription(classRegistryOf(context).getClass("Host"));
    }

    // "Box": a gain in [-10, max], an input "in", optionally an output
    // "out", and an attribute "Colour".
    void registerBox(float max, bool withOutput)
    {
        // Registering "Box" again makes later builds use the new description, while objects that
        // already exist stay as they are.
        ModelObjectStructure box(&context, "Box");
        box.members().addMember(lifecycleFloatParameter(context, "gain", max));
        box.members().addMember(std::make_unique<InputDefinition>(&context, "in", 1));
        if (withOutput)
            box.members().addMember(std::make_unique<OutputDefinition>(&context, "out", 1));
        auto colour = std::make_unique<AttributeDefinition<int>>(&context);
        // Leaves the choice of id to the object; as its first free attribute id, it becomes
        // 0x8000.
        colour->initialize(AttributeDefinitionBase::kNextFreeId, "Colour", AnyValue(0), AnyValue(9), AnyValue(3), "");
        box.members().addMember(std::move(colour));
        classRegistryOf(context).registerClass("Box", box);
    }

    ModelObject& top() { return device->getRootObject(); }
    ModelObject& child(const std::string& name) { return top().findChild(name, kAdministratorAddress); }
    double gain(ModelObject& o)
    {
        // Read as the administrator, so access rights do not affect the result.
        return o.findParameter("gain", kAdministratorAddress).getNumber(kAdministratorAddress, {});
    }

    // Members are destroyed in reverse order, so the context, which the device was given a pointer
    // to, goes last.
    LibContext context;
    std::unique_ptr<Device> device;
    std::unique_ptr<DeviceAbstractionFactory> factory;
};

TEST_F(ObjectLifecycleTest, InitializeBuildsOnceFromTheSettings)
{
    int begins = 0;
    int ends = 0;
    auto& listeners = device->listeners();
    listeners.add<ObjectEvent::InitializeBegin>(top(), this,
                                                [&](CreationContext*, const MemberInfo*, const ModelObjectSettings&) {
                                                    ++begins;
                                                });
    listeners.add<ObjectEvent::InitializeEnd>(top(), this, [&] { ++ends; });

    ModelObjectSettings settings;
    settings.setProperty("Site", AnyValue(MString("hall")));
    settings.setProperty("Kept", AnyValue(MString("from settings")));
    // Set on the object before initialize, to meet the setting of the same name; a property
    // already present is not overwritten.
    top().setProperty("Kept", AnyValue(MString("own")));
    // Stands in for the settings of a whole tree and answers for "a" alone, so "b" must come up
    // with its defaults.
    struct Children : ModelObjectSettingsParent {
        bool hasChildSettings(const std::string& name) const override { return name == "a"; }
        const ModelObjectSettings& getChildSettings(const std::string&) const override { return a; }
        ModelObjectSettings a;
    } children;
    children.a.setParameterValue("gain", AnyValue(MString("2.5")), "string");
    children.a.setAttributeValue("Colour", AnyValue(7));
    // Only a pointer is handed over, so children has to stay alive until initialize is done.
    settings.setParent(&children);

    MemberInfo info;
    top().initialize(nullptr, info, settings);
    EXPECT_TRUE(top().isInitialized());
    EXPECT_EQ(top().getProperty("Site", AnyValue(0)).as<MString>(), "hall");
    EXPECT_EQ(top().getProperty("Kept", AnyValue(0)).as<MString>(), "own") << "an own property stays";
    EXPECT_DOUBLE_EQ(gain(child("a")), 2.5) << "the child's settings reach the member object";
    EXPECT_DOUBLE_EQ(gain(child("b")), 1.0);
    EXPECT_EQ(child("a").getAttribute(0x8000).getValueAsDouble(), 7.0);
    EXPECT_TRUE(child("a").isInitialized());

    // The second call must have no effect: still two children, and each event counted once.
    top().initialize(nullptr, info, settings);
    EXPECT_EQ(top().getChildren().size(), 2u) << "nothing is built twice";
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);

    // Without a parent initialize throws and must leave the object uninitialized.
    ModelObject loose(0, "Box", "loose");
    EXPECT_THROW(loose.initialize(nullptr, info, settings), ParentPoNotSetException);
    EXPECT_FALSE(loose.isInitialized());
}

TEST_F(ObjectLifecycleTest, ParameterSettingsApplyInTheirFormat)
{
    struct Case {
        const char* format;
        AnyValue value;
        double expected;
    };
    // The format tells how the value is read. "norm" is a fraction of the range, so 0.75 over
    // [-10, 10] gives -10 + 0.75 * 20 = 5. An unknown format is ignored and the 1.0 remains.
    const Case cases[] = {
        {"string", AnyValue(MString("4")), 4.0},
        {"number", AnyValue(-2.0), -2.0},
        {"norm", AnyValue(0.75), 5.0},
        {"variant", AnyValue(MString("3.5")), 3.5},
        {"other", AnyValue(6.0), 1.0},
    };
    for (const Case& c : cases) {
        // An object is built only once, so each case needs a device of its own; here the root
        // object itself is the "Box".
        Device d(&context, 1, "Box", "box");
        d.getRootObject().setClassDescription(classRegistryOf(context).getClass("Box"));
        ModelObjectSettings settings;
        settings.setParameterValue("gain", c.value, c.format);
        MemberInfo info;
        d.getRootObject().initialize(nullptr, info, settings);
        EXPECT_DOUBLE_EQ(gain(d.getRootObject()), c.expected) << c.format;
    }
}

TEST_F(ObjectLifecycleTest, ModifyChildKeepsValuesAndWiresAndTellsListeners)
{
    MemberInfo info;
    top().initialize(nullptr, info, ModelObjectSettings());
    top().addWire(Wire(WireEnd("a", "out", 1, false), WireEnd("b", "in", 1, true)));
    // Moves the gain off its default, so that a 5 found later can only have come from the old
    // object.
    child("a").findParameter("gain", kAdministratorAddress).setFromNumber(5.0, kAdministratorAddress, {.notify = true});
    std::vector<std::string> events;
    auto& listeners = device->listeners();
    listeners.add<ObjectEvent::ObjectModifying>(top(), this, [&](ModelObject* o) { events.push_back("modifying " + o->getName()); });
    listeners.add<ObjectEvent::ObjectRemoving>(top(), this, [&](ModelObject* o) { events.push_back("removing " + o->getName()); });
    listeners.add<ObjectEvent::ObjectRemoved>(top(), this, [&](std::uint32_t) { events.push_back("removed"); });
    listeners.add<ObjectEvent::ObjectAdded>(top(), this, [&](ModelObject* o) {
        events.push_back("added " + o->getName());
        // The replacement does not exist before it is added, so its Recreated listener can only be
        // attached here, in time for the last event.
        listeners.add<ObjectEvent::Recreated>(*o, this, [&] { events.push_back("recreated"); });
    });
    listeners.add<ObjectEvent::ObjectModified>(top(), this, [&](ModelObject* o) { events.push_back("modified " + o->getName()); });

    const std::uint32_t id = child("a").getObjectId();
    // The settings passed are empty: the gain has to be carried over from the object being
    // replaced.
    ModelObject& fresh = top().modifyChild(id, nullptr, info, ModelObjectSettings());
    // The old "a" is fully removed before the new one is added, which lets both use the same name
    // in turn.
    EXPECT_EQ(events, (std::vector<std::string>{"modifying a", "removing a", "removed", "added a", "modified a",
                                                "recreated"}));
    EXPECT_DOUBLE_EQ(gain(fresh), 5.0);
    ASSERT_EQ(top().getWires().size(), 1u);
    EXPECT_EQ(top().getWires()[0].source.path, "a");
    EXPECT_TRUE(fresh.isActive());
    EXPECT_TRUE(fresh.isBusinessLogicEnabled());
}

TEST_F(ObjectLifecycleTest, ModifyChildDropsWhatTheNewClassNoLongerHolds)
{
    MemberInfo info;
    top().initialize(nullptr, info, ModelObjectSettings());
    top().addWire(Wire(WireEnd("a", "out", 1, false), WireEnd("b", "in", 1, true)));
    child("a").findParameter("gain", kAdministratorAddress).setFromNumber(5.0, kAdministratorAddress, {.notify = true});
    // The new "Box" takes effect only for the object built by modifyChild. Its range ends at 3,
    // and the old 5 is dropped, not clamped to 3.
    registerBox(3.0f, false);
    ModelObject& fresh = top().modifyChild(child("a").getObjectId(), nullptr, info, ModelObjectSettings());
    EXPECT_DOUBLE_EQ(gain(fresh), 1.0) << "5 lies outside the new range: the default stays";
    EXPECT_TRUE(top().getWires().empty()) << "the output port is gone, and so is its wire";
}

TEST_F(ObjectLifecycleTest, PruningReachesEveryDescendantOnceChildrenFirst)
{
    struct Recording : ModelObject {
        Recording(std::vector<std::string>& log, const std::string& name) : ModelObject(0, "Box", name), log(log) {}
        void onModelPruningBegin() override
        {
            // The base call goes down to the children first, so a name is logged only after those
            // of its descendants.
            ModelObject::onModelPruningBegin();
            log.push_back(getName());
        }
        std::vector<std::string>& log;
    };
    std::vector<std::string> log;
    auto* a = new Recording(log, "a");
    // The top object was not initialized, so the "a" and "b" of its class do not exist and the
    // names are free. The tree takes over what is added here.
    top().addChild(a);
    a->addChild(new Recording(log, "a1"));
    a->addChild(new Recording(log, "a2"));
    // Puts a grandchild under "a1", the first child of "a"; it must be logged before "a1" itself.
    a->getChildren()[0]->addChild(new Recording(log, "a1x"));
    top().addChild(new Recording(log, "b"));
    top().onModelPruningBegin();
    EXPECT_EQ(log, (std::vector<std::string>{"a1x", "a1", "a2", "a", "b"}));
    // The log goes before the device, which prunes its tree once more.
    top().removeAllChildren(false);
}

TEST_F(ObjectLifecycleTest, ActivationCarriesValuesToTheDeviceAndSensorsRefreshThroughTheirBinding)
{
    ModelObjectStructure strip(&context, "Strip");
    auto da = std::make_unique<DeviceAbstractionDefinition>(&context, 1, "Mixer", "DA");
    // One channel for the mixer. The gain and the meter are each bound to a control of it, and
    // only the meter carries the Sensor flag.
    da->setProperty("channels", AnyValue(1));
    strip.members().addMember(std::move(da));
    strip.members().addMember(lifecycleFloatParameter(context, "gain", 10.0f));
    strip.members().addMember(lifecycleFloatParameter(context, "meter", 10.0f, 0x10000 | ParameterFlag::Sensor));
    strip.members().addMember(
        std::make_unique<BindingDefinition>(&context, "gain", "DA", "Gain", 0, DAParameterIndex{}, "", ""));
    strip.members().addMember(
        std::make_unique<BindingDefinition>(&context, "meter", "DA", "Meter", 0, DAParameterIndex{}, "", ""));
    classRegistryOf(context).registerClass("Strip", strip);
    Device d(&context, 1, "Strip", "strip");
    d.setDeviceAbstractionFactory(factory.get());
    ModelObject& o = d.getRootObject();
    o.setClassDescription(classRegistryOf(context).getClass("Strip"));
    MemberInfo info;
    o.initialize(nullptr, info, ModelObjectSettings());
    // A cast to a reference throws if the factory made something other than the recording mixer,
    // so the test stops here and not at a later line.
    auto& mixer = dynamic_cast<RecordingDeviceAbstraction&>(o.deviceAbstractions().named("DA"));
    // Discards what initialize may have sent, so the counts below start from zero.
    mixer.sent.clear();

    o.createBindingsRecursive(true);
    // No binding may be left waiting: both names were found on the mixer.
    EXPECT_EQ(o.parameterBindings().pendingCount(), 0u);
    EXPECT_DOUBLE_EQ(mixer.getParameter(1).getAsDouble({0, 0}), 1.0) << "the gain's value reached the control";
    // Taken before enabling, because the check is that enabling sends more on top of what the
    // bindings sent.
    const std::size_t afterBindings = mixer.sent.size();
    o.enableDeviceAbstractions(true);
    EXPECT_GT(mixer.sent.size(), afterBindings) << "enabling sends every control";

    ParameterBase& meter = o.findParameter("meter", kAdministratorAddress);
    // Changes the value on the device side only. refreshSensor must fetch it through the binding,
    // so the meter reads -4; for the gain, which is no sensor, it returns false.
    mixer.getParameter(2).setFromDouble(-4.0, {0, 0});
    EXPECT_TRUE(o.refreshSensor(meter));
    EXPECT_DOUBLE_EQ(meter.getNumber(kAdministratorAddress, {}), -4.0);
    EXPECT_FALSE(o.refreshSensor(o.findParameter("gain", kAdministratorAddress))) << "not a sensor";
}

TEST_F(ObjectLifecycleTest, ADeviceBuildsSystemAbstractionsWithItsOwnFactory)
{
    ModelObjectStructure io(&context, "IO");
    auto sources = std::make_unique<DeviceAbstractionDefinition>(&context, 1, "SystemSources", "inputs");
    sources->setProperty("channels", AnyValue(4u));
    io.members().addMember(std::move(sources));
    io.members().addMember(std::make_unique<DeviceAbstractionDefinition>(&context, 2, "Sink", "out"));
    classRegistryOf(context).registerClass("IO", io);
    // No factory is set on this device, unlike in the other tests, so the abstractions must come
    // from the one it has itself.
    Device d(&context, 1, "IO", "io");
    d.getRootObject().setClassDescription(classRegistryOf(context).getClass("IO"));
    MemberInfo info;
    d.getRootObject().initialize(nullptr, info, ModelObjectSettings());
    DeviceAbstraction& inputs = d.getRootObject().deviceAbstractions().named("inputs");
    EXPECT_EQ(inputs.getParameter(1).getWidth(), 4u) << "the sources port takes the channel count";
    // The sink was given no channel count and comes up with a width of 1.
    EXPECT_EQ(d.getRootObject().deviceAbstractions().named("out").getParameter(1).getWidth(), 1u);
}

TEST_F(ObjectLifecycleTest, AMemberObjectsNamePropertyIsAnAliasOfTheChild)
{
    ModelObjectStructure aliased(&context, "Aliased");
    auto member = std::make_unique<ModelObjectDefinition>(&context, "Box", "a");
    // The ".name" property does not replace the member's name: the child stays reachable as "a",
    // and "first" leads to the same object.
    member->setProperty(".name", AnyValue(MString("first")));
    aliased.members().addMember(std::move(member));
    classRegistryOf(context).registerClass("Aliased", aliased);
    Device d(&context, 1, "Aliased", "dev");
    d.getRootObject().setClassDescription(classRegistryOf(context).getClass("Aliased"));
    MemberInfo info;
    d.getRootObject().initialize(nullptr, info, ModelObjectSettings());
    EXPECT_EQ(&d.getRootObject().findChild("first", kAdministratorAddress),
              &d.getRootObject().findChild("a", kAdministratorAddress));
}

} // namespace object_lifecycle_test
} // namespace XModel
