#include "cloud/GatewayConnectionManager.h"
#include "cloud/testsupport/CloudLinkFixture.h"

#include <gtest/gtest.h>

namespace {

using Kinds = std::vector<std::string>;

// The starter drives the process-wide link, not the fixture's own.
class CloudLinkStarter : public CloudLinkFixture {
protected:
    ~CloudLinkStarter() override
    {
        OnStrand([] { GatewayConnectionManager().Stop(); });
        CloudConnectionMgr::GetInstance()->SetTiming(CloudLinkTiming{});
    }

    void SetUpLink() { CloudConnectionMgr::GetInstance()->SetTiming(ShortTiming()); }
};

TEST_F(CloudLinkStarter, UnregisteredGatewayStaysOfflineAndStartSucceeds)
{
    store = std::make_unique<SettingsStore>(std::vector<SettingsStore::Setting>{});
    ConfigManager::GetInstance()->SetGatewayRegistered(false);
    EXPECT_TRUE(GatewayConnectionManager().Start());
    EXPECT_TRUE(log.Has(ABS_WARNING, "Gateway Registration Details not found"));
    EXPECT_TRUE(transports.Made().empty());
}

TEST_F(CloudLinkStarter, AzureAnnouncesReadyFirstThenHeartbeatAndVersion)
{
    SetUpLink();
    Store("azureservicebus");
    EXPECT_TRUE(GatewayConnectionManager().Start());
    EXPECT_TRUE(log.Has(ABS_INFO, "Cloud Connection init sucessfull"));
    auto transport = transports.Last();
    ASSERT_NE(transport, nullptr);
    transport->Report(SenderConnected);
    Settle();
    EXPECT_EQ(transport->SentKinds(), (Kinds{"gatewayready", "heartbeat", "gatewayversion"}));

    OnStrand([] { GatewayConnectionManager().Stop(); });
    EXPECT_EQ(transport->SentKinds().back(), "exit");
    EXPECT_EQ(transport->DeInits(), 1);
}

TEST_F(CloudLinkStarter, RabbitSendsWhatTheConnectedActionSendsBeforeReady)
{
    SetUpLink();
    Store("rabbitmq");
    CloudConnectionMgr::GetInstance()->SetConnectedCallback([] {
        Json::Value status(Json::objectValue);
        status["type"] = "devicestatus";
        CloudConnectionMgr::GetInstance()->SendMessage(status);
    });
    EXPECT_TRUE(GatewayConnectionManager().Start());
    CloudConnectionMgr::GetInstance()->SetConnectedCallback(nullptr);
    Settle();
    EXPECT_EQ(transports.Last()->SentKinds(), (Kinds{"heartbeat", "gatewayversion", "devicestatus", "gatewayready"}));
}

} // namespace
