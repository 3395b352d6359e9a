/*
 * Checks ModelObject on small trees built under a device's top object: paths, lookups, member
 * names, ids, rights, renaming, settings capture and commands. The helpers child and parameter add
 * members and return references, and lookups are compared with those by address, so a test proves
 * that the very same object was found. Rights are tried by asking the same question through
 * different addresses. Many tests build up state step by step, so the order of statements inside
 * them matters.
 */
#include "Attributes/Attribute.h"
#include "Exceptions/ModelExceptions.h"
#include "Structure/Commands/ExecCommand.h"
#include "Structure/testsupport/TreeTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace model_object_test {

using testsupport::TreeTesting;

// The session number picks the row of a rights table: kGuest reads row 0 and kSession5 reads row
// 5.
const InternalAddress kGuest(0);
const InternalAddress kSession5(5);

// A new fixture is made for each test, so names, ids and rights do not carry over from one test to
// the next.
class ModelObjectTree : public ::testing::Test, public TreeTesting {};

TEST_F(ModelObjectTree, PathsFromTheTopObject)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "b");
    EXPECT_EQ(top().getPath(), "/");
    EXPECT_EQ(a.getPath(), "/a");
    EXPECT_EQ(b.getPath(), "/a/b");
    // Never added to a tree: its path still starts with a slash, but asking for its parent or
    // class id throws.
    ModelObject loose(0, "", "x");
    EXPECT_EQ(loose.getPath(), "/x");
    EXPECT_THROW(loose.getParent(), ParentPoNotSetException);
    EXPECT_THROW(loose.getClassId(), XModelException);
}

// The path put into a room of bytes is the path's text, and a room too
// small for it, by one byte or by more, is refused.
TEST_F(ModelObjectTree, PathsPutIntoARoomOfBytes)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "bb");
    ModelObject loose(0, "", "x");
    const ModelObject* const objects[] = {&top(), &a, &b, &loose};
    for (const ModelObject* object : objects) {
        const std::string path = object->getPath();
        char room[16];
        // putPath returns the position just past the last byte written, or null when the text does
        // not fit. The longest path here, "/a/bb", takes 5 of the 16 bytes.
        const char* end = object->putPath(room, room + sizeof room);
        ASSERT_NE(end, nullptr) << path;
        // The cast gives both iterators the type const char*, which the string constructor needs.
        EXPECT_EQ(std::string(static_cast<const char*>(room), end), path);
        // For "/a/bb" the room is 4 bytes here and exactly 5 in the last check, which must
        // succeed: no space for a terminator is asked for. For "/" this room is already empty.
        EXPECT_EQ(object->putPath(room, room + path.size() - 1), nullptr) << path;
        EXPECT_EQ(object->putPath(room, room), nullptr) << path;
        EXPECT_EQ(object->putPath(room, room + path.size()), room + path.size()) << path;
    }
}

TEST_F(ModelObjectTree, FindObjectByPath)
{
    ModelObject& a = child(top(), "a");
    ModelObject& b = child(a, "b");
    EXPECT_EQ(top().findObjectByPath("a/b", kAdministratorAddress), &b);
    // The leading slash restarts at the top object, so b can reach its own parent a this way.
    EXPECT_EQ(b.findObjectByPath("/a", kAdministratorAddress), &a);
    EXPECT_EQ(top().findObjectByPath("a/m", kAdministratorAddress), nullptr);
    Parameter<float>& gain = parameter(b, 0, "gain");
    EXPECT_EQ(a.findParameterByPath("/a/b/gain", kAdministratorAddress), &gain);
    // A missing last part gives null and does not throw.
    EXPECT_EQ(a.findParameterByPath("b/none", kAdministratorAddress), nullptr);
}

TEST_F(ModelObjectTree, AddChildRefusals)
{
    ModelObject& a = child(top(), "a");
    // The refused twin never joined the tree, so the test still owns it and deletes it.
    auto* twin = new ModelObject(0, "k", "a");
    EXPECT_THROW(top().addChild(twin), BadObjectException);
    delete twin;
    ModelObject& other = child(top(), "other");
    // "other" has no child named "a", so the name check passes and it is the parent check that
    // refuses. The two lines after it show that neither side was changed.
    EXPECT_THROW(other.addChild(&a), ParentPoAlreadySetException);
    EXPECT_EQ(a.getParent(), &top());
    EXPECT_TRUE(other.getChildren().empty());
}

