/*
 * Tests a device as the root of its tree: how ids are handed out, refused and looked up, which
 * listener calls a device makes, and how a factory reset spreads. The fixture supplies the device,
 * its top object and helpers that add children and parameters. Ids follow from the order of
 * creation, so the numbers expected here depend on the top object being id 1 and on the order of
 * the calls in each test.
 */
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/TreeTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace model_root_test {

using testsupport::TreeTesting;

// A caller without the administrator's rights; the objects built in these tests are not readable
// for it.
const InternalAddress kGuest(0);

// GoogleTest builds a new fixture for each test, so each starts with a new device whose next free
// id is 2.
class DeviceRoot : public ::testing::Test, public TreeTesting {};

TEST_F(DeviceRoot, NewDevice)
{
    EXPECT_EQ(&device.getChild(0, kAdministratorAddress), &device);
    EXPECT_EQ(device.getRootObject().getObjectId(), 1u);
    EXPECT_EQ(device.getRootObject().getName(), "dev");
    // Ids 0 and 1 belong to the root and the top object.
    EXPECT_EQ(device.nextFreeObjectId(), 2u);
    // The command is owned by the root but listed on the top object. "bump" shows the opposite
    // case: it is listed on the device and not on the top object.
    EXPECT_TRUE(device.getRootObject().hasCommand("safemode", kAdministratorAddress));
    EXPECT_FALSE(device.getRootObject().hasCommand("bump", kAdministratorAddress));
    EXPECT_TRUE(device.hasCommand("bump", kAdministratorAddress));
    EXPECT_EQ(device.getLibContext(), context.get());
    EXPECT_EQ(top().getLibContext(), context.get());
    DeviceAbstractionFactory& own = device.getDeviceAbstractionFactory();
    EXPECT_EQ(&own, &device.ownDeviceAbstractionFactory()) << "a device starts with a factory of its own";
    for (const char* type : {"SystemSources", "SystemSinks", "Source", "Sink"})
        EXPECT_TRUE(own.hasInterface(type)) << type;
    device.setDeviceAbstractionFactory(nullptr);
    EXPECT_THROW(device.getDeviceAbstractionFactory(), NoDAFactoryException);
}

TEST_F(DeviceRoot, IdsAreReused)
{
    std::vector<ModelObject*> objects;
    // With 0 and 1 taken, the four objects get the ids 2 to 5, so name and id agree.
    for (int i = 2; i <= 5; ++i)
        objects.push_back(&child(top(), "o" + std::to_string(i)));
    ASSERT_EQ(objects.back()->getObjectId(), 5u);
    top().removeChild(3, true);
    EXPECT_EQ(device.nextFreeObjectId(), 3u);
    EXPECT_EQ(child(top(), "again").getObjectId(), 3u);

    // The higher id is freed first, yet 3 is handed out before 5: the order of removal does not
    // decide. Once both are taken again no entry is free, and the third object extends the table
    // with 6.
    top().removeChild(5, true);
    top().removeChild(3, true);
    EXPECT_EQ(child(top(), "first").getObjectId(), 3u);
    EXPECT_EQ(child(top(), "second").getObjectId(), 5u);
    EXPECT_EQ(child(top(), "third").getObjectId(), 6u);
}

TEST_F(DeviceRoot, RemovingASubtreeFreesEveryId)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "b");
    const std::uint32_t bid = b.getObjectId();
    // Removing a takes b with it, so the entries 2 and 3 both become free and the next id is 2
    // again.
    top().removeChild(a.getObjectId(), true);
    EXPECT_FALSE(device.hasChild(bid, kAdministratorAddress));
    EXPECT_EQ(device.nextFreeObjectId(), 2u);
}

TEST_F(DeviceRoot, DuplicateIdKeepsTheFirst)
{
    ModelObject& first = child(top(), "first");
    // Carries an id already in use and goes straight to the table, without being added to a
    // parent.
    ModelObject intruder(first.getObjectId(), "k", "intruder");
    try {
        device.onObjectAdded(&intruder);
        ADD_FAILURE();
    } catch (const DuplicateObjectIdException& e) {
        EXPECT_STREQ(e.what(), "Duplicate Object ID.");
    }
    EXPECT_EQ(&device.getChild(first.getObjectId(), kAdministratorAddress), &first);
    // An id past the table throws, whereas removing an id whose entry is merely empty does
    // nothing.
    EXPECT_THROW(device.onObjectRemoved(999), BadObjectException);
}

TEST_F(DeviceRoot, AbsurdIdsAskForNoTable)
{
    ModelObject far(0xFFFFFFFFu, "k", "far");
    EXPECT_THROW(device.onObjectAdded(&far), BadObjectException);
    // Still only the root and the top object: the refused id did not make the table grow.
    EXPECT_EQ(device.objectTableSize(), 2u);
    ModelObject& a = child(top(), "a");
    // Renumbering has the same limit as adding. The next check shows that the object is still
    // found under its old id.
    EXPECT_THROW(top().changeChildId(a.getObjectId(), 0xFFFFFFF0u), BadObjectException);
    EXPECT_EQ(&device.getChild(a.getObjectId(), kAdministratorAddress), &a);
}

TEST_F(DeviceRoot, RootAnswersByIdWithTheObjectsOwnRights)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "b");
    Parameter<float>& gain = parameter(b, 4, "gain");
    EXPECT_EQ(&device.getObjectAt(LocalObjectAddress(static_cast<std::int32_t>(b.getObjectId())), kAdministratorAddress), &b);
    EXPECT_EQ(&device.getParameterAt(LocalObjectAddress(LocalObjectAddress(static_cast<std::int32_t>(b.getObjectId())), std::uint16_t{4}),
                                     kAdministratorAddress),
              &gain);
    // The root grants access to everyone, but getChild asks the object itself, so the guest is
    // refused.
    EXPECT_THROW(device.getChild(b.getObjectId(), kGuest), BadObjectException);
}

