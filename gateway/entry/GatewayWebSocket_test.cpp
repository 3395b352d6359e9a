// The gateway end to end: the host starts the library, Beast WebSocket
// clients on loopback send commands and read the replies.
#include "core/GatewayStrand.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"
#include "handlers/GatewayConnectionEndPoint.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kGuid = "0a1b2c3d-0000-4000-8000-00000000abcd";
const std::string kRoutes = "/configuration/network/routes/";

class GatewayWebSocket : public ::testing::Test {
protected:
    GatewayWebSocket()
        : port(GatewayTestHost::FreePort())
        , host({{"/gateway/connectioninfo/webendpointport", std::to_string(port)},
                {"/configuration/device/guid", kGuid},
                {kRoutes + ".size", "3"},
                {kRoutes + "1/ipaddress", ""},
                {kRoutes + "1/port", ""},
                {kRoutes + "2/ipaddress", ""},
                {kRoutes + "2/port", ""},
                {kRoutes + "3/ipaddress", "10.7.7.7"},
                {kRoutes + "3/port", "77"}})
    {
    }

    void SetUp() override { ASSERT_TRUE(host.Start()); }

    unsigned short port;
    GatewayTestHost host;
};

TEST_F(GatewayWebSocket, VersionCarriesTheGatewayId)
{
    WsTestClient client(port);
    const Json::Value reply = client.Ask(R"({"type":"version"})");
    EXPECT_EQ(reply["status"], 0);
    EXPECT_EQ(reply["command"], "version");
    EXPECT_EQ(reply["gatewayid"], kGuid);
    EXPECT_TRUE(reply["data"]["version"].isString());
}

TEST_F(GatewayWebSocket, GarbageAndRefusedCommands)
{
    WsTestClient client(port);
    for (const char* garbage : {"{\"type\":", "[1,2]", "42", "hello"}) {
        client.Send(garbage);
        EXPECT_EQ(client.Read(), "Invalid Json") << garbage;
    }
    for (const char* refused : {R"({"type":"nosuch"})", R"({"type":"status"})", R"({"context":1})"}) {
        client.Send(refused);
        EXPECT_EQ(client.Read(), "Invalid Request") << refused;
    }
    // The session still serves commands.
    EXPECT_EQ(client.Ask(R"({"type":"version"})")["status"], 0);
}

TEST_F(GatewayWebSocket, RepliesEchoTheContext)
{
    WsTestClient client(port);
    const Json::Value reply = client.Ask(R"({"type":"version","context":{"tab":3,"tag":"x"}})");
    EXPECT_EQ(reply["context"]["tab"], 3);
    EXPECT_EQ(reply["context"]["tag"], "x");
    EXPECT_FALSE(client.Ask(R"({"type":"version"})").isMember("context"));
}

TEST_F(GatewayWebSocket, BroadcastUnderRegisterReachesBothClients)
{
    WsTestClient first(port);
    WsTestClient second(port);
    // A reply to each shows its session has registered.
    ASSERT_EQ(first.Ask(R"({"type":"version"})")["status"], 0);
    ASSERT_EQ(second.Ask(R"({"type":"version"})")["status"], 0);
    Json::Value event(Json::objectValue);
    event["status"] = 0;
    event["command"] = "register";
    event["message"] = "Success";
    RunOnGatewayStrand([&] { GatewayConnectionEndPoint::GetInstance()->ReplyToClient("register", nullptr, event, true); });
    for (WsTestClient* client : {&first, &second}) {
        const Json::Value got = client->ReadJson();
        EXPECT_EQ(got["command"], "register");
        EXPECT_EQ(got["gatewayid"], kGuid);
    }
}

TEST_F(GatewayWebSocket, SetRoutesThenGetRoutes)
{
    WsTestClient client(port);
    const Json::Value set = client.Ask(
        R"({"type":"setroutes","data":{"routes":[{"ip":"192.168.10.2","port":4197},{"ip":"10.0.0.8","port":80}]}})");
    EXPECT_EQ(set["status"], 0);
    EXPECT_EQ(set["data"]["message"], "routes registered: 2");
    const Json::Value get = client.Ask(R"({"type":"getroutes"})");
    EXPECT_EQ(get["status"], 0);
    ASSERT_EQ(get["data"]["routes"].size(), 2u) << get.toStyledString();
    EXPECT_EQ(get["data"]["routes"][0]["ip"], "192.168.10.2");
    EXPECT_EQ(get["data"]["routes"][0]["port"], "4197");
    EXPECT_EQ(get["data"]["routes"][1]["ip"], "10.0.0.8");
    EXPECT_EQ(get["data"]["message"], "2 routes currently registered");
    EXPECT_EQ(host.Read(kRoutes + "3/ipaddress"), "") << "the third slot was emptied";

    const Json::Value refused = client.Ask(
        R"({"type":"setroutes","data":{"routes":[{"ip":"10.1.1.1","port":1},{"ip":"10.1.1.300","port":1}]}})");
    EXPECT_EQ(refused["status"], 26);
    EXPECT_EQ(host.Read(kRoutes + "1/ipaddress"), "192.168.10.2");
}

// Commands of one client are answered in order even when many are in
// flight at once.
TEST_F(GatewayWebSocket, ManyCommandsInFlightAreAnsweredInOrder)
{
    WsTestClient client(port);
    const int count = 200;
    for (int i = 0; i < count; ++i)
        client.Send(R"({"type":"version","context":)" + std::to_string(i) + "}");
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(client.ReadJson()["context"], i);
}

} // namespace

// A second start in the same process finds no state of the first.
TEST(GatewayRestart, SecondStartServesAgain)
{
    for (int round = 0; round < 2; ++round) {
        const unsigned short port = GatewayTestHost::FreePort();
        GatewayTestHost host({{"/gateway/connectioninfo/webendpointport", std::to_string(port)}});
        ASSERT_TRUE(host.Start()) << round;
        {
            WsTestClient client(port);
            EXPECT_EQ(client.Ask(R"({"command":"version"})")["status"], 0) << round;
        }
        host.Stop();
    }
}
