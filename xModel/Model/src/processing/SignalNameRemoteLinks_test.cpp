/*
 * Runs SignalNameRemoteLinks against a recording client side and a recording log, and checks the
 * requests, subscriptions and log lines that result. A test writes a path into a Path parameter,
 * registers it with its Link parameter, then calls the On... callbacks itself where a connected
 * device would cause them. Values arrive as text in the Link parameter. Both recorders are emptied
 * by take(), so an expectation covers only what happened since the previous take. The link states
 * checked are 0 before a subscription, 1 once subscribed and 2 once the subscription is answered.
 */
#include "processing/SignalNameRemoteLinks.h"

#include "Laws/ControlLawStringFormat.h"
#include "Link/testsupport/RecordingClientSide.h"
#include "ClassReader/POParser.h"
#include "Structure/testsupport/ModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace {

using Lines = std::vector<std::string>;

// Every message as "channel level body".
class RemoteLinkLog final : public Log::Writer {
public:
    void write(const Log::Message& m) override
    {
        lines.push_back(m.channel() + " " + std::to_string(m.level()) + " " + m.body());
    }
    // Swapping with an empty list hands out the lines and leaves the log empty, so the next call
    // returns only later messages.
    Lines take()
    {
        Lines taken;
        taken.swap(lines);
        return taken;
    }
    Lines lines;
};

// Ports "P1" .. "P4" of one object, each with a text path parameter and a
// text link parameter, and the links over a recording client side.
class SignalNameRemoteLinksTest : public ::testing::Test, public testsupport::ModelFixture {
protected:
    // The class is parsed first because the object is then added by class name; info itself is not
    // used again. IDs run across both kinds: Path1 is 1, Link1 is 2, Path2 is 3, up to Link4 with
    // 8.
    SignalNameRemoteLinksTest()
    {
        std::string text = R"(<ProcessingObject Version="1" ClassName="velmor.test.Ports">)";
        int id = 0;
        for (int i = 1; i <= 4; ++i)
            for (const char* kind : {"Path", "Link"})
                text += "<Parameter Name=\"" + std::string(kind) + std::to_string(i) + "\" ID=\"" +
                        std::to_string(++id) + R"(" ClassName="velmor.common.string"/>)";
        text += "</ProcessingObject>";
        CPOParser parser(&context);
        CPOClassInfo info;
        parser.parseXml(info, text);
        ports = &add(d.top(), "velmor.test.Ports", "Zone");
    }

    ParameterBase& param(const std::string& name) { return ports->findParameter(name, kAdministratorAddress); }
    std::string text(const std::string& name)
    {
        return param(name).toString(kAdministratorAddress, ControlLawStringFormat(), {});
    }
    void setText(const std::string& name, const std::string& value)
    {
        param(name).setFromString(value, kAdministratorAddress, {.notify = true});
    }
    // Port i names `path` and is registered.
    void link(int i, const std::string& path)
    {
        // The text has to be set before registering, since linkRemotePath is given only the
        // parameters and takes the path from the first. Calling link again for the same port
        // replaces its earlier registration.
        setText("Path" + std::to_string(i), path);
        links.linkRemotePath(param("Path" + std::to_string(i)), param("Link" + std::to_string(i)));
    }
    const RemoteLink& at(const std::string& path) const { return links.remoteLinks().at(ModelPath(path)); }
    // Every index entry refers to a link that is in the map.
    bool indexIsLive() const
    {
        // Each entry's iterator is compared with every position in the map and not dereferenced,
        // because an entry left behind by an erased link would no longer refer to an element.
        for (const auto& [p, entry] : links.remoteLinkIndex()) {
            bool found = false;
            for (auto it = links.remoteLinks().begin(); it != links.remoteLinks().end(); ++it)
                found = found || it == SignalNameRemoteLinks::Links::const_iterator(entry.link);
            if (!found)
                return false;
        }
        return true;
    }
    // Links made and requested, with the lines of the making taken.
    void linkAmps()
    {
        // "Amp20" begins with "Amp2", so port 3 shows up any matching of devices by prefix. Ports
        // 1, 3 and 4 share the name NameOut1, so a match on the last path part alone would show up
        // too.
        link(1, "//Amp2/Out/NameOut1");
        link(2, "//Amp2/Out/NameOut2");
        link(3, "//Amp20/Out/NameOut1");
        link(4, "//Amp3/Out/NameOut1");
        client.take();
        log->take();
    }

    // The order of these members matters. All are initialised before the constructor body, which
    // needs d. client and log come before links, which is built from both, and so they are
    // destroyed after it, while its handles can still record their unsubscribing.
    TestDevice d = makeDevice("Zone");
    ModelObject* ports = nullptr;
    testsupport::RecordingClientSide client;
    std::shared_ptr<RemoteLinkLog> log = std::make_shared<RemoteLinkLog>();
    SignalNameRemoteLinks links{&client, log};
};

