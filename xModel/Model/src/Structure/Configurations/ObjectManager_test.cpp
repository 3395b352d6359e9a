/*
 * Drives an ObjectManager through slash-separated paths on a device whose top object holds two
 * containers, Audio and Logic, and checks both the returned result and the tree left behind. Many
 * refusals are judged by comparing a dump of the tree from before and after the call, so a
 * half-done change shows up even where the return value is right. The serialization tests start
 * from the same fixture with wired objects already in place, write them as XML and read the text
 * back into a second device. Most calls use the administrator address; session 3 plays the caller
 * who lacks rights.
 */
#include "Exceptions/ModelExceptions.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/Configurations/ObjectManager.h"
#include "Xml/XmlElement.h"
#include "Structure/testsupport/ModelFixture.h"
#include "Structure/Definitions/ModelObjectDefinition.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace XModel {
namespace {

using testsupport::ModelFixture;
using testsupport::ReadyGain;

class ObjectManagerTest : public ::testing::Test, public ModelFixture {
protected:
    // The two test classes registered here fail in different ways: Unknown has a creator but no
    // registered structure, while Broken has a structure whose member cannot be built. The
    // containers are added directly to the top object, not through the manager, because the
    // manager refuses paths outside them.
    ObjectManagerTest()
    {
        // A creator alone does not make a class the manager builds.
        new ModelObjectCreator<ReadyGain>(&context, "velmor.test.Unknown");
        // Broken is found in the registry, so creation gets as far as its member Sub and fails
        // there. This gives the tests a build that stops halfway instead of one refused at the
        // start.
        ModelObjectStructure broken(&context, "velmor.test.Broken");
        broken.members().addMember(std::make_unique<ModelObjectDefinition>(&context, "velmor.test.Missing", "Sub"));
        classRegistryOf(context).registerClass("velmor.test.Broken", broken);
        audio = &add(d.top(), "velmor.test.Box", "Audio");
        logic = &add(d.top(), "velmor.test.Box", "Logic");
    }

    ObjectManager& manager() { return d.device->getObjectManager(); }
    bool create(const std::string& path, const SettingsList& settings = {},
                const std::string& className = "velmor.test.Gain")
    {
        return manager().createObject(path, className, settings, kAdministratorAddress);
    }
    // The cast to a reference throws std::bad_cast if the child is of another type, so a wrong
    // object ends the test here and is never used as a gain.
    ReadyGain& gain(ModelObject& parent, const std::string& name)
    {
        return dynamic_cast<ReadyGain&>(parent.findChild(name, kAdministratorAddress));
    }
    static float valueOf(ModelObject& object)
    {
        return static_cast<float>(object.findParameter("Gain", kAdministratorAddress)
                                      .getNumber(kAdministratorAddress, {}));
    }
    // Ids the device's table holds.
    std::size_t liveObjects() const
    {
        // Ids are counted from 1 up to, but not including, the table size, and id 0 is left out. A
        // slot whose object is gone fails hasChild and adds nothing, so the count can fall while
        // the table keeps its size.
        std::size_t n = 0;
        for (std::uint32_t id = 1; id < d.device->objectTableSize(); ++id)
            n += d.device->hasChild(id, kAdministratorAddress) ? 1 : 0;
        return n;
    }

