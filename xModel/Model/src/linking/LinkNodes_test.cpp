/*
 * Checks the link nodes by joining objects that each carry a Gain, changing one and reading the
 * others. Gain runs from 0 to 10, so position 0.3 is value 3. A set with notify tells the links,
 * while force alone changes a value silently. For members on other devices the test plays the far
 * side through the adapter's handle calls and reads what the node sent from the adapter's lines.
 * Links start before a counter is added where the order of changes matters.
 */
#include "linking/LinkNodes.h"

#include "Attributes/Attribute.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "linking/LinkingExceptions.h"
#include "linking/testsupport/LinkNodeFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace linknodes_test {

using LinkNodeTest = testsupport::LinkNodeFixture;
using testsupport::ChangeCounter;

TEST_F(LinkNodeTest, KeysNameTheOwnDeviceWhenThePathNamesNone)
{
    POLinkParameter& n = parameterLink("L", 0, {"/A/Gain"});
    // insertMember looks the key up before it adds anything: /A/Gain is already keyed under devA,
    // so this spelling is refused and changes nothing.
    EXPECT_FALSE(n.addMember("//devA/A/Gain", nullptr, nullptr)) << "the same key as the local path";
    EXPECT_TRUE(n.addMember("//dev2/A/Gain", nullptr, nullptr));
    ASSERT_EQ(n.members().size(), 2u);
    EXPECT_EQ(n.members().begin()->first.device, "dev2");
    // A member on another device makes insertMember ask for that device at once; the local member
    // and the refused duplicate ask for nothing.
    EXPECT_EQ(device.adapter.requested, std::vector<std::string>{"dev2"});
}

struct RadioCase {
    std::int32_t mode;
    double a, b, c;
    const char* member;
    double value;
    double wantA, wantB, wantC;
};

TEST_F(LinkNodeTest, RadioModesKeepOneMemberApart)
{
    // Mode 2 keeps exactly one member on: B going to 10 turns A off, and switching off the last
    // one is undone. Mode 4 also lets all be off. Modes 3 and 5 turn this round and keep one
    // member off: in mode 3, B going to 0 brings A back to 10, and raising the only one that is
    // off is undone. Mode 5 also lets all be on.
    const RadioCase cases[] = {
        {2, 10, 0, 0, "B", 10, 0, 10, 0}, {2, 0, 10, 0, "B", 0, 0, 10, 0},
        {4, 0, 10, 0, "B", 0, 0, 0, 0},   {4, 0, 0, 0, "C", 10, 0, 0, 10},
        {3, 0, 10, 10, "B", 0, 10, 0, 10}, {3, 10, 0, 10, "B", 10, 10, 0, 10},
        {5, 10, 0, 10, "B", 10, 10, 10, 10}, {5, 10, 10, 10, "C", 0, 10, 10, 0},
    };
    int row = 0;
    for (const RadioCase& k : cases) {
        const std::string name = "R" + std::to_string(row++);
        set(gain("A"), k.a);
        set(gain("B"), k.b);
        set(gain("C"), k.c);
        POLinkParameter& n = parameterLink(name, k.mode, {"/A/Gain", "/B/Gain", "/C/Gain"});
        set(gain(k.member), k.value);
        EXPECT_EQ(number(gain("A")), k.wantA) << name << " " << linkModeName(k.mode);
        EXPECT_EQ(number(gain("B")), k.wantB) << name << " " << linkModeName(k.mode);
        EXPECT_EQ(number(gain("C")), k.wantC) << name << " " << linkModeName(k.mode);
        // Left in place, this row's link would react while the next row sets its start values.
        top().removeChild(n.getObjectId(), false);
    }
}

TEST_F(LinkNodeTest, SoftMovesEveryMemberByTheSameAmountFromItsStoredValue)
{
    gain("A");
    gain("B");
    POLinkParameter& n = parameterLink("S", 1, {"/A/Gain", "/B/Gain"});
    ParameterBase& storedA = n.findParameter("StoredValue1", kAdministratorAddress);
    ParameterBase& storedB = n.findParameter("StoredValue2", kAdministratorAddress);
    storedA.setFromNormalized(0.2, kAdministratorAddress, {.force = true});
    storedB.setFromNormalized(0.5, kAdministratorAddress, {.force = true});
    // The amount is measured from the stored values, not from where B stands: A goes from its
    // stored 0.2 to 0.3, so B goes to 0.5 + 0.1 = 0.6.
    gain("A").setFromNormalized(0.3, kAdministratorAddress, {.notify = true});
    EXPECT_DOUBLE_EQ(gain("B").getNormalized(kAdministratorAddress, {}), 0.6);

    set(gain("B"), 0);
    // With the node off, A's move must leave B alone but still be recorded, or a later move would
    // be measured from an outdated position.
    n.findParameter("Enable", kAdministratorAddress).setFromNumber(0, kAdministratorAddress, {.force = true});
    gain("A").setFromNormalized(0.5, kAdministratorAddress, {.notify = true});
    EXPECT_DOUBLE_EQ(storedA.getNormalized(kAdministratorAddress, {}), 0.5) << "the reference follows";
    EXPECT_EQ(number(gain("B")), 0.0);
}