// Registration alone subscribes nothing: the link stays at state 0 without a handle, and the
// client side only gets a request for the device part of the path, here "Amp2".
TEST_F(SignalNameRemoteLinksTest, ADevicePathMakesAnIdleLinkAndAsksForTheDevice)
{
    link(1, "//Amp2/Out/NameOut1");
    ASSERT_EQ(links.remoteLinks().size(), 1u);
    const RemoteLink& made = at("//Amp2/Out/NameOut1");
    EXPECT_EQ(made.state, 0);
    EXPECT_EQ(made.target, &param("Link1"));
    EXPECT_FALSE(made.client);
    EXPECT_EQ(links.remoteLinkIndex().count(&param("Path1")), 1u);
    EXPECT_EQ(client.take(), (Lines{"request Amp2"}));
    EXPECT_EQ(log->take(), (Lines{"PO_SignalNaming 300 DeviceDiscovery: Amp2"}));
}

// A null client side is accepted by the constructor, by linkRemotePath and by attach. Even the
// discovery line that a registration normally logs is absent.
TEST_F(SignalNameRemoteLinksTest, WithoutAClientSideNothingIsLinked)
{
    SignalNameRemoteLinks alone(nullptr, log);
    setText("Path1", "//Amp2/Out/NameOut1");
    alone.linkRemotePath(param("Path1"), param("Link1"));
    alone.attach();
    EXPECT_TRUE(alone.remoteLinks().empty());
    EXPECT_TRUE(alone.remoteLinkIndex().empty());
    EXPECT_TRUE(log->take().empty());
}

// One leading slash makes a path local, two name a device. Registering port 1 again first gives up
// its old link, and as no other port uses that link, it leaves both the map and the index.
TEST_F(SignalNameRemoteLinksTest, ALocalPathDropsTheLinkAndMakesNone)
{
    link(1, "//Amp2/Out/NameOut1");
    client.take();
    link(1, "/Out/NameOut1");
    EXPECT_TRUE(links.remoteLinks().empty());
    EXPECT_TRUE(links.remoteLinkIndex().empty());
    EXPECT_TRUE(client.take().empty()) << "a local path asks for no device";
}

TEST_F(SignalNameRemoteLinksTest, ConnectionSubscribesOnlyIdleLinksAndOnlyOnce)
{
    linkAmps();
    links.OnConnection("Amp2");
    // Only the two Amp2 links are subscribed, in path order; Amp20 and Amp3 are left alone. The 3
    // is the format number that formatName calls "string".
    EXPECT_EQ(client.take(), (Lines{"subscribe //Amp2/Out/NameOut1 3", "subscribe //Amp2/Out/NameOut2 3"}));
    EXPECT_EQ(log->take(), (Lines{"PO_SignalNaming 300 OnConnection: Amp2"}));
    // One answered, one requested, one idle again after a new registration.
    links.OnSubscribeResponse("//Amp2/Out/NameOut1", 3, ValueWithMembers("Vox"));
    // The same path registered again by its only user gives a fresh link, so its state falls from
    // 1 back to 0.
    link(2, "//Amp2/Out/NameOut2");
    setText("Path3", "//Amp2/Out/NameOut3");
    links.linkRemotePath(param("Path3"), param("Link3"));
    client.take();
    ASSERT_EQ(at("//Amp2/Out/NameOut1").state, 2);
    ASSERT_EQ(at("//Amp2/Out/NameOut2").state, 0);
    ASSERT_EQ(at("//Amp2/Out/NameOut3").state, 0);
    // An answer moves a link to state 2 even from state 0. The second connection therefore finds
    // NameOut1 and NameOut3 at 2 and subscribes only NameOut2, the one still at 0.
    links.OnSubscribeResponse("//Amp2/Out/NameOut3", 3, ValueWithMembers("Keys"));
    links.OnConnection("Amp2");
    EXPECT_EQ(client.take(), (Lines{"subscribe //Amp2/Out/NameOut2 3"}));
    EXPECT_EQ(at("//Amp2/Out/NameOut1").state, 2);
    EXPECT_EQ(at("//Amp2/Out/NameOut2").state, 1);
    EXPECT_EQ(at("//Amp2/Out/NameOut3").state, 2);
    EXPECT_EQ(at("//Amp3/Out/NameOut1").state, 0) << "another device's link";
}

