#include "linking/LinkNodes.h"

#include "Structure/Object/ListenerRegistry.h"
#include "linking/testsupport/LinkNodeFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What a pass of link propagation writes, and in which order, when a write
// makes a second change (a host callback or a logic object reacting to a
// set), when a link is removed while the pass runs, and when one node
// watches a change twice over.
namespace XModel {
namespace linkpropagation_test {

using testsupport::ChangeCounter;

struct LinkPropagationTest : testsupport::LinkNodeFixture {
    // Runs `react` after each change of the object's parameters, before the
    // device hears of it, as the object's own listeners are told. The
    // reactions stay as long as the test.
    void onChangeOf(const std::string& objectName, std::function<void()> react)
    {
        gain(objectName);
        ModelObject& watched = top().findChild(objectName, kAdministratorAddress);
        reactions.push_back(std::move(react));
        const std::size_t at = reactions.size() - 1;
        device.listeners().add<ObjectEvent::ParameterChanged>(
            watched, &reactions[at], [this, at](ParameterBase&, bool changed, const GlobalAddress&) {
                if (changed && reactions[at])
                    reactions[at]();
            });
    }
    // Set once: the reaction goes with its first run.
    std::function<void()> once(std::function<void()> react)
    {
        auto done = std::make_shared<bool>(false);
        return [react = std::move(react), done] {
            if (!*done) {
                *done = true;
                react();
            }
        };
    }
    void remove(ModelObject& node) { top().removeChild(node.getObjectId(), false); }
    // The sets sent to other devices, by path.
    std::map<std::string, int> remoteSets() const
    {
        std::map<std::string, int> sets;
        for (const std::string& line : device.adapter.sent->lines)
            if (line.rfind("set ", 0) == 0)
                ++sets[line.substr(4, line.find(' ', 4) - 4)];
        return sets;
    }