TEST_F(LinkNodeTest, ANodeIgnoresItsOwnWritesAndAnotherNodeFollowsThem)
{
    for (const char* name : {"A", "B", "C"})
        gain(name);
    // B is in both links. AB writes it and must not answer that change itself, while to BC it is
    // another's write, which it carries on to C.
    parameterLink("AB", 0, {"/A/Gain", "/B/Gain"});
    parameterLink("BC", 0, {"/B/Gain", "/C/Gain"});
    set(gain("A"), 4);
    EXPECT_EQ(number(gain("B")), 4);
    EXPECT_EQ(number(gain("C")), 4);
    // C moved without telling anyone: A set to the value it has is no
    // change, and nothing follows it.
    gain("C").setFromNumber(7, kAdministratorAddress, {.force = true});
    set(gain("A"), 4);
    EXPECT_EQ(number(gain("B")), 4);
    EXPECT_EQ(number(gain("C")), 7);
}

TEST_F(LinkNodeTest, LinksThatCloseARingSettleAfterOnePass)
{
    for (const char* name : {"A", "B", "C", "D"})
        gain(name);
    ChangeCounter counter;
    device.addDeviceListener(&counter);
    // Two object links over the same two objects, each writing what the
    // other wrote; and a ring of three soft links whose stored values differ,
    // so that every turn of the ring would move its members further.
    for (const char* name : {"O0", "O1"}) {
        auto& o = node<POLinkObject>(name);
        o.setBusinessLogicEnabled(true);
        ASSERT_TRUE(o.addMember("/A", nullptr));
        ASSERT_TRUE(o.addMember("/B", nullptr));
    }
    set(gain("A"), 3);
    EXPECT_EQ(number(gain("B")), 3);
    // Both links want to write B, but a pass writes a parameter at most once, and neither link
    // writes A back.
    EXPECT_EQ(counter.changes[&gain("A")], 1);
    EXPECT_EQ(counter.changes[&gain("B")], 1) << "the set lands once";

    // Each link's second stored value lies 0.1 above its first, so B at 0.2 puts C at 0.3 and D at
    // 0.4. The last link would then put B at 0.5 and start another turn, but B already has its
    // value in this pass.
    const char* const ring[][2] = {{"/B/Gain", "/C/Gain"}, {"/C/Gain", "/D/Gain"}, {"/D/Gain", "/B/Gain"}};
    int i = 0;
    for (const auto& members : ring) {
        POLinkParameter& n = parameterLink("S" + std::to_string(i++), 1, {members[0], members[1]});
        n.findParameter("StoredValue2", kAdministratorAddress)
            .setFromNormalized(0.1, kAdministratorAddress, {.force = true});
    }
    counter.changes.clear();
    gain("B").setFromNormalized(0.2, kAdministratorAddress, {.notify = true});
    const auto position = [](ParameterBase& p) { return p.getNormalized(kAdministratorAddress, {}); };
    EXPECT_DOUBLE_EQ(position(gain("B")), 0.2);
    EXPECT_DOUBLE_EQ(position(gain("C")), 0.3);
    EXPECT_DOUBLE_EQ(position(gain("D")), 0.4);
    EXPECT_EQ(position(gain("A")), 0.2) << "B's object link follows the ring once";
    for (const char* name : {"A", "B", "C", "D"})
        EXPECT_EQ(counter.changes[&gain(name)], 1) << name;
    // The counter is local to the test while the device belongs to the fixture, so it must be
    // taken off before it goes out of scope.
    device.removeDeviceListener(&counter);
}