// The handle for a path is shared. Here another holder has already subscribed it with format 3, so
// OnConnection adopts that handle and sets state 1 without a second subscription; only NameOut2
// produces a line.
TEST_F(SignalNameRemoteLinksTest, AHandleThatCarriesTheTextFormatIsNotSubscribedAgain)
{
    linkAmps();
    const std::shared_ptr<ParameterClient> other = client.getParameterClient("//Amp2/Out/NameOut1");
    other->subscribe(3);
    client.take();
    links.OnConnection("Amp2");
    EXPECT_EQ(client.take(), (Lines{"subscribe //Amp2/Out/NameOut2 3"}));
    EXPECT_EQ(at("//Amp2/Out/NameOut1").state, 1);
    EXPECT_EQ(at("//Amp2/Out/NameOut1").client, other);
}

TEST_F(SignalNameRemoteLinksTest, CloseEmptiesOnlyTheLinksOfThatDevice)
{
    linkAmps();
    for (const char* device : {"Amp2", "Amp20", "Amp3"})
        links.OnConnection(device);
    // All four targets get a text first, so that an emptied one can be told from one that was
    // never written.
    for (const char* path : {"//Amp2/Out/NameOut1", "//Amp2/Out/NameOut2", "//Amp20/Out/NameOut1", "//Amp3/Out/NameOut1"})
        links.OnPublish(path, 3, ValueWithMembers("Lead"));
    client.take();
    log->take();
    links.OnClose("Amp2");
    EXPECT_EQ(log->take(), (Lines{"PO_SignalNaming 300 OnClose: Amp2"}));
    EXPECT_EQ(text("Link1"), "");
    EXPECT_EQ(text("Link2"), "");
    EXPECT_EQ(text("Link3"), "Lead");
    EXPECT_EQ(text("Link4"), "Lead");
    // The closed device's links stay in the map at state 0 without a handle, which is what lets a
    // later connection subscribe them again. The other devices' links keep state 1 and their
    // handles.
    EXPECT_EQ(at("//Amp2/Out/NameOut1").state, 0);
    EXPECT_FALSE(at("//Amp2/Out/NameOut2").client);
    EXPECT_EQ(at("//Amp20/Out/NameOut1").state, 1);
    EXPECT_TRUE(at("//Amp3/Out/NameOut1").client);
    // The released handles took their subscriptions back.
    EXPECT_EQ(client.take(), (Lines{"unsubscribe //Amp2/Out/NameOut1 3", "unsubscribe //Amp2/Out/NameOut2 3"}));
}

