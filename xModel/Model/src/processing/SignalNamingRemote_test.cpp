#include "Link/testsupport/RecordingClientSide.h"
#include "Link/ValueWithMembers.h"
#include "processing/testsupport/NamingFixture.h"

#include <gtest/gtest.h>

namespace SignalNamingRemoteTest {

using namespace XModel;
using namespace XModel::testsupport;

struct ClientSideHolder {
    RecordingClientSide client;
};

// A stage whose input name can come from another device: In1 carries a
// link and a path parameter beside its name. "B" follows it.
struct RemoteNaming : ::testing::Test, ClientSideHolder, NamingFixture {
    RemoteNaming() : NamingFixture(&client)
    {
        defineClass("velmor.test.Remote",
                    input(1, {}, parameter("Link1", "velmor.ctrlaw.signame.link") +
                                     parameter("Path1", "velmor.ctrlaw.signame.path")) +
                        output(1, true));
        make("A", "velmor.test.Remote");
        make("B", "velmor.test.Stage");
        EXPECT_TRUE(wire("A", "Out1", "B", "In1"));
        build();
        set("A", "Ovr1", "$");
        client.take();
    }
};

TEST_F(RemoteNaming, ANameFromAnotherDeviceFlowsOnFromTheLinkParameter)
{
    ASSERT_NE(naming().remoteLinks(), nullptr);
    set("A", "Path1", "//Amp2/Out/NameOut1");
    ASSERT_EQ(naming().remoteLinks()->remoteLinks().size(), 1u);
    EXPECT_EQ(client.take(), (std::vector<std::string>{"request Amp2"}));
    naming().OnConnection("Amp2");
    EXPECT_EQ(client.take(), (std::vector<std::string>{"subscribe //Amp2/Out/NameOut1 3"}));
    naming().OnPublish("//Amp2/Out/NameOut1", 3, ValueWithMembers("Lead"));
    EXPECT_EQ(text("A", "Link1"), "Lead");
    EXPECT_NE(text("A", "NameIn1").find("Lead"), std::string::npos) << text("A", "NameIn1");
    // and on through the override "$" to the stage it feeds.
    EXPECT_NE(text("B", "NameIn1").find("Lead"), std::string::npos) << text("B", "NameIn1");

    // A local path lets the link go; closing the device then changes nothing.
    set("A", "Path1", "/Out/NameOut1");
    EXPECT_TRUE(naming().remoteLinks()->remoteLinks().empty());
    naming().OnClose("Amp2");
    EXPECT_EQ(text("A", "Link1"), "Lead");
}

TEST_F(RemoteNaming, ARebuildDropsTheLinksAndRemovingThePortLetsItsLinkGo)
{
    set("A", "Path1", "//Amp2/Out/NameOut1");
    ASSERT_EQ(naming().remoteLinks()->remoteLinks().size(), 1u);
    naming().OnConnection("Amp2");
    ASSERT_EQ(naming().remoteLinks()->remoteLinks().begin()->second.state, 1);
    // The rebuild lets the old link go and makes a fresh, idle one.
    d.device->runCreationCompletePasses();
    naming().setBusinessLogicEnabled(true);
    ASSERT_EQ(naming().remoteLinks()->remoteLinks().size(), 1u);
    EXPECT_EQ(naming().remoteLinks()->remoteLinks().begin()->second.state, 0);
    ASSERT_EQ(naming().remoteLinks()->remoteLinkIndex().size(), 1u);
    EXPECT_TRUE(manager().deleteObject("/Audio/A", kAdministratorAddress));
    EXPECT_TRUE(naming().remoteLinks()->remoteLinks().empty());
    EXPECT_TRUE(naming().remoteLinks()->remoteLinkIndex().empty());
}

} // namespace SignalNamingRemoteTest
