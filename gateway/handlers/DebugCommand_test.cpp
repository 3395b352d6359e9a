#include "handlers/DebugCommand.h"

#include "core/ConfigManager.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "handlers/GatewayConnectionEndPoint.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/TestEngine.h"

#include <gtest/gtest.h>

namespace {

class Debug : public ::testing::Test {
protected:
    void TearDown() override { GatewayConnectionEndPoint::ReleaseInstance(); }

    TestEngine engine;
    LogCapture log;
    SettingsStore settings{{"/gateway/debug/cloudtrafficdump", "false"}};
    CommandClient client;
};

TEST_F(Debug, SwitchesTheEngineDump)
{
    ASSERT_FALSE(engine.DumpsTraffic());
    Json::Value reply = client.Ask(R"({"command":"debug","data":{"dump-traffic":true}})");
    EXPECT_EQ(reply, CommandClient::Parse(R"({"status":1,"command":"debug","message":""})"));
    EXPECT_TRUE(engine.DumpsTraffic());
    client.Ask(R"({"command":"debug","data":{"dump-traffic":"false"}})");
    EXPECT_TRUE(engine.DumpsTraffic()) << "a text is no switch";
    client.Ask(R"({"command":"debug","data":{"dump-traffic":false}})");
    EXPECT_FALSE(engine.DumpsTraffic());
}

TEST_F(Debug, StoresTheCloudDump)
{
    const std::string path = "/gateway/debug/cloudtrafficdump";
    client.Ask(R"({"command":"debug","data":{"cloud-dump-traffic":true}})");
    EXPECT_EQ(settings.Read(path), "true");
    EXPECT_TRUE(ConfigManager::GetInstance()->IsCloudTrafficDump()) << "the stored switch is read back after a restart";
    client.Ask(R"({"command":"debug","data":{"cloud-dump-traffic":0}})");
    EXPECT_EQ(settings.Read(path), "true") << "a number is no switch";
    client.Ask(R"({"command":"debug","data":{"cloud-dump-traffic":false}})");
    EXPECT_EQ(settings.Read(path), "false");
    EXPECT_FALSE(ConfigManager::GetInstance()->IsCloudTrafficDump());
}

TEST_F(Debug, ReportsHandlerStatusesByName)
{
    const Json::Value reply =
        client.Ask(R"({"command":"debug","context":3,"data":{"dump-traffic":true,"getroutes":"","nosuch":""}})");
    EXPECT_EQ(reply, CommandClient::Parse(R"({"status":1,"command":"debug","message":"","context":3,
        "data":{"getroutes":null,"nosuch-err":"Command not found"}})"));
    EXPECT_TRUE(GatewayConnectionEndPoint::GetInstance()->Factory().HasHandler("getroutes"));
}

TEST_F(Debug, WrongSchema)
{
    for (const char* request : {R"({"command":"debug"})", R"({"command":"debug","data":[1]})",
                                R"({"command":"debug","data":"x"})"})
        EXPECT_EQ(client.Ask(request), CommandClient::Parse(R"({"status":0,"command":"debug","message":"wrong schema"})"))
            << request;
}

TEST_F(Debug, MemberWithoutTextFormIsInvalidData)
{
    const Json::Value reply = client.Ask(R"({"command":"debug","data":{"getroutes":{"a":1}}})");
    EXPECT_EQ(reply, CommandClient::Parse(R"({"status":5,"command":"debug","message":"Invalid Data"})"));
    EXPECT_EQ(log.Count("Json Exception:"), 1u);
}

} // namespace
