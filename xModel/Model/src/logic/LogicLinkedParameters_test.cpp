/*
 * Exercises linked logic objects as followers and as drivers, against a gain in the local tree and
 * against a recorder that stands in for other devices. A test defines a class carrying the linked
 * path, makes the object and lets it set its link up; then it moves the parameter or a wired
 * source and runs the container. For another device the test plays discovery, answers and
 * publications into the recorder by hand and compares the text lines the object's requests left
 * there. Taking those lines empties the record, so each comparison covers only what happened since
 * the one before.
 */
#include "logic/LogicLinkedParameters.h"

#include "Link/ParameterClient.h"
#include "Link/testsupport/RecordingClientSide.h"
#include "Log/testsupport/LogCapture.h"
#include "Structure/Classes/MemberInfo.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "logic/testsupport/LogicFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace XModel {
namespace {

using Lines = std::vector<std::string>;

std::string pathAttribute(const std::string& path)
{
    // The path goes into the markup unescaped, so it must hold no quote, ampersand or angle
    // bracket.
    return "<StringAttribute Name=\"LinkedParameterPath\" Default=\"" + path + "\"/>";
}

std::string nameParameter(const std::string& name)
{
    return "<Parameter Name=\"" + name + "\" ClassName=\"velmor.common.string\"/>";
}

// Before the device and after it: the device's client side outlives the
// objects that registered with it.
struct RecordedClientSide {
    testsupport::RecordingClientSide client;
};

// A logic container and, beside it in "/Logic", the gain "A" whose "Gain"
// the objects link to; the device's client side records what the objects
// ask of other devices.
class LinkedParameterTest : public ::testing::Test, protected RecordedClientSide, public testsupport::LogicFixture {
protected:
    // `client` is already built here because its struct comes before LogicFixture in the base
    // list, and bases are built in that order. With the two swapped, the fixture would get the
    // address of an object that does not exist yet.
    LinkedParameterTest() : LogicFixture(&client)
    {
        gain = &add(logic(), "velmor.test.Gain", "A");
        // A source has no input; a test sets its "out" by hand.
        defineClass("test.source", "velmor.logic.dest", {}, {"out"});
    }

    // Searched by name at each call, so it finds nothing under "Logic" once a test has renamed
    // that object.
    ModelObject& logic() const { return d.top().findChild("Logic", kAdministratorAddress); }
    // Starts at the gain's pointer rather than at a path, so it still works after the gain or its
    // parent was renamed.
    ParameterBase& linked() const { return gain->findParameter("Gain", kAdministratorAddress); }
    double linkedPosition() const { return linked().getNormalized(kAdministratorAddress, {}); }

    // One class per object, so each carries its own path.
    template <class T = LogicBinaryObject>
    T& linkedObject(const std::string& typeId, const std::string& name, const std::string& path,
                    const std::string& body = {}, std::initializer_list<std::string> inputs = {"in"},
                    std::initializer_list<std::string> outputs = {"out"})
    {
        // The object's name also makes the class name, so a name must not be used twice within one
        // test. The class has to exist before the object is made from it.
        defineClass("test." + name, typeId, inputs, outputs, pathAttribute(path) + body);
        T& made = make<T>("test." + name, name);
        // Plays the first pass of model creation, in which the object sets its link up. The result
        // is dropped because a link that fails is one of the cases tested.
        made.onModelCreationComplete(0);
        return made;
    }
    LogicMultistateObject& multistate(const std::string& name, const std::string& path, int states,
                                      const std::string& extra = {})
    {
        return linkedObject<LogicMultistateObject>("velmor.logic.multistate", name, path,
                                                   attribute("States", states) + extra);
    }
    // A source wired into the object's input: the object drives.
    LogicObject& driveFrom(const std::string& object, const std::string& port = "in")
    {
        // Object and port both go into the name, so one object can have a source on each of
        // several inputs.
        LogicObject& s = make("test.source", "S" + object + port);
        // EXPECT and not ASSERT: a fatal assertion returns without a value and would not compile
        // in a function that returns a reference.
        EXPECT_TRUE(wire(s.getName(), "out", object, port));
        return s;
    }