// Below and above the index threshold a lookup answers the same; a child and
// a parameter of one name are each found under their kind, and removing one
// leaves the other.
TEST_F(ModelObjectTree, MemberLookupBelowAndAboveTheIndex)
{
    // With 0 extras the object has two members and no index; with 12 it has fourteen and must have
    // built one.
    for (const int extra : {0, 12}) {
        SCOPED_TRACE(extra);
        ModelObject& o = child(top(), "o" + std::to_string(extra));
        ModelObject& shared = child(o, "level");
        Parameter<float>& level = parameter(o, 0, "level");
        for (int i = 0; i < extra; ++i)
            parameter(o, static_cast<std::uint16_t>(i + 1), "p" + std::to_string(i));
        EXPECT_EQ(o.hasMemberIndex(), extra > 0);
        EXPECT_EQ(o.findChild("level", true, kAdministratorAddress), &shared);
        EXPECT_EQ(o.findParameter("level", true, kAdministratorAddress), &level);
        // When any kind will do, the child comes before the parameter of the same name.
        EXPECT_EQ(o.findMember("level", MemberKind::Any, kAdministratorAddress).kind, MemberKind::Child);
        if (extra > 0) {
            // Parameter "p11" was added with i = 11 and id i + 1, hence 12.
            EXPECT_EQ(o.findParameter("p11", true, kAdministratorAddress)->getId(), 12);
        }
        o.removeChild(shared.getObjectId(), true);
        EXPECT_EQ(o.findChild("level", true, kAdministratorAddress), nullptr);
        EXPECT_EQ(o.findParameter("level", true, kAdministratorAddress), &level);
        // With the child gone, the same question now falls through to the parameter.
        EXPECT_EQ(o.findMember("level", MemberKind::Any, kAdministratorAddress).kind, MemberKind::Parameter);
    }
}

TEST_F(ModelObjectTree, AliasesNameTheirTargets)
{
    for (const int extra : {0, 12}) {
        SCOPED_TRACE(extra);
        ModelObject& o = child(top(), "o" + std::to_string(extra));
        Parameter<float>& gain = parameter(o, 0, "gain");
        Parameter<float>& trim = parameter(o, 1, "trim");
        for (int i = 0; i < extra; ++i)
            parameter(o, static_cast<std::uint16_t>(i + 2), "p" + std::to_string(i));
        o.addAlias("volume", "gain");
        o.addAlias("trim", "gain");
        // The target need not exist when the alias is added; the lookup further down simply finds
        // nothing.
        o.addAlias("nothing", "missing");
        o.addAlias("", "gain");
        o.addAlias("ping", "pong");
        o.addAlias("pong", "ping");
        // Six calls leave five aliases, so one of them is dropped without an exception.
        EXPECT_EQ(o.getAliases().size(), 5u);
        EXPECT_EQ(o.findParameter("volume", true, kAdministratorAddress), &gain);
        // A real member is never hidden by an alias of its name.
        EXPECT_EQ(o.findParameter("trim", true, kAdministratorAddress), &trim);
        EXPECT_EQ(o.findParameter("nothing", true, kAdministratorAddress), nullptr);
        // Aliases that name each other end the lookup instead of the stack.
        EXPECT_TRUE(o.findMember("ping", MemberKind::Any, kAdministratorAddress).isNone());
    }
    ModelObject& done = child(top(), "done");
    // Once an object is initialized its aliases are closed, and addAlias throws.
    done.setInitialized(true);
    EXPECT_THROW(done.addAlias("x", "y"), XModelException);
}

