#include "DeviceLink/SimulationClient.h"

#include "DeviceLink/SimulationClientAdapter.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/DeviceLink/testsupport/AccessTree.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using Lines = std::vector<std::string>;
using testsupport::takeHostRequests;

class ParameterClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        takeHostRequests();
        libRouterServiceActive(true);
    }
    void TearDown() override
    {
        takeHostRequests();
        libRouterServiceActive(false);
    }

    testsupport::LinkDevice dev;
    SimulationClientAdapter adapter{*dev.device, dev.handle};
};

TEST_F(ParameterClientTest, EachFormatIsSubscribedOnceAndUndoneWhenTheHandleGoes)
{
    auto level = adapter.getParameterClient("//amp/Level");
    adapter.handleConnection(8, "amp");
    takeHostRequests();
    level->subscribe(2);
    level->subscribe(2);
    level->subscribe(0);
    EXPECT_EQ(level->subscribedFormats(), (std::set<std::int32_t>{0, 2}));
    EXPECT_EQ(takeHostRequests(), (Lines{"send 8 subscribe /Level 2", "send 8 subscribe /Level 0"}));
    level.reset();
    EXPECT_EQ(takeHostRequests(), (Lines{"send 8 unsubscribe /Level 0", "send 8 unsubscribe /Level 2", "close 8"}));
}

// Only the device's last handle closes, once, and only a connection that
// exists: a connect still out is closed when it arrives, and what was
// asked for meanwhile is not sent on it.
TEST_F(ParameterClientTest, TheLastHandleOfADeviceClosesItsConnectionOnce)
{
    const struct {
        std::int32_t connection;
        Lines afterLast;
        Lines lateConnection;
    } cases[] = {{8, {"send 8 get /Level 1", "close 8"}, {}},
                 {-8, {"send -8 get /Level 1", "close -8"}, {}},
                 {0, {}, {"close 5"}}};
    for (const auto& c : cases) {
        auto level = adapter.getParameterClient("//amp/Level");
        auto gain = adapter.getParameterClient("//amp/Mixer/Gain");
        if (c.connection != 0)
            adapter.handleConnection(c.connection, "amp");
        gain->get(0);
        takeHostRequests();
        gain.reset();
        EXPECT_TRUE(takeHostRequests().empty()) << "another handle still holds the device";
        level->get(1);
        level.reset();
        EXPECT_EQ(takeHostRequests(), c.afterLast) << c.connection;
        adapter.handleConnection(5, "amp");
        EXPECT_EQ(takeHostRequests(), c.lateConnection) << c.connection;
        adapter.handleClose(c.connection == 0 ? 5 : c.connection);
    }
}

TEST_F(ParameterClientTest, AHandleMadeWhileTheConnectIsOutSharesIt)
{
    auto first = adapter.getParameterClient("//amp/Level");
    first->get(0);
    first.reset();
    EXPECT_EQ(takeHostRequests(), (Lines{"connect amp"}));
    auto second = adapter.getParameterClient("//amp/Level");
    second->get(2);
    EXPECT_TRUE(takeHostRequests().empty()) << "no second connect";
    adapter.handleConnection(4, "amp");
    EXPECT_EQ(takeHostRequests(), (Lines{"send 4 get /Level 2"})) << "the first handle's request went with it";
}

TEST_F(ParameterClientTest, ADetachedClientPassesNothingOn)
{
    auto level = adapter.getParameterClient("//amp/Level");
    adapter.handleConnection(8, "amp");
    takeHostRequests();
    IClient& client = level->client();
    client.detach();
    const MDString none;
    EXPECT_EQ(client.get("//amp/Level", 0), 4);
    EXPECT_EQ(client.set("//amp/Level", 0, ValueWithMembers()), 4);
    EXPECT_EQ(client.exec("//amp/Level", "x", none), 4);
    EXPECT_EQ(client.getFile("//amp/Level", 1), 4);
    EXPECT_EQ(client.putFile("//amp/Level", 1), 4);
    EXPECT_EQ(client.listFiles("//amp/"), 4);
    EXPECT_EQ(client.deleteFile("//amp/x"), 4);
    level.reset();
    EXPECT_TRUE(takeHostRequests().empty());
}

} // namespace
} // namespace XModel
