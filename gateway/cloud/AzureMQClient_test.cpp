#include "cloud/AzureMQClient.h"
#include "cloud/CloudTransportFactory.h"
#include "cloud/HttpSession.h"
#include "cloud/testsupport/CloudLinkFixture.h"
#include "cloud/testsupport/ServiceBusStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";
const std::string kSasToken = "SharedAccessSignature sr=secret-token-text&sig=abc";

// The Azure transport, alone or under a cloud link of its own, against the
// stand-in on loopback ("localhost" with an empty host suffix).
class AzureTransportTest : public CloudLinkFixture {
protected:
    AzureTransportTest()
    {
        CloudTransportFactory::Register("azureservicebus", {[] { return std::make_shared<AzureMQClient>(); }, false});
        CloudLinkTiming timing;
        timing.heartbeatPeriod = std::chrono::seconds(5);
        timing.heartbeatWait = std::chrono::seconds(12);
        timing.reconnectDelay = std::chrono::milliseconds(100);
        link->SetTiming(timing);
    }

    std::vector<SettingsStore::Setting> Settings(const std::string& key = "rule-key", bool webSocket = false,
                                                 int portNumber = 0)
    {
        const std::string port = std::to_string(portNumber != 0 ? portNumber : standIn.Port());
        return {
            {HttpsCaFilePath, TestCertificates::Shared().CaFile()},
            {AzureEndpointSettings::HostSuffixPath, ""},
            {AzureEndpointSettings::AmqpPortPath, port},
            {AzureEndpointSettings::WebSocketPortPath, port},
            {"/gateway/connectioninfo/enableazurewebsocket", webSocket ? "true" : "false"},
            {CommandStream + "servicebusnamespace", "localhost"},
            {CommandStream + "servicebusqueuename", "commands"},
            {CommandStream + "sasrulename", "rule"},
            {CommandStream + "sasprimarykey", key},
            {EventStream + "eventhubname", "hub"},
            {EventStream + "eventhubnamespace", "localhost"},
            {EventStream + "publishername", "gw-1"},
            {EventStream + "sastoken", kSasToken},
        };
    }

    // A transport of its own with its events recorded.
    std::shared_ptr<AzureMQClient> Transport()
    {
        auto transport = std::make_shared<AzureMQClient>();
        transport->SetEventHandler([this](EventType event) { events.push_back(event); });
        transport->SetMessageHandler([this](const std::string& text) { received.push_back(text); });
        return transport;
    }

    bool Seen(EventType event) const { return std::count(events.begin(), events.end(), event) > 0; }

    void ExpectNoSecretLogged()
    {
        for (const std::string& text : log.Texts()) {
            EXPECT_EQ(std::string::npos, text.find("secret-token-text")) << text;
            EXPECT_EQ(std::string::npos, text.find("rule-key")) << text;
        }
    }

    ServiceBusStandIn standIn{TestCertificates::Shared(), "rule", "rule-key"};
    std::vector<EventType> events;
    std::vector<std::string> received;
};

