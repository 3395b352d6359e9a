/*
 * Tests the linking object of a device from end to end: groups, parameter links and object links
 * are made by commands or by edits of the node tree, then checked in the records, in the nodes, in
 * the values that follow each other and in the stored texts. The base fixture builds a small
 * device and can drop its linking object and make a new one over the same folder, which is how
 * most storage tests prove what was kept. Two fixtures derived from it run managers of their own,
 * one over a storage that fails on demand and one over folders opened as a fresh start would open
 * them. Further tests kill a child process or stop the disk at a chosen step, and expect the old
 * links or the new ones, whole. Log lines gather in one process-wide writer, so a test that checks
 * them empties it first.
 */
#include "linking/LinkingPO.h"

#include "Log/Log.h"
#include "Storage/PresetStorage.h"
#include "Storage/testsupport/FaultyStorage.h"
#include "Storage/testsupport/RecordingDisk.h"
#include "Storage/testsupport/StorageTestSupport.h"
#include "Storage/testsupport/TempFolder.h"
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "linking/LinkNodes.h"
#include "linking/testsupport/LinkNames.h"
#include "linking/testsupport/LinkTestDevice.h"
#include "linking/testsupport/LinkingClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace XModel {
namespace linkingpo_test {

using testsupport::DefinitionFields;
using testsupport::FaultyStorage;
using testsupport::fileText;
using testsupport::TempFolder;
using testsupport::makeDefinition;
using testsupport::registered;

// A device "devA" with /A, /AB and /C, each holding a float "Gain" in
// [0, 10], and a linking object "/Linking" made by its class, on memory
// storage unless a folder is given.
struct LinkingTest : ::testing::Test {
    // The members are built from top to bottom and destroyed in reverse, so the context has to
    // stay first: the definition and the device below are both made from it. The creators are
    // registered here because makeLinking later asks the class registry for the linking object by
    // its type id.
    std::unique_ptr<LibContext> context = [] {
        auto c = testsupport::makeContext();
        c->initialize();
        LinkingPO::registerCreator(c.get());
        testsupport::addLinkingClasses(*c);
        return c;
    }();
    // One definition serves the "Gain" of each object. Values used by the tests have to stay
    // within 0 to 10, and the whole numbers they use are multiples of the 0.5 step.
    std::unique_ptr<ParameterDefinition<float>> plain =
        registered(*makeDefinition(DefinitionFields<float>{.min = 0.0f, .max = 10.0f, .defaultValue = 0.0f,
                                                           .step = 0.5f, .law = "velmor.common.float"}), *context);
    testsupport::LinkTestDevice device{context.get(), 1, "velmor.test.Box", "devA"};
    // Points at the object without owning it: makeLinking releases ownership to the top object's
    // child list. It is null until makeLinking and again after dropLinking, so a test that wants
    // the linking object again has to call makeLinking first.
    LinkingPO* po = nullptr;

    LinkingTest()
    {
        for (const char* name : {"A", "AB", "C"})
            gainOf(object(top(), name));
    }
    // The destructor's body runs before any member is destroyed, so the device shuts down while
    // the context and the definition still exist.
    ~LinkingTest() override { device.shutdown(); }

    ModelObject& top() { return device.getRootObject(); }
    ModelObject& object(ModelObject& parent, const std::string& name)
    {
        auto* o = new ModelObject(0, "velmor.test.Box", name);
        parent.addChild(o);
        return *o;
    }
    // The parameter stays in the unique_ptr until addParameter has returned, so an exception on
    // the way frees it; only the final release leaves it to its owner.
    ParameterBase& gainOf(ModelObject& owner)
    {
        auto p = std::make_unique<Parameter<float>>(plain.get(), 0, &owner);
        p->setName("Gain");
        owner.addParameter(p.get(), "Gain");
        return *p.release();
    }
    // Looks the object up by name at each call and keeps no reference, so after a rename the same
    // helper works with the new name, as gain("B") does once /A has become /B.
    ParameterBase& gain(const std::string& name)
    {
        return top().findChild(name, kAdministratorAddress).findParameter("Gain", kAdministratorAddress);
    }
    static double number(ParameterBase& p) { return p.getNumber(kAdministratorAddress, {}); }
    // Writes with notify switched on, the same option the tests use when they edit parameters of
    // the node tree.
    static void set(ParameterBase& p, double v) { p.setFromNumber(v, kAdministratorAddress, {.notify = true}); }

    // Takes the linking object through its start in the order a test depends on: create, add below
    // the top object, initialize, choose the storage, complete, switch business logic on. With
    // "on" false it stops after completion, where the manager exists but activeManager() is still
    // null, so commands() would throw.
    LinkingPO& makeLinking(const std::string& folder = {}, bool on = true)
    {
        std::unique_ptr<ModelObject> made =
            classRegistryOf(*context).createObject(LinkingPO::kTypeId, "Linking", std::string(), true);
        po = dynamic_cast<LinkingPO*>(made.get());
        EXPECT_NE(po, nullptr);
        top().addChild(made.release());
        MemberInfo info;
        ModelObjectSettings settings;
        po->initialize(nullptr, info, settings);
        // The choice of storage has to come before onModelCreationComplete below, because the
        // manager first exists after that call. An empty folder name selects memory storage, whose
        // records a later linking object of the test does not see.
        if (folder.empty())
            po->setProperty("XModel.Linking.UseMemoryStorageAsDefault", AnyValue("true"));
        else
            po->setStorageFolder(folder);
        po->onModelCreationComplete(0u);
        if (on)
            po->setBusinessLogicEnabled(true);
        return *po;
    }
    // Ends the linking object the way a device would: logic off, prune, removal from the tree. The
    // prune stores edits that are still pending, so a makeLinking over the same folder afterwards
    // finds them. References to the manager, its groups or its links must not be used after this
    // call.
    void dropLinking()
    {
        po->setBusinessLogicEnabled(false);
        po->onModelPruningBegin();
        top().removeChild(po->getObjectId(), false);
        po = nullptr;
    }

    // The result of the read is dropped, so a record that does not exist shows as an empty text.
    // Tests therefore compare with "" to say "not stored". It reads the storage and not the live
    // records, so edits still waiting for a flush are not in it.
    std::string stored(const std::string& category, const std::string& folder, const std::string& name)
    {
        std::string text;
        po->storage()->read(category, folder, name, text);
        return text;
    }
    // The manager the commands go to; linking must be on.
    LinkingManager& commands()
    {
        LinkingManager* manager = po->activeManager();
        if (manager == nullptr)
            throw std::logic_error("linking is off");
        return *manager;
    }
    // Goes through commands(), so business logic has to be on. Serialising also stores pending
    // edits first, which means that a call changes what the folder holds; a test that wants the
    // folder as it was has to copy it before.
    std::string serialized()
    {
        std::string out;
        EXPECT_TRUE(commands().serialize(out));
        return out;
    }
    // Reads the "Link" parameter of a parameter's node: the name of its link, or "none" when it is
    // in no link.
    std::string linkText(ModelObject& parameterNode)
    {
        return parameterNode.findParameter("Link", kAdministratorAddress).toString(kAdministratorAddress, {}, {});
    }
};

// Completion alone creates the manager, but commands reach it only after business logic is
// switched on. From then on activeManager() and linkingManager() are the same object, and a second
// group of a name already used is refused.
TEST_F(LinkingTest, CommandsWaitForBusinessLogic)
{
    makeLinking({}, false);
    ASSERT_NE(po->linkingManager(), nullptr);
    EXPECT_EQ(po->activeManager(), nullptr);
    po->setBusinessLogicEnabled(true);
    EXPECT_EQ(po->activeManager(), po->linkingManager());
    EXPECT_TRUE(commands().createGroup("G", false, {}));
    EXPECT_FALSE(commands().createGroup("G", false, {})) << "a taken name";
}

TEST_F(LinkingTest, AGroupAndALinkBuildTheirNodesAndKeepTheMembersInStep)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain", "/C/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L", 0, {"/A/Gain", "/C/Gain"}));
    ModelObject* node = po->findParameterNode("G", "/A/Gain");
    ASSERT_NE(node, nullptr);
    // The node's name is the path with each "/" turned into ".", so "/A/Gain" gives ".A.Gain".
    EXPECT_EQ(node->getName(), ".A.Gain");
    EXPECT_EQ(linkText(*node), "L");
    set(gain("A"), 4);
    EXPECT_EQ(number(gain("C")), 4);

    EXPECT_FALSE(commands().addLinkParameter("G", "L", "/A/Gain", true)) << "read-only needs one-way";
    // "none" in place of a link name takes the parameter out of its link and leaves it in the
    // group. The node stays the same object, which is why the pointer found earlier can be read
    // again.
    ASSERT_TRUE(commands().addLinkParameter("G", "none", "/A/Gain", false));
    EXPECT_EQ(linkText(*node), "none");
    set(gain("A"), 6);
    EXPECT_EQ(number(gain("C")), 4) << "out of the link";

    // The modes allowed depend on the kind of group. In the two-way group G mode 5 is taken and 6
    // refused; in the one-way group U mode 2 is already refused. Object links take type 0 and
    // refuse type 1.
    EXPECT_FALSE(commands().createParameterLink("G", "M", 6, {}));
    EXPECT_TRUE(commands().createParameterLink("G", "N", 5, {}));
    EXPECT_TRUE(commands().createGroup("U", true, {"/A/Gain"}));
    EXPECT_FALSE(commands().createParameterLink("U", "R", 2, {}));
    EXPECT_FALSE(commands().createObjectLink("O", 1, {}));
    // A path that starts with "//" names an object of another device. It is accepted although no
    // "devB" exists here.
    EXPECT_TRUE(commands().createObjectLink("P", 0, {"/A", "//devB/X"}));
}

