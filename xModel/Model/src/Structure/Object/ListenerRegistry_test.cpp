/*
 * Drives the listener registry through a real model tree: each test adds listeners on the device's
 * registry, makes a change on an object and compares what the listeners recorded with the expected
 * order. The first tests cover key order and listeners that add, replace or remove listeners, or
 * destroy their object, in the middle of a dispatch. The later ones check how changes, state
 * flags, ticks and wire announcements travel through the tree.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/testsupport/TreeTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::TreeTesting;

class Listeners : public ::testing::Test, public TreeTesting {
protected:
    using Changed = Listener<ObjectEvent::ParameterChanged>;
    // Distinct keys in a known order.
    const char keys[4] = {};
    // Addresses within one array compare in index order, so k(0) sorts before k(1) in the
    // registry's maps.
    const void* k(int i) const { return &keys[i]; }
};

// The listeners are added in the order 2, 1, 1 but run by key. The second add under k(1) takes the
// place of the first, so 9 is never recorded and the count is 2 instead of 3.
TEST_F(Listeners, RunInKeyOrderAndReplaceUnderOneKey)
{
    ModelObject& a = child(top(), "a");
    Parameter<float>& gain = parameter(a, 0, "gain");
    std::vector<int> order;
    auto& r = device.listeners();
    r.add<ObjectEvent::ParameterChanged>(a, k(2), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(2); });
    r.add<ObjectEvent::ParameterChanged>(a, k(1), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(9); });
    r.add<ObjectEvent::ParameterChanged>(a, k(1), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(1); });
    gain.setFromNumber(4.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(r.count<ObjectEvent::ParameterChanged>(&a), 2u);
    // Only the entry under k(1) goes; the object keeps its place in the table because k(2) is
    // still registered.
    r.removeKey(k(1));
    EXPECT_EQ(r.count<ObjectEvent::ParameterChanged>(&a), 1u);
}

TEST_F(Listeners, ListenersMayRemoveListeners)
{
    ModelObject& a = child(top(), "a");
    Parameter<float>& gain = parameter(a, 0, "gain");
    std::vector<int> order;
    auto& r = device.listeners();
    r.add<ObjectEvent::ParameterChanged>(a, k(0), [&](ParameterBase&, bool, const GlobalAddress&) {
        order.push_back(0);
        // The dispatch copied the key before the call, so it can go on from k(0) although that
        // entry is gone. With k(1) removed as well, the first key above k(0) is k(2).
        r.remove<ObjectEvent::ParameterChanged>(&a, k(0)); // itself
        r.remove<ObjectEvent::ParameterChanged>(&a, k(1)); // the next one
    });
    r.add<ObjectEvent::ParameterChanged>(a, k(1), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(1); });
    r.add<ObjectEvent::ParameterChanged>(a, k(2), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(2); });
    gain.setFromNumber(4.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(order, (std::vector<int>{0, 2}));
    // Only k(2) is left by now, so the second change appends a single 2.
    gain.setFromNumber(5.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(order, (std::vector<int>{0, 2, 2}));
}

// After the first listener returns, the map holds keys 0, 1, 2 and 3. The dispatch resumes at the
// first key above k(1), so 2 and 3 run, while 0 lies behind it and waits for the next event.
TEST_F(Listeners, AListenerAddedAfterTheRunningOneRunsInTheSameDispatch)
{
    ModelObject& a = child(top(), "a");
    Parameter<float>& gain = parameter(a, 0, "gain");
    std::vector<int> order;
    auto& r = device.listeners();
    r.add<ObjectEvent::ParameterChanged>(a, k(1), [&](ParameterBase&, bool, const GlobalAddress&) {
        order.push_back(1);
        r.add<ObjectEvent::ParameterChanged>(a, k(0), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(0); });
        r.add<ObjectEvent::ParameterChanged>(a, k(3), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(3); });
    });
    r.add<ObjectEvent::ParameterChanged>(a, k(2), [&](ParameterBase&, bool, const GlobalAddress&) { order.push_back(2); });
    gain.setFromNumber(4.0, kAdministratorAddress, {.notify = true});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << "only the keys after the running one are still ahead";
}

TEST_F(Listeners, AListenerMayReplaceItselfWhileItRuns)
{
    ModelObject& a = child(top(), "a");
    auto& r = device.listeners();
    std::vector<std::string> seen;
    // Captured by value, so the string belongs to the listener itself and would go with it if
    // replacing the listener destroyed it at once.
    const std::string captured = "first";
    r.add<ObjectEvent::ObjectNotification>(a, k(0), [&, captured](const AnyValue&, const AnyValue&) {
        // The replacement sits under the running key, and the dispatch resumes above that key, so
        // it does not run until the next notification.
        r.add<ObjectEvent::ObjectNotification>(a, k(0), [&](const AnyValue&, const AnyValue&) { seen.push_back("second"); });
        // Its own captures must still be alive here.
        seen.push_back(captured);
        // Takes k(1) out before its turn, so "gone" is never recorded, not even in the first
        // dispatch.
        r.removeKey(k(1));
    });
    r.add<ObjectEvent::ObjectNotification>(a, k(1), [&](const AnyValue&, const AnyValue&) { seen.push_back("gone"); });
    a.onObjectNotification(AnyValue(1), AnyValue(2));
    a.onObjectNotification(AnyValue(1), AnyValue(2));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Listeners, AListenerMayDestroyItsObject)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "b");
    // Read beforehand because the object no longer exists when the id is needed again after the
    // notification.
    const std::uint32_t bid = b.getObjectId();
    std::vector<int> order;
    int above = 0;
    auto& r = device.listeners();
    r.add<ObjectEvent::ObjectNotification>(b, k(0), [&](const AnyValue&, const AnyValue&) {
        order.push_back(0);
        // Destroys the object whose listener is running. Its destructor empties its entries and
        // marks it destroyed, so fire returns false: k(1) does not run and the event does not
        // climb to the listener on the parent.
        a.removeChild(bid, true);
    });
    r.add<ObjectEvent::ObjectNotification>(b, k(1), [&](const AnyValue&, const AnyValue&) { order.push_back(1); });
    r.add<ObjectEvent::ChildObjectNotification>(a, k(0), [&](ModelObject&, const AnyValue&, const AnyValue&) { ++above; });
    b.onObjectNotification(AnyValue(1), AnyValue(2));
    EXPECT_EQ(order, (std::vector<int>{0}));
    EXPECT_EQ(above, 0);
    EXPECT_FALSE(device.hasChild(bid, kAdministratorAddress));
    // The address serves as a lookup key only; the destroyed object is not read.
    EXPECT_EQ(r.count<ObjectEvent::ObjectNotification>(&b), 0u);
}

TEST_F(Listeners, ChangesBubbleWithTheirOwnerUnlessSensor)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "b");
    Parameter<float>& gain = parameter(b, 0, "gain");
    Parameter<float>& meter = parameter(b, 1, "meter", true);
    std::vector<std::string> seen;
    // The listener sits on the top object but is handed the owner of the parameter, which is two
    // levels down, hence "b.gain".
    device.listeners().add<ObjectEvent::ChildParameterChanged>(
        top(), k(0), [&](ModelObject& o, ParameterBase& p, bool, const GlobalAddress&) {
            seen.push_back(o.getName() + "." + p.getName());
        });
    int own = 0;
    device.listeners().add<ObjectEvent::ParameterChanged>(b, k(0),
                                                          [&](ParameterBase&, bool, const GlobalAddress&) { ++own; });
    gain.setFromNumber(2.0, kAdministratorAddress, {.notify = true});
    meter.setFromNumber(2.0, kAdministratorAddress, {.notify = true, .withOwnerInactive = true});
    EXPECT_EQ(seen, (std::vector<std::string>{"b.gain"}));
    // Both changes reach the owner's own listener; the sensor's is held back only from the objects
    // above.
    EXPECT_EQ(own, 2);
}

// The two listeners use different events and different keys, so destroying the object has to clear
// it from more than one table.
TEST_F(Listeners, DestroyedObjectsLeaveTheRegistry)
{
    ModelObject& a = child(top(), "a");
    device.listeners().add<ObjectEvent::ObjectAdded>(a, k(0), [](ModelObject*) {});
    device.listeners().add<ObjectEvent::WireChanged>(a, k(1), [](const Wire&, bool) {});
    top().removeChild(a.getObjectId(), true);
    EXPECT_EQ(device.listeners().count<ObjectEvent::ObjectAdded>(&a), 0u);
    EXPECT_EQ(device.listeners().count<ObjectEvent::WireChanged>(&a), 0u);
}

TEST_F(Listeners, StateFlagsReachEveryDescendant)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "b");
    device.setActive(true);
    // Switched off below the top object only, so the top stays active while the grandchild follows
    // its parent.
    a.setActive(false);
    EXPECT_TRUE(top().isActive());
    EXPECT_FALSE(b.isActive());
    device.setBusinessLogicEnabled(true);
    EXPECT_TRUE(b.isBusinessLogicEnabled());
    struct ModeCase {
        std::uint32_t mode;
        int expected;
    };
    // Mode 3 reads back as 1, the same as mode 1, and not as 2. The closing 0 shows that an
    // earlier mode is cleared again, on the device as well as on a descendant.
    for (const ModeCase c : {ModeCase{1, 1}, ModeCase{3, 1}, ModeCase{2, 2}, ModeCase{0, 0}}) {
        device.setSafeMode(c.mode);
        EXPECT_EQ(b.getSafeMode(), c.expected) << c.mode;
        EXPECT_EQ(device.getSafeMode(), c.expected) << c.mode;
    }
}

// Adds up the milliseconds it receives and then calls the base, so that counting adds to what an
// object does on a tick instead of replacing it.
struct Ticking : ModelObject {
    using ModelObject::ModelObject;
    void tick(std::uint32_t ms) override
    {
        total += ms;
        ModelObject::tick(ms);
    }
    std::uint32_t total = 0;
};

TEST_F(Listeners, TickReachesEveryObject)
{
    // Not deleted here: an object deletes its children in its destructor, so the tree owns both
    // once they are added.
    auto* a = new Ticking(0, "k", "a");
    top().addChild(a);
    auto* b = new Ticking(0, "k", "b");
    a->addChild(b);
    device.tick(10);
    device.tick(5);
    // Two ticks of 10 and 5 add up to 15; a larger total would mean that an object was ticked
    // twice.
    EXPECT_EQ(a->total, 15u);
    EXPECT_EQ(b->total, 15u);
}

TEST_F(Listeners, WiresAnnounceThemselves)
{
    std::vector<std::string> seen;
    device.listeners().add<ObjectEvent::ChildWireChanged>(
        top(), k(0), [&](ModelObject& o, const Wire& w, bool added) {
            seen.push_back(o.getName() + (added ? "+" : "-") + w.source.path);
        });
    ModelObject& a = child(top(), "a");
    child(a, "x");
    a.addWire(Wire(WireEnd("x", "out", -1, false), WireEnd("", "out", -1, false)));
    WireEnd source, target;
    // Looked up by its target end, the wire yields the end that feeds it.
    EXPECT_TRUE(a.wiring().findWire(WireEnd("", "out", -1, false), source, target));
    EXPECT_EQ(source.path, "x");
    // The flag asks for the child's wires to go too, and the listener hears of that removal as
    // "a-x".
    a.removeChild(a.findChild("x", kAdministratorAddress).getObjectId(), true);
    EXPECT_EQ(seen, (std::vector<std::string>{"a+x", "a-x"}));
    EXPECT_TRUE(a.getWires().empty());
}

} // namespace
} // namespace XModel