// The links write depth first: B's change has reached D before C is
// written. A listener after the links hears each written change before what
// the links make of it, and the set itself once all of it has landed.
TEST_F(LinkNodeTest, AChangeGoesAsFarAsItGoesBeforeTheNextTargetIsWritten)
{
    for (const char* name : {"A", "B", "C", "D"})
        gain(name);
    parameterLink("ABC", 0, {"/A/Gain", "/B/Gain", "/C/Gain"});
    parameterLink("BD", 0, {"/B/Gain", "/D/Gain"});
    ChangeCounter order;
    device.addDeviceListener(&order);
    set(gain("A"), 5);
    device.removeDeviceListener(&order);
    // ABC writes B, BD takes it on to D, and then ABC goes on to C; finishing each link first
    // would give B, C, D, A.
    EXPECT_EQ(order.objects, (std::vector<std::string>{"B", "D", "C", "A"}));
}

// The links field counts the whole shape: a chain of 10,000 joins 10,001 gains, and 2,000 links
// make 500 diamonds of four with 3 * 500 + 1 = 1,501 gains.
struct LongShape {
    bool objectLinks;
    bool diamonds;
    int links;
};

// A set goes down a chain of 10,000 links, or a lattice of diamonds, on a
// stack that does not grow with it, and lands once on every object.
// The links are on a device of their own without a message link, whose
// handler list would only make their start slow.
TEST_F(LinkNodeTest, ASetGoesThroughTenThousandLinksOneAfterAnother)
{
    const LongShape shapes[] = {{true, false, 10000}, {false, false, 10000}, {true, true, 2000}, {false, true, 2000}};
    for (const LongShape& shape : shapes) {
        Device plainDevice(context.get(), 2, "velmor.test.Box", "devC");
        ModelObject& root = plainDevice.getRootObject();
        std::map<std::string, ParameterBase*> gains;
        const auto gainOf = [&](const std::string& name) -> ParameterBase& {
            ParameterBase*& p = gains[name];
            if (p == nullptr)
                p = &floatParameter(object(root, name), 0, "Gain");
            return *p;
        };
        int links = 0;
        const auto link = [&](const std::string& a, const std::string& b) {
            gainOf(a);
            gainOf(b);
            LinkNode* n = nullptr;
            if (shape.objectLinks)
                n = new POLinkObject(0, POLinkObject::kNodeTypeId, "L" + std::to_string(links++));
            else
                n = new POLinkParameter(0, POLinkParameter::kNodeTypeId, "L" + std::to_string(links++));
            root.addChild(n);
            // One switch, at 10 for on, serves both members of a parameter link; object links pass
            // null instead, which leaves their members enabled.
            ParameterBase& on = floatParameter(*n, 0, "Enable", 10);
            n->setBusinessLogicEnabled(true);
            if (auto* o = dynamic_cast<POLinkObject*>(n)) {
                EXPECT_TRUE(o->addMember("/" + a, nullptr));
                EXPECT_TRUE(o->addMember("/" + b, nullptr));
            } else {
                auto* p = dynamic_cast<POLinkParameter*>(n);
                EXPECT_TRUE(p->addMember("/" + a + "/Gain", &on, nullptr));
                EXPECT_TRUE(p->addMember("/" + b + "/Gain", &on, nullptr));
            }
        };
        std::string tail;
        for (int k = 0; k < (shape.diamonds ? shape.links / 4 : shape.links); ++k) {
            const std::string here = "G" + std::to_string(k);
            tail = "G" + std::to_string(k + 1);
            if (!shape.diamonds) {
                link(here, tail);
                continue;
            }
            // Each diamond leads from one G to the next by way of A and of B. Following every path
            // would double the work at each of the 500 diamonds, so the next G must be written by
            // the first side to reach it and not again by the second.
            for (const char* side : {"A", "B"}) {
                link(here, side + std::to_string(k));
                link(side + std::to_string(k), tail);
            }
        }
        ChangeCounter counter;
        plainDevice.addDeviceListener(&counter);
        set(gainOf("G0"), 4);
        plainDevice.removeDeviceListener(&counter);
        const std::string what = std::string(shape.objectLinks ? "object" : "parameter") +
                                 (shape.diamonds ? " diamonds" : " chain");
        EXPECT_EQ(number(gainOf(tail)), 4) << what;
        // Compared before the loop below, whose operator[] would add an entry for a parameter that
        // never changed and so hide that it was missed.
        EXPECT_EQ(counter.changes.size(), gains.size()) << what;
        for (const auto& [name, p] : gains)
            ASSERT_EQ(counter.changes[p], 1) << what << ": " << name;
        plainDevice.shutdown();
    }
}