// Here nobody calls a command for the edits themselves: a parameter of a node is set with notify
// on, and the linking object has to turn that into the matching change of the record. Each check
// therefore looks at the manager's record and not at the node that was edited.
TEST_F(LinkingTest, EditsOfTheTreeBecomeCommands)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain", "/C/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L1", 0, {"/A/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L2", 0, {"/C/Gain"}));
    ModelObject* node = po->findParameterNode("G", "/A/Gain");
    ASSERT_NE(node, nullptr);
    node->findParameter("Link", kAdministratorAddress).setFromString("L2", kAdministratorAddress, {.notify = true});
    // This reference is used across several edits, which works because the edits change the
    // group's record in place; a reload or a delete of the group would end it.
    const LinkGroup& group = *po->linkingManager()->groups().at("G");
    ASSERT_NE(group.findParameter("/A/Gain")->link, nullptr);
    EXPECT_EQ(group.findParameter("/A/Gain")->link->name(), "L2");
    set(gain("A"), 5);
    // L2 already held /C/Gain, so moving /A/Gain from L1 to L2 ties the two, and the 5 written to
    // A arrives at C.
    EXPECT_EQ(number(gain("C")), 5) << "A now moves with C";
    node->findParameter("Link", kAdministratorAddress).setFromString("none", kAdministratorAddress, {.notify = true});
    EXPECT_EQ(group.findParameter("/A/Gain")->link, nullptr);
    ModelObject* member = po->findParameterNode("G", "/C/Gain");
    ASSERT_NE(member, nullptr);
    // This "Enable" belongs to the parameter's node, so it switches one member and not the link.
    // The record's flag has to go to false with 0 and back to true with 1.
    member->findParameter("Enable", kAdministratorAddress).setFromNumber(0, kAdministratorAddress, {.notify = true});
    EXPECT_FALSE(group.findParameter("/C/Gain")->enabled) << "the member's Enable";
    member->findParameter("Enable", kAdministratorAddress).setFromNumber(1, kAdministratorAddress, {.notify = true});
    EXPECT_TRUE(group.findParameter("/C/Gain")->enabled);

    ASSERT_TRUE(commands().createGroup("U", true, {"/A/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("U", "R", 1, {}));
    // The nodes of parameter links lie below Parameter, then the group's name, then Links. The
    // lookup of R passes an extra true and gives a pointer, so a missing node shows as null in the
    // assertion below.
    ModelObject* linkNode = po->findChild("Parameter", kAdministratorAddress)
                                .findChild("U", kAdministratorAddress)
                                .findChild("Links", kAdministratorAddress)
                                .findChild("R", true, kAdministratorAddress);
    ASSERT_NE(linkNode, nullptr);
    linkNode->findParameter("Type", kAdministratorAddress).setFromNumber(3, kAdministratorAddress, {.notify = true});
    // R was created with mode 1 in the one-way group U. The edit to 3 is refused, so the record
    // has to hold the 1 it had before.
    EXPECT_EQ(po->linkingManager()->groups().at("U")->findLink("R")->type(), 1) << "3 is no one-way mode";
}

// Only nodes that showed the changed link may change. Renaming A to B turns the text of /A/Gain
// from "A" into "B", while /AB/Gain keeps "none" and /C/Gain keeps "K". Deleting B then gives
// "none" for /A/Gain alone.
TEST_F(LinkingTest, RenamingOrDeletingALinkKeepsTheParameterNodesShowingTheirLink)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain", "/AB/Gain", "/C/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "A", 0, {"/A/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "K", 0, {"/C/Gain"}));
    ASSERT_TRUE(commands().renameParameterLink("G", "A", "B"));
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/A/Gain")), "B");
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/AB/Gain")), "none");
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/C/Gain")), "K");
    ASSERT_TRUE(commands().deleteParameterLink("G", "B"));
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/A/Gain")), "none");
    EXPECT_EQ(linkText(*po->findParameterNode("G", "/C/Gain")), "K");
    // No tick or serialisation lies between the delete and this read, so the record has to have
    // left the storage within the command itself.
    EXPECT_EQ(stored("Parameter", "G", "B"), "") << "the record goes at once";
}

// Over files, every create and rename of a name the storage could not keep
// is refused with the name's problem, and nothing of it is kept.
TEST_F(LinkingTest, NamesTheStorageCannotKeepAreRefusedWithTheirProblem)
{
    const TempFolder folder("linking");
    makeLinking(folder.str());
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L", 0, {}));
    ASSERT_TRUE(commands().createObjectLink("O", 0, {}));
    // Taken after the valid records exist; the same text at the end shows that none of the refused
    // calls left a change behind.
    const std::string before = serialized();
    for (const auto& c : testsupport::refusedLinkNames()) {
        const std::string expected = "the name " + c.shown + " cannot be stored: " + c.problem;
        // A create and a rename for each of the three kinds of record. The renames start from G, L
        // and O, which stay valid in the whole loop because each call is refused; a rename that
        // went through would make the later ones fail for another reason.
        const std::function<bool()> calls[] = {
            [&] { return commands().createGroup(c.name, false, {}); },
            [&] { return commands().renameGroup("G", c.name); },
            [&] { return commands().createParameterLink("G", c.name, 0, {}); },
            [&] { return commands().renameParameterLink("G", "L", c.name); },
            [&] { return commands().createObjectLink(c.name, 0, {}); },
            [&] { return commands().renameObjectLink("O", c.name); },
        };
        int command = 0;
        for (const auto& call : calls) {
            EXPECT_FALSE(call()) << expected << ", command " << command;
            // The refusal is taken right after its call, so the text compared belongs to that
            // command and not to an earlier one. The command number in the message tells which
            // entry of the array went wrong.
            EXPECT_EQ(commands().takeRefusal(), expected) << "command " << command;
            ++command;
        }
    }
    EXPECT_EQ(serialized(), before);
}

// Names at each edge of what the storage keeps, in groups, parameter links
// and object links over files: each document the device writes, it reads
// back, from its folder as from the document itself.
TEST_F(LinkingTest, EveryDocumentWrittenIsReadBackWithNamesAtTheEdges)
{
    // Each name is used three times, for a group, for a link inside that group and for an object
    // link, so each kind of record has to cope with it as a file or folder name.
    const std::vector<std::string>& names = testsupport::edgeLinkNames();
    const TempFolder folder("linking");
    const TempFolder other("linking-other");
    makeLinking(folder.str());
    for (const std::string& name : names) {
        ASSERT_TRUE(commands().createGroup(name, false, {"/A/Gain"})) << commands().takeRefusal();
        ASSERT_TRUE(commands().createParameterLink(name, name, 0, {"/A/Gain"})) << commands().takeRefusal();
        ASSERT_TRUE(commands().createObjectLink(name, 0, {"/A"})) << commands().takeRefusal();
    }
    // Fetches the manager from the current linking object at each call, because the test replaces
    // that object twice in between. The assertion inside leaves the lambda only, so the later
    // stages still run and report under their own label. Messages give the length of a name in
    // bytes and not the name itself.
    const auto holdsEveryName = [&](const char* what) {
        const LinkingManager& manager = *po->linkingManager();
        for (const std::string& name : names) {
            EXPECT_EQ(manager.objectLinks().count(name), 1u) << what << ": " << name.size() << " bytes";
            const auto group = manager.groups().find(name);
            ASSERT_NE(group, manager.groups().end()) << what << ": " << name.size() << " bytes";
            EXPECT_NE(group->second->findLink(name), nullptr) << what << ": " << name.size() << " bytes";
        }
    };
    const std::string written = serialized();
    // First of three ways back: the running manager rereads its folder, then a new linking object
    // opens that folder, then another linking object takes the document over an empty folder and
    // is itself reopened.
    ASSERT_TRUE(po->linkingManager()->reload()) << "the device reads its own folder";
    holdsEveryName("reloaded");
    EXPECT_EQ(serialized(), written);

    dropLinking();
    makeLinking(folder.str());
    holdsEveryName("a new linking object over the folder");
    EXPECT_EQ(serialized(), written);

    dropLinking();
    makeLinking(other.str());
    ASSERT_TRUE(commands().deserialize(written)) << "the device takes the document it wrote";
    holdsEveryName("the document taken");
    const std::string taken = serialized();
    dropLinking();
    makeLinking(other.str());
    holdsEveryName("a new linking object over the document's folder");
    EXPECT_EQ(serialized(), taken);
}

TEST_F(LinkingTest, NodeNamesKeepPathsWithDotsApart)
{
    EXPECT_EQ(parameterNodeName("/Gain/Level"), ".Gain.Level");
    // Traced: "/A.B/C" becomes ".A%2EB.C" and "/A/B.C" becomes ".A.B%2EC". Without the escape both
    // would be ".A.B.C".
    EXPECT_NE(parameterNodeName("/A.B/C"), parameterNodeName("/A/B.C"));
    // This pair shows why "%" is escaped too: "/A%2EB" becomes ".A%252EB" while "/A.B" becomes
    // ".A%2EB". If only dots were escaped, both paths would give ".A%2EB".
    EXPECT_NE(parameterNodeName("/A%2EB"), parameterNodeName("/A.B"));
    // Builds both shapes for real, an object "A.B" holding "C" and the object "A" holding "B.C",
    // each with a Gain. They exist before the linking object is made, so the group can be created
    // with both paths, and each path has to lead to a node of its own.
    ModelObject& ab = object(top(), "A.B");
    gainOf(object(ab, "C"));
    ModelObject& a = top().findChild("A", kAdministratorAddress);
    gainOf(object(a, "B.C"));
    makeLinking();
    EXPECT_TRUE(commands().createGroup("G", false, {"/A.B/C/Gain", "/A/B.C/Gain"}));
    EXPECT_NE(po->findParameterNode("G", "/A.B/C/Gain"), po->findParameterNode("G", "/A/B.C/Gain"));
}

// Each editing command in turn, on its main path and on a refusal: what it
// did to the record, to the link node (whether the members still move
// together) and to the storage, and why it refused; then the whole state
// read back from the folder.
TEST_F(LinkingTest, EveryCommandChangesItsRecordItsNodeAndItsStorageOrSaysWhyNot)
{
    const TempFolder folder("linking");
    makeLinking(folder.str());
    // Holds for the whole table of steps and ends at dropLinking; the code after the table goes
    // through po again.
    LinkingManager& m = commands();
    // The helpers look the records up at each call, since steps remove and rename them. They work
    // only while the names G and L exist: at() throws for a missing group, and the link helper
    // dereferences what findLink gives. Checks after the renames use other means.
    const auto group = [&]() -> LinkGroup& { return *m.groups().at("G"); };
    const auto member = [&](const char* path) { return group().findParameter(path); };
    const auto link = [&]() -> ParameterLink& { return *group().findLink("L"); };
    const auto objectLink = [&](const char* name) -> ObjectLink& { return *m.objectLinks().at(name); };
    // Whether C follows a change of A (A is moved to a fresh value first).
    double next = 1;
    const auto cFollowsA = [&] {
        // Moves A on to another value each time, 2 on the first call, then up to 9 and back to 1,
        // so the value written differs from the one before and stays within the range of Gain. The
        // answer is true when C shows that same value afterwards.
        next = next >= 9 ? 1 : next + 1;
        set(gain("A"), next);
        return number(gain("C")) == next;
    };
    // The steps form one story and run in order: each starts from the state the one before left,
    // so a step put in, taken out or moved changes what the later ones find. A step with a refusal
    // text has to answer false, one with null has to answer true, and a null check means that
    // there is nothing more to look at.
    const struct {
        const char* what;
        std::function<bool()> call;
        const char* refusal; // null: the call answers true
        std::function<void()> check;
    } steps[] = {
        {"group", [&] { return m.createGroup("G", false, {"/A/Gain", "/AB/Gain", "/C/Gain"}); }, nullptr,
         [&] { EXPECT_EQ(group().parameters().size(), 3u); }},
        {"link", [&] { return m.createParameterLink("G", "L", 0, {"/A/Gain", "/C/Gain"}); }, nullptr,
         [&] { EXPECT_TRUE(cFollowsA()); }},
        {"member out of the link", [&] { return m.removeLinkParameter("G", "L", "/C/Gain"); }, nullptr,
         [&] {
             // One removal is looked at from several sides: the parameter's record no longer
             // points to a link, the link has one member left of two, the value no longer follows,
             // and the node's text says "none". The parameter itself stays in the group.
             EXPECT_EQ(member("/C/Gain")->link, nullptr) << "the record";
             EXPECT_EQ(link().members().size(), 1u);
             EXPECT_FALSE(cFollowsA()) << "the node";
             EXPECT_EQ(linkText(*po->findParameterNode("G", "/C/Gain")), "none");
         }},
        {"member out of the link again", [&] { return m.removeLinkParameter("G", "L", "/C/Gain"); },
         "parameter /C/Gain is not in link L", nullptr},
        {"member back into the link", [&] { return m.addLinkParameter("G", "L", "/C/Gain", false); }, nullptr,
         [&] { EXPECT_TRUE(cFollowsA()); }},
        {"member switched off", [&] { return m.enableLinkParameter("G", "L", "/C/Gain", false); }, nullptr,
         [&] { EXPECT_FALSE(member("/C/Gain")->enabled); }},
        {"member switched off in no link", [&] { return m.enableLinkParameter("G", "X", "/C/Gain", false); },
         "no link X in link group G", nullptr},
        {"member switched on", [&] { return m.enableLinkParameter("G", "L", "/C/Gain", true); }, nullptr,
         [&] { EXPECT_TRUE(member("/C/Gain")->enabled); }},
        {"link switched off", [&] { return m.enableParameterLink("G", "L", false); }, nullptr,
         [&] { EXPECT_FALSE(link().isEnabled()); }},
        {"link switched on", [&] { return m.enableParameterLink("G", "L", true); }, nullptr,
         [&] { EXPECT_TRUE(link().isEnabled()); }},
        {"link mode", [&] { return m.changeParameterLinkType("G", "L", 1); }, nullptr,
         [&] {
             // Mode 1 has to arrive in the record and also in the live node, which reports it as
             // LinkMode::Soft. A record changed without its node would look right here but go on
             // linking in the old mode.
             EXPECT_EQ(link().type(), 1) << "the record";
             auto* node = dynamic_cast<POLinkParameter*>(link().node());
             ASSERT_NE(node, nullptr);
             EXPECT_EQ(node->mode(), LinkMode::Soft) << "the node";
         }},
        {"link mode out of range", [&] { return m.changeParameterLinkType("G", "L", 6); },
         "link mode 6 not allowed in link group G", [&] { EXPECT_EQ(link().type(), 1); }},
        {"link mode back", [&] { return m.changeParameterLinkType("G", "L", 0); }, nullptr, nullptr},
        {"group parameter out", [&] { return m.removeGroupParameter("G", "/AB/Gain"); }, nullptr,
         [&] {
             EXPECT_EQ(member("/AB/Gain"), nullptr);
             EXPECT_EQ(po->findParameterNode("G", "/AB/Gain"), nullptr);
         }},
        {"group parameter out again", [&] { return m.removeGroupParameter("G", "/AB/Gain"); },
         "no parameter /AB/Gain in link group G", nullptr},
        {"a member out of the group", [&] { return m.removeGroupParameter("G", "/C/Gain"); }, nullptr,
         [&] {
             // Leaving the group also means leaving the link, so the link goes from two members to
             // one. Coming back into the group does not restore that, which is why the next two
             // steps add the parameter to the group and then to the link.
             EXPECT_EQ(member("/C/Gain"), nullptr);
             EXPECT_EQ(link().members().size(), 1u) << "the record";
             EXPECT_FALSE(cFollowsA()) << "the node";
         }},
        {"the member back in the group", [&] { return m.addGroupParameter("G", "/C/Gain"); }, nullptr, nullptr},
        {"and in its link", [&] { return m.addLinkParameter("G", "L", "/C/Gain", false); }, nullptr,
         [&] { EXPECT_TRUE(cFollowsA()); }},
        {"link renamed", [&] { return m.renameParameterLink("G", "L", "K"); }, nullptr,
         [&] {
             // No flush runs between the rename and these reads. The record has to be gone under
             // the old name and present under the new one as soon as the command has answered.
             EXPECT_EQ(stored("Parameter", "G", "L"), "") << "the stored record moved at once";
             EXPECT_NE(stored("Parameter", "G", "K"), "");
             EXPECT_TRUE(cFollowsA());
         }},
        {"group renamed", [&] { return m.renameGroup("G", "H"); }, nullptr,
         [&] {
             // A group's name is the folder of its records, so a rename moves the ".metadata"
             // record and the record of link K with it.
             EXPECT_EQ(stored("Parameter", "G", ".metadata"), "") << "the stored records moved at once";
             EXPECT_NE(stored("Parameter", "H", ".metadata"), "");
             EXPECT_NE(stored("Parameter", "H", "K"), "");
         }},
        {"group gone", [&] { return m.deleteGroup("H"); }, nullptr,
         [&] {
             // Deleting the group takes the records of its links along, here K, and not only the
             // group's own record.
             EXPECT_EQ(stored("Parameter", "H", ".metadata"), "");
             EXPECT_EQ(stored("Parameter", "H", "K"), "");
             EXPECT_FALSE(cFollowsA());
         }},
        {"one-way group", [&] { return m.createGroup("U", true, {"/A/Gain", "/C/Gain"}); }, nullptr, nullptr},
        {"one-way link", [&] { return m.createParameterLink("U", "T", 0, {"/C/Gain"}); }, nullptr, nullptr},
        {"its input", [&] { return m.addLinkParameter("U", "T", "/A/Gain", true); }, nullptr,
         [&] {
             EXPECT_TRUE(m.groups().at("U")->findParameter("/A/Gain")->readOnly) << "the record";
             EXPECT_TRUE(cFollowsA()) << "the input drives";
             set(gain("C"), number(gain("A")) == 3 ? 4 : 3);
             // At this point A holds 9, so C is set to 3; the other value, 4, is there for the
             // case that A holds 3 itself. Either way C gets a value A does not have, so equal
             // values afterwards would mean that an output had driven the input.
             EXPECT_NE(number(gain("A")), number(gain("C"))) << "an output does not";
         }},
        {"one-way group gone", [&] { return m.deleteGroup("U"); }, nullptr, [&] { EXPECT_FALSE(cFollowsA()); }},
        {"object link", [&] { return m.createObjectLink("O", 0, {"/A"}); }, nullptr,
         [&] { EXPECT_FALSE(cFollowsA()); }},
        {"object in", [&] { return m.addLinkObject("O", "/C"); }, nullptr,
         [&] {
             // Object links tie whole objects: with /A and /C both in O, the Gain of C follows the
             // Gain of A although neither parameter is named anywhere in the link.
             EXPECT_EQ(objectLink("O").objects().count("/C"), 1u) << "the record";
             EXPECT_TRUE(cFollowsA()) << "the node";
         }},
        {"object in again", [&] { return m.addLinkObject("O", "/C"); }, "object /C exists in object link O",
         nullptr},
        {"object out", [&] { return m.removeLinkObject("O", "/C"); }, nullptr,
         [&] {
             EXPECT_EQ(objectLink("O").objects().count("/C"), 0u) << "the record";
             EXPECT_FALSE(cFollowsA()) << "the node";
         }},
        {"object out again", [&] { return m.removeLinkObject("O", "/C"); }, "object /C is not in object link O",
         nullptr},
        {"object link type", [&] { return m.changeObjectLinkType("O", 0); }, nullptr, nullptr},
        {"object link type out of range", [&] { return m.changeObjectLinkType("O", 1); },
         "object link type 1 not allowed", [&] { EXPECT_EQ(objectLink("O").type(), 0); }},
        {"object link switched off", [&] { return m.enableObjectLink("O", false); }, nullptr,
         [&] { EXPECT_FALSE(objectLink("O").isEnabled()); }},
        {"object link renamed", [&] { return m.renameObjectLink("O", "P"); }, nullptr,
         [&] {
             // Object links have no group, so their records lie under an empty folder name in the
             // category "Object".
             EXPECT_EQ(stored("Object", "", "O"), "") << "the stored record moved at once";
             EXPECT_NE(stored("Object", "", "P"), "");
         }},
        {"object link renamed from a name it does not have", [&] { return m.renameObjectLink("O", "Q"); },
         "no object link O", nullptr},
        {"a second object link", [&] { return m.createObjectLink("R", 0, {"/A", "/C"}); }, nullptr,
         [&] { EXPECT_TRUE(cFollowsA()); }},
        {"object link gone", [&] { return m.deleteObjectLink("R"); }, nullptr,
         [&] {
             EXPECT_EQ(stored("Object", "", "R"), "") << "the stored record goes at once";
             EXPECT_FALSE(cFollowsA());
         }},
        {"object link gone again", [&] { return m.deleteObjectLink("R"); }, "no object link R", nullptr},
    };
    for (const auto& step : steps) {
        // Empties what an earlier step may have left, so the refusal read after the call comes
        // from this step.
        m.takeRefusal();
        EXPECT_EQ(step.call(), step.refusal == nullptr) << step.what;
        const std::string refusal = m.takeRefusal();
        if (step.refusal != nullptr) {
            // Looks for the expected text inside the refusal and not for equality, so words around
            // it may differ. The whole refusal is printed when the text is not found.
            EXPECT_NE(refusal.find(step.refusal), std::string::npos) << step.what << ": " << refusal;
        }
        if (step.check) {
            SCOPED_TRACE(step.what);
            step.check();
        }
    }

    const std::string document = serialized();
    dropLinking();
    makeLinking(folder.str());
    // Everything the steps left has to come back from the files. P was switched off while it was
    // still named O, so the check for it below also shows that the flag went through the rename.
    // Both groups were deleted by then, so no group may return.
    EXPECT_EQ(serialized(), document);
    ASSERT_EQ(po->linkingManager()->objectLinks().count("P"), 1u);
    EXPECT_FALSE(po->linkingManager()->objectLinks().at("P")->isEnabled()) << "stored switched off";
    EXPECT_EQ(po->linkingManager()->objectLinks().count("R"), 0u);
    EXPECT_TRUE(po->linkingManager()->groups().empty());
}

// A member switched off, a link switched off and a link's mode, as the
// storage keeps them for the next linking object.
TEST_F(LinkingTest, FlagsAndModesAreStoredForTheNextLinkingObject)
{
    const TempFolder folder("linking");
    makeLinking(folder.str());
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain", "/C/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L", 0, {"/A/Gain", "/C/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "K", 0, {}));
    ASSERT_TRUE(commands().createObjectLink("O", 0, {"/A", "/C"}));
    // Stored, so each edit below is all that makes its record changed.
    po->tick(LinkingManager::kFlushInterval);
    // Makes sure the flush has happened. If L were still waiting to be stored, a lost change flag
    // in one of the edits below would stay hidden, because the record would be written anyway.
    ASSERT_FALSE(po->linkingManager()->groups().at("G")->findLink("L")->isDirty());
    // Four edits that each touch a different record or flag and are left pending; dropLinking
    // stores them during the prune.
    ASSERT_TRUE(commands().enableLinkParameter("G", "L", "/C/Gain", false));
    ASSERT_TRUE(commands().enableParameterLink("G", "K", false));
    ASSERT_TRUE(commands().changeParameterLinkType("G", "K", 4));
    ASSERT_TRUE(commands().removeLinkObject("O", "/C"));
    dropLinking();
    makeLinking(folder.str());
    const LinkGroup& group = *po->linkingManager()->groups().at("G");
    // The checks come in pairs: the changed flag has to be stored, and its neighbour, the other
    // member or the other link, has to keep its default.
    EXPECT_FALSE(group.findParameter("/C/Gain")->enabled);
    EXPECT_TRUE(group.findParameter("/A/Gain")->enabled);
    EXPECT_FALSE(group.findLink("K")->isEnabled());
    EXPECT_TRUE(group.findLink("L")->isEnabled());
    EXPECT_EQ(group.findLink("K")->type(), 4);
    EXPECT_EQ(po->linkingManager()->objectLinks().at("O")->objects(), std::set<std::string>{"/A"});
}

