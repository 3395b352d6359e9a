/*
 * Checks how a parameter accepts, refuses, constrains, stores and reports a value. Fixture tests
 * build float parameters on an observed owner, drive them through setValue, getValue, peekValue or
 * setMax, and compare the stored value with the hooks the owner recorded. The owner carries state
 * from one call to the next, so tests call forget() after their setup to leave only the calls
 * under test in the record. Tables cover the combinations of owner state and flags, the change
 * rule per type, and the arithmetic of limits and steps.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/ParameterTesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace parameter_set_test {

using namespace testsupport;

class ParameterSet : public ::testing::Test {
protected:
    ParameterSet() : context(testsupport::makeContext()), owner(context.get())
    {
        // Session 7 gets the mask 3, read and write together. kUser acts as session 7, while
        // kStranger has no grant and is refused.
        owner.grant(7, 3);
    }

    // A float parameter in [0, 10] with step 0.5 whose law snaps to it.
    std::unique_ptr<Parameter<float>> floatParameter(std::uint32_t flags = 0x10000)
    {
        // A set of 12.3 clamps to 10 under these limits, and 7.2 snaps to 7. The default of 1 is
        // what a refused or dropped set leaves behind.
        DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                       .law = "velmor.common.float"};
        fields.flags = flags;
        // The parameter receives a raw pointer to its definition, so the fixture keeps the
        // definition alive. Parameters are locals of the test body and are gone before this vector
        // is destroyed.
        definitions.push_back(registered(*makeDefinition(fields), *context));
        return std::make_unique<Parameter<float>>(
            static_cast<ParameterDefinition<float>*>(definitions.back().get()), 3, &owner.object());
    }

    // Declared before the owner, which is built from its pointer. Members are initialized in
    // declaration order and destroyed in reverse, so the context also outlives the owner.
    std::unique_ptr<LibContext> context;
    ObservedOwner owner;
    std::vector<std::unique_ptr<ParameterDefinitionBase>> definitions;
};

// One row of inputs for a single set, followed by the value that must be stored and the exact
// hooks, in order, that must have run.
struct RegimeCase {
    const char* name;
    bool active;
    // Per the rows below, 0 is off, 1 is synchronizing and 2 is on. Only 1 lifts the constraint
    // and lets a read-only parameter be written.
    int safeMode;
    bool enabled;
    std::uint32_t flags;
    bool force;
    bool notify;
    // When true the owner handles the set itself in OverrideSet, so the parameter keeps its old
    // value, yet Changed still follows.
    bool takeOver;
    float stored;
    std::vector<Hook> hooks;
};

const std::uint32_t kPlain = 0x10000;
const std::uint32_t kReadOnly = 0x10000 | ParameterFlag::ReadOnly;
const std::uint32_t kConst = 0x10000 | ParameterFlag::Const;
const std::uint32_t kSensor = 0x10000 | ParameterFlag::Sensor;
// AboutToChange is missing from the unconstrained list because a notified set runs that hook only
// where the value is also constrained. An empty list means the set was dropped before any hook.
const std::vector<Hook> kFull{Hook::AboutToChange, Hook::OverrideSet, Hook::Changed};
const std::vector<Hook> kUnconstrained{Hook::OverrideSet, Hook::Changed};
const std::vector<Hook> kNone{};

// The set of 12.3 on a parameter holding 1 in [0, 10] by step 0.5.
const RegimeCase kRegimes[] = {
    {"inactive owner stores unconstrained", false, 0, true, kPlain, false, true, false, 12.3f, kUnconstrained},
    {"active owner constrains", true, 0, true, kPlain, false, true, false, 10.0f, kFull},
    {"synchronizing owner stores unconstrained", true, 1, true, kPlain, false, true, false, 12.3f, kUnconstrained},
    {"safe mode on behaves like off", true, 2, true, kPlain, false, true, false, 10.0f, kFull},
    {"disabled on active owner is dropped", true, 0, false, kPlain, false, true, false, 1.0f, kNone},
    {"disabled on inactive owner is stored", false, 0, false, kPlain, false, true, false, 12.3f, kUnconstrained},
    {"read-only while synchronizing is stored", true, 1, true, kReadOnly, false, true, false, 12.3f, kUnconstrained},
    {"read-only in safe mode on is dropped", true, 2, true, kReadOnly, false, true, false, 1.0f, kNone},
    {"forced read-only is constrained", true, 0, true, kReadOnly, true, true, false, 10.0f, kFull},
    {"forced const is constrained", true, 0, true, kConst, true, true, false, 10.0f, kFull},
    {"unforced const is dropped", true, 0, true, kConst, false, true, false, 1.0f, kNone},
    {"sensor is never constrained", true, 0, true, kSensor, false, true, false, 12.3f, kUnconstrained},
    {"without notify only the take-over hook runs", true, 0, true, kPlain, false, false, false, 10.0f,
     {Hook::OverrideSet}},
    {"a set taken over keeps the old value", true, 0, true, kPlain, false, true, true, 1.0f, kFull},
};

// The owner is shared by all rows, so each row sets active state, safe mode and take-over anew.
// The parameter is new per row and starts at 1.
TEST_F(ParameterSet, OwnerRegimesDecideDropConstrainAndHooks)
{
    for (const RegimeCase& c : kRegimes) {
        auto p = floatParameter(c.flags);
        if (!c.enabled)
            p->clearInstanceFlags(InstanceFlag::Enabled, kAdministratorAddress);
        owner.object().setOwnActive(c.active);
        owner.object().setSafeMode(static_cast<std::uint32_t>(c.safeMode));
        owner.takeOverSets = c.takeOver;
        // Clears what the setup above may have recorded, so the hooks compared below come from the
        // set alone.
        owner.forget();
        p->setValue(12.3f, kUser, {.notify = c.notify, .force = c.force});
        EXPECT_FLOAT_EQ(p->storedValue(), c.stored) << c.name;
        EXPECT_EQ(owner.hooks(), c.hooks) << c.name;
    }
}

TEST_F(ParameterSet, RightsComeFromTheTreeAndTheObjectsOwnAddressAlwaysPasses)
{
    auto p = floatParameter();
    // Write revoked on the owner below the read and write granted on its
    // parent: (3 and not 2) or 0 leaves read.
    RightsTable own = ModelObject::freshRightsTable();
    // Makes index 7, the session of kUser, valid before it is written on the next line.
    own.resize(8);
    own[7].revoked = ParameterOwner::kWrite;
    owner.object().setSpecifiedRights(own);
    // The owner's effective rights derive from its parent's table, so they are recomputed after
    // the specified rights change.
    owner.object().propagateRights(owner.holder().effectiveRightsTable());
    EXPECT_THROW(p->setValue(2.0f, kUser, {.notify = true}), SecurityException);
    float v = 0;
    EXPECT_NO_THROW(v = p->getValue(kUser, {}));
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_THROW(p->getValue(kStranger, {}), SecurityException);
    p->setValue(2.0f, owner.object().getLocalAddress(), {.notify = true});
    EXPECT_FLOAT_EQ(p->storedValue(), 2.0f) << "the object's own address needs no rights";
}

TEST_F(ParameterSet, TheParentsStateReachesTheOwner)
{
    auto p = floatParameter();
    owner.holder().setActive(false);
    p->setValue(12.3f, kUser, {.notify = true});
    EXPECT_FLOAT_EQ(p->storedValue(), 12.3f) << "an inactive parent makes its children inactive";
    owner.holder().setActive(true);
    owner.holder().setSafeMode(ParameterOwner::kSafeModeSynchronizing);
    // 11.3 differs from the 12.3 already stored, so finding it proves that this set went through.
    // The parent was made active again first, which leaves synchronizing as the only reason for
    // the missing constraint.
    p->setValue(11.3f, kUser, {.notify = true});
    EXPECT_FLOAT_EQ(p->storedValue(), 11.3f) << "so does a synchronizing one";
    owner.holder().setSafeMode(ParameterOwner::kSafeModeOff);
    // The same input now ends at 10, since the parent is active and out of safe mode and the
    // limits apply again.
    p->setValue(11.3f, kUser, {.notify = true});
    EXPECT_FLOAT_EQ(p->storedValue(), 10.0f);
}

TEST_F(ParameterSet, ChangesBubbleToTheDeviceButASensorsStayWithItsObject)
{
    // Writes each device report as path, verb and session number. The verb separates a real change
    // from a set that left the value as it was.
    struct Heard : DeviceListener {
        void onDeviceParameterChanged(Device&, ModelObject& object, ParameterBase& parameter, bool changed,
                                      const GlobalAddress& address) override
        {
            reports.push_back(object.getPath() + "/" + parameter.getName() + (changed ? " changed by " : " set by ") +
                              std::to_string(address.session.number));
        }
        void onDeviceNameChanged(Device&, const std::string&, const std::string&) override {}
        void onDeviceTimeZoneChanged(Device&, const std::string&) override {}
        void onDeviceDestroyed(Device&) override {}
        std::vector<std::string> reports;
    } device;
    owner.device.addDeviceListener(&device);
    std::vector<std::string> parent;
    owner.device.listeners().add<ObjectEvent::ChildParameterChanged>(
        owner.holder(), this,
        [&](ModelObject& object, ParameterBase& parameter, bool, const GlobalAddress&) {
            parent.push_back(object.getName() + "." + parameter.getName());
        });

    auto plain = floatParameter();
    plain->setName("gain");
    auto sensor = floatParameter(kSensor);
    sensor->setName("level");
    plain->setValue(2.0f, kUser, {.notify = true});
    // Repeats the stored value on purpose: it is reported with changed false, hence "set by" in
    // the second report.
    plain->setValue(2.0f, kUser, {.notify = true});
    sensor->setValue(3.0f, kUser, {.notify = true});
    EXPECT_EQ(device.reports, (std::vector<std::string>{"/a/b/gain changed by 7", "/a/b/gain set by 7"}));
    EXPECT_EQ(parent, (std::vector<std::string>{"b.gain", "b.gain"}));
    // Two sets of gain and one of level make three, although level is absent from both lists
    // above.
    EXPECT_EQ(owner.count(Hook::Changed), 3u) << "the object's own listeners hear the sensor too";
    // The listener lives on this stack frame while the device belongs to the fixture, so it must
    // be detached before the test returns.
    owner.device.removeDeviceListener(&device);
}

TEST_F(ParameterSet, ASensorWithoutBindingAsksUpTheTreeForARefresh)
{
    auto sensor = floatParameter(kSensor);
    auto plain = floatParameter();
    owner.forget();
    EXPECT_FALSE(sensor->requestSensorUpdate()) << "the device root answers no";
    EXPECT_EQ(owner.count(Hook::Sensor), 1u);
    // Both requests return false, so the result cannot tell them apart. The Sensor count staying
    // at 1 shows that the plain parameter did not ask.
    EXPECT_FALSE(plain->requestSensorUpdate());
    EXPECT_EQ(owner.count(Hook::Sensor), 1u) << "only sensors are refreshed";
}

TEST_F(ParameterSet, WriteAccessIsCheckedBeforeAnythingElseEvenWhenForced)
{
    auto p = floatParameter();
    owner.forget();
    // The message is compared too, which EXPECT_THROW cannot do. Force gets past the read-only and
    // const flags but not past missing write access, and no hook hears of the attempt.
    try {
        p->setValue(2.0f, kStranger, {.notify = true, .force = true});
        FAIL() << "no exception";
    } catch (const SecurityException& e) {
        EXPECT_STREQ(e.what(), "Security exception : user cannot set parameter");
    }
    EXPECT_FLOAT_EQ(p->storedValue(), 1.0f);
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(ParameterSet, AboutToChangeMayRewriteTheValueBeforeItIsConstrained)
{
    auto p = floatParameter();
    // The hook's 7.2 replaces the 3 of the caller and is then constrained: 7.2 / 0.5 is 14.4,
    // rounded to 14 steps, which gives 7.
    owner.rewrite = [](AnyValue& v) { v.as<float>() = 7.2f; };
    p->setValue(3.0f, kUser, {.notify = true});
    EXPECT_FLOAT_EQ(p->storedValue(), 7.0f) << "7.2 snapped to the step";
    // An int in place of the float makes the set throw, and the value stored before survives.
    owner.rewrite = [](AnyValue& v) { v = AnyValue(7); };
    EXPECT_THROW(p->setValue(3.0f, kUser, {.notify = true}), AnyValueTypeException);
    EXPECT_FLOAT_EQ(p->storedValue(), 7.0f);
}

TEST_F(ParameterSet, SettingTheStoredValueAgainReportsNoChangeButStillNotifies)
{
    auto p = floatParameter();
    owner.forget();
    p->setValue(1.0f, kUser, {.notify = true});
    // Asserts rather than expects, because the lines below index the calls and would read past the
    // end of a shorter list.
    ASSERT_EQ(owner.calls.size(), 3u);
    EXPECT_FALSE(owner.calls[1].changed);
    EXPECT_FALSE(owner.calls[2].changed);
    EXPECT_EQ(owner.calls[2].session, 7) << "hooks carry the caller's address";
}

// What counts as a change, type by type; the owner is inactive so nothing
// is constrained.
template <class T>
struct ChangeCase {
    T stored;
    T next;
    bool changed;
};

// Stores the first value without notification, clears the record, then sets the second and reads
// the changed flag. An inactive owner runs two hooks, so index 1 is Changed. A failed ASSERT
// leaves only this helper, so the caller goes on with its next type.
template <class T>
void expectChanges(const std::vector<ChangeCase<T>>& cases, const char* type)
{
    ObservedOwner owner;
    owner.object().setOwnActive(false);
    auto definition = makeDefinition(DefinitionFields<T>{});
    for (const ChangeCase<T>& c : cases) {
        Parameter<T> p(definition.get(), 1, &owner.object());
        p.setValue(c.stored, kAdministratorAddress, {});
        owner.forget();
        p.setValue(c.next, kAdministratorAddress, {.notify = true});
        ASSERT_EQ(owner.calls.size(), 2u) << type;
        EXPECT_EQ(owner.calls[1].changed, c.changed) << type;
    }
}

TEST(ParameterChangeRule, ExactComparisonPerType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rule is plain inequality without tolerance. NaN differs from itself and counts as a
    // change, the two zeros compare equal and do not, and 1.0000001f, the next float above 1,
    // does.
    expectChanges<float>({{1.0f, 1.0f, false},
                          {1.0f, 2.0f, true},
                          {static_cast<float>(nan), static_cast<float>(nan), true},
                          {0.0f, -0.0f, false},
                          {1.0f, 1.0000001f, true}},
                         "float");
    expectChanges<double>({{nan, nan, true}, {nan, 1.0, true}, {-0.0, 0.0, false}}, "double");
    expectChanges<int>({{5, 5, false}, {5, -5, true}}, "int");
    expectChanges<bool>({{true, true, false}, {false, true, true}}, "bool");
    expectChanges<MString>({{MString("Gain"), MString("Gain"), false}, {MString("Gain"), MString("gain"), true}},
                           "string");
    // The blocks differ only after a zero byte, so a comparison that stopped at the zero, as for C
    // strings, would miss the change.
    const unsigned char a[] = {1, 0, 2};
    const unsigned char b[] = {1, 0, 3};
    expectChanges<MBlock>({{MBlock(a, 3), MBlock(a, 3), false}, {MBlock(a, 3), MBlock(b, 3), true},
                           {MBlock(a, 3), MBlock(a, 2), true}},
                          "block");
    // Different lists still report no change, so a listener cannot rely on the changed flag for
    // this type.
    expectChanges<MDString>({{MDString{"a"}, MDString{"b", "c"}, false}}, "dstring");
    expectChanges<MNull>({{MNull(), MNull(), false}}, "null");
}

TEST(ParameterChangeRule, MinusZeroIsStoredAndListsAreStoredThoughNeverChanged)
{
    ObservedOwner owner;
    auto f = makeDefinition(DefinitionFields<float>{.min = -1.0f, .max = 1.0f});
    Parameter<float> p(f.get(), 1, &owner.object());
    p.setValue(-0.0f, kAdministratorAddress, {.notify = true});
    // Tests the sign bit because -0.0 == 0.0 would hold for either zero.
    EXPECT_TRUE(std::signbit(p.storedValue()));
    auto l = makeDefinition(DefinitionFields<MDString>{});
    Parameter<MDString> list(l.get(), 2, &owner.object());
    list.setValue(MDString{"x", "y"}, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(list.storedValue(), (MDString{"x", "y"}));
}

// One constraint case: a law with its limits and step, the value set, and the value that must be
// stored.
struct ConstrainCase {
    const char* law;
    double min;
    double max;
    double step;
    double input;
    double expected;
};

// Clamp, then snap to the step, then clamp again: a limit that is no
// multiple of the step still holds.
const ConstrainCase kConstrain[] = {
    {"velmor.common.float64", 0, 9.97, 0.1, 50, 9.97},
    {"velmor.common.float64", 0, 9.97, 0.1, 9.96, 9.97},
    {"velmor.common.float64", 0.03, 5, 0.1, -3, 0.03},
    {"velmor.common.float64", 0, 10, 0.1, 3.14, 3.1},
    {"velmor.common.float64", 0, 10, 0, 3.14, 3.14},
    {"velmor.common.float64", -10, 10, 2, -10, -10},
};

TEST(ParameterConstrain, SnappedValuesNeverLeaveTheirLimits)
{
    auto context = testsupport::makeContext();
    ObservedOwner owner;
    for (const ConstrainCase& c : kConstrain) {
        auto d = registered(*makeDefinition(DefinitionFields<double>{.min = c.min, .max = c.max, .defaultValue = c.min,
                                                                     .step = c.step, .law = c.law}), *context);
        Parameter<double> p(d.get(), 1, &owner.object());
        p.setValue(c.input, kAdministratorAddress, {.notify = true});
        // The tolerance absorbs rounding in the multiplied step, while the two limit checks below
        // are exact.
        EXPECT_NEAR(p.storedValue(), c.expected, 1e-12) << c.input << " in [" << c.min << ", " << c.max << "]";
        EXPECT_LE(p.storedValue(), c.max);
        EXPECT_GE(p.storedValue(), c.min);
    }
}

TEST_F(ParameterSet, ReadsCheckAccessAndWriteOnly)
{
    auto p = floatParameter(0x10000 | ParameterFlag::WriteOnly);
    EXPECT_THROW(p->getValue(kUser, {}), SecurityException);
    // Force lifts the write-only refusal for a caller with read access. The stranger below shows
    // that it does not replace that access.
    EXPECT_FLOAT_EQ(p->getValue(kUser, {.force = true}), 1.0f) << "forced";
    owner.forget();
    try {
        p->getValue(kStranger, {.notifyRead = true, .force = true});
        FAIL() << "a forced read still needs read access";
    } catch (const SecurityException& e) {
        EXPECT_STREQ(e.what(), "Security exception : user cannot read parameter");
    }
    EXPECT_TRUE(owner.calls.empty()) << "no hook before the refusal";
}

TEST_F(ParameterSet, ReadHooksAndOverrideGet)
{
    auto p = floatParameter();
    // The replacement reaches the caller only: the read returns 4.5 while the stored value stays
    // 1, as the read that skips the hook confirms.
    owner.replaceOnGet = [](AnyValue& v) { v.as<float>() = 4.5f; };
    owner.forget();
    EXPECT_FLOAT_EQ(p->getValue(kUser, {.notifyRead = true}), 4.5f);
    EXPECT_EQ(owner.hooks(), (std::vector<Hook>{Hook::Read, Hook::OverrideGet}));
    EXPECT_EQ(owner.calls[0].id, 3);
    EXPECT_FLOAT_EQ(p->getValue(kUser, {.skipOwnerHook = true}), 1.0f) << "owner hook skipped";
    EXPECT_FLOAT_EQ(p->storedValue(), 1.0f);
    // A double handed back for a float parameter is refused by type, not converted.
    owner.replaceOnGet = [](AnyValue& v) { v = AnyValue(1.0); };
    EXPECT_THROW(p->getValue(kUser, {}), AnyValueTypeException);
}

TEST_F(ParameterSet, PolledSensorsReadTheContextsSourceWithoutStoringIt)
{
    auto p = floatParameter(0x10000 | ParameterFlag::Sensor | ParameterFlag::Poll);
    EXPECT_FLOAT_EQ(p->getValue(kUser, {}), 1.0f) << "no source";
    // The source's 0.5 is read as 5, the middle of [0, 10]. Both Sensor and Poll are needed for
    // this, as the plain sensor below still returns its stored 1.
    context->sensorValueSource = [] { return 0.5; };
    EXPECT_FLOAT_EQ(p->getValue(kUser, {}), 5.0f);
    EXPECT_FLOAT_EQ(p->storedValue(), 1.0f);
    auto plain = floatParameter(0x10000 | ParameterFlag::Sensor);
    EXPECT_FLOAT_EQ(plain->getValue(kUser, {}), 1.0f) << "not polled";
}

TEST_F(ParameterSet, PeekValueConstrainsOnlyForAnActiveOwnerAndStoresNothing)
{
    auto p = floatParameter();
    owner.forget();
    float v = 12.3f;
    // Works in place: the argument carries the proposed value in and the constrained one out. It
    // runs AboutToChange, which may rewrite the value, but neither OverrideSet nor Changed, since
    // nothing is set.
    EXPECT_TRUE(p->peekValue(v, kUser));
    EXPECT_FLOAT_EQ(v, 10.0f);
    EXPECT_EQ(owner.hooks(), (std::vector<Hook>{Hook::AboutToChange}));
    owner.object().setOwnActive(false);
    v = 12.3f;
    EXPECT_TRUE(p->peekValue(v, kUser));
    EXPECT_FLOAT_EQ(v, 12.3f);
    // Refused access is reported by the return value, not by an exception as in setValue and
    // getValue.
    v = 12.3f;
    EXPECT_FALSE(p->peekValue(v, kStranger));
    EXPECT_FLOAT_EQ(v, 12.3f);
    EXPECT_FLOAT_EQ(p->storedValue(), 1.0f);
}

TEST_F(ParameterSet, ReconstrainSetsOnlyWhenTheStoredValueNoLongerFits)
{
    auto p = floatParameter();
    p->setValue(8.0f, kUser, {});
    owner.forget();
    // Changing a limit reads the stored value, constrains it and sets it only if the result
    // differs. With a maximum of 9 the 8 stays and no set follows; with 6 it becomes 6 and Changed
    // runs once.
    p->setMax(9.0f, kUser);
    EXPECT_EQ(owner.count(Hook::Changed), 0u) << "8 still fits";
    EXPECT_EQ(owner.count(Hook::OverrideGet), 1u) << "the stored value was read";
    p->setMax(6.0f, kUser);
    EXPECT_FLOAT_EQ(p->storedValue(), 6.0f);
    ASSERT_EQ(owner.count(Hook::Changed), 1u);
    EXPECT_TRUE(owner.calls.back().changed);
    EXPECT_EQ(owner.calls.back().session, 7) << "the re-constraint acts for the caller";
}

TEST_F(ParameterSet, ReconstrainWorksOnAWriteOnlyParameter)
{
    auto p = floatParameter(0x10000 | ParameterFlag::WriteOnly);
    p->setValue(8.0f, kUser, {});
    // An ordinary read of a write-only parameter throws, so the read inside the re-constraint must
    // get past that flag or setMax would fail here.
    EXPECT_NO_THROW(p->setMax(6.0f));
    EXPECT_FLOAT_EQ(p->storedValue(), 6.0f);
}

TEST(ParameterRounding, RoundHalfAwayFromZero)
{
    // Rounding half to even would give 2 here, and the negative mirror would give -2.
    EXPECT_EQ(roundHalfAway(2.5), 3.0);
    EXPECT_EQ(roundHalfAway(-2.5), -3.0);
    EXPECT_EQ(roundHalfAway(0.49), 0.0);
    EXPECT_EQ(roundHalfAway(-0.5), -1.0);
    // Positive zero comes back as negative zero, just as ceil(0.0 - 0.5) would yield. The two
    // compare equal, so only the sign bit shows it.
    EXPECT_TRUE(std::signbit(roundHalfAway(0.0)));
}

} // namespace parameter_set_test
} // namespace XModel
