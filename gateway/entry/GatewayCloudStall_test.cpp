// A broker that hangs while the gateway is linked to it, as one that accepts
// and then neither reads nor answers: the gateway's loop goes on serving its
// WebSocket clients while the link is restarted against the hung broker, and
// once the broker answers again the link comes back by itself.
#include "cloud/CloudConnectionMgr.h"
#include "cloud/RabbitMQClient.h"
#include "cloud/testsupport/StallingProxy.h"
#include "core/testsupport/TempFolder.h"
#include "entry/testsupport/BrokerCloud.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

std::vector<SettingsStore::Setting> LinkedGateway(const TempFolder& data, unsigned short wsPort, int amqpPort)
{
    std::vector<SettingsStore::Setting> settings = {
        {"/gateway/datapath", data.Path().string()},
        {"/configuration/device/name", "StallGateway"},
        {"/configuration/device/guid", "2c3d4e5f-6071-4c8d-9e0f-1a2b3c4d5e6f"},
        {"/configuration/device/version", "4.2.0"},
        {"/gateway/connectioninfo/webendpointport", std::to_string(wsPort)},
    };
    for (SettingsStore::Setting& setting : BrokerLinkSettings(amqpPort, "sys-stall", "ten-stall"))
        settings.push_back(std::move(setting));
    return settings;
}

struct ShortHeartbeat {
    ShortHeartbeat()
    {
        CloudLinkTiming timing;
        timing.heartbeatPeriod = std::chrono::milliseconds(1000);
        timing.heartbeatWait = std::chrono::milliseconds(3000);
        CloudConnectionMgr::GetInstance()->SetTiming(timing);
    }
    ~ShortHeartbeat() { CloudConnectionMgr::GetInstance()->SetTiming(CloudLinkTiming{}); }
};

// The hung broker's calls end by their time-out only; a long one leaves a
// busy machine ample time to serve the client while they wait.
struct LongBrokerCalls {
    LongBrokerCalls() { RabbitMQClient::SetSetupTimeout(std::chrono::seconds(12)); }
    ~LongBrokerCalls() { RabbitMQClient::SetSetupTimeout(std::chrono::seconds(5)); }
};

TEST(GatewayCloudStall, AHungBrokerHoldsNeitherTheWebSocketClientsNorTheLinksReturn)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    StallingProxy proxy(broker->Port());
    TempFolder data;
    const unsigned short wsPort = GatewayTestHost::FreePort();
    // The cloud never answers here: the link restarts 3 s after its last
    // sign of life, as it does after 87.5 s in service.
    ShortHeartbeat heartbeat;
    LongBrokerCalls calls;
    GatewayTestHost host(LinkedGateway(data, wsPort, proxy.Port()));
    ASSERT_TRUE(host.Start());
    CloudSide cloud(broker->Port());
    ASSERT_TRUE(cloud.Open());
    ASSERT_TRUE(cloud.WaitFor("gatewayversion", 60));

    const std::size_t restarts = host.log.Count("CloudConnectionMgr: Restarting connection");
    proxy.Stall();
    ASSERT_TRUE(WaitUntil([&] { return host.log.Count("CloudConnectionMgr: Restarting connection") > restarts; }, 60));
    // The hung connections are being closed now, each close waiting its
    // time-out for the broker's answer; the client is served before any of
    // them has ended. A hung close ends only by failing: one the broker
    // answered (a restart's while the link still flowed, on a busy machine)
    // was never held.
    const auto failedCloses = [&host] {
        std::vector<std::string> failed;
        for (const std::string& text : host.log.Texts())
            if (text.find("Operation Closing") != std::string::npos && text.find(": success") == std::string::npos)
                failed.push_back(text);
        return failed;
    };
    const std::size_t closes = failedCloses().size();
    WsTestClient client(wsPort);
    client.Send(R"({"command":"version","context":{"n":7}})");
    const Json::Value reply = client.ReadJson();
    EXPECT_EQ(reply["context"]["n"], 7) << Json::writeString(Json::StreamWriterBuilder(), reply);
    const std::vector<std::string> failed = failedCloses();
    EXPECT_EQ(failed.size(), closes) << "the last close ended: " << (failed.empty() ? "" : failed.back());

    // Opened against the hung broker, the links fail and try again later;
    // once it reads again, the link is back.
    ASSERT_TRUE(WaitUntil([&] { return host.log.Count("RabbitMQClient: Failed to Login!!") > 0; }, 120));
    // The closes the client did not wait for were hung: they ended failing.
    EXPECT_GT(failedCloses().size(), closes);
    proxy.Resume();
    ASSERT_TRUE(cloud.WaitFor("gatewayversion", 90));
}

} // namespace