TEST_F(LinkingTest, TicksOf3000msStoreAtTheSecondAndCarryTheRest)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain"}));
    // The edit is already pending, so this shows that a tick without elapsed time does not count
    // as a forced flush.
    po->tick(0);
    EXPECT_EQ(stored("Parameter", "G", ".metadata"), "") << "0 ms never stores";
    po->tick(3000);
    EXPECT_EQ(stored("Parameter", "G", ".metadata"), "");
    // The interval has passed at 6000 ms, and 1000 ms are carried over. The next tick of 3000
    // makes 4000, which is not enough, and the one after it makes 7000 and stores. If the timer
    // went back to zero at a flush, the second half would not show the carry.
    po->tick(3000);
    EXPECT_NE(stored("Parameter", "G", ".metadata"), "");
    ASSERT_TRUE(commands().addGroupParameter("G", "/C/Gain"));
    po->tick(3000);
    EXPECT_EQ(stored("Parameter", "G", ".metadata").find("/C/Gain"), std::string::npos) << "4000 ms so far";
    po->tick(3000);
    EXPECT_NE(stored("Parameter", "G", ".metadata").find("/C/Gain"), std::string::npos);
}

TEST_F(LinkingTest, PruningStoresPendingEditsFirst)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain"}));
    // Taken before the prune and used after it, since linkingManager() is null from then on. The
    // test depends on the prune leaving the storage object itself alive.
    IPresetStorage* storage = po->storage();
    po->onModelPruningBegin();
    std::string text;
    EXPECT_TRUE(storage->read("Parameter", "G", ".metadata", text));
}