// Unlike OnClose, the loss of a device leaves the last received text in the targets, while the
// links still go back to state 0.
TEST_F(SignalNameRemoteLinksTest, ALostDeviceIsAskedForOncePerLinkAndTargetsKeepTheirText)
{
    linkAmps();
    links.OnConnection("Amp2");
    links.OnPublish("//Amp2/Out/NameOut1", 3, ValueWithMembers("Lead"));
    links.OnPublish("//Amp2/Out/NameOut2", 3, ValueWithMembers("Bass"));
    client.take();
    log->take();
    links.OnDeviceDiscovery("Amp2", false);
    EXPECT_EQ(log->take(), (Lines{"PO_SignalNaming 300 OnDeviceDiscovery: Amp2 Added: 0"}));
    // Links are handled one after the other, each giving up its subscription and then asking for
    // the device. Two links on Amp2 therefore give two "request Amp2" lines, interleaved with the
    // unsubscriptions.
    EXPECT_EQ(client.take(), (Lines{"unsubscribe //Amp2/Out/NameOut1 3", "request Amp2",
                                    "unsubscribe //Amp2/Out/NameOut2 3", "request Amp2"}));
    EXPECT_EQ(text("Link1"), "Lead");
    EXPECT_EQ(text("Link2"), "Bass");
    EXPECT_EQ(at("//Amp2/Out/NameOut1").state, 0);
    EXPECT_EQ(at("//Amp2/Out/NameOut2").state, 0);
    // Found again: both subscribe anew.
    links.OnDeviceDiscovery("Amp2", true);
    EXPECT_EQ(client.take(), (Lines{"subscribe //Amp2/Out/NameOut1 3", "subscribe //Amp2/Out/NameOut2 3"}));
    EXPECT_EQ(log->take(), (Lines{"PO_SignalNaming 300 OnDeviceDiscovery: Amp2 Added: 1"}));
}

TEST_F(SignalNameRemoteLinksTest, ValuesAreWrittenAsTextWhateverTheirFormat)
{
    linkAmps();
    links.OnConnection("Amp2");
    log->take();
    // Format 7 has no name and is logged as "unknown", yet the value is still written. The format
    // affects the log line, not whether the text reaches the target.
    links.OnPublish("//Amp2/Out/NameOut1", 7, ValueWithMembers("Lead"));
    EXPECT_EQ(text("Link1"), "Lead");
    EXPECT_EQ(at("//Amp2/Out/NameOut1").state, 1) << "a publication leaves the state";
    links.OnSubscribeResponse("//Amp2/Out/NameOut2", 2, ValueWithMembers(AnyValue(2.5)));
    EXPECT_EQ(text("Link2"), "2.5");
    EXPECT_EQ(at("//Amp2/Out/NameOut2").state, 2);
    // A path without a link is only logged.
    links.OnPublish("//Amp9/Out/NameOut1", 0, ValueWithMembers("x"));
    EXPECT_EQ(log->take(), (Lines{"PO_SignalNaming 300 OnPublish: //Amp2/Out/NameOut1, format: unknown, value: Lead",
                                  "PO_SignalNaming 300 OnSubscribeResponse: //Amp2/Out/NameOut2, format: number, value: 2.5",
                                  "PO_SignalNaming 300 OnPublish: //Amp9/Out/NameOut1, format: variant, value: x"}));
}

TEST_F(SignalNameRemoteLinksTest, FormatNamesFollowTheLinksNumbers)
{
    // Only 0 to 3 have names; the cases take the first number above that range, one far above it
    // and a negative one.
    const std::vector<std::pair<std::int32_t, std::string>> cases = {
        {0, "variant"}, {1, "norm"}, {2, "number"}, {3, "string"}, {4, "unknown"}, {-1, "unknown"}, {7, "unknown"}};
    for (const auto& [format, name] : cases)
        EXPECT_EQ(SignalNameRemoteLinks::formatName(format), name) << format;
}

// Four idle links are waiting here, yet the service coming up neither requests a device nor
// subscribes anything.
TEST_F(SignalNameRemoteLinksTest, TheDiscoveryServiceIsOnlyLogged)
{
    linkAmps();
    links.OnDeviceDiscoveryService(true);
    EXPECT_EQ(log->take(), (Lines{"PO_SignalNaming 300 OnDeviceDiscoveryService: 1"}));
    EXPECT_TRUE(client.take().empty());
}