TEST_F(LinkNodeTest, ExactTakesATextMemberWhileOtherModesRefuseItAtStart)
{
    ModelObject& t = object(top(), "T");
    auto p = std::make_unique<Parameter<MString>>(text.get(), 0, &t);
    p->setName("Name");
    t.addParameter(p.get(), "Name");
    // Given up after addParameter has returned, so that the parameter is still freed if that call
    // throws; from here on the object owns it.
    p.release();

    for (std::int32_t mode : {0, 1}) {
        // Built by hand because the start itself is tested: the mode and the member list are
        // attributes, which must be in place before the logic is enabled.
        auto* n = new POLinkParameter(0, POLinkParameter::kTypeId, "Link" + std::to_string(mode));
        top().addChild(n);
        n->addAttribute(new Attribute<int>(1, "Type", 0, 5, mode, nullptr));
        n->addAttribute(new Attribute<MDString>(2, "Parameters", {}, {}, MDString({"/T/Name"}), nullptr));
        floatParameter(*n, 0, "EnableParam1", 10);
        floatParameter(*n, 1, "StoredValue1");
        if (mode == 0) {
            n->setBusinessLogicEnabled(true);
            EXPECT_TRUE(n->isLinkInitialised());
            // The type check belongs to the start: a link already running with a text member
            // accepts the change to mode 1.
            EXPECT_TRUE(n->setMode(1));
        } else {
            try {
                n->setBusinessLogicEnabled(true);
                ADD_FAILURE() << "a text under Soft started";
            } catch (const LinkInvalidParamType& e) {
                EXPECT_NE(std::string(e.what()).find("is used with Softlink"), std::string::npos) << e.what();
            }
            EXPECT_FALSE(n->isLinkInitialised());
        }
    }
}

TEST_F(LinkNodeTest, ANodeWhoseStartFailedIsNoLongerCalledOnceItIsGone)
{
    gain("A");
    auto* n = new POLinkParameter(0, POLinkParameter::kTypeId, "Broken");
    top().addChild(n);
    // A path that resolves is listed before one that does not, so the start can fail after it has
    // begun to watch A.
    n->addAttribute(new Attribute<MDString>(2, "Parameters", {}, {}, MDString({"/A/Gain", "/Missing/Gain"}), nullptr));
    floatParameter(*n, 0, "EnableParam1", 10);
    floatParameter(*n, 1, "StoredValue1");
    floatParameter(*n, 2, "EnableParam2", 10);
    floatParameter(*n, 3, "StoredValue2");
    EXPECT_THROW(n->setBusinessLogicEnabled(true), LinkParameterNotFound);
    top().removeChild(n->getObjectId(), false);
    // The device must not reach the deleted node (the sanitizer sees it).
    set(gain("A"), 3);
    EXPECT_EQ(number(gain("A")), 3);
}

TEST_F(LinkNodeTest, RemoteMembersAreSubscribedFollowedAndTheirEchoIgnored)
{
    gain("A");
    POLinkParameter& n = parameterLink("R", 0, {"/A/Gain", "//devB/Obj/Gain"});
    auto& adapter = device.adapter;
    // Discovery gives the idle remote member its client and subscribes it in format 0, the plain
    // value; the answer below then links it, and until then writeTarget would send it nothing.
    adapter.handleDeviceDiscovery("devB", true);
    ASSERT_EQ(adapter.sent->lines, std::vector<std::string>{"subscribe //devB/Obj/Gain 0"});
    adapter.handleSubscribeResponse(0, "//devB/Obj/Gain", 0, ValueWithMembers(AnyValue(2.0f)));
    EXPECT_EQ(n.members().at(ModelPath("//devB/Obj/Gain")).state, LinkMemberState::Linked);

    set(gain("A"), 5);
    ASSERT_EQ(adapter.sent->lines.size(), 2u);
    EXPECT_EQ(adapter.sent->lines[1].rfind("set //devB/Obj/Gain 0 5", 0), 0u) << adapter.sent->lines[1];
    // The set left the member in SetPending, and newsFor passes over a member that is not Linked,
    // so this 7 does not reach A.
    adapter.handlePublish(0, "//devB/Obj/Gain", 0, ValueWithMembers(AnyValue(7.0f)));
    EXPECT_EQ(number(gain("A")), 5) << "a member with a write out is not followed";
    adapter.handleSetResponse(0, "//devB/Obj/Gain", 0, ValueWithMembers(AnyValue(5.0f)));
    // The response stored 5 as the last value and linked the member again, so this 5 is no news,
    // while the 8 below differs and is followed.
    adapter.handlePublish(0, "//devB/Obj/Gain", 0, ValueWithMembers(AnyValue(5.0f)));
    EXPECT_EQ(adapter.sent->lines.size(), 2u) << "the echo of the node's own write";
    adapter.handlePublish(0, "//devB/Obj/Gain", 0, ValueWithMembers(AnyValue(8.0f)));
    EXPECT_EQ(number(gain("A")), 8);
    EXPECT_EQ(adapter.sent->lines.size(), 2u) << "the local write is not sent back";
}