TEST_F(LinkingTest, FactoryResetClearsOnlyAtItsLevels)
{
    // The level is compared exactly: "System" with a capital clears nothing, while the empty level
    // clears as "system" and "config" do. The call answers true in each case, so its result does
    // not tell whether anything was cleared.
    const struct {
        const char* level;
        bool clears;
    } cases[] = {{"system", true}, {"config", true}, {"", true}, {"user", false}, {"System", false}};
    for (const auto& c : cases) {
        makeLinking();
        ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain"}));
        std::string message;
        EXPECT_TRUE(po->factoryReset(c.level, message)) << c.level;
        EXPECT_EQ(po->linkingManager()->groups().empty(), c.clears) << c.level;
        // The node tree has to be emptied together with the records, or keep its group node when
        // the level does not apply.
        EXPECT_EQ(po->findChild("Parameter", kAdministratorAddress).getChildren().empty(), c.clears) << c.level;
        dropLinking();
    }
}

// "/A" is also the beginning of "/AB/Gain", so a rewrite that compared only leading characters
// would turn it into "/BB/Gain". The path has to match up to a separator: "/A/Gain" becomes
// "/B/Gain" and "/AB/Gain" stays.
TEST_F(LinkingTest, MovingAnObjectRewritesItsPathsButNotLongerNames)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain", "/AB/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L", 0, {"/A/Gain", "/AB/Gain"}));
    top().renameChild("A", "B", true);
    // Read straight after the rename, without a tick, so the new paths have to be stored at once.
    // The searches include the quotes, which makes them match whole paths only.
    const std::string group = stored("Parameter", "G", ".metadata");
    EXPECT_NE(group.find("\"/B/Gain\""), std::string::npos) << group;
    EXPECT_NE(group.find("\"/AB/Gain\""), std::string::npos) << group;
    EXPECT_EQ(group.find("\"/A/Gain\""), std::string::npos) << group;
    EXPECT_NE(stored("Parameter", "G", "L").find("\"/B/Gain\""), std::string::npos);
    ASSERT_NE(po->findParameterNode("G", "/B/Gain"), nullptr) << "reloaded";
    set(gain("B"), 3);
    // Shows that the link itself survived the move: the renamed object drives /AB under its new
    // path.
    EXPECT_EQ(number(gain("AB")), 3);
}

TEST_F(LinkingTest, RevalidationStoresTheShortenedRecordsOfTheirOwnGroup)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain", "/AB/Gain", "/C/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L", 0, {"/A/Gain", "/C/Gain"}));
    // Removing /C from the device makes its path invalid in two records, the group's list and the
    // members of link L. Both have to be shortened and stored, with /A/Gain left in place.
    top().removeChild(top().findChild("C", kAdministratorAddress).getObjectId(), true);
    EXPECT_EQ(stored("Parameter", "G", ".metadata").find("/C/Gain"), std::string::npos);
    const std::string link = stored("Parameter", "G", "L");
    EXPECT_EQ(link.find("/C/Gain"), std::string::npos) << link;
    EXPECT_NE(link.find("/A/Gain"), std::string::npos) << link << ": the member that stays";
    ASSERT_EQ(po->linkingManager()->groups().count("G"), 1u) << "the reload went through";
    // The link is fetched again from the manager after the removal, because the records are
    // reloaded and an earlier pointer would not be valid. Two members minus /C/Gain leave one.
    ParameterLink* l = po->linkingManager()->groups().at("G")->findLink("L");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->members().size(), 1u);
}

TEST_F(LinkingTest, ADocumentWithABadRecordKeepsTheOldLinks)
{
    makeLinking();
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain"}));
    const std::string before = serialized();
    // Each group is a JSON text inside the JSON document, hence the double escaping. H alone would
    // be acceptable; K names a parameter of an object that does not exist. The bad second group
    // has to stop the first as well, so nothing of H may stay.
    const std::string bad = "{\"object\":[],\"parameter\":[{\"group\":\"{\\\"name\\\":\\\"H\\\",\\\"unidirectional\\\":0}\","
                            "\"links\":[]},{\"group\":\"{\\\"name\\\":\\\"K\\\",\\\"parameters\\\":[{\\\"path\\\":"
                            "\\\"/Nowhere/Gain\\\"}],\\\"unidirectional\\\":0}\",\"links\":[]}]}";
    EXPECT_FALSE(commands().deserialize(bad));
    EXPECT_EQ(serialized(), before);
    EXPECT_EQ(po->linkingManager()->groups().count("G"), 1u);
}

TEST_F(LinkingTest, ANewLinkingObjectOverTheSameFolderSerialisesTheSameDocument)
{
    const TempFolder folder("linking");
    makeLinking(folder.str());
    // Mixes paths of this device with one of another device, which cannot be looked up here and
    // still has to be stored and read back unchanged.
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain", "/C/Gain", "//devB/Obj/Gain"}));
    ASSERT_TRUE(commands().createParameterLink("G", "L", 1, {"/A/Gain", "//devB/Obj/Gain"}));
    ASSERT_TRUE(commands().createObjectLink("O", 0, {"/A", "/C"}));
    const std::string first = serialized();
    // The folder given to the linking object is the parent; the records lie in a subfolder
    // "Linking" of it.
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "Linking"));
    dropLinking();
    makeLinking(folder.str());
    EXPECT_EQ(serialized(), first);
    ASSERT_TRUE(commands().deserialize(first));
    EXPECT_EQ(serialized(), first);
    set(gain("A"), 2);
    // The parameter link L holds /A/Gain and the path on the other device, but not /C/Gain. So C
    // can follow A only through the object link O.
    EXPECT_EQ(number(gain("C")), 2) << "the object link works again";
}