// The look-up by the two ids, which the host's sets and gets take, answers
// as the one by address: the parameter, or the same exception with the
// same text, whichever step fails.
TEST_F(DeviceRoot, ParameterByIdsAnswersAsByAddress)
{
    ModelObject& a = child(top(), "a");
    ModelObject& gone = child(top(), "gone");
    Parameter<float>& gain = parameter(a, 4, "gain");
    parameter(a, 6, "trim");
    // The id is kept before the removal, because the reference to the object cannot be used
    // afterwards.
    const std::uint32_t goneId = gone.getObjectId();
    top().removeChild(goneId, true);
    struct Case {
        const char* what;
        std::uint32_t object;
        std::uint16_t parameter;
        const GlobalAddress& caller;
    };
    // The parameters have the ids 4 and 6, so 5 is an empty place inside the list and 7 lies just
    // past its end. The inline look-up leaves for the long way at a different test in each failing
    // case.
    const Case cases[] = {
        {"found", a.getObjectId(), 4, kAdministratorAddress},
        {"the root's own id", 0, 4, kAdministratorAddress},
        {"past the table", 999, 4, kAdministratorAddress},
        {"a removed object", goneId, 4, kAdministratorAddress},
        {"past the parameters", a.getObjectId(), 7, kAdministratorAddress},
        {"a gap between parameters", a.getObjectId(), 5, kAdministratorAddress},
        {"no right to read the object", a.getObjectId(), 4, kGuest},
    };
    // Turns either outcome into text, the parameter's name or the exception's message, so that
    // both look-ups can be compared with one EXPECT_EQ.
    auto answer = [](auto&& lookUp) -> std::string {
        try {
            return "found " + lookUp().getName();
        } catch (const std::exception& e) {
            return std::string("threw ") + e.what();
        }
    };
    for (const Case& c : cases) {
        const std::string byAddress = answer([&]() -> ParameterBase& {
            return device.getParameterAt(
                LocalObjectAddress(LocalObjectAddress(static_cast<std::int32_t>(c.object)), c.parameter), c.caller);
        });
        const std::string byIds =
            answer([&]() -> ParameterBase& { return device.parameterAt(c.object, c.parameter, c.caller); });
        EXPECT_EQ(byIds, byAddress) << c.what;
        // Equal answers could still both be wrong, so this checks the kind as well: rfind with
        // position 0 tests whether the text starts with the given prefix.
        EXPECT_EQ(byIds.rfind(c.what == std::string("found") ? "found gain" : "threw ", 0), 0u) << c.what << ": " << byIds;
    }
    // Compares addresses, since an equal name alone would not prove that it is the same parameter.
    EXPECT_EQ(&device.parameterAt(a.getObjectId(), 4, kAdministratorAddress), &gain);
}

// Writes each call down as text, so that a single comparison checks content, order and number of
// calls.
struct RecordingDeviceListener : DeviceListener {
    void onDeviceParameterChanged(Device&, ModelObject& object, ParameterBase&, bool, const GlobalAddress&) override
    {
        calls.push_back("param " + object.getName());
    }
    void onDeviceNameChanged(Device& d, const std::string& o, const std::string& n) override
    {
        // Also records the name the device has during the call; the test expects the old one,
        // "dev", there.
        calls.push_back("name " + o + ">" + n + " while " + d.getDeviceName());
    }
    void onDeviceTimeZoneChanged(Device& d, const std::string& zone) override
    {
        // For the time zone the test expects the opposite: the device already answers the new
        // zone.
        calls.push_back("zone " + zone + " now " + d.getTimeZone());
    }
    void onDeviceDestroyed(Device&) override { calls.push_back("gone"); }
    std::vector<std::string> calls;
};

TEST_F(DeviceRoot, DeviceListeners)
{
    RecordingDeviceListener listener;
    device.addDeviceListener(&listener);
    // The listener is added twice, and the list expected below still holds each event once.
    device.addDeviceListener(&listener);
    // Setting the name and the time zone they already have must call no listener.
    device.rename("dev");
    device.setTimeZone("UTC");
    EXPECT_TRUE(listener.calls.empty());
    device.rename("stage");
    device.setTimeZone("CET");
    ModelObject& a = child(top(), "a");
    parameter(a, 0, "gain").setFromNumber(3.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"name dev>stage while dev", "zone CET now CET", "param a"}));
    // Renaming the device leaves the name of its top object alone.
    EXPECT_EQ(top().getName(), "dev");
    device.shutdown();
    EXPECT_EQ(listener.calls.back(), "gone");
    EXPECT_TRUE(device.getChildren().empty());
    // The listener is a local and is destroyed before the fixture's device, so it is taken off
    // while both exist.
    device.removeDeviceListener(&listener);
}

TEST_F(DeviceRoot, FactoryResetAsksEveryObject)
{
    struct Refusing : ModelObject {
        using ModelObject::ModelObject;
        // Refuses each time, which would expose a reset that stops at the first false. b sits
        // below a, so its count also shows that a refusal does not cut off the subtree.
        bool factoryReset(const std::string&, std::string&) override
        {
            ++asked;
            return false;
        }
        int asked = 0;
    };
    auto* a = new Refusing(0, "k", "a");
    top().addChild(a);
    auto* b = new Refusing(0, "k", "b");
    a->addChild(b);
    std::string message;
    EXPECT_FALSE(device.factoryReset("full", message));
    EXPECT_EQ(a->asked, 1);
    EXPECT_EQ(b->asked, 1);
}

} // namespace model_root_test
} // namespace XModel