TEST_F(LinkNodeTest, OneWayInputDrivesOutputsAndModeOneLetsOutputsDrive)
{
    // In mode 0 a change of an output goes nowhere; in mode 1 it goes to the other outputs, so O1
    // at 6 takes O2 from 4 to 6.
    for (std::int32_t mode : {0, 1}) {
        set(gain("I"), 0);
        set(gain("O1"), 0);
        set(gain("O2"), 0);
        auto& n = node<POLinkUnidirectional>("U" + std::to_string(mode));
        n.setBusinessLogicEnabled(true);
        n.setMode(mode);
        ParameterBase& e1 = floatParameter(n, 1, "EnableParam1", 10);
        ParameterBase& e2 = floatParameter(n, 2, "EnableParam2", 10);
        ASSERT_TRUE(n.addMember("/I/Gain", nullptr, true));
        ASSERT_TRUE(n.addMember("/O1/Gain", &e1, false));
        ASSERT_TRUE(n.addMember("/O2/Gain", &e2, false));
        set(gain("I"), 4);
        EXPECT_EQ(number(gain("O1")), 4);
        EXPECT_EQ(number(gain("O2")), 4);
        set(gain("O1"), 6);
        EXPECT_EQ(number(gain("I")), 4) << "nothing is written to the input";
        EXPECT_EQ(number(gain("O2")), mode == 1 ? 6 : 4);
        // Switches O1 off without telling anyone; the input's 2 then passes it over and it keeps
        // its 6.
        e1.setFromNumber(0, kAdministratorAddress, {.force = true});
        set(gain("I"), 2);
        EXPECT_EQ(number(gain("O1")), 6);
        EXPECT_EQ(number(gain("O2")), 2);
        top().removeChild(n.getObjectId(), false);
    }
}

TEST_F(LinkNodeTest, ADeviceRenameReachesTheNodesAndTheirLocalMembersStayLinked)
{
    gain("A");
    gain("B");
    POLinkParameter& n = parameterLink("L", 0, {"/A/Gain", "/B/Gain", "//devB/X/Gain"});
    // The map nodes of the old name are re-keyed with their contents, so the members keep their
    // state; the key under devB is not touched.
    device.rename("devZ");
    EXPECT_EQ(n.members().count(ModelPath("//devZ/A/Gain")), 1u);
    EXPECT_EQ(n.members().count(ModelPath("//devB/X/Gain")), 1u);
    set(gain("A"), 3);
    EXPECT_EQ(number(gain("B")), 3);
    // This path names no device, so the member is found only if the node's own device name was
    // changed along with the keys.
    ASSERT_TRUE(n.removeMember("/B/Gain"));
    set(gain("A"), 5);
    EXPECT_EQ(number(gain("B")), 3) << "a member taken out is no longer written";
}

TEST_F(LinkNodeTest, AMemberWhoseObjectIsMadeAgainIsFollowedAgain)
{
    gain("A");
    gain("B");
    parameterLink("L", 0, {"/A/Gain", "/B/Gain"});
    set(gain("A"), 2);
    set(gain("B"), 1);
    EXPECT_EQ(number(gain("A")), 1);
    // The sets above made the link find both parameters, and it may remember them by pointer. B's
    // goes with its object, and the next line makes another at the same path, so the link has to
    // resolve that path again, both to write B and to recognise its change.
    top().removeChild(top().findChild("B", kAdministratorAddress).getObjectId(), true);
    gain("B");
    set(gain("A"), 3);
    EXPECT_EQ(number(gain("B")), 3);
    set(gain("B"), 4);
    EXPECT_EQ(number(gain("A")), 4);
}