TEST_F(SignalNameRemoteLinksTest, ARebuildForgetsEveryLinkAndRegistersAfresh)
{
    linkAmps();
    links.OnConnection("Amp2");
    client.take();
    links.clear();
    EXPECT_TRUE(links.remoteLinks().empty());
    EXPECT_TRUE(links.remoteLinkIndex().empty());
    Lines released = client.take();
    // The order in which clear releases the handles is not part of what is checked, so the lines
    // are sorted before comparing. Links 3 and 4 were never subscribed and add no line.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (Lines{"unsubscribe //Amp2/Out/NameOut1 3", "unsubscribe //Amp2/Out/NameOut2 3"}));
    // Path1 still holds its text, as clear drops the links and not the parameters' values;
    // registering it again is enough. The user count starts over at 1.
    links.linkRemotePath(param("Path1"), param("Link1"));
    EXPECT_EQ(at("//Amp2/Out/NameOut1").state, 0);
    EXPECT_EQ(at("//Amp2/Out/NameOut1").users, 1);
}

// Two ports naming one remote path share its link; whichever changes or
// goes first, the other keeps receiving, and the index never refers to a
// link that is gone.
TEST_F(SignalNameRemoteLinksTest, ASharedLinkLivesWhileAnyPortNamesIt)
{
    struct Case {
        const char* name;
        int first;
        bool unlink;
    };
    // first is the port that leaves the shared link, either by naming a local path or by being
    // unlinked. Port 2 registers later and so owns the target: when it leaves, the target must
    // fall back to Link1; when port 1 leaves, it must stay Link2.
    for (const Case& c : {Case{"later changes", 2, false}, Case{"earlier changes", 1, false},
                          Case{"later goes", 2, true}, Case{"earlier goes", 1, true}}) {
        SCOPED_TRACE(c.name);
        links.clear();
        link(1, "//Amp2/Out/NameOut1");
        link(2, "//Amp2/Out/NameOut1");
        ASSERT_EQ(links.remoteLinks().size(), 1u);
        EXPECT_EQ(at("//Amp2/Out/NameOut1").users, 2);
        EXPECT_EQ(at("//Amp2/Out/NameOut1").target, &param("Link2")) << "the later registration takes it over";
        // Gives the other port of the pair: 3 - 2 = 1 and 3 - 1 = 2.
        const int second = 3 - c.first;
        if (c.unlink)
            links.unlinkRemotePath(param("Path" + std::to_string(c.first)));
        else
            link(c.first, "/Local/Name");
        ASSERT_TRUE(indexIsLive());
        ASSERT_EQ(links.remoteLinks().size(), 1u);
        EXPECT_EQ(at("//Amp2/Out/NameOut1").target, &param("Link" + std::to_string(second)));
        // The case name is part of the value, so text left in a Link parameter by an earlier case
        // cannot satisfy the check.
        links.OnPublish("//Amp2/Out/NameOut1", 3, ValueWithMembers(std::string("Vox") + c.name));
        EXPECT_EQ(text("Link" + std::to_string(second)), std::string("Vox") + c.name);
        // The last user leaving has to remove the link together with its index entry.
        links.unlinkRemotePath(param("Path" + std::to_string(second)));
        EXPECT_TRUE(links.remoteLinks().empty());
        EXPECT_TRUE(links.remoteLinkIndex().empty());
    }
}

// Attaching twice needs only one detach. The inner block ends with own attached again, so the
// empty handler list afterwards is the destructor's doing; the fixture's links object is never
// attached and does not appear there.
TEST_F(SignalNameRemoteLinksTest, AttachRegistersOnceAndTheDestructorTakesItBack)
{
    {
        SignalNameRemoteLinks own(&client, log);
        own.attach();
        own.attach();
        EXPECT_EQ(client.handlers.count(&own), 1u);
        own.detach();
        EXPECT_EQ(client.handlers.count(&own), 0u);
        own.attach();
    }
    EXPECT_TRUE(client.handlers.empty());
}

// The member "/x" does not show in the text. Numbers get at most six decimals with trailing zeros
// dropped: 0.25 stays "0.25" and a third becomes "0.333333".
TEST(ValueWithMembersText, TheMainValueAloneWithSixDecimalsStripped)
{
    ValueWithMembers v(AnyValue(0.25));
    v.members["/x"] = AnyValue(1.0);
    EXPECT_EQ(v.valueText(), "0.25");
    EXPECT_EQ(ValueWithMembers(AnyValue(1.0 / 3.0)).valueText(), "0.333333");
    EXPECT_EQ(ValueWithMembers("Lead").valueText(), "Lead");
}

} // namespace
} // namespace XModel