TEST_F(AzureTransportTest, OpensBothLinksWithTheirNamesAddressesAndAuthentication)
{
    Store("azureservicebus", Settings());
    auto transport = Transport();
    OnStrand([&] {
        EXPECT_TRUE(transport->InitReceiver());
        EXPECT_TRUE(transport->InitSender());
    });
    ASSERT_TRUE(RunUntil([&] { return Seen(ReceiverConnected) && Seen(SenderConnected); }));
    // The two connections log in in either order.
    auto logins = standIn.Logins();
    ASSERT_EQ(2u, logins.size());
    if (logins[0].mechanism != "PLAIN")
        std::swap(logins[0], logins[1]);
    EXPECT_EQ("PLAIN", logins[0].mechanism);
    EXPECT_EQ("rule", logins[0].user);
    EXPECT_EQ("MSSBCBS", logins[1].mechanism);
    const auto tokens = standIn.Tokens();
    ASSERT_EQ(1u, tokens.size());
    EXPECT_EQ(":sastoken", tokens[0].type);
    EXPECT_EQ("sb://localhost/hub/publishers/gw-1", tokens[0].audience);
    EXPECT_EQ(kSasToken, tokens[0].token);
    std::vector<std::string> names;
    for (const auto& attach : standIn.Attaches()) {
        names.push_back(attach.name);
        if (attach.name == "receiver-link") {
            EXPECT_EQ("whatever", attach.connectionContainer);
            EXPECT_EQ("amqps://localhost/commands", attach.source);
            EXPECT_EQ("ingress-rx", attach.target);
        } else if (attach.name == "Gateway-Sender-Link") {
            EXPECT_EQ("Gateway", attach.connectionContainer);
            EXPECT_EQ("ingress", attach.source);
            EXPECT_EQ("amqps://localhost/hub/publishers/gw-1", attach.target);
        }
    }
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "receiver-link"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "Gateway-Sender-Link"));

    AmqpMessage command;
    command.data = {"one", "two"};
    standIn.Publish("amqps://localhost/commands", command);
    ASSERT_TRUE(RunUntil([&] { return received.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), received);
    EXPECT_TRUE(transport->Send("{}", {{"v", "n"}}));
    ASSERT_TRUE(RunUntil([&] { return standIn.Messages().size() == 1; }));
    // A send from another thread runs on the gateway strand.
    std::atomic<int> sent{-1};
    std::thread other([&] { sent = transport->Send("{\"from\":\"thread\"}", {}) ? 1 : 0; });
    ASSERT_TRUE(RunUntil([&] { return sent.load() >= 0; }));
    other.join();
    EXPECT_EQ(1, sent.load());
    ASSERT_TRUE(RunUntil([&] { return standIn.Messages().size() == 2; }));
    EXPECT_EQ("{\"from\":\"thread\"}", standIn.Messages()[1].message.data.at(0));

    OnStrand([&] { transport->DeInit(); });
    ASSERT_TRUE(RunUntil([&] { return standIn.OpenConnections() == 0; }));
    ExpectNoSecretLogged();
}

TEST_F(AzureTransportTest, EveryFailureToComeUpIsReportedAsTheLinksLoss)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool sender;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"event hub settings missing", [this] { Store("azureservicebus", {}); }, true,
         "Azure Event Hub connection details not found in Storage"},
        {"service bus settings missing", [this] { Store("azureservicebus", {}); }, false,
         "Azure Service Bus details not found in Storage"},
        {"token refused",
         [this] {
             Store("azureservicebus", Settings());
             standIn.SetTokenStatus(401);
         },
         true, "CBS put_token: CBS_OPERATION_RESULT_OPERATION_FAILED status_code=401"},
        {"security node refused",
         [this] {
             Store("azureservicebus", Settings());
             standIn.RefuseAttachTo("$cbs");
         },
         true, "CBS open complete: CBS_OPEN_ERROR"},
        {"wrong key", [this] { Store("azureservicebus", Settings("bad")); }, false,
         "Receiver: MESSAGE_RECEIVER_STATE_OPENING -> MESSAGE_RECEIVER_STATE_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        log.Clear();
        c.arrange();
        auto transport = Transport();
        OnStrand([&] { c.sender ? transport->InitSender() : transport->InitReceiver(); });
        const EventType lost = c.sender ? SenderDisconnected : ReceiverDisconnected;
        ASSERT_TRUE(RunUntil([&] { return Seen(lost); }));
        RunFor(std::chrono::milliseconds(50));
        EXPECT_EQ(std::vector<EventType>{lost}, events);
        EXPECT_EQ(1, log.Count(c.logged));
        OnStrand([&] { transport->DeInit(); });
    }
    ExpectNoSecretLogged();
}