TEST_F(LinkNodeTest, AMemberThatNoLongerResolvesIsPassedOver)
{
    gain("A");
    gain("C");
    // No object B is made, so its path finds no parameter. The write to it is skipped without
    // ending the walk, which still has C to reach.
    parameterLink("L", 0, {"/A/Gain", "/B/Gain", "/C/Gain"});
    set(gain("A"), 2);
    EXPECT_EQ(number(gain("C")), 2);
}

TEST_F(LinkNodeTest, ObjectsKeepTheirParametersEqualByRelativePath)
{
    for (const char* name : {"A", "B", "C"})
        gain(name);
    auto& n = node<POLinkObject>("O");
    n.setBusinessLogicEnabled(true);
    ParameterBase& enableC = floatParameter(n, 1, "EnableParam3", 0);
    // The members are objects, so a change is carried over by its path below them: A's Gain goes
    // to B's Gain, and to C's if its switch is on.
    ASSERT_TRUE(n.addMember("/A", nullptr));
    ASSERT_TRUE(n.addMember("/B", nullptr));
    ASSERT_TRUE(n.addMember("/C", &enableC));
    set(gain("A"), 3);
    EXPECT_EQ(number(gain("B")), 3);
    EXPECT_EQ(number(gain("C")), 0) << "a disabled member is no target";
    set(gain("C"), 7);
    EXPECT_EQ(number(gain("A")), 7) << "but still a source";
    EXPECT_EQ(number(gain("B")), 7);
}

TEST_F(LinkNodeTest, ARemoteObjectWhoseConfirmedValueIsZeroIsFollowedAgain)
{
    gain("A");
    auto& n = node<POLinkObject>("O");
    n.setBusinessLogicEnabled(true);
    ASSERT_TRUE(n.addMember("/A", nullptr));
    ASSERT_TRUE(n.addMember("//devB/X", nullptr));
    auto& adapter = device.adapter;
    adapter.handleDeviceDiscovery("devB", true);
    // This answer links the object as a whole though it carries no value; the parameters below it
    // are then set and confirmed by their own paths.
    adapter.handleSubscribeResponse(0, "//devB/X", 0, ValueWithMembers());
    set(gain("A"), 0.5);
    ASSERT_EQ(adapter.sent->lines.back().rfind("set //devB/X/Gain 0", 0), 0u);
    adapter.handlePublish(0, "//devB/X/Gain", 0, ValueWithMembers(AnyValue(9.0f)));
    EXPECT_EQ(number(gain("A")), 0.5) << "pending until the response";
    // A parameter whose value is the unsigned 64-bit 0 is confirmed.
    adapter.handleSetResponse(0, "//devB/X/Gain", 0, ValueWithMembers(AnyValue(0ull)));
    // Were a zero response taken for none, Gain would still be pending and the 6 below ignored;
    // were the 0 not kept as the last value, this publication would pull A down to 0.
    adapter.handlePublish(0, "//devB/X/Gain", 0, ValueWithMembers(AnyValue(0ull)));
    EXPECT_EQ(number(gain("A")), 0.5) << "the confirmed value again";
    adapter.handlePublish(0, "//devB/X/Gain", 0, ValueWithMembers(AnyValue(6.0f)));
    EXPECT_EQ(number(gain("A")), 6);
    // The member is subscribed in format 0; taken as a position, this 0.1 would put A at 1.
    adapter.handlePublish(0, "//devB/X/Gain", 1, ValueWithMembers(AnyValue(0.1)));
    EXPECT_EQ(number(gain("A")), 6) << "a norm publication is ignored";
}

TEST_F(LinkNodeTest, TheLinkTypesAreRegisteredUnderTheirTypeNames)
{
    LibContext fresh;
    fresh.initialize();
    registerLinkTypes(&fresh);
    const auto made = classRegistryOf(fresh).createObjectByName("velmor.linking.paramlink");
    EXPECT_NE(dynamic_cast<POLinkParameter*>(made.get()), nullptr);
    // The made object is held by a temporary that lives to the end of the statement, so the cast
    // still sees a living object.
    EXPECT_NE(dynamic_cast<POLinkUnidirectional*>(classRegistryOf(fresh).createObjectByName("velmor.linking.unidirectionallink").get()), nullptr);
    EXPECT_NE(dynamic_cast<POLinkObject*>(classRegistryOf(fresh).createObjectByName("velmor.linking.objectlink").get()), nullptr);
}

} // namespace linknodes_test
} // namespace XModel