// The records of a folder: group "G" with /A/Gain and /AB/Gain in its link
// "L", and object links "O0" and "O1" both over /A and /C.
struct StoredRecord {
    // The category, folder and name together are the place of a record. A group's own record is
    // named ".metadata" in the folder of the group, its links lie beside it under their names, and
    // object links use an empty folder.
    const char* category;
    const char* folder;
    const char* name;
    std::string text;
};
// Callers pick records by position, so the order is part of the contract: 0 is the group, 1 its
// link L, 2 and 3 the object links O0 and O1.
std::vector<StoredRecord> tiedRecords()
{
    return {
        {"Parameter", "G", ".metadata",
         R"({"links":[{"name":"L"}],"name":"G","parameters":[{"path":"/A/Gain"},{"path":"/AB/Gain"}],)"
         R"("unidirectional":0})"},
        {"Parameter", "G", "L",
         R"({"enabled":1,"name":"L","parameters":[{"enabled":1,"offset":"0x0.000000p+0","path":"/A/Gain",)"
         R"("readOnly":0},{"enabled":1,"offset":"0x0.000000p+0","path":"/AB/Gain","readOnly":0}],"type":0})"},
        {"Object", "", "O0", R"({"enabled":1,"name":"O0","objects":[{"path":"/A"},{"path":"/C"}],"type":0})"},
        {"Object", "", "O1", R"({"enabled":1,"name":"O1","objects":[{"path":"/A"},{"path":"/C"}],"type":0})"},
    };
}

// Writes the records directly, without a linking object, so that texts can be stored which the
// commands would not produce. Call it before makeLinking opens the folder. The storage object is
// gone again when the function returns.
void storeRecords(const std::string& folder, const std::vector<StoredRecord>& records)
{
    PresetStorageFile storage(folder, "Linking");
    for (const StoredRecord& r : records)
        ASSERT_TRUE(storage.write(r.category, r.folder, r.name, r.text)) << r.name;
}

// A record whose text names another than the place it is stored under (a
// rename stopped after the entry or folder moved and before the text was
// stored again, or a text put there by hand) is the record of that place:
// it works under that name, its text is stored back naming it, and the
// document of it reads back as itself, from the document and from the
// folder.
TEST_F(LinkingTest, ARecordIsKnownByThePlaceItIsStoredUnder)
{
    // "record" is a position in tiedRecords() and "named" the name its text gets instead of the
    // right one. The second case is the hardest: the text of O1 names O0, a link that exists, so
    // going by the text would make the two collide.
    const struct {
        const char* what;
        std::size_t record;
        const char* named;
    } cases[] = {
        {"an object link", 3, "oO1"},
        {"an object link naming another's place", 3, "O0"},
        {"a group", 0, "H"},
        {"a parameter link", 1, "M"},
    };
    // A case that fails stops alone, the others run on.
    const auto check = [&](const auto& c, const std::string& folder) {
        std::vector<StoredRecord> records = tiedRecords();
        StoredRecord& moved = records[c.record];
        // A group is named by its folder, because its record is ".metadata" for each group; other
        // records are named by their own entry.
        const std::string place = c.record == 0 ? moved.folder : moved.name;
        const std::string name = "\"name\":\"" + place + "\"";
        // For the group case this turns "name":"G" into "name":"H". The search text holds the
        // whole pair with its value, so the "name":"L" that comes earlier in the same text is
        // passed over.
        moved.text.replace(moved.text.find(name), name.size(), std::string("\"name\":\"") + c.named + "\"");
        storeRecords(folder, records);
        makeLinking(folder);
        const LinkingManager& manager = *po->linkingManager();
        ASSERT_EQ(manager.groups().count("G"), 1u);
        const LinkGroup& group = *manager.groups().at("G");
        EXPECT_EQ(group.name(), "G");
        ASSERT_NE(group.findLink("L"), nullptr);
        EXPECT_EQ(group.findLink("L")->name(), "L");
        // Two links and not one: the record whose text names its neighbour must neither replace it
        // nor be dropped as a duplicate.
        ASSERT_EQ(manager.objectLinks().size(), 2u);
        EXPECT_EQ(manager.objectLinks().begin()->second->name(), "O0");
        ASSERT_EQ(manager.objectLinks().count("O1"), 1u);
        EXPECT_EQ(manager.objectLinks().at("O1")->name(), "O1");
        set(gain("A"), 4);
        EXPECT_EQ(number(gain("AB")), 4) << "G/L works";
        EXPECT_EQ(number(gain("C")), 4) << "the object links work";

        const std::string document = serialized();
        // The serialisation just before has stored the record again, so its text now names the
        // place where it lies.
        EXPECT_EQ(recordName(stored(moved.category, moved.folder, moved.name)), place);
        ASSERT_TRUE(commands().deserialize(document));
        EXPECT_EQ(serialized(), document);
        dropLinking();
        makeLinking(folder);
        EXPECT_EQ(serialized(), document);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder folder("linking");
        check(c, folder.str());
        // Runs also when an assertion ended the lambda early, so the next case starts without a
        // linking object in the device.
        dropLinking();
    }
}

// The lines of the "Linking" channel. The writer joins the process-wide
// writer once and stays there.
class LinkingLog final : public Log::Writer {
public:
    LinkingLog() : Log::Writer("linking test") {}
    static LinkingLog& instance()
    {
        // The static pointer and the log both hold the writer, so it lives through all the tests
        // of the process and keeps lines from one test to the next. Tests that compare lines have
        // to empty it first.
        static const std::shared_ptr<LinkingLog> log = [] {
            auto made = std::make_shared<LinkingLog>();
            Log::addGlobalWriter(made);
            return made;
        }();
        return *log;
    }
    void write(const Log::Message& m) override
    {
        if (m.channel() != "Linking")
            return;
        // Both write and take lock, because write is called by the logger and not by the tests.
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(m.body());
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns the lines and leaves an empty list behind, so a second call reports only what
        // came in between.
        return std::exchange(lines_, {});
    }
    // The lines about sync documents only, leaving out those that name
    // stored records a reload did not take.
    std::vector<std::string> takeDocumentLines()
    {
        std::vector<std::string> lines = take();
        // Keeps the lines that start with "Linking document". The others are lost as well, since
        // take() has already emptied the list; use take() when they matter.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("Linking document", 0) != 0; }),
                    lines.end());
        return lines;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Used both to make the documents and to recognise them, so that a document cut short shows in the
// number of its groups.
constexpr int kLargeDocumentGroups = 50;

// Two documents of many groups each ("a0" ... or "b0" ...), made on memory
// storage.
std::pair<std::string, std::string> twoLargeDocuments(LinkingTest& t)
{
    std::pair<std::string, std::string> documents;
    t.makeLinking();
    for (std::string* document : {&documents.first, &documents.second}) {
        const std::string prefix = document == &documents.first ? "a" : "b";
        // The groups of one prefix are created, serialised and deleted again before the other
        // prefix starts, so neither document contains groups of the other.
        for (int i = 0; i < kLargeDocumentGroups; ++i)
            EXPECT_TRUE(t.commands().createGroup(prefix + std::to_string(i), false, {"/A/Gain"}));
        *document = t.serialized();
        for (int i = 0; i < kLargeDocumentGroups; ++i)
            EXPECT_TRUE(t.commands().deleteGroup(prefix + std::to_string(i)));
    }
    t.dropLinking();
    return documents;
}

// The document a linking object holds, by the prefix its group names share:
// "a" or "b" for all of one document with its one member each, its nodes
// built (a load that failed after the records leaves them without), else
// empty.
std::string wholeDocumentOf(LinkingPO& po)
{
    const auto& groups = po.linkingManager()->groups();
    if (groups.size() != static_cast<std::size_t>(kLargeDocumentGroups))
        return std::string();
    // Takes the prefix from the first group and then demands each number with it. A mixture with
    // the right count fails too: with 30 groups "a" and 20 groups "b" the prefix is "a", and some
    // name such as "a49" is missing.
    const std::string prefix = groups.begin()->first.substr(0, 1);
    for (int i = 0; i < kLargeDocumentGroups; ++i) {
        const std::string name = prefix + std::to_string(i);
        const auto found = groups.find(name);
        if (found == groups.end() || found->second->findParameter("/A/Gain") == nullptr ||
            po.findParameterNode(name, "/A/Gain") == nullptr)
            return std::string();
    }
    return prefix;
}

// What the "Linking" channel said since the last take, one line each.
std::string linkingLines()
{
    // Empties the channel as it reads, so a second call gives only newer lines.
    std::string lines;
    for (const std::string& line : LinkingLog::instance().take())
        lines += line + "\n";
    return lines;
}

// A forked child's end when a document was refused: what the library said
// goes to the error output first, since the child's checks reach no one.
[[noreturn]] void failInChild(int code)
{
    // Writes directly to the descriptor, because _exit below flushes no stream. _exit also runs no
    // destructors, so the child does not remove the temporary folder, which the parent still
    // needs.
    const std::string lines = linkingLines();
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, lines.data(), lines.size());
    ::_exit(code);
}

