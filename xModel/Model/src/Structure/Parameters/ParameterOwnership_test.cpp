// Parameters owned by real objects of a device's tree: the hooks a
// parameter calls reach the ancestors and the device.
#include "Attributes/Attribute.h"
#include "Context/LibContext.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/TreeTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

// A device whose hooks record what reaches them and can take sets over.
class HookedDevice : public Device {
public:
    using Device::Device;

    // Leaves the value and the bool untouched; the answer is takeOver alone. At its initial false
    // the set goes on and a value is stored, as the first 4.0f in SetHooksClimbToTheDevice shows.
    bool deviceOverrideParameterSet(ModelObject& object, ParameterBase& p, AnyValue&, bool&,
                                    const GlobalAddress&) override
    {
        seen.push_back("set " + object.getName() + "." + p.getName());
        return takeOver;
    }
    // One switch decides both the value and the answer: true comes with 9.0f in place of the
    // value, false leaves it alone.
    bool deviceOverrideParameterGet(ModelObject& object, ParameterBase&, AnyValue& value,
                                    const GlobalAddress&) override
    {
        seen.push_back("get " + object.getName());
        if (replaceOnGet)
            value = AnyValue(9.0f);
        return replaceOnGet;
    }
    void deviceParameterAboutToChange(ModelObject& object, ParameterBase&, AnyValue& value,
                                      const GlobalAddress&) override
    {
        seen.push_back("about " + object.getName());
        if (rewrite)
            value = AnyValue(4.0f);
    }
    void deviceAttributeChanged(ModelObject& object, AttributeBase& a, const GlobalAddress&) override
    {
        seen.push_back("attr " + object.getName() + "." + a.getName());
    }
    void deviceParameterAttributeChanged(ModelObject& object, ParameterBase&, std::uint16_t id,
                                         const GlobalAddress&) override
    {
        seen.push_back("pattr " + object.getName() + " " + std::to_string(id));
    }

    bool takeOver = false;
    bool replaceOnGet = false;
    bool rewrite = false;
    std::vector<std::string> seen;
};

class RealOwners : public ::testing::Test {
protected:
    RealOwners() : context(testsupport::makeContext()), device(context.get(), 7, "velmor.test.Box", "dev")
    {
        testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                    .law = "velmor.common.float"};
        plain = testsupport::registered(*testsupport::makeDefinition(fields), *context);
        fields.flags = 0x10000 | ParameterFlag::ReadOnly;
        readOnly = testsupport::registered(*testsupport::makeDefinition(fields), *context);
        // The chain is root, a, b, with both parameters on b, so a hook or a right has to cross a
        // on its way between owner and root. b must exist before add() runs, as the parameters are
        // built on it.
        a = new ModelObject(0, "velmor.test.Box", "a");
        device.getRootObject().addChild(a);
        b = new ModelObject(0, "velmor.test.Box", "b");
        a->addChild(b);
        gain = add(plain.get(), 0, "gain");
        locked = add(readOnly.get(), 1, "locked");
        device.setActive(true);
    }

    Parameter<float>* add(ParameterDefinition<float>* d, std::uint16_t index, const std::string& name)
    {
        auto* p = new Parameter<float>(d, index, b);
        p->setName(name);
        b->addParameter(p, name);
        return p;
    }

    // Members are destroyed from last to first: the device goes while the definitions its
    // parameters were given by raw pointer, and the context it was built on, still exist.
    // Declaring device above them would turn that round.
    std::unique_ptr<LibContext> context;
    std::unique_ptr<ParameterDefinition<float>> plain;
    std::unique_ptr<ParameterDefinition<float>> readOnly;
    HookedDevice device;
    ModelObject* a = nullptr;
    ModelObject* b = nullptr;
    Parameter<float>* gain = nullptr;
    Parameter<float>* locked = nullptr;
};

TEST_F(RealOwners, SetHooksClimbToTheDevice)
{
    // 7.0f is asked for, the about hook makes it 4.0f, and the override hook answers false, so
    // 4.0f is stored. The order of the two entries is part of the check.
    device.rewrite = true;
    gain->setValue(7.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(device.seen, (std::vector<std::string>{"about b", "set b.gain"}));
    EXPECT_EQ(gain->getValue(kAdministratorAddress, {}), 4.0f);

    device.seen.clear();
    device.takeOver = true;
    gain->setValue(2.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(gain->getValue(kAdministratorAddress, {}), 4.0f);
}

TEST_F(RealOwners, ReadHookReachesTheDevice)
{
    device.replaceOnGet = true;
    // The stored value is still the default 1.0f, so the 9.0f comes from the hook, which
    // notifyRead asks for.
    const float v = gain->getValue(kAdministratorAddress, {.notifyRead = true});
    EXPECT_EQ(v, 9.0f);
    EXPECT_EQ(device.seen.back(), "get b");
}

TEST_F(RealOwners, RightsOfTheTreeGateParameters)
{
    const InternalAddress guest(0);
    // The settings are made on a, while gain belongs to b; the propagation from the root has to
    // follow them. Afterwards the guest's write throws, but the same guest still reads the
    // untouched default 1.0f.
    a->applyAccessSettings({{"guest", {0, 1, 0}}});
    device.getRootObject().propagateRights(ModelObject::freshRightsTable());
    EXPECT_THROW(gain->setValue(3.0f, guest, {.notify = true}), SecurityException);
    EXPECT_EQ(gain->getValue(guest, {}), 1.0f);
    EXPECT_EQ(gain->getPath(), "/a/b/gain");
}

TEST_F(RealOwners, SynchronizingTakesReadOnlyWrites)
{
    // A refused write to a read-only parameter throws nothing, even for the administrator: the
    // value just stays at the default 1.0f. After the safemode command the identical call stores
    // 3.0f.
    locked->setValue(3.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(locked->getValue(kAdministratorAddress, {}), 1.0f);
    AnyValue result;
    device.getRootObject().getCommand("safemode", kAdministratorAddress)
        .execute({AnyValue(MString("synchronizing"))}, result, kAdministratorAddress);
    locked->setValue(3.0f, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(locked->getValue(kAdministratorAddress, {}), 3.0f);
}

TEST_F(RealOwners, AttributeChangesReachTheDevice)
{
    // Neither addAttribute nor setName leaves an entry in seen, since exactly two are expected:
    // one from setAttribute, one from the explicit onParameterAttributeChanged. The parameter was
    // added under "gain" and is then found as "level".
    b->addAttribute(new Attribute<int>(3, "trim", 0, 9, 1, nullptr));
    b->setAttribute(3, AnyValue(5), kAdministratorAddress);
    gain->setName("level");
    b->onParameterAttributeChanged(*gain, 1, kAdministratorAddress);
    EXPECT_EQ(device.seen, (std::vector<std::string>{"attr b.trim", "pattr b 1"}));
    EXPECT_EQ(b->findParameter("level", true, kAdministratorAddress), gain);
    EXPECT_EQ(gain->getOwner()->getLibContext(), context.get());
}

} // namespace
} // namespace XModel