    std::deque<std::function<void()>> reactions;
};

// A write that makes a second change as it lands: the second change, made
// first, is followed first, as a recursion would follow it, and the written
// one after it.
TEST_F(LinkPropagationTest, AWriteThatMakesASecondChangeIsFollowedInTheOrderTheChangesCame)
{
    for (const char* name : {"A", "X", "P", "Y", "Q"})
        gain(name);
    parameterLink("AX", 0, {"/A/Gain", "/X/Gain"});
    parameterLink("XP", 0, {"/X/Gain", "/P/Gain"});
    parameterLink("YQ", 0, {"/Y/Gain", "/Q/Gain"});
    onChangeOf("X", [this] { set(gain("Y"), number(gain("X")) + 1); });
    ChangeCounter order;
    device.addDeviceListener(&order);
    set(gain("A"), 2);
    device.removeDeviceListener(&order);
    EXPECT_EQ(order.objects, (std::vector<std::string>{"Y", "X", "Q", "P", "A"}));
    EXPECT_EQ(number(gain("P")), 2);
    EXPECT_EQ(number(gain("Q")), 3);
}

// A soft link whose member A is switched off keeps A's position as its
// stored value when A moves: that write, made while A's change is being
// told, is a change of its own, which a soft link "LT" follows to T with an
// offset. It is followed first, before what A's change makes, and T is
// written once in the pass: the link "AT" from A finds it written.
TEST_F(LinkPropagationTest, AChangeMadeWhileTheFirstIsToldIsFollowedFirstAndNoTargetIsWrittenTwice)
{
    for (const char* name : {"A", "B", "T"})
        gain(name);
    POLinkParameter& keeping = parameterLink("L", 1, {"/A/Gain", "/B/Gain"});
    keeping.findParameter("EnableParam1", kAdministratorAddress).setFromNumber(0, kAdministratorAddress, {.force = true});
    POLinkParameter& offset = parameterLink("LT", 1, {"/L/StoredValue1", "/T/Gain"});
    offset.findParameter("StoredValue2", kAdministratorAddress)
        .setFromNormalized(0.1, kAdministratorAddress, {.force = true});
    parameterLink("AT", 0, {"/A/Gain", "/T/Gain"});
    ChangeCounter order;
    device.addDeviceListener(&order);
    set(gain("A"), 4);
    device.removeDeviceListener(&order);
    EXPECT_DOUBLE_EQ(keeping.findParameter("StoredValue1", kAdministratorAddress).getNormalized(kAdministratorAddress, {}),
                     0.4);
    EXPECT_EQ(order.objects, (std::vector<std::string>{"L", "T", "A"}));
    EXPECT_DOUBLE_EQ(number(gain("T")), 5) << "the stored value's offset, written first";
    EXPECT_EQ(order.changes[&gain("T")], 1);
    EXPECT_EQ(number(gain("B")), 0) << "no target of a switched-off member's change";
}

// A set of the link's source made from inside the pass (a callback reacting
// to the write of X) lands, but is not handed on: the targets after X keep
// the first value, the member on another device included.
TEST_F(LinkPropagationTest, ASetOfTheSourceFromInsideItsPassIsNotHandedOnAgain)
{
    for (const char* name : {"A", "X", "Z"})
        gain(name);
    parameterLink("L", 0, {"/A/Gain", "/X/Gain", "/Z/Gain", "//devB/R/Gain"});
    device.adapter.handleDeviceDiscovery("devB", true);
    device.adapter.handleSubscribeResponse(0, "//devB/R/Gain", 0, ValueWithMembers(AnyValue(0.0f)));
    onChangeOf("X", once([this] { set(gain("A"), 7); }));
    set(gain("A"), 2);
    EXPECT_EQ(number(gain("A")), 7);
    EXPECT_EQ(number(gain("X")), 2);
    EXPECT_EQ(number(gain("Z")), 2) << "the first value";
    ASSERT_EQ(device.adapter.sent->lines.size(), 2u);
    EXPECT_EQ(device.adapter.sent->lines[1].rfind("set //devB/R/Gain 0 2", 0), 0u) << device.adapter.sent->lines[1];
}

// An object link over /X and /X/Sub and an object on another device: a
// change below both reaches the remote object once through each member,
// each path set once.
TEST_F(LinkPropagationTest, AChangeBelowTwoMembersOfAnObjectLinkIsHandedOnOnceForEach)
{
    ModelObject& x = object(top(), "X");
    ParameterBase& inner = floatParameter(object(x, "Sub"), 0, "Gain");
    auto& link = node<POLinkObject>("O");
    link.setBusinessLogicEnabled(true);
    ASSERT_TRUE(link.addMember("/X", nullptr));
    ASSERT_TRUE(link.addMember("/X/Sub", nullptr));
    ASSERT_TRUE(link.addMember("//devB/R", nullptr));
    device.adapter.handleDeviceDiscovery("devB", true);
    device.adapter.handleSubscribeResponse(0, "//devB/R", 0, ValueWithMembers());
    set(inner, 3);
    const std::map<std::string, int> expected{{"//devB/R/Gain", 1}, {"//devB/R/Sub/Gain", 1}};
    EXPECT_EQ(remoteSets(), expected);
}

// An object link's member may name a parameter itself: its changes are
// followed as an object's are.
TEST_F(LinkPropagationTest, AnObjectLinkMemberThatNamesAParameterIsFollowed)
{
    gain("A");
    gain("B");
    auto& link = node<POLinkObject>("O");
    link.setBusinessLogicEnabled(true);
    ASSERT_TRUE(link.addMember("/A/Gain", nullptr));
    ASSERT_TRUE(link.addMember("/B/Gain", nullptr));
    set(gain("A"), 6);
    EXPECT_EQ(number(gain("B")), 6);
    set(gain("B"), 1.5);
    EXPECT_EQ(number(gain("A")), 1.5);
}

// A link removed while the pass runs (a callback reacting to a write takes
// it out), with writes of its own queued or under way: what it had left to
// write is not written, and nothing of it is called once it is gone.
TEST_F(LinkPropagationTest, ALinkRemovedDuringAPassWritesNothingMore)
{
    for (const char* name : {"A", "X", "Z"})
        gain(name);
    // Another link's write removes the second link, whose step is queued.
    parameterLink("AX", 0, {"/A/Gain", "/X/Gain"});
    POLinkParameter& queued = parameterLink("AZ", 0, {"/A/Gain", "/Z/Gain"});
    onChangeOf("X", once([this, &queued] { remove(queued); }));
    set(gain("A"), 2);
    EXPECT_EQ(number(gain("X")), 2);
    EXPECT_EQ(number(gain("Z")), 0) << "the removed link wrote nothing";
    EXPECT_EQ(top().findChild("AZ", true, kAdministratorAddress), nullptr);

    // The link's own write removes it, with a target left.
    for (const char* name : {"A2", "X2", "Z2"})
        gain(name);
    POLinkParameter& running = parameterLink("R", 0, {"/A2/Gain", "/X2/Gain", "/Z2/Gain"});
    onChangeOf("X2", once([this, &running] { remove(running); }));
    set(gain("A2"), 4);
    EXPECT_EQ(number(gain("X2")), 4);
    EXPECT_EQ(number(gain("Z2")), 0) << "the link went before it reached Z2";
    EXPECT_EQ(top().findChild("R", true, kAdministratorAddress), nullptr);
}

} // namespace linkpropagation_test
} // namespace XModel