// A process that replaces the stored linking with one document after the
// other is killed at any moment: the folder opens again as one of the two
// documents, whole, each of 20 times.
TEST_F(LinkingTest, AKilledReplacementLeavesTheOldDocumentOrTheNewWhole)
{
    // Clears the lines and, if this is the first use, makes the writer before any child is forked,
    // so the child has it as well.
    LinkingLog::instance().take();
    const auto [first, second] = twoLargeDocuments(*this);
    ASSERT_NE(first, second);
    // Seeded anew at each run, so the moments of the kills differ between runs; a failure need not
    // show again at the same trial.
    std::mt19937 random(std::random_device{}());
    int whole = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const TempFolder folder("linking");
        int ready[2];
        // The pipe carries one number, the duration of a replacement, from the child to the
        // parent. Its arrival also says that the first document is stored, so the kill cannot come
        // before there is an old document to keep.
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child: the first document stored once, then the two in
            // turn until it is killed. It says how long one replacement took.
            ::close(ready[0]);
            makeLinking(folder.str());
            // Measured here because the duration depends on the machine; the parent scales its
            // waiting time by it.
            const auto start = std::chrono::steady_clock::now();
            if (!commands().deserialize(first))
                failInChild(2);
            const std::int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count();
            // The exit codes tell where a child ended on its own: 2 for the first document, 3 for
            // the pipe, 4 for a later replacement.
            if (::write(ready[1], &micros, sizeof micros) != static_cast<ssize_t>(sizeof micros))
                ::_exit(3);
            // Begins with the second document, since the first is already stored, and alternates
            // without an end. Only the signal, or a refused document, stops it.
            for (bool other = true;; other = !other)
                if (!commands().deserialize(other ? second : first))
                    failInChild(4);
        }
        ::close(ready[1]);
        // The parent has closed its own writing end, so if the child dies early the pipe reports
        // its end, and the read gives 0 bytes instead of waiting for the timeout.
        std::int64_t micros = 0;
        pollfd waiting{ready[0], POLLIN, 0};
        const bool told = ::poll(&waiting, 1, 120000) == 1 &&
                          ::read(ready[0], &micros, sizeof micros) == static_cast<ssize_t>(sizeof micros);
        ::close(ready[0]);
        // Anywhere within the next two replacements.
        if (told)
            std::this_thread::sleep_for(std::chrono::microseconds(
                std::uniform_int_distribution<std::int64_t>(0, 2 * std::max<std::int64_t>(micros, 1))(random)));
        ::kill(child, SIGKILL);
        // The child was killed before any assertion is made, so a failed check leaves no endless
        // process behind, and waitpid collects it. With a measured 8000 microseconds, the kill
        // falls between 0 and 16000 after the message.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(told) << "the child stopped early with status " << status;
        // The child has to have died from the signal. An exit of its own means that a replacement
        // was refused, and the trial would prove nothing about a kill.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with " << WEXITSTATUS(status);

        makeLinking(folder.str());
        const std::string reopened = wholeDocumentOf(*po);
        whole += reopened.empty() ? 0 : 1;
        EXPECT_FALSE(reopened.empty()) << "trial " << trial << ": " << po->linkingManager()->groups().size()
                                       << " groups";
        // The storage takes later documents.
        LinkingLog::instance().take();
        // Applies the document that is not in the folder, so the check below can tell a real
        // replacement from the old state. The channel was emptied just before, so a failure prints
        // only what this call said.
        EXPECT_TRUE(commands().deserialize(reopened == "a" ? second : first)) << linkingLines();
        EXPECT_EQ(wholeDocumentOf(*po), reopened == "a" ? "b" : "a");
        dropLinking();
        // Nothing but the storage's own folder may remain after the reopening and one more
        // replacement, whatever the kill had interrupted.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            EXPECT_EQ(entry.path().filename(), "Linking") << "nothing is left beside the storage";
    }
    EXPECT_EQ(whole, 20);
}