TEST_F(ModelObjectTree, ParameterTableAndIds)
{
    ModelObject& o = child(top(), "o");
    parameter(o, 5, "five");
    EXPECT_FALSE(o.hasParameter(std::uint16_t{3}, kAdministratorAddress));
    // The vector starts with a stray 99 to show that getParameterIds replaces the contents and
    // does not append.
    std::vector<std::uint16_t> ids{99};
    o.getParameterIds(ids, kAdministratorAddress);
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{5}));
    // Id 5 fills slot 5 and leaves 0 to 4 empty, so the lowest free index is 0.
    EXPECT_EQ(o.nextFreeParameterIndex(), 0);
    // The first refusal is for a taken id, the second for a taken name under a free id; both raise
    // the same exception.
    EXPECT_THROW(parameter(o, 5, "other"), DuplicateParameterException);
    EXPECT_THROW(parameter(o, 6, "five"), DuplicateParameterException);
    EXPECT_THROW(o.getParameter(std::uint16_t{3}, kAdministratorAddress), BadParameterException);

    ModelObject& p = child(top(), "p");
    parameter(p, 0, "a");
    parameter(p, 2, "c");
    // Ids 0 and 2 are taken, so the gap at 1 is offered. With 1 filled the answer is 3, adding 4
    // leaves 3 open, and filling 3 moves it on to 5.
    EXPECT_EQ(p.nextFreeParameterIndex(), 1);
    // The search resumes past what it has seen taken, and still finds a
    // gap the next parameters leave.
    parameter(p, 1, "b");
    EXPECT_EQ(p.nextFreeParameterIndex(), 3);
    parameter(p, 4, "e");
    EXPECT_EQ(p.nextFreeParameterIndex(), 3);
    parameter(p, 3, "d");
    EXPECT_EQ(p.nextFreeParameterIndex(), 5);

    // Free attribute ids start at 0x8000, so two attributes at 0x8000 and 0x8001 make 0x8002 the
    // next.
    EXPECT_EQ(p.nextFreeAttributeId(), 0x8000);
    p.addAttribute(new Attribute<int>(0x8000, "x", 0, 9, 1, nullptr));
    p.addAttribute(new Attribute<int>(0x8001, "y", 0, 9, 1, nullptr));
    EXPECT_EQ(p.nextFreeAttributeId(), 0x8002);
    // A refused attribute is not taken over, so these two can live on the stack.
    Attribute<int> sameId(0x8000, "z", 0, 9, 1, nullptr);
    EXPECT_THROW(p.addAttribute(&sameId), DuplicateAttributeException);
    // Id 7 is free, so the name alone causes the refusal, and it raises the exception used for
    // parameters.
    Attribute<int> sameName(7, "x", 0, 9, 1, nullptr);
    EXPECT_THROW(p.addAttribute(&sameName), DuplicateParameterException);
    EXPECT_EQ(p.getAttributeId("y"), 0x8001);
    EXPECT_THROW(p.getAttribute(3), BadAttributeException);
}

TEST_F(ModelObjectTree, AccessLevels)
{
    ModelObject& o = child(top(), "o");
    RightsTable table = ModelObject::freshRightsTable();
    // Six rows are needed for session 5 to have a row of its own.
    table.resize(6);
    table[5] = {1, 1, 0};
    o.setSpecifiedRights(table);
    o.propagateRights(ModelObject::freshRightsTable());
    struct Case {
        const GlobalAddress* address;
        int level;
        bool allowed;
    };
    const LocalObjectAddress self = o.getLocalAddress();
    const InternalAddress session9(9);
    // Levels are bit masks. Session 5 holds mask 1, so 1 passes while 2 and 3 fail; session 9 lies
    // past the table's end and is refused. Level 0 asks for no bit, and even the guest passes.
    const Case cases[] = {
        {&kAdministratorAddress, 3, true}, {&self, 3, true},     {&kSession5, 1, true}, {&kSession5, 2, false},
        {&kSession5, 3, false},            {&session9, 1, false}, {&kGuest, 1, false},  {&kGuest, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address->session.number);
        EXPECT_EQ(o.hasAccess(*c.address, c.level), c.allowed);
    }
    EXPECT_EQ(o.getAccessRights(kSession5), 1u);
    EXPECT_EQ(o.getAccessRights(kAdministratorAddress), 0xFFFFu);
    // The root lets everyone through.
    EXPECT_TRUE(device.hasAccess(kGuest, 3));
    EXPECT_EQ(device.getAccessRights(kGuest), 0xFFFFFFFFu);
}