    // The base ModelFixture is constructed before this member, which is why makeDevice can be
    // called in its initializer. The two container pointers stay null until the constructor body
    // has added the containers to this device.
    TestDevice d = makeDevice("Dev");
    ModelObject* audio = nullptr;
    ModelObject* logic = nullptr;
};

TEST_F(ObjectManagerTest, CreateAttachesInitialisesAndActivatesOnce)
{
    // The setting arrives as text: "3.5" must have become the number 3.5 by the time the parameter
    // is read below.
    ASSERT_TRUE(create("/Audio/Gain1", {{"Gain", "3.5"}}));
    ReadyGain& g = gain(*audio, "Gain1");
    EXPECT_TRUE(g.isInitialized());
    EXPECT_TRUE(g.isActive());
    EXPECT_TRUE(g.isBusinessLogicEnabled());
    EXPECT_FLOAT_EQ(valueOf(g), 3.5f);
    EXPECT_EQ(g.getPath(), "/Audio/Gain1");
    EXPECT_FALSE(create("/Audio/Gain1")) << "the name is taken";
    ASSERT_TRUE(create("/Logic/Gain1")) << "the same name in the other container";
    // One child proves two things: the refused second create left nothing in Audio, and the Gain1
    // made in Logic did not land here.
    EXPECT_EQ(audio->getChildren().size(), 1u);
}

TEST_F(ObjectManagerTest, PathsOutsideTheContainersAreRefused)
{
    // Gain1 has to exist first. Without it, deleting "/Audio/Gain1/" would fail merely because
    // there is no such object, and the trailing slash would go untested.
    ASSERT_TRUE(create("/Audio/Gain1"));
    const std::string before = dump(d.top());
    // The paths fail for different reasons: a container that does not exist, a container with no
    // object name after it, a trailing slash, no leading slash, a missing parent between container
    // and name, and paths with no segments. As "/Audio" is also passed to deleteObject, the list
    // shows that a container itself cannot be deleted this way.
    for (const char* path : {"/Other/Gain1", "/Audio", "/Audio/Gain1/", "Audio/Gain2", "/Audio/Missing/Gain2", "/",
                             "", "//Audio/Gain2x/"}) {
        EXPECT_FALSE(create(path)) << path;
        EXPECT_FALSE(manager().deleteObject(path, kAdministratorAddress)) << path;
    }
    EXPECT_EQ(dump(d.top()), before);
    ASSERT_TRUE(create("/Audio/Gain1/Inner")) << "a path may go below the container";
    EXPECT_EQ(gain(*audio, "Gain1").getChildren().size(), 1u);
}

TEST_F(ObjectManagerTest, AClassThatFailsLeavesNoObjectBehind)
{
    // Taken before the failing creates, because an object could be detached from Audio and still
    // hold an id in the device's table. An empty child list alone would not reveal that.
    const std::size_t live = liveObjects();
    EXPECT_FALSE(create("/Audio/X", {}, "velmor.test.Unknown")) << "not registered";
    EXPECT_FALSE(create("/Audio/X", {}, "velmor.test.Broken")) << "its member class is missing";
    EXPECT_TRUE(audio->getChildren().empty());
    EXPECT_EQ(liveObjects(), live);
    EXPECT_TRUE(create("/Audio/X")) << "the name is free again";
}

TEST_F(ObjectManagerTest, ChangesNeedTheRightToWriteTheContainer)
{
    ASSERT_TRUE(create("/Audio/Gain1"));
    ASSERT_TRUE(create("/Audio/Gain2"));
    // Session 3 may read the audio container but not write it.
    audio->setSpecifiedRights({RightsEntry{}, RightsEntry{0, 0xFFFF, 0}, RightsEntry{}, RightsEntry{1, 1, 0}});
    // The rights set on Audio are followed by a propagation from the top, so that the tables in
    // effect below it are worked out again before access is asked for.
    d.top().propagateRights(d.top().effectiveRightsTable());
    const InternalAddress reader(3);
    // Proves that the read right is in force. Otherwise the refusals below could come from a
    // caller who has no access at all, and would say nothing about the write right.
    ASSERT_TRUE(audio->hasAccess(reader, 1));
    const std::string before = dump(d.top());
    EXPECT_FALSE(manager().createObject("/Audio/Gain3", "velmor.test.Gain", {}, reader));
    EXPECT_FALSE(manager().deleteObject("/Audio/Gain1", reader));
    EXPECT_FALSE(manager().renameObject("/Audio/Gain1", "G", reader));
    EXPECT_FALSE(manager().modifyObject("/Audio/Gain1", {{"Gain", "1"}}, reader));
    EXPECT_FALSE(manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain2", "In", reader));
    // A path that names another device is refused as well, so the rights check also covers renames
    // that would only be announced.
    EXPECT_FALSE(manager().renameObject("//Other/Audio/Gain1", "G", reader));
    EXPECT_EQ(dump(d.top()), before);
    // The same path that was refused to the reader works for the administrator, so the refusal
    // came from the rights and did not leave the name Gain3 taken.
    EXPECT_TRUE(manager().createObject("/Audio/Gain3", "velmor.test.Gain", {}, kAdministratorAddress));
}

TEST_F(ObjectManagerTest, RenameKeepsSiblingsApartAndFollowsTheWires)
{
    ASSERT_TRUE(create("/Audio/Gain1"));
    ASSERT_TRUE(create("/Audio/Gain2"));
    ASSERT_TRUE(manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain2", "In", kAdministratorAddress));
    // Renaming an object to the name it already has succeeds: the search for a sibling with that
    // name must not count the object itself. The next calls are refused because a sibling holds
    // the name, because a slash would split it into two path segments, and because the object does
    // not exist.
    EXPECT_TRUE(manager().renameObject("/Audio/Gain1", "Gain1", kAdministratorAddress));
    EXPECT_FALSE(manager().renameObject("/Audio/Gain1", "Gain2", kAdministratorAddress));
    EXPECT_FALSE(manager().renameObject("/Audio/Gain1", "a/b", kAdministratorAddress));
    EXPECT_FALSE(manager().renameObject("/Audio/Nothing", "Gain3", kAdministratorAddress));
    ASSERT_TRUE(manager().renameObject("/Audio/Gain1", "Lead", kAdministratorAddress));
    EXPECT_EQ(gain(*audio, "Lead").getPath(), "/Audio/Lead");
    EXPECT_FALSE(audio->hasChild("Gain1", kAdministratorAddress));
    ASSERT_EQ(audio->getWires().size(), 1u);
    // A wire end stores its path relative to the container, hence "Lead" and not "/Audio/Lead".
    // The rename has to rewrite it, or the wire would point at a name that no longer exists.
    EXPECT_EQ(audio->getWires()[0].source.path, "Lead");
}

TEST_F(ObjectManagerTest, ARenameOnAnotherDeviceIsAnnouncedToTheTree)
{
    ASSERT_TRUE(create("/Audio/Gain1"));
    const std::string before = dump(d.top());
    const struct {
        const char* path;
        const char* name;
        // The new name replaces what follows the last slash: "//Dev/Audio/Gain1" with Gain2 gives
        // "//Dev/Audio/Gain2". In "//Dev/Audio/" nothing follows it, so Bus is appended and Audio
        // stays.
        const char* announced;
    } cases[] = {{"//Dev/Audio/Gain1", "Gain2", "//Dev/Audio/Gain2"},
                 {"//Dev", "Dev2", "//Dev2"},
                 {"//Dev/Audio/", "Bus", "//Dev/Audio/Bus"}};
    ReadyGain& g = gain(*audio, "Gain1");
    for (const auto& c : cases) {
        // Cleared for each case, so that a size of 1 means exactly one announcement for this
        // rename. The pair heard holds the old path as it was passed in, then the new one.
        g.heard.clear();
        EXPECT_TRUE(manager().renameObject(c.path, c.name, kAdministratorAddress));
        ASSERT_EQ(g.heard.size(), 1u) << c.path;
        EXPECT_EQ(g.heard[0].first, c.path);
        EXPECT_EQ(g.heard[0].second, c.announced);
    }
    // The paths name Dev, which is also this device's own name, yet the double slash makes them
    // device paths and the local Gain1 keeps its name.
    EXPECT_EQ(dump(d.top()), before) << "nothing local is renamed";
}

TEST_F(ObjectManagerTest, WiresJoinSiblingPortsOnly)
{
    ASSERT_TRUE(create("/Audio/Gain1"));
    ASSERT_TRUE(create("/Audio/Gain2"));
    ASSERT_TRUE(create("/Logic/Gain3"));
    // Both ends exist here, but under different containers. The calls after it fail on an unknown
    // source port, on an output used as the target, and on a target object that does not exist.
    EXPECT_FALSE(manager().createWire("/Audio/Gain1", "Out", "/Logic/Gain3", "In", kAdministratorAddress));
    EXPECT_FALSE(manager().createWire("/Audio/Gain1", "Nope", "/Audio/Gain2", "In", kAdministratorAddress));
    EXPECT_FALSE(manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain2", "Out", kAdministratorAddress));
    EXPECT_FALSE(manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain9", "In", kAdministratorAddress));
    EXPECT_TRUE(audio->getWires().empty());
    EXPECT_FALSE(manager().deleteWire("/Audio/Gain2", "In", kAdministratorAddress)) << "nothing feeds it";

    ASSERT_TRUE(manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain2", "In", kAdministratorAddress));
    ASSERT_EQ(audio->getWires().size(), 1u);
    // This refers into the container's wire list, so it may be used only until deleteWire below
    // removes the element.
    const Wire& w = audio->getWires()[0];
    EXPECT_EQ(w.source, WireEnd("Gain1", "Out", 0, false));
    EXPECT_EQ(w.target, WireEnd("Gain2", "In", 0, true));
    EXPECT_EQ(w.source.index, -1);
    // A wire is deleted by naming its target end alone; the source is not needed to find it. The
    // second delete fails because the input is no longer fed.
    EXPECT_TRUE(manager().deleteWire("/Audio/Gain2", "In", kAdministratorAddress));
    EXPECT_TRUE(audio->getWires().empty());
    EXPECT_FALSE(manager().deleteWire("/Audio/Gain2", "In", kAdministratorAddress));
}

TEST_F(ObjectManagerTest, DeleteTakesTheObjectAndItsWires)
{
    ASSERT_TRUE(create("/Audio/Gain1"));
    ASSERT_TRUE(create("/Audio/Gain2"));
    ASSERT_TRUE(manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain2", "In", kAdministratorAddress));
    // The id is read while the object is alive. After the delete it is the means to check that the
    // device's table has let go of the object too, not just the container.
    const std::uint32_t id = gain(*audio, "Gain1").getObjectId();
    ASSERT_TRUE(manager().deleteObject("/Audio/Gain1", kAdministratorAddress));
    EXPECT_FALSE(audio->hasChild("Gain1", kAdministratorAddress));
    EXPECT_FALSE(d.device->hasChild(id, kAdministratorAddress));
    EXPECT_TRUE(audio->getWires().empty());
    EXPECT_FALSE(manager().deleteObject("/Audio/Gain1", kAdministratorAddress));
}

TEST_F(ObjectManagerTest, ModifyRebuildsWithTheNewSettingsAndKeepsTheWires)
{
    ASSERT_TRUE(create("/Audio/Gain1", {{"Gain", "2"}}));
    ASSERT_TRUE(create("/Audio/Gain2", {{"Gain", "-4"}}));
    ASSERT_TRUE(manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain2", "In", kAdministratorAddress));
    // Kept only to compare addresses. The object behind it is replaced by modifyObject, so it must
    // not be dereferenced afterwards.
    ModelObject* old = &gain(*audio, "Gain2");
    // Empty settings do not mean defaults: the rebuilt object takes over the old value, -4. A
    // setting that is given wins over the old value, as the 6 below shows.
    ASSERT_TRUE(manager().modifyObject("/Audio/Gain2", {}, kAdministratorAddress));
    ReadyGain& rebuilt = gain(*audio, "Gain2");
    EXPECT_NE(&rebuilt, old);
    EXPECT_FLOAT_EQ(valueOf(rebuilt), -4.0f) << "the value is kept";
    ASSERT_TRUE(manager().modifyObject("/Audio/Gain2", {{"Gain", "6"}}, kAdministratorAddress));
    EXPECT_FLOAT_EQ(valueOf(gain(*audio, "Gain2")), 6.0f);
    EXPECT_EQ(audio->getWires().size(), 1u);
    EXPECT_FALSE(manager().modifyObject("/Audio/Gain9", {}, kAdministratorAddress));
}

TEST_F(ObjectManagerTest, TheResetCommandAsksTheTreeAndAnswersWithAReply)
{
    ASSERT_TRUE(create("/Audio/Gain1"));
    ReadyGain& g = gain(*audio, "Gain1");
    ExecCommand& reset = d.top().getCommand("reset", kAdministratorAddress);
    EXPECT_EQ(d.top().commandsAndEvents().commands().front(), &reset) << "listed before safemode";
    EXPECT_EQ(reset.getSignature(true), "String (String level)");

    AnyValue result;
    EXPECT_TRUE(reset.invoke({}, result, kAdministratorAddress));
    EXPECT_EQ(result.as<MString>(), R"({"status":"Factory reset success","version":"v7"})");
    EXPECT_TRUE(reset.invoke({AnyValue(MString("config"))}, result, kAdministratorAddress));
    EXPECT_TRUE(reset.invoke({AnyValue(MString("a")), AnyValue(MString("b"))}, result, kAdministratorAddress));
    // The level handed to the tree is the argument only when exactly one is passed. No argument
    // and two arguments both arrive as an empty level, so the three calls give "", "config", "".
    EXPECT_EQ(g.resetLevels, (std::vector<std::string>{"", "config", ""}));

    g.failReset = true;
    // A failed reset makes invoke return false but still fills in the reply, so a caller can read
    // the status either way.
    EXPECT_FALSE(reset.invoke({}, result, kAdministratorAddress));
    EXPECT_EQ(result.as<MString>(), R"({"status":"Factory reset failed","version":"v7"})");

    EXPECT_THROW(reset.invoke({AnyValue(5)}, result, kAdministratorAddress), AnyValueTypeException);
    // Counted after the call with the wrong argument type, so the comparison below concerns the
    // refused session alone.
    const std::size_t asked = g.resetLevels.size();
    EXPECT_THROW(reset.invoke({}, result, InternalAddress(3)), SecurityException);
    EXPECT_EQ(g.resetLevels.size(), asked) << "a refused caller resets nothing";
}

TEST(SplitPathTest, SegmentsAndSlashes)
{
    const struct {
        const char* path;
        std::vector<std::string> segments;
        bool leading;
        bool trailing;
    } cases[] = {{"/Audio/Gain1", {"Audio", "Gain1"}, true, false},
                 {"/", {}, true, false},
                 {"Audio/", {"Audio"}, false, true},
                 {"//a//b//", {"a", "b"}, true, true},
                 {"", {}, false, false}};
    for (const auto& c : cases) {
        const SplitPath split(c.path);
        EXPECT_EQ(split.segments, c.segments) << c.path;
        EXPECT_EQ(split.leadingSlash, c.leading) << c.path;
        EXPECT_EQ(split.trailingSlash, c.trailing) << c.path;
    }
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

class ObjectSerializationTest : public ObjectManagerTest {
protected:
    // Builds two wired gains in Audio and one object in Logic. The attribute value 0.1f has no
    // exact binary form, so it comes back equal only if the text carries enough digits.
    ObjectSerializationTest()
    {
        create("/Audio/Gain1", {{"Gain", "2"}});
        create("/Audio/Gain2");
        manager().createWire("/Audio/Gain1", "Out", "/Audio/Gain2", "In", kAdministratorAddress);
        gain(*audio, "Gain2").setAttribute(5, AnyValue(0.1f), kAdministratorAddress);
        create("/Logic/Gate");
    }
    std::string serialized(const std::string& path)
    {
        // Starts with text that must vanish, so a serialize that reports success without writing
        // anything would be noticed.
        std::string out = "stale";
        EXPECT_TRUE(manager().serialize(path, out, kAdministratorAddress)) << path;
        return out;
    }
};

TEST_F(ObjectSerializationTest, AContainerIsWrittenAloneWhateverLeadsToItsName)
{
    std::string expected;
    Configuration::writeDesignXml(DesignDeviceInstance(*audio), expected);
    // Only the last segment picks the container, and whatever precedes it is ignored: "/x/Audio"
    // gives the same text as "/Audio". "/Audio/" fails because nothing follows its last slash, and
    // "/Audio/Gain1" because its last segment is no container. A refusal empties the output
    // string.
    EXPECT_EQ(serialized("/Audio"), expected);
    EXPECT_EQ(serialized("Audio"), expected);
    EXPECT_EQ(serialized("/x/Audio"), expected);
    for (const char* path : {"/Other", "/Audio/", "", "/Audio/Gain1"}) {
        std::string out = "stale";
        EXPECT_FALSE(manager().serialize(path, out, kAdministratorAddress)) << path;
        EXPECT_EQ(out, "") << path;
    }
}

TEST_F(ObjectSerializationTest, TheDeviceIsTheTopDocumentWithBothContainersAppendedOnce)
{
    d.top().setProperty("p", AnyValue(1));
    const std::string text = serialized("/");
    EXPECT_EQ(text.find('\n'), std::string::npos) << "one line";
    XmlDocument document = XmlDocument::parse(text);
    const XmlElement device = document.root().requireChild("QuintrelDevice");
    std::vector<std::string> instances;
    for (auto e = device.firstChild("ObjectInstance"); e; e = e->nextSibling("ObjectInstance"))
        instances.push_back(e->attribute("Name"));
    EXPECT_EQ(instances, (std::vector<std::string>{"Audio", "Logic"}));
    EXPECT_EQ(device.attribute("Name"), "Dev");

    // It reads back, with the reader deserialize reads with, into a device
    // of the same shape.
    std::vector<DesignDeviceInstance> devices = ObjectManager::readDesign(context, text);
    // This device gets no containers of its own, since the design being read must supply Audio and
    // Logic.
    TestDevice other = makeDevice("Dev");
    Configuration::buildObjects(devices.at(0), *other.device, std::nullopt, false);
    std::string again;
    ASSERT_TRUE(other.device->getObjectManager().serialize("/", again, kAdministratorAddress));
    // Compared from the device element on, so whatever stands before it in the two texts does not
    // matter.
    EXPECT_EQ(again.substr(again.find("<QuintrelDevice")), text.substr(text.find("<QuintrelDevice")));
    EXPECT_TRUE(other.top().findObjectByPath("/Logic/Gate", kAdministratorAddress) != nullptr);

    d.top().removeChild(logic->getObjectId(), true);
    std::string out;
    EXPECT_FALSE(manager().serialize("/", out, kAdministratorAddress)) << "without a Logic container";
}

// The whole device is put together by parsing what the writer made of the
// host's edits: a tree deeper than any reader takes, or a name that is not
// UTF-8, is refused as the readers refuse it, not handed to the parser.
TEST_F(ObjectSerializationTest, TheWholeDeviceIsRefusedWhereTheXmlGuardRefusesItsText)
{
    struct Case {
        const char* what;
        int depth;
        std::string name;
        bool written;
    };
    const Case cases[] = {
        {"a deep tree the readers take", 200, "Box", true},
        {"a tree deeper than the readers take", XmlDocument::kMaxDepth + 10, "Box", false},
        {"a name cut inside a UTF-8 sequence", 1, "Box\xE2\x82", false},
    };
    for (const Case& c : cases) {
        // A new device per case keeps a tree that is refused out of the next case's document.
        TestDevice own = makeDevice("Dev");
        ModelObject& top = own.top();
        add(top, "velmor.test.Box", "Audio");
        add(top, "velmor.test.Box", "Logic");
        ObjectManager& edits = own.device->getObjectManager();
        std::string path = "/Audio";
        for (int level = 0; level < c.depth; ++level) {
            // Each level nests one object deeper under the same name: "/Audio/Box", then
            // "/Audio/Box/Box". Creating these objects must succeed in all the cases; only
            // serialize may refuse them.
            path += "/" + c.name;
            ASSERT_TRUE(edits.createObject(path, "velmor.test.Box", {}, kAdministratorAddress)) << c.what << level;
        }
        std::string out;
        EXPECT_EQ(edits.serialize("/", out, kAdministratorAddress), c.written) << c.what;
    }
}

TEST_F(ObjectSerializationTest, DeserializeReplacesTheContainersChildren)
{
    const std::string text = serialized("/Audio");
    TestDevice other = makeDevice("Dev");
    ModelObject& otherAudio = add(other.top(), "velmor.test.Box", "Audio");
    add(other.top(), "velmor.test.Box", "Logic");
    add(otherAudio, "velmor.test.Box", "Old");
    // The first call takes Out0. The call at the end must give Out1; if the rebuild had cleared
    // the names taken, Out0 would come back a second time.
    EXPECT_EQ(context.makeUniqueName("Out"), "Out0");
    ASSERT_TRUE(other.device->getObjectManager().deserialize("/Audio", text, kAdministratorAddress));
    EXPECT_FALSE(otherAudio.hasChild("Old", kAdministratorAddress));
    std::string back;
    ASSERT_TRUE(other.device->getObjectManager().serialize("/Audio", back, kAdministratorAddress));
    EXPECT_EQ(back, text);
    EXPECT_EQ(gain(otherAudio, "Gain2").getAttribute(5).getValue().as<float>(), 0.1f);
    EXPECT_TRUE(gain(otherAudio, "Gain1").isActive());
    EXPECT_EQ(context.makeUniqueName("Out"), "Out1") << "a rebuild keeps the names taken";
}

TEST_F(ObjectSerializationTest, ADeserializeThatReadsNothingOrFailsKeepsTheContainer)
{
    const std::string before = dump(d.top());
    const ModelObject* gain1 = &gain(*audio, "Gain1");
    // Text without a device element is refused by the return value, as are the path "/" and a
    // caller without rights. The design with an unknown class further down throws instead.
    EXPECT_FALSE(manager().deserialize("/Audio", "<Design Version=\"1\"><Other/></Design>", kAdministratorAddress));
    EXPECT_EQ(dump(d.top()), before);
    EXPECT_FALSE(manager().deserialize("/", serialized("/Audio"), kAdministratorAddress));
    EXPECT_FALSE(manager().deserialize("/Audio", serialized("/Audio"), InternalAddress(3)));

    // New stands before Bad on purpose: one object can be built before the unknown class stops the
    // rest, so the rollback has something to remove as well as the old children to put back.
    const std::string broken = "<Design Version=\"1\"><QuintrelDevice Name=\"Dev\" ClassName=\"velmor.test.Box\">"
                               "<ObjectInstance Name=\"Audio\" ClassName=\"velmor.test.Box\">"
                               "<ObjectInstance Name=\"New\" ClassName=\"velmor.test.Gain\"/>"
                               "<ObjectInstance Name=\"Bad\" ClassName=\"velmor.test.Nowhere\"/>"
                               "</ObjectInstance></QuintrelDevice></Design>";
    EXPECT_THROW(manager().deserialize("/Audio", broken, kAdministratorAddress), BadProcessingObjectTypeException);
    EXPECT_EQ(dump(d.top()), before) << "the old objects are back, with their ids, values and wires";
    EXPECT_EQ(&gain(*audio, "Gain1"), gain1) << "the same objects, not copies";
    EXPECT_TRUE(gain(*audio, "Gain1").isActive());
    // Audio, Logic, Gain1, Gain2 and Gate make five, and one id was held by the device before
    // them. A New left over from the failed build would make it seven.
    EXPECT_EQ(liveObjects(), 6u);
}

} // namespace
} // namespace XModel