TEST_F(AzureTransportTest, CommandGetsAReplyWithTheIdentitiesAndAForcedDetachReconnects)
{
    link->SetCommandSink([](const std::string&, const std::shared_ptr<IClientConnection>& connection,
                            const Json::Value& message) {
        Json::Value reply(Json::objectValue);
        reply["type"] = message["type"].asString() + "reply";
        reply["status"] = 0;
        connection->Send(reply);
    });
    Start("azureservicebus", Settings());
    const auto attached = [&](const std::string& name) {
        const auto attaches = standIn.Attaches();
        return std::count_if(attaches.begin(), attaches.end(), [&](const auto& a) { return a.name == name; });
    };
    ASSERT_TRUE(RunUntil([&] { return attached("receiver-link") == 1 && attached("Gateway-Sender-Link") == 1; }));
    RunFor(std::chrono::milliseconds(100));

    AmqpMessage command;
    command.data = {R"({"type":"get","data":{}})"};
    standIn.Publish("amqps://localhost/commands", command);
    const auto reply = [&]() -> std::optional<AmqpMessage> {
        for (const auto& message : standIn.Messages())
            if (message.message.Property("type") == "getreply")
                return message.message;
        return std::nullopt;
    };
    ASSERT_TRUE(RunUntil([&] { return reply().has_value(); }));
    EXPECT_EQ("sys-1", reply()->Property("systemid"));
    EXPECT_EQ("ten-1", reply()->Property("tenantid"));
    EXPECT_EQ("gw-1", reply()->Property("gatewayid"));

    standIn.DetachLinks("receiver-link", false);
    ASSERT_TRUE(RunUntil([&] { return attached("receiver-link") == 2; }, std::chrono::seconds(5)));
    standIn.DetachLinks("Gateway-Sender-Link", true);
    ASSERT_TRUE(RunUntil([&] { return attached("Gateway-Sender-Link") == 2; }, std::chrono::seconds(5)));
    // The replaced clients are closed: one connection per direction is left.
    ASSERT_TRUE(RunUntil([&] { return standIn.OpenConnections() == 2; }));
    ExpectNoSecretLogged();
}

TEST_F(AzureTransportTest, WebSocketVariantAsksForTheServicesResourceAndSubProtocol)
{
    ServiceBusStandIn front(TestCertificates::Shared(), "rule", "rule-key", true);
    Store("azureservicebus", Settings("rule-key", true, front.Port()));
    auto transport = Transport();
    OnStrand([&] {
        EXPECT_TRUE(transport->InitReceiver());
        EXPECT_TRUE(transport->InitSender());
    });
    ASSERT_TRUE(RunUntil([&] { return Seen(ReceiverConnected) && Seen(SenderConnected); }));
    const auto upgrades = front.Upgrades();
    ASSERT_EQ(2u, upgrades.size());
    for (const auto& upgrade : upgrades) {
        EXPECT_EQ("/$servicebus/websocket", upgrade.resource);
        EXPECT_EQ("AMQPWSB10", upgrade.protocol);
    }
    EXPECT_EQ(1u, front.Tokens().size());
    AmqpMessage command;
    command.data = {std::string(70000, 'c')};
    front.Publish("amqps://localhost/commands", command);
    ASSERT_TRUE(RunUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(command.data[0], received[0]);
    EXPECT_TRUE(transport->Send(std::string(40000, 'r'), {}));
    ASSERT_TRUE(RunUntil([&] { return front.Messages().size() == 1; }));
    EXPECT_EQ(std::string(40000, 'r'), front.Messages()[0].message.data.at(0));

    front.DropConnections();
    ASSERT_TRUE(RunUntil([&] {
        return std::count(events.begin(), events.end(), ReceiverDisconnected) == 1 &&
               std::count(events.begin(), events.end(), SenderDisconnected) == 1;
    }));
    OnStrand([&] { transport->DeInit(); });
    EXPECT_TRUE(standIn.Upgrades().empty());
}

TEST(AzureEndpoint, NamesHostTokenTypeAudienceAndTargetFromTheSettings)
{
    AzureEndpointSettings endpoint;
    const std::string host = endpoint.Host("gw-ns");
    EXPECT_EQ("gw-ns.servicebus.windows.net", host);
    EXPECT_EQ("servicebus.windows.net:sastoken", endpoint.TokenType());
    EXPECT_EQ("sb://gw-ns.servicebus.windows.net/hub/publishers/pub",
              AzureEndpointSettings::PublisherAddress("sb://", host, "hub", "pub"));
    EXPECT_EQ("amqps://gw-ns.servicebus.windows.net/hub/publishers/pub",
              AzureEndpointSettings::PublisherAddress("amqps://", host, "hub", "pub"));
}

} // namespace