TEST_F(ModelObjectTree, RightsDerivation)
{
    ModelObject& parent = child(top(), "parent");
    ModelObject& leaf = child(parent, "leaf");
    ModelObject& other = child(parent, "other");
    // In a row the second number adds bits to those inherited from the parent and the third takes
    // bits away. The leading 3 does not survive propagation, as the first expectation shows.
    RightsTable inherited{{3, 0, 0}, {0, 0xFFFF, 0}};
    parent.setSpecifiedRights(inherited);
    leaf.setSpecifiedRights({{0, 0, 2}, {0, 0xFFFF, 0}});
    other.setSpecifiedRights({{0, 2, 0}, {0, 0xFFFF, 0}});
    parent.propagateRights({{0, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(parent.effectiveRightsTable()[0].effective, 0u); // granted 0 in its own table
    // Granting 3 at the top gives parent 3 by inheritance, and leaf 3 without bit 2, which is 1.
    top().setSpecifiedRights({{3, 3, 0}, {0, 0xFFFF, 0}});
    top().propagateRights(ModelObject::freshRightsTable());
    EXPECT_EQ(parent.effectiveRightsTable()[0].effective, 3u);
    EXPECT_EQ(leaf.effectiveRightsTable()[0].effective, 1u);
    ModelObject& plainChild = child(other, "plain");
    // Now nothing comes down from the top, so "other" keeps just the 2 it adds itself.
    top().setSpecifiedRights({{0, 0, 0}, {0, 0xFFFF, 0}});
    top().propagateRights(ModelObject::freshRightsTable());
    EXPECT_EQ(other.effectiveRightsTable()[0].effective, 2u);
    // A child without tables reads its ancestor's.
    EXPECT_TRUE(plainChild.hasAccess(kGuest, 2));
    // Mask 2 does not include bit 1, so holding the higher level does not imply the lower one.
    EXPECT_FALSE(plainChild.hasAccess(kGuest, 1));
}

TEST_F(ModelObjectTree, AccessSettingsByUserName)
{
    ModelObject& o = child(top(), "o");
    parameter(o, 0, "gain");
    ModelObject& inner = child(o, "inner");
    // "guest" resolves to row 0, while the unknown "nobody" adds no row, so the table stays at
    // two.
    o.applyAccessSettings({{"guest", {0, 1, 0}}, {"nobody", {0, 3, 0}}});
    top().propagateRights(ModelObject::freshRightsTable());
    EXPECT_EQ(o.effectiveRightsTable().size(), 2u);
    EXPECT_TRUE(o.hasParameter("gain", kGuest));
    EXPECT_FALSE(o.hasAccess(kGuest, 2));
    std::vector<std::string> names;
    o.getChildNames(names, kGuest);
    EXPECT_EQ(names, (std::vector<std::string>{"inner"}));
    EXPECT_TRUE(inner.hasAccess(kGuest, 1));
    // A refused address sees nothing and cannot tell why.
    ModelObject& closed = child(top(), "closed");
    parameter(closed, 0, "gain");
    closed.addAttribute(new Attribute<int>(4, "a", 0, 9, 1, nullptr));
    EXPECT_FALSE(closed.hasParameter("gain", kGuest));
    EXPECT_THROW(closed.findParameter("gain", kGuest), BadParameterException);
    std::vector<std::uint16_t> ids{7};
    closed.getAttributeIds(ids, kGuest);
    // The two getters treat a refused address differently: the attribute list is left as it was,
    // here the 7, and the parameter list is cleared.
    EXPECT_EQ(ids, (std::vector<std::uint16_t>{7}));
    closed.getParameterIds(ids, kGuest);
    EXPECT_TRUE(ids.empty());
    // Writing is refused with a SecurityException, unlike the lookup above, which reports the
    // parameter as not found.
    EXPECT_THROW(closed.setAttribute(4, AnyValue(3), kGuest), SecurityException);
    closed.setAttribute(4, AnyValue(3), kAdministratorAddress);
    EXPECT_EQ(closed.getAttribute(4).getValueAsDouble(), 3.0);
}

TEST_F(ModelObjectTree, Properties)
{
    ModelObject& o = child(top(), "o");
    o.setProperty("x", AnyValue(1));
    // The first value set under a name stays: the second call does not replace the 1.
    o.setProperty("x", AnyValue(2));
    EXPECT_EQ(o.getProperty("x", AnyValue()).as<int>(), 1);
    EXPECT_EQ(o.getProperty("y", AnyValue(5)).as<int>(), 5);
}

TEST_F(ModelObjectTree, RenameAndRenumber)
{
    ModelObject& a = child(top(), "a");
    child(top(), "b");
    std::vector<std::string> oldPaths;
    device.listeners().add<ObjectEvent::ObjectRenamed>(
        top(), this, [&](ModelObject*, const MString& oldPath) { oldPaths.push_back(oldPath); });
    top().addWire(Wire(WireEnd("a", "out", -1, false), WireEnd("b", "in", -1, true)));
    top().renameChild("a", "c", true);
    EXPECT_EQ(a.getPath(), "/c");
    EXPECT_EQ(oldPaths, (std::vector<std::string>{"/a"}));
    // The wire follows the rename because renameInWires was true.
    EXPECT_EQ(top().getWires()[0].source.path, "c");
    EXPECT_THROW(top().renameChild("c", "b", true), BadObjectException);
    const std::uint32_t old = a.getObjectId();
    top().changeChildId(old, 40);
    // The device finds the object by its new id although it is not its direct child, so ids are
    // resolved over the whole tree.
    EXPECT_EQ(&device.getChild(40, kAdministratorAddress), &a);
    EXPECT_FALSE(device.hasChild(old, kAdministratorAddress));
    // Id 1 belongs to the top object, not to a sibling, so this refusal has to come from the root.
    EXPECT_THROW(top().changeChildId(40, 1), BadObjectException);
}

TEST_F(ModelObjectTree, ParameterRenameMovesItsIndexEntry)
{
    ModelObject& o = child(top(), "o");
    for (std::uint16_t i = 0; i < 12; ++i)
        parameter(o, i, "p" + std::to_string(i));
    ParameterBase& p3 = o.getParameter(std::uint16_t{3}, kAdministratorAddress);
    p3.setName("renamed");
    // The object is told of the changed attribute after setName; from then on the new name must
    // find p3 and the old one nothing.
    o.onParameterAttributeChanged(p3, 1, kAdministratorAddress);
    EXPECT_EQ(o.findParameter("renamed", true, kAdministratorAddress), &p3);
    EXPECT_EQ(o.findParameter("p3", true, kAdministratorAddress), nullptr);
}

struct Counter : ParameterVisitor {
    void visit(ParameterBase& p) override { names.push_back(p.getName()); }
    std::vector<std::string> names;
};

TEST_F(ModelObjectTree, VisitorAndSettingsCapture)
{
    ModelObject& a = child(top(), "a");
    parameter(top(), 0, "t");
    parameter(a, 1, "x");
    parameter(a, 0, "w");
    a.addAttribute(new Attribute<int>(2, "attr", 0, 9, 4, nullptr));
    Counter counter;
    top().accept(counter);
    // The top's own parameter comes before those of its child, and within the child the order
    // follows the ids, 0 then 1, although "x" was added first.
    EXPECT_EQ(counter.names, (std::vector<std::string>{"t", "w", "x"}));
    ModelObjectSettings settings;
    a.captureSettings(settings);
    AnyValue value;
    std::string type;
    ASSERT_TRUE(settings.getParameterValue("x", value, type));
    // A parameter is captured as text, yet the value still converts to the float 1.
    EXPECT_EQ(type, "string");
    EXPECT_EQ(value.as<float>(), 1.0f);
    ASSERT_TRUE(settings.getAttributeValue("attr", value));
    EXPECT_EQ(value.as<int>(), 4);
}

TEST_F(ModelObjectTree, CommandsAndEvents)
{
    ModelObject& o = child(top(), "o");
    ExecCommand first(&o);
    o.addExecCommand(&first);
    EXPECT_THROW(o.getCommand("x", kAdministratorAddress), XModelException);
    EXPECT_FALSE(o.hasEvent("x", kAdministratorAddress));
    // A try block is used because the message text is checked as well as the type; ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        o.getEvent("e", kAdministratorAddress);
        ADD_FAILURE();
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "Event not found : e");
    }
    std::map<std::string, ExecCommand*> listed;
    top().listCommands(listed, kAdministratorAddress);
    EXPECT_EQ(listed.count("safemode"), 1u);
    // The map still holds the administrator's commands, so an empty result shows that listCommands
    // clears it even for an address that may see none.
    top().listCommands(listed, kGuest);
    EXPECT_TRUE(listed.empty());
}

} // namespace model_object_test
} // namespace XModel