// Whatever stands in the storage's folder (a staged copy a kill left, a
// folder where a record's file goes) is replaced with the rest by the next
// document.
TEST_F(LinkingTest, LeftoversInTheFolderDoNotRefuseTheNextDocument)
{
    const TempFolder folder("linking");
    makeLinking(folder.str());
    ASSERT_TRUE(commands().createGroup("G", false, {"/A/Gain"}));
    const std::string document = serialized();
    // G is deleted first so that its place is free for the directory made below, where the file of
    // the next document has to go.
    ASSERT_TRUE(commands().deleteGroup("G"));
    const std::filesystem::path root = folder.path() / "Linking";
    // Three kinds of leftovers: a directory in the place of G's ".metadata" file, a group folder
    // without a record, and a staged copy beside the storage folder. The document has to turn the
    // first into a regular file and remove the other two.
    std::filesystem::create_directories(root / "Parameter" / "G" / ".metadata");
    std::filesystem::create_directories(root / "Parameter" / "Stray");
    std::filesystem::create_directories(folder.path() / "Linking.~staged" / "Parameter" / "X");
    EXPECT_TRUE(commands().deserialize(document));
    EXPECT_EQ(serialized(), document);
    EXPECT_TRUE(std::filesystem::is_regular_file(root / "Parameter" / "G" / ".metadata"));
    EXPECT_FALSE(std::filesystem::exists(root / "Parameter" / "Stray"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Linking.~staged"));
    dropLinking();
    makeLinking(folder.str());
    EXPECT_EQ(serialized(), document);
}

// A record written empty cannot be read back, so the storage does not load;
// wherever it stands, the next document replaces it, and the folder opens
// again as that document.
TEST_F(LinkingTest, AStoredRecordThatCannotBeReadDoesNotRefuseTheNextDocument)
{
    const struct {
        const char* category;
        const char* folder;
        const char* name;
    } places[] = {{"Parameter", "G", ".metadata"}, {"Parameter", "G", "L"}, {"Object", "", "O"}};
    for (const auto& place : places) {
        SCOPED_TRACE(std::string(place.category) + "/" + place.folder + "/" + place.name);
        const TempFolder folder("linking");
        makeLinking(folder.str());
        ASSERT_TRUE(commands().createGroup("H", false, {"/A/Gain", "/C/Gain"}));
        ASSERT_TRUE(commands().createParameterLink("H", "M", 0, {"/A/Gain", "/C/Gain"}));
        const std::string document = serialized();
        ASSERT_TRUE(commands().deleteGroup("H"));
        dropLinking();
        {
            // The inner block closes this storage before the linking object opens the same folder.
            // The failed read makes sure that an empty record really counts as unreadable;
            // otherwise the rest would test nothing.
            PresetStorageFile storage(folder.str(), "Linking");
            ASSERT_TRUE(storage.write(place.category, place.folder, place.name, std::string()));
            std::string text;
            ASSERT_FALSE(storage.read(place.category, place.folder, place.name, text)) << "the record reads back";
        }
        makeLinking(folder.str());
        // The document names only H and M, so none of its records is written over the damaged
        // place. It has to go nonetheless, as the reopening at the end would otherwise not give
        // the same document.
        EXPECT_TRUE(commands().deserialize(document));
        EXPECT_EQ(serialized(), document);
        set(gain("A"), 4);
        EXPECT_EQ(number(gain("C")), 4) << "the new link works";
        dropLinking();
        makeLinking(folder.str());
        EXPECT_EQ(serialized(), document);
        dropLinking();
    }
}

// A storage whose group lists a link without a record (a writer of old
// stopped between a link's rename and its group's store) and whose object
// link's text names another place: every record that can be read loads, the
// log names the link left out, and the document of what loaded reads back,
// from the document and from the folder.
TEST_F(LinkingTest, AStorageWithALinkListedButNotStoredLoadsTheRest)
{
    std::vector<StoredRecord> records = tiedRecords();
    // Position 1 is the record of L; once it is gone the last record is still O1, whose text is
    // changed next.
    records.erase(records.begin() + 1); // G lists L, which has no record
    records.back().text = R"({"enabled":1,"name":"oO1","objects":[{"path":"/A"},{"path":"/C"}],"type":0})";
    const TempFolder folder("linking");
    storeRecords(folder.str(), records);
    LinkingLog::instance().take();
    makeLinking(folder.str());
    // Exactly one line is expected. The object link whose text names another place loads under its
    // own place without a message.
    EXPECT_EQ(LinkingLog::instance().take(),
              std::vector<std::string>{"Link group G lists link L, which has no stored record; it is left out"});
    const LinkingManager& manager = *po->linkingManager();
    ASSERT_EQ(manager.groups().count("G"), 1u);
    EXPECT_TRUE(manager.groups().at("G")->links().empty());
    EXPECT_EQ(manager.objectLinks().size(), 2u);
    set(gain("A"), 4);
    EXPECT_EQ(number(gain("C")), 4) << "the object links work";
    const std::string document = serialized();
    ASSERT_TRUE(commands().deserialize(document));
    EXPECT_EQ(serialized(), document);
    dropLinking();
    makeLinking(folder.str());
    EXPECT_EQ(serialized(), document);
    // Serialising stored the group again with its list shortened, so the second start has no
    // missing link to report.
    EXPECT_TRUE(LinkingLog::instance().take().empty()) << "the group was stored without L";
}

// A manager of its own over a faulty storage, building its nodes in the
// linking object (whose own manager, with business logic off, stays idle
// and empty). The old links tie /A and /C in a parameter link and /A and
// /AB in an object link; the new document, four writes long, ties /AB and
// /C instead.
struct FaultyStorageLinking : LinkingTest {
    // The order matters: the faulty storage wraps the memory, and the manager works on the
    // storage, so the manager is declared last and destroyed first. The memory can be read
    // directly by a test while the wrapper refuses calls.
    PresetStorageMemory memory;
    FaultyStorage faulty{memory};
    std::unique_ptr<LinkingManager> manager;
    std::string before;
    std::string next;

    void SetUp() override
    {
        LinkingLog::instance().takeDocumentLines();
        makeLinking({}, false);
        useStorage(faulty);
    }
    void useStorage(IPresetStorage& storage)
    {
        // The former manager is destroyed before the new one is built. A plain assignment would
        // build the new one while the old was still there, and both use the same linking object
        // for their nodes.
        manager.reset();
        manager = std::make_unique<LinkingManager>(po->getRoot(), po, &storage);
        ASSERT_TRUE(manager->reload());
        ASSERT_TRUE(manager->createGroup("H", false, {"/AB/Gain", "/C/Gain"}));
        ASSERT_TRUE(manager->createParameterLink("H", "M", 0, {"/AB/Gain", "/C/Gain"}));
        ASSERT_TRUE(manager->createParameterLink("H", "N", 1, {}));
        ASSERT_TRUE(manager->createObjectLink("P", 0, {"/AB", "/C"}));
        // The new document is made first, taken as text and cleared by a factory reset; then the
        // old links are made and stay live. The four writes of the new document are the group H,
        // its links M and N, and the object link P.
        next = documentOf(*manager);
        ASSERT_TRUE(manager->factoryReset("system"));
        ASSERT_TRUE(manager->createGroup("G", false, {"/A/Gain", "/C/Gain"}));
        ASSERT_TRUE(manager->createParameterLink("G", "L", 0, {"/A/Gain", "/C/Gain"}));
        ASSERT_TRUE(manager->createObjectLink("O", 0, {"/A", "/AB"}));
        before = documentOf(*manager);
        ASSERT_NE(before, next);
    }
    static std::string documentOf(LinkingManager& m)
    {
        std::string out;
        EXPECT_TRUE(m.serialize(out));
        return out;
    }
    // Which gains follow a change of /A and which a change of /AB.
    void expectOldLinksWork()
    {
        set(gain("A"), 3);
        // One change of A has to reach C through the parameter link and AB through the object
        // link, so both kinds of old link are tried.
        EXPECT_EQ(number(gain("C")), 3) << "G/L ties /A to /C";
        EXPECT_EQ(number(gain("AB")), 3) << "O ties /A to /AB";
        set(gain("AB"), 7);
        // The way back is a chain: AB moves A through O, and A moves C through G/L. The 7 reaches
        // C only if both links are live.
        EXPECT_EQ(number(gain("A")), 7);
        EXPECT_EQ(number(gain("C")), 7);
    }
    void expectNewLinksWork()
    {
        set(gain("A"), 1);
        set(gain("C"), 1);
        set(gain("AB"), 6);
        // A and C start equal at 1. The old object link would carry the 6 from AB to A, so A
        // staying at 1 shows that the old links are gone as well as the new ones being there.
        EXPECT_EQ(number(gain("C")), 6) << "H/M ties /AB to /C";
        EXPECT_EQ(number(gain("A")), 1) << "nothing ties /A any more";
    }
};

struct FailedWrite {
    // Counts from 1. With "lasting" false only that one write fails; with true it and those after
    // it fail until heal() is called.
    int nth;
    bool lasting;
};
// Found by GoogleTest through the argument's namespace, so a failing case is printed as words such
// as "write 4 onwards".
void PrintTo(const FailedWrite& w, std::ostream* out) { *out << "write " << w.nth << (w.lasting ? " onwards" : ""); }

class AFailingStorageWrite : public FaultyStorageLinking, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(AFailingStorageWrite, KeepsTheFormerDocumentStoredAndLive)
{
    // Armed only now, after the fixture has stored the old links, so the count begins with the
    // writes of the new document.
    faulty.failFrom(FaultyStorage::Call::Write, GetParam().nth, GetParam().lasting);
    EXPECT_FALSE(manager->deserialize(next));
    EXPECT_TRUE(faulty.failed) << "the document is four writes long";
    const std::vector<std::string> lines = LinkingLog::instance().takeDocumentLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Linking document not applied: \"", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("could not be written"), std::string::npos) << lines[0];
    // Checked while a lasting fault is still in force: the old links have to work in the device
    // even if the storage cannot take their texts back yet.
    expectOldLinksWork();
    // A storage gone for good has the former texts back once it works again.
    faulty.heal();
    EXPECT_EQ(documentOf(*manager), before);
    EXPECT_EQ(manager->groups().count("G"), 1u);
    EXPECT_EQ(manager->groups().count("H"), 0u);
    EXPECT_EQ(manager->objectLinks().count("O"), 1u);
}

// Each of the four writes fails once on its own, and the first and last also fail for good. The
// first leaves nothing of the new document stored, the last nearly all of it.
INSTANTIATE_TEST_SUITE_P(EachWriteOfTheDocument, AFailingStorageWrite,
                         ::testing::Values(FailedWrite{1, false}, FailedWrite{2, false}, FailedWrite{3, false},
                                           FailedWrite{4, false}, FailedWrite{1, true}, FailedWrite{4, true}),
                         [](const ::testing::TestParamInfo<FailedWrite>& info) {
                             // Gives names such as "Write1" and "Write1Onwards". The suffix is
                             // needed because test names have to be unique within the suite and
                             // two faults share the number 1.
                             return "Write" + std::to_string(info.param.nth) + (info.param.lasting ? "Onwards" : "");
                         });

TEST_F(FaultyStorageLinking, AReadFailingWhileTheNewLinksLoadBringsBackTheFormerOnes)
{
    // Three reads take the former texts; the fourth is the reload's first.
    faulty.failFrom(FaultyStorage::Call::Read, 4, false);
    EXPECT_FALSE(manager->deserialize(next));
    EXPECT_TRUE(faulty.failed);
    const std::vector<std::string> lines = LinkingLog::instance().takeDocumentLines();
    ASSERT_EQ(lines.size(), 1u);
    // By this point the new texts have been written, so keeping the former links means putting
    // their texts back and loading them again, not merely giving up.
    EXPECT_EQ(lines[0], "Linking document not applied: the new links could not be loaded; the former links are kept");
    EXPECT_EQ(documentOf(*manager), before);
    expectOldLinksWork();
}

// The old document has three records, so the second read fails while the former texts are still
// being collected. Without all of them nothing could be restored, and the document is refused
// before it replaces anything.
TEST_F(FaultyStorageLinking, AStorageThatCannotBeReadIsLeftAlone)
{
    faulty.failFrom(FaultyStorage::Call::Read, 2, false);
    EXPECT_FALSE(manager->deserialize(next));
    EXPECT_EQ(LinkingLog::instance().takeDocumentLines(),
              std::vector<std::string>{"Linking document not applied: the stored links could not be read"});
    EXPECT_EQ(documentOf(*manager), before);
    expectOldLinksWork();
}

TEST_F(FaultyStorageLinking, AStorageThatDidNotLoadIsReplacedThoughItCannotBeRead)
{
    faulty.failFrom(FaultyStorage::Call::Read, 1, true);
    // The failed reload puts the manager into the state under test: its links did not load, so
    // there are no former links it could promise to keep, and an unreadable storage is no longer a
    // reason to refuse.
    ASSERT_FALSE(manager->reload());
    // The new records are stored but cannot be read back either.
    EXPECT_FALSE(manager->deserialize(next));
    EXPECT_EQ(LinkingLog::instance().takeDocumentLines(),
              std::vector<std::string>{"Linking document not applied: the new links could not be loaded; the former "
                                       "links did not load and are not restored"});
    faulty.heal();
    // The same document is accepted once reads work again, which shows that the failed attempt
    // left the manager usable.
    ASSERT_TRUE(manager->deserialize(next));
    EXPECT_TRUE(LinkingLog::instance().takeDocumentLines().empty());
    EXPECT_EQ(documentOf(*manager), next);
    expectNewLinksWork();
}

// A delete whose batch the storage refused is refused, and its removal goes
// with the next batch the storage takes: the record does not come back.
TEST_F(FaultyStorageLinking, ARemovalTheStorageRefusedGoesWithTheNextBatch)
{
    // Leaves an edit of L pending, so the batch of the delete has a record to write besides the
    // one to remove, and the failing write hits that batch.
    ASSERT_TRUE(manager->changeParameterLinkType("G", "L", 1));
    faulty.failFrom(FaultyStorage::Call::Write, 1, false);
    EXPECT_FALSE(manager->deleteObjectLink("O"));
    EXPECT_EQ(manager->takeRefusal(), "the linking storage refused the change");
    EXPECT_TRUE(memory.exists("Object", "", "O"));
    // Forces a store with no time elapsed. This batch has to carry both the removal of O and the
    // new mode of L, and the checks after the reload look for each of them.
    manager->tick(0, true);
    EXPECT_FALSE(memory.exists("Object", "", "O"));
    ASSERT_TRUE(manager->reload());
    EXPECT_EQ(manager->objectLinks().count("O"), 0u);
    EXPECT_EQ(manager->groups().at("G")->findLink("L")->type(), 1);
}

TEST_F(FaultyStorageLinking, AWorkingStorageTakesTheWholeNewDocument)
{
    // The same replacement with no fault set. It shows that the refusals in the neighbouring tests
    // come from the faults and not from the document.
    ASSERT_TRUE(manager->deserialize(next));
    EXPECT_TRUE(LinkingLog::instance().takeDocumentLines().empty());
    EXPECT_EQ(documentOf(*manager), next);
    EXPECT_EQ(manager->groups().count("G"), 0u);
    EXPECT_EQ(manager->objectLinks().count("O"), 0u);
    ASSERT_EQ(manager->groups().count("H"), 1u);
    EXPECT_EQ(manager->groups().at("H")->links().size(), 2u);
    expectNewLinksWork();
}

TEST_F(FaultyStorageLinking, AFolderStorageKeepsTheFormerDocumentForTheNextLinkingObject)
{
    const TempFolder folder("linking");
    PresetStorageFile files(folder.str(), "Linking");
    FaultyStorage onFiles(files);
    // Repeats the fixture's preparation over real files, so the old links are live and stored in
    // the folder when the fault is set.
    useStorage(onFiles);
    // The last record's write fails.
    onFiles.failFrom(FaultyStorage::Call::Write, 4, false);
    EXPECT_FALSE(manager->deserialize(next));
    EXPECT_TRUE(onFiles.failed);
    const std::vector<std::string> lines = LinkingLog::instance().takeDocumentLines();
    ASSERT_EQ(lines.size(), 1u);
    // The fourth and last write is the object link P, after the group H and its links M and N.
    EXPECT_EQ(lines[0],
              "Linking document not applied: \"Object/P\" could not be written; the former links are kept");
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename(), "Linking") << "nothing is left beside the storage";
    // The manager goes first. It points to the linking object that dropLinking removes and to
    // storages that are local to this test and would be destroyed before the fixture's member.
    manager.reset();
    dropLinking();
    makeLinking(folder.str());
    EXPECT_EQ(serialized(), before);
    expectOldLinksWork();
}


// The linking of a folder as a new device would start with it: its
// document, or "<not whole>" when a stored record did not load.
struct StoredLinking : LinkingTest {
    // The channel's writer is there before the first start of a test, and
    // holds nothing an earlier test said.
    StoredLinking() { LinkingLog::instance().take(); }

