#include "cloud/RabbitMQClient.h"
#include "cloud/testsupport/RabbitMQBroker.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include "transport/testsupport/FreePort.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";

std::vector<SettingsStore::Setting> LinkSettings(int port, const std::string& password = RabbitMQBroker::Password,
                                                 const std::string& queue = RabbitMQBroker::CommandQueue)
{
    const std::string portText = std::to_string(port);
    return {
        {CommandStream + "hostname", "127.0.0.1"},
        {CommandStream + "username", RabbitMQBroker::User},
        {CommandStream + "password", password},
        {CommandStream + "virtualhostname", RabbitMQBroker::VirtualHost},
        {CommandStream + "queuename", queue},
        {CommandStream + "port", portText},
        {EventStream + "hostname", "127.0.0.1"},
        {EventStream + "username", RabbitMQBroker::User},
        {EventStream + "password", password},
        {EventStream + "virtualhostname", RabbitMQBroker::VirtualHost},
        {EventStream + "exchangename", RabbitMQBroker::Exchange},
        {EventStream + "exchangetype", "topic"},
        {EventStream + "eventroutingkey", "gw.event"},
        {EventStream + "port", portText},
    };
}

// One client on a gateway io_context of its own, with its events and
// messages recorded.
class RabbitMQClientTest : public ::testing::Test {
protected:
    RabbitMQClientTest()
    {
        SetGatewayIoContext(&io);
        client.SetEventHandler([this](EventType event) { events.push_back(event); });
        client.SetMessageHandler([this](const std::string& text) { received.push_back(text); });
    }

    ~RabbitMQClientTest() override
    {
        client.DeInit();
        io.poll();
        SetGatewayIoContext(nullptr);
        RabbitMQClient::SetSetupTimeout(std::chrono::seconds(5));
    }

    // Polls until a message came or about five seconds passed.
    bool PollForMessage()
    {
        for (int i = 0; i < 5000 && received.empty(); ++i) {
            client.Poll();
            if (received.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return !received.empty();
    }

    boost::asio::io_context io;
    LogCapture log;
    RabbitMQClient client;
    std::vector<EventType> events;
    std::vector<std::string> received;
};

TEST_F(RabbitMQClientTest, MissingSettingsReportEachLinkDownWithoutOpeningASocket)
{
    SettingsStore store({{"/configuration/device/guid", "gw-1"}});
    EXPECT_FALSE(client.InitSender());
    EXPECT_FALSE(client.InitReceiver());
    EXPECT_EQ(events, (std::vector<EventType>{SenderDisconnected, ReceiverDisconnected}));
    EXPECT_EQ(log.Count("RMQ Sender Info not found in storage"), 1u);
    EXPECT_EQ(log.Count("RMQ Receiver Info not found in storage"), 1u);
    EXPECT_EQ(log.Count("TCP Socket open failed"), 0u);
    EXPECT_FALSE(client.Send("{}", {}));
}

TEST_F(RabbitMQClientTest, SettingsLinesShowWhereEachLinkGoesAndNeverThePassword)
{
    // Nothing listens there: the lines come before the socket fails.
    const int closedPort = Quintrel::Testing::FreePort();
    SettingsStore store(LinkSettings(closedPort, "hunter2-secret"));
    EXPECT_FALSE(client.InitSender());
    EXPECT_FALSE(client.InitReceiver());
    EXPECT_EQ(events, (std::vector<EventType>{SenderDisconnected, ReceiverDisconnected}));
    const std::string port = std::to_string(closedPort);
    EXPECT_EQ(log.Count("RabbitMQClient: Sender Info: hostName: 127.0.0.1 port: " + port +
                        " UserName: gateway virtualHostName: qntl ExchangeName: gw.events Routing Key: gw.event"),
              1u);
    EXPECT_EQ(log.Count("RabbitMQClient: Receiver Info: hostName: 127.0.0.1 port: " + port +
                        " UserName: gateway virtualHostName: qntl QueueName: gw.commands"),
              1u);
    EXPECT_EQ(log.Count("RabbitMQClient: TCP Socket open failed!!"), 2u);
    EXPECT_EQ(log.Count("hunter2"), 0u);
}

TEST_F(RabbitMQClientTest, ThePortDefaultsTo5672AndABadPortIsRefused)
{
    std::vector<SettingsStore::Setting> settings = LinkSettings(1);
    settings.erase(std::remove_if(settings.begin(), settings.end(),
                                  [](const SettingsStore::Setting& s) { return s.path == EventStream + "port"; }),
                   settings.end());
    for (auto& setting : settings)
        if (setting.path == CommandStream + "port")
            setting.value = "56x";
    // A host that refuses at once keeps the default port's attempt short.
    for (auto& setting : settings)
        if (setting.path == EventStream + "hostname")
            setting.value = "127.0.0.2";
    SettingsStore store(settings);
    RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds(500));
    client.InitSender();
    EXPECT_EQ(log.Count("port: 5672 "), 1u);
    EXPECT_FALSE(client.InitReceiver());
    EXPECT_EQ(log.Count("RabbitMQClient: invalid port setting: 56x"), 1u);
    EXPECT_EQ(events.back(), ReceiverDisconnected);
}

TEST_F(RabbitMQClientTest, ABrokerThatNeverAnswersTheHandshakeTimesOutInLogin)
{
    // Accepts (through the backlog) and never speaks.
    boost::asio::io_context silentIo;
    boost::asio::ip::tcp::acceptor silent(silentIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
    SettingsStore store(LinkSettings(silent.local_endpoint().port()));
    RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds(300));
    EXPECT_FALSE(client.InitSender());
    EXPECT_FALSE(client.InitReceiver());
    EXPECT_EQ(events, (std::vector<EventType>{SenderDisconnected, ReceiverDisconnected}));
    EXPECT_EQ(log.Count("RabbitMQClient: Failed to Login!!"), 2u);
    EXPECT_EQ(log.Count("Operation:LoginException:"), 2u);
}

TEST_F(RabbitMQClientTest, PublishesEachMessageWithItsPropertiesAsByteHeaders)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SettingsStore store(LinkSettings(broker->Port()));
    ASSERT_TRUE(client.InitSender());
    EXPECT_EQ(events, (std::vector<EventType>{SenderConnected}));
    EXPECT_EQ(log.Count("Operation:LoginSuccess"), 1u);
    EXPECT_EQ(log.Count("Operation:Opening channelSuccess"), 1u);