    ModelObject* gain = nullptr;
};

TEST_F(LinkedParameterTest, AFollowerTakesThePositionIntoItsInputAndThePassCopiesIt)
{
    LogicBinaryObject& b = linkedObject("velmor.logic.binary", "B", "/Logic/A/Gain");
    ASSERT_TRUE(b.linkDone());
    ASSERT_EQ(b.linkedParameter(), &linked());
    // Clears any request left from setting up, so that the pending pass seen below can only come
    // from the parameter's change.
    container->setPending(false);
    linked().setFromNormalized(0.25, kAdministratorAddress, {.notify = true});
    EXPECT_DOUBLE_EQ(value(b, "in"), 0.25);
    EXPECT_TRUE(container->isPending());
    container->run();
    EXPECT_DOUBLE_EQ(value(b, "out"), 0.25);
}

TEST_F(LinkedParameterTest, OnlyChangesOfOthersComeIntoTheInput)
{
    LogicContinuousObject& c = linkedObject<LogicContinuousObject>("velmor.logic.continuous", "C", "/Logic/A/Gain");
    // Carries the same number 1 as the object's own address and differs only in the object, so a
    // comparison of the number alone would fail this case.
    const InternalAddress stranger(1, gain);
    struct Case {
        const char* who;
        const GlobalAddress& address;
        bool heard;
    };
    // Raised by 0.2 before each write, which gives 0.3, 0.5 and 0.7: each case is a real change,
    // and a value that was heard cannot be mistaken for the 0.0 set before it.
    double position = 0.1;
    for (const Case& k : {Case{"own", c.ownAddress(), false}, Case{"administrator", kAdministratorAddress, true},
                          Case{"another object", stranger, true}}) {
        SCOPED_TRACE(k.who);
        set(c, "in", 0.0);
        container->setPending(false);
        position += 0.2;
        linked().setFromNormalized(position, k.address, {.notify = true});
        EXPECT_EQ(value(c, "in") != 0.0, k.heard);
        EXPECT_EQ(container->isPending(), k.heard);
    }
}

TEST_F(LinkedParameterTest, ADriverWritesEveryPassAndIgnoresTheParameter)
{
    LogicBinaryObject& b = linkedObject("velmor.logic.binary", "B", "/Logic/A/Gain");
    LogicObject& s = driveFrom("B");
    ASSERT_TRUE(b.inputWired());
    set(s, "out", 0.5);
    container->run();
    EXPECT_NEAR(linkedPosition(), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(value(b, "out"), 0.5);
    linked().setFromNormalized(0.9, kAdministratorAddress, {.notify = true});
    EXPECT_DOUBLE_EQ(value(b, "in"), 0.5) << "changes of the parameter are ignored while driving";
    // The input has not changed since the last pass, yet the pass puts 0.5 back over the 0.9. A
    // driver of a remote parameter would skip the equal value.
    container->run();
    EXPECT_NEAR(linkedPosition(), 0.5, 1e-6) << "locally every pass writes";
}

TEST_F(LinkedParameterTest, AFourStateInputClampsAtTheTopState)
{
    LogicMultistateObject& m = multistate("M", "/Logic/A/Gain", 4);
    // The rows agree with the input times 4, cut to a whole number: 0.74 gives 2.96 and so state
    // 2, 0.25 gives exactly 1. Only 1.0 reaches 4, one past the last state, and has to be held at
    // 3.
    const std::vector<std::pair<double, int>> cases = {{1.0, 3}, {0.99, 3}, {0.74, 2}, {0.25, 1}, {0.0, 0}};
    for (const auto& [in, state] : cases) {
        set(m, "in", in);
        EXPECT_EQ(m.computeState(), state) << in;
    }
    set(m, "in", 1.0);
    m.execute();
    EXPECT_DOUBLE_EQ(value(m, "out"), 1.0);
}

TEST_F(LinkedParameterTest, NoStatesComputeMinusOneAndWriteZero)
{
    LogicMultistateObject& m = multistate("M", "/Logic/A/Gain", 0);
    set(m, "in", 0.7);
    // With no states there is no valid index, not even 0, and the input's value does not matter.
    EXPECT_EQ(m.computeState(), -1);
    set(m, "out", 0.5);
    // "out" was moved to 0.5 first, so the 0.0 found afterwards must have been written by this
    // call.
    m.execute();
    EXPECT_DOUBLE_EQ(value(m, "out"), 0.0);
}

TEST_F(LinkedParameterTest, AMultistateFollowerTakesTheStateIndex)
{
    LogicMultistateObject& m = multistate("M", "/Logic/A/Gain", 4);
    // State 2 of 4 sits at 2 / (4 - 1), about 0.667. Taken back to an index that is 0.667 * 4 =
    // 2.67, so the pass arrives at state 2 again and the output repeats the input.
    linked().setFromNumber(2.0, kAdministratorAddress, {.notify = true});
    EXPECT_NEAR(value(m, "in"), 2.0 / 3.0, 1e-6);
    container->run();
    EXPECT_NEAR(value(m, "out"), 2.0 / 3.0, 1e-6);
    EXPECT_TRUE(container->isPending()) << "a multistate object asks for the next pass";
}

TEST_F(LinkedParameterTest, ADiscreteInputWithNothingOnIsStateZeroAndTheFirstOnWins)
{
    const std::string body = attribute("DiscreteInput", 1);
    // One input for each of the three states; a port's place in this list is its state index.
    LogicMultistateObject& m = linkedObject<LogicMultistateObject>("velmor.logic.multistate", "M", "/Logic/A/Gain",
                                                                   attribute("States", 3) + body, {"i0", "i1", "i2"});
    // Nothing on still means a valid state, unlike the -1 of an object without states.
    EXPECT_EQ(m.computeState(), 0);
    set(m, "i2", 1.0);
    EXPECT_EQ(m.computeState(), 2);
    set(m, "i1", 1.0);
    // "i1" and "i2" are both on now, and the lower index is taken although "i2" was set first.
    EXPECT_EQ(m.computeState(), 1);
}

TEST_F(LinkedParameterTest, RenamingTheOwnerMovesThePathAndRenamingItsParentDoesNot)
{
    LogicBinaryObject& b = linkedObject("velmor.logic.binary", "B", "/Logic/A/Gain");
    logic().renameChild("A", "B2", true);
    EXPECT_EQ(b.linkedPath().toString(), "/Logic/B2/Gain");
    // The owner keeps its own name here, so the stored text stays as it was. The link has to rest
    // on the pointer to the parameter and not on looking the text up again.
    d.top().renameChild("Logic", "Logic2", true);
    EXPECT_EQ(b.linkedPath().toString(), "/Logic/B2/Gain");
    EXPECT_EQ(b.linkedParameter(), &linked()) << "still linked through the parameter";
}

TEST_F(LinkedParameterTest, FollowOwnerRenameRefusesAPathOffTheLink)
{
    LogicBinaryObject& b = linkedObject("velmor.logic.binary", "B", "/Logic/A/Gain");
    // Only the last name fits; the parent is another one.
    EXPECT_FALSE(b.followOwnerRename("/Other/A", *gain));
    // The same names behind a device part belong to another device, so the local link must not
    // follow them.
    EXPECT_FALSE(b.followOwnerRename("//X/Logic/A", *gain));
    EXPECT_EQ(b.linkedPath().toString(), "/Logic/A/Gain");
}

// The owner, or an object above it, is taken out of the tree: the object
// lets the parameter go before it is destroyed and links again to the one
// that comes in its place.
TEST_F(LinkedParameterTest, RemovingTheOwnerOrAnAncestorDropsTheLinkAndANewOwnerIsLinked)
{
    for (const bool ancestor : {false, true}) {
        SCOPED_TRACE(ancestor ? "ancestor" : "owner");
        add(d.top(), "velmor.test.Box", "Rack");
        ModelObject& rack = d.top().findChild("Rack", kAdministratorAddress);
        add(rack, "velmor.test.Gain", "A");
        // Also gives each round a class of its own, "test.B0" or "test.B1".
        const std::string name = ancestor ? "B1" : "B0";
        LogicBinaryObject& b = linkedObject("velmor.logic.binary", name, "/Rack/A/Gain");
        // As a driver, the object shows by the value in the new gain that it is linked again.
        LogicObject& s = driveFrom(name);
        ASSERT_NE(b.linkedParameter(), nullptr);
        if (ancestor)
            d.top().removeChild(rack.getObjectId(), true);
        else
            rack.removeChild(rack.findChild("A", kAdministratorAddress).getObjectId(), true);
        EXPECT_EQ(b.linkedParameter(), nullptr);
        EXPECT_EQ(b.linkedOwner(), nullptr);
        set(s, "out", 0.5);
        // A pass while the owner is gone: the object has a value to write and no parameter to
        // write it to.
        container->run();
        // After the ancestor went, `rack` refers to an object no longer in the tree, so a new
        // "Rack" is added. In the other round the old one is still there and only the gain is
        // replaced.
        ModelObject& box = ancestor ? add(d.top(), "velmor.test.Box", "Rack") : rack;
        ModelObject& again = add(box, "velmor.test.Gain", "A");
        EXPECT_EQ(b.linkedOwner(), nullptr) << "linked once it is initialized";
        MemberInfo info;
        // Called by hand because adding alone does not bring the link back; the checks on both
        // sides pin down that order.
        again.initialize(nullptr, info, ModelObjectSettings());
        ASSERT_EQ(b.linkedOwner(), &again);
        // The 0.5 set while there was no link reaches the new gain without another change at the
        // input.
        container->run();
        EXPECT_NEAR(again.findParameter("Gain", kAdministratorAddress).getNormalized(kAdministratorAddress, {}),
                    0.5, 1e-6);
        container->removeChild(s.getObjectId(), true);
        container->removeChild(b.getObjectId(), true);
        // Looked up by name, since `rack` may refer to the box removed earlier. The tree must be
        // without a "Rack" when the next round adds one.
        d.top().removeChild(d.top().findChild("Rack", kAdministratorAddress).getObjectId(), true);
    }
}

TEST_F(LinkedParameterTest, APathToNoParameterIsLoggedAndTheObjectOnlyCopies)
{
    // Has to exist before the object does, because the line is already written while the object is
    // being made ready.
    testsupport::LogCapture log;
    LogicMultistateObject& m = multistate("M", "/Logic/A/Nothing", 2);
    EXPECT_FALSE(m.linkDone());
    // The failed look-up's exception writes its own line on another channel.
    const auto ours = [&] {
        std::vector<testsupport::LoggedLine> lines;
        for (const testsupport::LoggedLine& l : log.snapshot())
            if (l.channel == "LogicMultistate")
                lines.push_back(l);
        return lines;
    };
    // Fatal, since the lines below read the first element.
    ASSERT_EQ(ours().size(), 1u);
    EXPECT_EQ(ours()[0].level, 500);
    EXPECT_EQ(ours()[0].text, "Invalid linked parameter path");
    set(m, "in", 1.0);
    // The pass works without a parameter: 1.0 is state 1 of 2, which sits at 1 / (2 - 1) = 1.0.
    m.execute();
    EXPECT_DOUBLE_EQ(value(m, "out"), 1.0);
    m.onModelCreationComplete(1);
    EXPECT_EQ(ours().size(), 2u) << "tried again at the next pass";
}

TEST_F(LinkedParameterTest, ARemoteFollowerSubscribesOnceWhenTheDeviceIsFound)
{
    LogicBinaryObject& b = linkedObject("velmor.logic.binary", "B", "//Amp2/Out/Level");
    // For another device the link counts as done before anything is subscribed; from here on
    // discovery moves it forward.
    EXPECT_TRUE(b.linkDone());
    EXPECT_EQ(client.handlers.count(&b), 1u);
    EXPECT_TRUE(client.take().empty()) << "nothing until the device is discovered";
    // "Amp20" begins with "Amp2", so it would set off the subscription if only the beginning of
    // the name were compared. The repeated "Amp2" must not subscribe a second time.
    client.handleDeviceDiscovery("Amp20", true);
    client.handleDeviceDiscovery("Amp2", true);
    client.handleDeviceDiscovery("Amp2", true);
    // The number at the end is the format, 1 for objects that work by position.
    EXPECT_EQ(client.take(), (Lines{"subscribe //Amp2/Out/Level 1"}));
    EXPECT_EQ(b.remoteState(), 1);
    client.handleSubscribeResponse(1, "//Amp2/Out/Level", 1, ValueWithMembers(AnyValue(0.75)));
    EXPECT_EQ(b.remoteState(), 2);
    EXPECT_DOUBLE_EQ(value(b, "in"), 0.75);
    // Another format, another path: not for this object.
    client.handlePublish(1, "//Amp2/Out/Level", 2, ValueWithMembers(AnyValue(0.1)));
    client.handlePublish(1, "//Amp2/Out/Level/x", 1, ValueWithMembers(AnyValue(0.1)));
    EXPECT_DOUBLE_EQ(value(b, "in"), 0.75);
    client.handlePublish(1, "//Amp2/Out/Level", 1, ValueWithMembers(AnyValue(0.25)));
    EXPECT_DOUBLE_EQ(value(b, "in"), 0.25);
    client.closeDevice("Amp2");
    EXPECT_EQ(b.remoteState(), 0);
    EXPECT_EQ(client.take(), (Lines{"unsubscribe //Amp2/Out/Level 1"}));
    client.handleDeviceDiscovery("Amp2", false);
    client.notifyDiscoveryService(true);
    client.notifyDiscoveryService(false);
    // None of the three calls brings the subscription back: the record holds two requests for the
    // device and no "subscribe" line.
    EXPECT_EQ(client.take(), (Lines{"request Amp2", "request Amp2"}));
}

TEST_F(LinkedParameterTest, ARemoteDriverSendsOnlyWhatChanged)
{
    LogicContinuousObject& c = linkedObject<LogicContinuousObject>("velmor.logic.continuous", "C", "//Amp2/Level");
    LogicObject& s = driveFrom("C");
    client.handleDeviceDiscovery("Amp2", true);
    // Throws the "subscribe" line away, so that only values sent are compared below.
    client.take();
    // The last value sent starts at -1.0, outside 0 to 1, so the first 0.5 differs and goes out;
    // the second equals it and is skipped. Nothing has answered the subscription yet, and sending
    // does not wait for that.
    for (const double x : {0.5, 0.5, 0.25})
        set(s, "out", x), container->run();
    EXPECT_EQ(client.take(), (Lines{"set //Amp2/Level 1 0.5", "set //Amp2/Level 1 0.25"}));
    client.handlePublish(1, "//Amp2/Level", 1, ValueWithMembers(AnyValue(0.9)));
    EXPECT_DOUBLE_EQ(value(c, "in"), 0.25) << "a driver's own write does not come back";
}

TEST_F(LinkedParameterTest, AMultistateSetsTheRemoteStateOnlyOnChangeAndNamesItsStates)
{
    std::string body = attribute("DiscreteOutput", 1);
    // Each output gets a parameter to hold its state's name.
    for (const char* port : {"o0", "o1", "o2"})
        body += nameParameter(std::string(port) + ":NameOut");
    LogicMultistateObject& m = linkedObject<LogicMultistateObject>(
        "velmor.logic.multistate", "M", "//Amp2/Mode", attribute("States", 3) + body, {"in"}, {"o0", "o1", "o2"});
    // Until the other device has given names, the indices serve as names.
    EXPECT_EQ(m.stateNames(), (Lines{"0", "1", "2"}));
    client.handleDeviceDiscovery("Amp2", true);
    EXPECT_EQ(client.take(), (Lines{"subscribe //Amp2/Mode 2"}));
    client.handlePublish(1, "//Amp2/Mode", 2, ValueWithMembers(AnyValue(std::int32_t(1))));
    // The record was empty after the subscription, so the names are asked for only once a value
    // has come.
    EXPECT_EQ(client.take(), (Lines{"get //Amp2/Mode/.enums 3"}));
    // State 1 of 3 sits at 1 / (3 - 1) = 0.5.
    EXPECT_NEAR(value(m, "in"), 0.5, 1e-6);
    // Four names for three states: the one left over is dropped.
    client.handleGetResponse(1, "//Amp2/Mode/.enums", 3, ValueWithMembers(R"(["Low","Mid","High","Extra"])"));
    EXPECT_EQ(m.stateNames(), (Lines{"Low", "Mid", "High"}));
    const auto text = [&](const std::string& name) {
        return parameter(m, name).getAnyValue(kAdministratorAddress, {}).toString();
    };
    EXPECT_EQ(text("o0:NameOut"), "Low");
    EXPECT_EQ(text("o2:NameOut"), "High");
    // In turn an object instead of a list, an empty list, a list cut short, and text that is not
    // JSON at all.
    for (const char* notNames : {"{\"a\":1}", "[]", "[\"x\"", "Low"})
        client.handleGetResponse(1, "//Amp2/Mode/.enums", 3, ValueWithMembers(notNames));
    EXPECT_EQ(m.stateNames(), (Lines{"Low", "Mid", "High"})) << "anything but a list of names changes nothing";

    LogicObject& s = driveFrom("M");
    // Indices are compared, not positions: 0.0 and 0.1 are both state 0 and 0.9 is state 2, so
    // four passes send twice.
    for (const double x : {0.0, 0.1, 0.9, 0.9})
        set(s, "out", x), container->run();
    EXPECT_EQ(client.take(), (Lines{"set //Amp2/Mode 2 0", "set //Amp2/Mode 2 2"}));
    EXPECT_DOUBLE_EQ(value(m, "o2"), 1.0);
    EXPECT_DOUBLE_EQ(value(m, "o0"), 0.0);
}

TEST_F(LinkedParameterTest, GoingTakesTheHandlerAndTheListenersBack)
{
    LogicBinaryObject& remote = linkedObject("velmor.logic.binary", "R", "//Amp2/Level");
    LogicBinaryObject& local = linkedObject("velmor.logic.binary", "L", "/Logic/A/Gain");
    client.handleDeviceDiscovery("Amp2", true);
    client.take();
    container->removeChild(remote.getObjectId(), true);
    container->removeChild(local.getObjectId(), true);
    EXPECT_TRUE(client.handlers.empty());
    // One line for two objects, since the local link has no subscription to give back.
    EXPECT_EQ(client.take(), (Lines{"unsubscribe //Amp2/Level 1"}));
    // A change of the parameter reaches no object that went.
    linked().setFromNormalized(0.3, kAdministratorAddress, {.notify = true});
    // Nothing is compared after these two steps. A listener left on the parameter or on the tree
    // would be called here on a destroyed object.
    logic().renameChild("A", "A2", true);
}

} // namespace
} // namespace XModel