    std::string startedWith(const std::string& folder)
    {
        LinkingLog::instance().take();
        PresetStorageFile storage(folder, "Linking");
        // A manager of its own that uses the fixture's linking object for its nodes; a test
        // therefore has to call makeLinking before this helper. The storage is declared first and
        // so outlives the manager.
        LinkingManager manager(po->getRoot(), po, &storage);
        const bool whole = manager.reload();
        std::string out;
        // serialize is called first, so its text is filled in even when the reload was incomplete,
        // and the answer for a damaged folder shows both the log lines and what did load.
        // Serialising stores too, so a start may change the folder it looks at.
        if (!manager.serialize(out) || !whole)
            return "<not whole>\n" + linkingLines() + out;
        return out;
    }
    // G with links K (/A, /C) and L (/AB), and object link O over /A and
    // /C, stored.
    void makeRecords(LinkingManager& m)
    {
        ASSERT_TRUE(m.createGroup("G", false, {"/A/Gain", "/AB/Gain", "/C/Gain"}));
        ASSERT_TRUE(m.createParameterLink("G", "K", 0, {"/A/Gain", "/C/Gain"}));
        ASSERT_TRUE(m.createParameterLink("G", "L", 0, {"/AB/Gain"}));
        ASSERT_TRUE(m.createObjectLink("O", 0, {"/A", "/C"}));
        // Forces the store, so the folder holds these records before a test changes, stops or
        // copies anything.
        m.tick(0, true);
    }
};

// A host killed right after a rename answered (before any later store):
// the folder as the kill left it starts with the link under its new name
// and every other link.
TEST_F(StoredLinking, ARenameIsStoredWholeWhenItAnswers)
{
    const TempFolder folder("linking");
    const TempFolder killed("linking-killed");
    makeLinking(folder.str());
    makeRecords(commands());
    // The two renames touch different records: O moves alone, while a renamed parameter link also
    // changes the list in its group's record. Both have to be on the disk in full before the copy
    // is taken.
    ASSERT_TRUE(commands().renameObjectLink("O", "P"));
    ASSERT_TRUE(commands().renameParameterLink("G", "L", "M"));
    // What the disk holds at this moment, as a kill would leave it (a
    // serialisation stores first, so it comes after the copy).
    std::filesystem::copy(folder.path(), killed.path(), std::filesystem::copy_options::recursive |
                                                            std::filesystem::copy_options::overwrite_existing);
    const std::string after = serialized();
    // The copied folder, opened by a new manager, has to give what the running device says of
    // itself. The second start checks that the first, which stores as it serialises, left the
    // folder in the same state.
    EXPECT_EQ(startedWith(killed.str()), after);
    EXPECT_EQ(startedWith(killed.str()), after) << "a second start the same";
    EXPECT_EQ(after.find("4294967295"), std::string::npos);
}

// The folder an older writer left when it was killed between a link's
// rename and its group's store: the group still lists L, the file M holds
// L's record. The start keeps K and O, says what it left, writes no record
// for L, and the next start is the same.
TEST_F(StoredLinking, AStartKeepsEveryRecordItCanReadAndWritesOverNone)
{
    const TempFolder folder("linking");
    makeLinking(folder.str());
    makeRecords(commands());
    dropLinking();
    const std::filesystem::path g = folder.path() / "Linking" / "Parameter" / "G";
    // Moves the file and changes nothing else: the group's record still lists L, and the text
    // inside M still names L.
    std::filesystem::rename(g / "L", g / "M");
    makeLinking(folder.str());
    const std::string lines = linkingLines();
    // Two messages belong to this one folder: the group lists a link without a record, and a
    // record is there that the group does not list.
    EXPECT_NE(lines.find("Link group G lists link L, which has no stored record; it is left out"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("\"Parameter/G/M\" not loaded: link group G does not list it"), std::string::npos) << lines;
    const LinkingManager& m = *po->linkingManager();
    ASSERT_EQ(m.groups().count("G"), 1u);
    EXPECT_NE(m.groups().at("G")->findLink("K"), nullptr);
    EXPECT_EQ(m.objectLinks().count("O"), 1u);
    set(gain("A"), 4);
    EXPECT_EQ(number(gain("C")), 4) << "K and O work";
    const std::string document = serialized();
    dropLinking();
    // Checked after the linking object is gone, so a late store of an empty L would show here as
    // well.
    EXPECT_FALSE(std::filesystem::exists(g / "L")) << "no record is written for L";
    EXPECT_NE(fileText(g / "M").find("\"name\":\"L\""), std::string::npos) << "M is kept as it was";
    makeLinking(folder.str());
    EXPECT_EQ(serialized(), document);
    // The name M is free among the live links but not in the storage. Creating it would overwrite
    // a record that was set aside, so the command is refused and the refusal names the place.
    EXPECT_FALSE(commands().createParameterLink("G", "M", 0, {})) << "M's place holds a record that did not load";
    EXPECT_NE(commands().takeRefusal().find("\"Parameter/G/M\" did not load and is kept"), std::string::npos);
}

// Storage entries whose names no record can have ("x*", which the folder
// store reads as a listing, a name that is not UTF-8) are refused at load;
// the rest loads and the device's document reads back.
TEST_F(StoredLinking, AnEntryWhoseNameCannotBeStoredIsRefusedAtLoad)
{
    for (const char* name : {"x*", "bad\xff"}) {
        SCOPED_TRACE(name);
        const TempFolder folder("linking");
        makeLinking(folder.str());
        makeRecords(commands());
        const std::string document = serialized();
        dropLinking();
        const std::filesystem::path linking = folder.path() / "Linking";
        // Copies good records under the bad names, an object link and a parameter link, so only
        // the name can be the reason for a refusal. The byte 0xFF does not occur in valid UTF-8.
        std::filesystem::copy_file(linking / "Object" / "O", linking / "Object" / name);
        std::filesystem::copy_file(linking / "Parameter" / "G" / "K", linking / "Parameter" / "G" / name);
        makeLinking(folder.str());
        const std::string lines = linkingLines();
        EXPECT_NE(lines.find("not loaded: the name cannot be stored"), std::string::npos) << lines;
        // The document is the one from before the extra files, and it has to be accepted again
        // although those entries are still in the folder.
        EXPECT_EQ(serialized(), document);
        ASSERT_TRUE(commands().deserialize(document));
        EXPECT_EQ(serialized(), document);
        dropLinking();
    }
}

// Each change of the linking stopped at each step of its way to the disk
// in turn (the k-th write, sync, rename or removal, for every k): the next
// start finds the links as before the change or after it, whole, and after
// it when the change answered; no copy is left beside the records.
TEST_F(StoredLinking, AChangeStoppedAtAnyStepLeavesTheLinksBeforeOrAfterIt)
{
    // Each change gets a manager whose records come from makeRecords, and starts from exactly that
    // state, so the changes do not depend on one another.
    const struct {
        const char* what;
        std::function<bool(LinkingManager&)> change;
    } changes[] = {
        {"a parameter link renamed", [](LinkingManager& m) { return m.renameParameterLink("G", "L", "M"); }},
        {"a parameter link deleted", [](LinkingManager& m) { return m.deleteParameterLink("G", "L"); }},
        {"an object link renamed", [](LinkingManager& m) { return m.renameObjectLink("O", "P"); }},
        {"an object link deleted", [](LinkingManager& m) { return m.deleteObjectLink("O"); }},
        {"a group renamed", [](LinkingManager& m) { return m.renameGroup("G", "H"); }},
        {"a group deleted", [](LinkingManager& m) { return m.deleteGroup("G"); }},
        {"a factory reset", [](LinkingManager& m) { return m.factoryReset("system"); }},
        {"edits stored by a tick",
         [](LinkingManager& m) {
             // Both edits only mark records as changed; storeChanged then writes them together.
             // The new object link and the new mode of K have to arrive as one, since a start that
             // finds only one of them matches neither state.
             const bool made = m.createObjectLink("Q", 0, {"/AB", "/C"}) && m.changeParameterLinkType("G", "K", 1);
             return made && m.storeChanged();
         }},
    };
    // Gives the managers below a linking object to build their nodes in, while its own manager
    // stays without links.
    makeLinking({}, false);
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // The state after the change, from a run that is not stopped.
        std::string before;
        std::string after;
        // The first round stores the records alone and the second also makes the change; the
        // condition in the assertion skips the change for "before". The manager and the storage
        // are closed before the folder is read.
        for (std::string* state : {&before, &after}) {
            const TempFolder folder("linking");
            {
                PresetStorageFile storage(folder.str(), "Linking");
                LinkingManager m(po->getRoot(), po, &storage);
                m.reload();
                makeRecords(m);
                ASSERT_TRUE(state == &before || c.change(m));
            }
            *state = startedWith(folder.str());
        }
        ASSERT_NE(before, after);
        // The number of steps differs between the changes and is not written down anywhere. The
        // loop raises k until a run ends without being stopped, which means that k lies beyond the
        // last step.
        for (std::size_t k = 1;; ++k) {
            const TempFolder folder("linking");
            testsupport::RecordingDisk disk;
            bool answered = false;
            {
                PresetStorageFile storage(folder.str(), "Linking", disk);
                LinkingManager m(po->getRoot(), po, &storage);
                m.reload();
                makeRecords(m);
                // Set after makeRecords, so the records to start from are written in full and only
                // the change can be interrupted.
                disk.stopAt(k);
                answered = c.change(m);
            }
            // Read after the block has destroyed the manager and the storage, so disk calls they
            // make while closing are covered too.
            const bool stopped = disk.stopped();
            const std::string started = startedWith(folder.str());
            SCOPED_TRACE("stopped at step " + std::to_string(k) + ": " + disk.calls.back());
            // A change that answered true has made a promise, so only the new state will do. One
            // that failed may have gone either way, but a mixture of the two states is an error.
            if (answered)
                EXPECT_EQ(started, after) << "the change answered";
            else
                EXPECT_TRUE(started == before || started == after) << started;
            // Looks through the subfolders as well for names that begin with ".~". The groups'
            // ".metadata" files begin with a dot but not with that pair, so they pass.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
                EXPECT_NE(entry.path().filename().string().rfind(".~", 0), 0u) << entry.path();
            // The run without a stop comes last and has been checked like the others before the
            // loop ends.
            if (!stopped)
                break;
        }
    }
}

} // namespace linkingpo_test
} // namespace XModel