    ASSERT_TRUE(client.Send(R"({"type":"heartbeat"})", {{"heartbeat", "type"}, {"gw-1", "gatewayid"}}));
    ASSERT_TRUE(client.Send(R"({"a":1})", {}));

    RabbitMQPeer peer(broker->Port());
    ASSERT_TRUE(peer.Open());
    std::optional<RabbitMQPeer::Message> first;
    for (int i = 0; i < 500 && !first; ++i) {
        first = peer.Get(RabbitMQBroker::EventQueue);
        if (!first)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, R"({"type":"heartbeat"})");
    EXPECT_EQ(first->contentType, "text/json");
    EXPECT_EQ(first->properties.delivery_mode, 2);
    EXPECT_EQ(first->headers, (std::vector<std::pair<std::string, std::string>>{{"type", "heartbeat"},
                                                                                {"gatewayid", "gw-1"}}));
    std::optional<RabbitMQPeer::Message> second;
    for (int i = 0; i < 500 && !second; ++i) {
        second = peer.Get(RabbitMQBroker::EventQueue);
        if (!second)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, R"({"a":1})");
    EXPECT_FALSE(second->properties._flags & AMQP_BASIC_HEADERS_FLAG);
}

TEST_F(RabbitMQClientTest, EachPollHandsOverAtMostOneDeliveryWithOrWithoutContentType)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SettingsStore store(LinkSettings(broker->Port()));
    client.Poll(); // no receiver yet: nothing happens
    ASSERT_TRUE(client.InitReceiver());
    EXPECT_EQ(events, (std::vector<EventType>{ReceiverConnected}));
    EXPECT_EQ(log.Count("Operation:ConsumingSuccess"), 1u);

    RabbitMQPeer peer(broker->Port());
    ASSERT_TRUE(peer.Open());
    ASSERT_TRUE(peer.PublishToQueue(RabbitMQBroker::CommandQueue, R"({"command":"version"})"));
    ASSERT_TRUE(peer.PublishToQueue(RabbitMQBroker::CommandQueue, "plain", ""));
    ASSERT_TRUE(PollForMessage());
    EXPECT_EQ(received, (std::vector<std::string>{R"({"command":"version"})"}));
    EXPECT_EQ(log.Count("Content Type:text/json"), 1u);
    received.clear();
    ASSERT_TRUE(PollForMessage());
    EXPECT_EQ(received, (std::vector<std::string>{"plain"}));
    EXPECT_EQ(log.Count("Content type flag not available"), 1u);
}

