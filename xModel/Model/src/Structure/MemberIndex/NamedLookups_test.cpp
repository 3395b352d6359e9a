#include "DeviceAbstraction/testsupport/RecordingDeviceAbstraction.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/testsupport/ModelFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace XModel {
namespace {

using testsupport::ModelFixture;

ConfigObjectInstance withMode(const std::string& name, int mode)
{
    ConfigObjectInstance r("Gain", name, ModelObjectSettings{});
    r.settings.setAttributeValue("mode", AnyValue(mode));
    return r;
}

int modeOf(const ModelObjectSettings& settings)
{
    AnyValue value;
    return settings.getAttributeValue("mode", value) ? value.as<int>() : -1;
}

// A record's children are found by name as a pass over them finds them,
// whatever their number: the first of a name wins, children appended after
// a look-up are found, and copies, assignments and a cleared list answer
// for what they hold now.
TEST(NamedLookupsTest, ARecordFindsTheFirstChildOfANameAsItsChildrenChange)
{
    for (const int count : {3, 40}) {
        SCOPED_TRACE(count);
        ConfigObjectInstance parent("velmor.test.Box", "P", ModelObjectSettings{});
        for (int i = 0; i < count; ++i)
            parent.children.push_back(withMode("c" + std::to_string(i), i));
        parent.children.push_back(withMode("c1", 100));
        EXPECT_EQ(modeOf(parent.getChildSettings("c1")), 1) << "the first of the name";
        EXPECT_EQ(modeOf(parent.getChildSettings("c" + std::to_string(count - 1))), count - 1);
        EXPECT_FALSE(parent.hasChildSettings("late"));
        EXPECT_THROW(parent.getChildSettings("late"), BadObjectException);

        parent.children.push_back(withMode("late", 7));
        ASSERT_TRUE(parent.hasChildSettings("late")) << "appended after a look-up";
        EXPECT_EQ(modeOf(parent.getChildSettings("late")), 7);

        ConfigObjectInstance copy = parent;
        copy.children.push_back(withMode("only-in-copy", 8));
        EXPECT_TRUE(copy.hasChildSettings("only-in-copy"));
        EXPECT_FALSE(parent.hasChildSettings("only-in-copy"));
        EXPECT_EQ(modeOf(copy.getChildSettings("c1")), 1);

        ConfigObjectInstance other("velmor.test.Box", "O", ModelObjectSettings{});
        for (int i = 0; i < count; ++i)
            other.children.push_back(withMode("o" + std::to_string(i), 50 + i));
        copy = other;
        EXPECT_FALSE(copy.hasChildSettings("c1")) << "an assigned record holds the other's children";
        EXPECT_EQ(modeOf(copy.getChildSettings("o0")), 50);

        parent.children.clear();
        EXPECT_FALSE(parent.hasChildSettings("c1"));
        parent.children.push_back(withMode("c1", 9));
        EXPECT_EQ(modeOf(parent.getChildSettings("c1")), 9) << "the list started again";
    }
}

// A merge of records by child name: the first child of each name takes the
// other's child in, children of new names come after, in their order.
TEST(NamedLookupsTest, AddOrMergeChildMergesIntoTheFirstOfTheNameAndAppendsTheRest)
{
    ConfigObjectInstance mine("velmor.test.Box", "P", ModelObjectSettings{});
    for (int i = 0; i < 20; ++i)
        mine.children.push_back(ConfigObjectInstance("Gain", "c" + std::to_string(i), ModelObjectSettings{}));
    ConfigObjectInstance theirs("velmor.test.Box", "P", ModelObjectSettings{});
    theirs.children.push_back(withMode("c12", 12));
    theirs.children.push_back(withMode("new1", 1));
    theirs.children.push_back(withMode("new0", 0));
    theirs.children.push_back(withMode("new1", 2));

    mine.mergeWith(theirs);
    ASSERT_EQ(mine.children.size(), 22u);
    EXPECT_EQ(modeOf(mine.children[12].settings), 12);
    EXPECT_EQ(mine.children[20].name, "new1");
    EXPECT_EQ(modeOf(mine.children[20].settings), 1) << "the second new1 merged into the first";
    EXPECT_EQ(mine.children[21].name, "new0");
    ConfigObjectInstance& again = mine.addOrMergeChild(withMode("c19", 19));
    EXPECT_EQ(&again, &mine.children[19]);
    EXPECT_EQ(modeOf(again.settings), 19);
}

class DeviceAbstractionSlotsTest : public ::testing::Test, public ModelFixture {
protected:
    testsupport::RecordingDeviceAbstraction* make(ModelObject&, const std::string& name)
    {
        return new testsupport::RecordingDeviceAbstraction(interface, "Mixer", name);
    }
    DeviceAbstractionInterface interface{"Mixer"};
    TestDevice d = makeDevice("Dev");
};

// An object's abstractions found by name and the next free slot, as the
// table holds them: the lowest slot of a name, a slot that changes hands
// under another name, and a slot emptied again is the next free one.
TEST_F(DeviceAbstractionSlotsTest, NamesAndFreeSlotsFollowTheTable)
{
    ModelObject& o = add(d.top(), "velmor.test.Box", "O");
    EXPECT_EQ(o.deviceAbstractions().nextFree(), 0u);
    for (std::uint32_t i = 0; i < 30; ++i)
        o.bindDeviceAbstraction(o.deviceAbstractions().nextFree(), "da" + std::to_string(i), make(o, "x"), true);
    EXPECT_EQ(o.deviceAbstractions().nextFree(), 30u);
    EXPECT_EQ(o.deviceAbstractions().indexOf("da17"), 17u);

    o.bindDeviceAbstraction(40, "da3", make(o, "x"), true);
    EXPECT_EQ(o.deviceAbstractions().indexOf("da3"), 3u) << "the lowest slot of the name";
    EXPECT_EQ(o.deviceAbstractions().nextFree(), 30u) << "the gap before slot 40";

    o.bindDeviceAbstraction(3, "other", make(o, "x"), true);
    EXPECT_EQ(o.deviceAbstractions().indexOf("other"), 3u);
    EXPECT_EQ(o.deviceAbstractions().indexOf("da3"), 40u) << "slot 3 went to another name";

    o.bindDeviceAbstraction(5, "gone", nullptr, false);
    EXPECT_FALSE(o.deviceAbstractions().has("da5"));
    EXPECT_FALSE(o.deviceAbstractions().has("gone")) << "an empty slot names nothing";
    EXPECT_THROW(o.deviceAbstractions().indexOf("da5"), BadDeviceAbstractionException);
    EXPECT_EQ(o.deviceAbstractions().nextFree(), 5u) << "the emptied slot is free again";
    EXPECT_EQ(o.deviceAbstractions().ownedCount(), 30u) << "31 owned, one replaced, one emptied";
    o.bindDeviceAbstraction(5, "da5", make(o, "x"), true);
    EXPECT_EQ(o.deviceAbstractions().nextFree(), 30u);
    for (std::uint32_t i = 30; i < 40; ++i)
        o.bindDeviceAbstraction(i, "fill", make(o, "x"), true);
    EXPECT_EQ(o.deviceAbstractions().nextFree(), 41u) << "past the slot taken out of order";
    EXPECT_EQ(o.deviceAbstractions().indexOf("fill"), 30u);
    EXPECT_EQ(o.deviceAbstractions().ownedCount(), 41u);
}

// Reading the table of an object without abstractions makes none; the
// table visits its filled slots in table order, each with whether it owns
// the abstraction there.
TEST_F(DeviceAbstractionSlotsTest, FilledSlotsAreVisitedInTableOrder)
{
    ModelObject& o = add(d.top(), "velmor.test.Box", "O");
    EXPECT_EQ(&o.deviceAbstractions(), &DeviceAbstractionTable::none());
    EXPECT_FALSE(o.deviceAbstractions().holds(0));
    EXPECT_TRUE(o.deviceAbstractions().bindings().empty());
    EXPECT_EQ(&o.deviceAbstractions(), &DeviceAbstractionTable::none());

    DeviceAbstraction* owned = make(o, "x");
    o.bindDeviceAbstraction(2, "owned", owned, true);
    o.bindDeviceAbstraction(0, "shared", owned, false);
    std::vector<std::pair<DeviceAbstraction*, bool>> seen;
    o.deviceAbstractions().forEach([&](DeviceAbstraction& da, bool isOwned) { seen.emplace_back(&da, isOwned); });
    EXPECT_EQ(seen, (std::vector<std::pair<DeviceAbstraction*, bool>>{{owned, false}, {owned, true}}));
    const std::pair<std::uint32_t, bool> slots[] = {{0, true}, {1, false}, {2, true}, {3, false}};
    for (const auto& [index, filled] : slots)
        EXPECT_EQ(o.deviceAbstractions().holds(index), filled) << "slot " << index;
    EXPECT_EQ(o.deviceAbstractions().ownedCount(), 1u);
}

} // namespace
} // namespace XModel