TEST_F(RabbitMQClientTest, ARefusedLoginOrQueueReportsTheLinkDown)
{
    QNTL_NEED_BROKER(broker);
    {
        SettingsStore store(LinkSettings(broker->Port(), "wrong-password"));
        EXPECT_FALSE(client.InitSender());
        EXPECT_EQ(log.Count("RabbitMQClient: Failed to Login!!"), 1u);
        EXPECT_EQ(log.Count("wrong-password"), 0u);
    }
    SettingsStore store(LinkSettings(broker->Port(), RabbitMQBroker::Password, "no.such.queue"));
    EXPECT_FALSE(client.InitReceiver());
    EXPECT_EQ(log.Count("RabbitMQClient: Failed to Connect to queue: no.such.queue"), 1u);
    EXPECT_EQ(log.Count("Operation:ConsumingServer channel error404"), 1u);
    EXPECT_EQ(events, (std::vector<EventType>{SenderDisconnected, ReceiverDisconnected}));
    client.Poll(); // the refused receiver is not consuming
    EXPECT_TRUE(received.empty());
    // Status 3: the channel and then the connection are closed.
    const std::size_t closedBefore = log.Count("Operation:Closing connection");
    client.DeInit();
    EXPECT_EQ(log.Count("Operation:Closing channel"), 1u);
    EXPECT_EQ(log.Count("Operation:Closing connection"), closedBefore + 1);
}

TEST_F(RabbitMQClientTest, ABrokerRestartReportsBothLinksLostAndTheyOpenAgain)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SettingsStore store(LinkSettings(broker->Port()));
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(client.InitReceiver());
    events.clear();

    broker->Stop();
    // The first write may still reach the kernel; one of the next ones fails.
    bool refused = false;
    for (int i = 0; i < 50 && !refused; ++i) {
        refused = !client.Send(R"({"n":1})", {});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(refused);
    // The loss is posted, not reported from inside Send, and only once.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(client.Send(R"({"n":2})", {}));
    io.poll();
    EXPECT_EQ(events, (std::vector<EventType>{SenderDisconnected}));
    // A poll waits only microseconds: polled until the receiver has seen the
    // close, under a deadline rather than a count of polls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (events.size() < 2 && std::chrono::steady_clock::now() < deadline)
        client.Poll();
    EXPECT_EQ(events, (std::vector<EventType>{SenderDisconnected, ReceiverDisconnected}));
    client.Poll(); // reported once
    EXPECT_EQ(events.size(), 2u);

    ASSERT_TRUE(broker->Start());
    events.clear();
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(client.InitReceiver());
    EXPECT_EQ(events, (std::vector<EventType>{SenderConnected, ReceiverConnected}));
    EXPECT_TRUE(client.Send(R"({"n":3})", {}));
}

TEST_F(RabbitMQClientTest, TlsLinksVerifyTheBrokerAgainstTheCaFile)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    const TestCertificates otherCa;
    struct {
        std::string host;
        std::string caFile;
        bool opens;
    } cases[] = {
        {"localhost", broker->Certificates().CaFile(), true},
        {"localhost", otherCa.CaFile(), false},
        {"localhost", "/nonexistent/ca.pem", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caFile);
        std::vector<SettingsStore::Setting> settings = LinkSettings(broker->TlsPort());
        for (auto& setting : settings)
            if (setting.path == EventStream + "hostname")
                setting.value = c.host;
        settings.push_back({EventStream + "usetls", "true"});
        settings.push_back({EventStream + "cafile", c.caFile});
        SettingsStore store(settings);
        events.clear();
        EXPECT_EQ(client.InitSender(), c.opens);
        EXPECT_EQ(events, (std::vector<EventType>{c.opens ? SenderConnected : SenderDisconnected}));
        if (c.opens) {
            EXPECT_EQ(log.Count("Routing Key: gw.event TLS"), 1u);
            EXPECT_TRUE(client.Send(R"({"over":"tls"})", {}));
        }
        client.DeInit();
    }
    RabbitMQPeer peer(broker->Port());
    std::optional<RabbitMQPeer::Message> got;
    for (int i = 0; i < 500 && !got; ++i) {
        got = peer.Get(RabbitMQBroker::EventQueue);
        if (!got)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, R"({"over":"tls"})");
    EXPECT_EQ(log.Count("RabbitMQClient: CA file could not be read: /nonexistent/ca.pem"), 1u);
}

TEST_F(RabbitMQClientTest, AfterDeInitNothingIsPublished)
{
    QNTL_NEED_BROKER(broker);
    SettingsStore store(LinkSettings(broker->Port()));
    ASSERT_TRUE(client.InitSender());
    client.DeInit();
    EXPECT_EQ(log.Count("Operation:Closing channelSuccess"), 1u);
    EXPECT_EQ(log.Count("Operation:Closing connectionSuccess"), 1u);
    EXPECT_FALSE(client.Send("{}", {}));
    io.poll();
    EXPECT_EQ(events, (std::vector<EventType>{SenderConnected}));
}

} // namespace
