#include "cloud/RabbitMQClient.h"
#include "cloud/testsupport/IoTurning.h"
#include "cloud/testsupport/RabbitMQBroker.h"
#include "cloud/testsupport/StallingProxy.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include "transport/testsupport/FreePort.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kRabbitCommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string kRabbitEventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";

std::vector<SettingsStore::Setting> LinkSettings(int port, const std::string& password = RabbitMQBroker::Password,
                                                 const std::string& queue = RabbitMQBroker::CommandQueue)
{
    const std::string portText = std::to_string(port);
    return {
        {kRabbitCommandStream + "hostname", "127.0.0.1"},
        {kRabbitCommandStream + "username", RabbitMQBroker::User},
        {kRabbitCommandStream + "password", password},
        {kRabbitCommandStream + "virtualhostname", RabbitMQBroker::VirtualHost},
        {kRabbitCommandStream + "queuename", queue},
        {kRabbitCommandStream + "port", portText},
        {kRabbitEventStream + "hostname", "127.0.0.1"},
        {kRabbitEventStream + "username", RabbitMQBroker::User},
        {kRabbitEventStream + "password", password},
        {kRabbitEventStream + "virtualhostname", RabbitMQBroker::VirtualHost},
        {kRabbitEventStream + "exchangename", RabbitMQBroker::Exchange},
        {kRabbitEventStream + "exchangetype", "topic"},
        {kRabbitEventStream + "eventroutingkey", "gw.event"},
        {kRabbitEventStream + "port", portText},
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
        RabbitMQClient::SetRetryBackoff(std::chrono::seconds(3), std::chrono::seconds(60));
    }

    // Polls as the link's poll timer does until a message came.
    bool PollForMessage()
    {
        return TurnUntil(io, [&] {
            client.Poll();
            return !received.empty();
        });
    }

    // Turns the gateway loop until `count` events came.
    bool WaitForEvents(std::size_t count)
    {
        return TurnUntil(io, [&] { return events.size() >= count; }, std::chrono::seconds(20));
    }

    bool Has(EventType event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

    bool WaitForLog(const std::string& text, std::size_t count = 1)
    {
        return TurnUntil(io, [&] { return log.Count(text) >= count; }, std::chrono::seconds(20));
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
    EXPECT_EQ(log.Count("TCP connection to"), 0u);
    EXPECT_FALSE(client.Send("{}", {}));
}

TEST_F(RabbitMQClientTest, SettingsLinesShowWhereEachLinkGoesAndNeverThePassword)
{
    // Nothing listens there: the lines come before the socket fails.
    const int closedPort = Quintrel::Testing::FreePort();
    SettingsStore store(LinkSettings(closedPort, "hunter2-secret"));
    EXPECT_TRUE(client.InitSender());
    EXPECT_TRUE(client.InitReceiver());
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_TRUE(Has(SenderDisconnected));
    EXPECT_TRUE(Has(ReceiverDisconnected));
    const std::string port = std::to_string(closedPort);
    EXPECT_EQ(log.Count("RabbitMQClient: Sender Info: hostName: 127.0.0.1 port: " + port +
                        " UserName: gateway virtualHostName: qntl ExchangeName: gw.events Routing Key: gw.event"),
              1u);
    EXPECT_EQ(log.Count("RabbitMQClient: Receiver Info: hostName: 127.0.0.1 port: " + port +
                        " UserName: gateway virtualHostName: qntl QueueName: gw.commands"),
              1u);
    EXPECT_EQ(log.Count("RabbitMQClient: TCP connection to 127.0.0.1:" + port + " failed: "), 2u);
    EXPECT_EQ(log.Count("hunter2"), 0u);
}

TEST_F(RabbitMQClientTest, ThePortDefaultsTo5672AndABadPortIsRefused)
{
    std::vector<SettingsStore::Setting> settings = LinkSettings(1);
    settings.erase(std::remove_if(settings.begin(), settings.end(),
                                  [](const SettingsStore::Setting& s) { return s.path == kRabbitEventStream + "port"; }),
                   settings.end());
    for (auto& setting : settings)
        if (setting.path == kRabbitCommandStream + "port")
            setting.value = "56x";
    // A host that refuses at once keeps the default port's attempt short.
    for (auto& setting : settings)
        if (setting.path == kRabbitEventStream + "hostname")
            setting.value = "127.0.0.2";
    SettingsStore store(settings);
    RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds(500));
    client.InitSender();
    EXPECT_EQ(log.Count("port: 5672 "), 1u);
    EXPECT_FALSE(client.InitReceiver());
    EXPECT_EQ(log.Count("RabbitMQClient: Setting " + kRabbitCommandStream +
                        "port '56x' is refused: a whole number from 1 to 65535; the broker link is not opened"),
              1u);
    EXPECT_EQ(events.back(), ReceiverDisconnected);
}

// TLS is "true" or "false": any other text stops the link by name, so the
// credentials never go out in the clear on a guess.
TEST_F(RabbitMQClientTest, AUseTlsTextThatIsNeitherTrueNorFalseOpensNoLink)
{
    for (const char* text : {"yes", "TRUE", "1", "True", "on", " true"}) {
        SCOPED_TRACE(text);
        log.Clear();
        events.clear();
        std::vector<SettingsStore::Setting> settings = LinkSettings(1);
        settings.push_back({kRabbitCommandStream + "usetls", text});
        settings.push_back({kRabbitEventStream + "usetls", text});
        SettingsStore store(settings);
        RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds(500));
        EXPECT_FALSE(client.InitReceiver());
        EXPECT_FALSE(client.InitSender());
        for (const std::string& stream : {kRabbitCommandStream, kRabbitEventStream})
            EXPECT_EQ(log.Count("RabbitMQClient: Setting " + stream + "usetls '" + text +
                                "' is refused: true or false; the broker link is not opened"),
                      1u);
        // Nothing was tried: no login, plain or not.
        EXPECT_EQ(log.Count("Login"), 0u);
        EXPECT_EQ(log.Count("port: "), 0u);
    }
}

// A broker that accepts (through the backlog) and never speaks: each open
// runs on its link's own thread, so the init calls return before the login
// has failed and the gateway loop goes on; each failure comes as an event,
// and a link that fails again waits longer before its next attempt.
TEST_F(RabbitMQClientTest, ABrokerThatNeverAnswersTheHandshakeTimesOutInLoginWithoutHoldingTheLoop)
{
    boost::asio::io_context silentIo;
    boost::asio::ip::tcp::acceptor silent(silentIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
    SettingsStore store(LinkSettings(silent.local_endpoint().port()));
    RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds(2000));
    RabbitMQClient::SetRetryBackoff(std::chrono::milliseconds(10), std::chrono::milliseconds(40));
    EXPECT_TRUE(client.InitSender());
    EXPECT_TRUE(client.InitReceiver());
    EXPECT_EQ(log.Count("RabbitMQClient: Failed to Login!!"), 0u);
    bool served = false;
    boost::asio::post(io, [&served] { served = true; });
    ASSERT_TRUE(TurnUntil(io, [&] { return served; }));
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_TRUE(Has(SenderDisconnected));
    EXPECT_TRUE(Has(ReceiverDisconnected));
    EXPECT_EQ(log.Count("RabbitMQClient: Failed to Login!!"), 2u);
    EXPECT_EQ(log.Count("Operation Login: failed: "), 2u);

    EXPECT_TRUE(client.InitSender());
    EXPECT_TRUE(WaitForLog("RabbitMQClient: the sender waits 10 ms before attempt 2"));
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(events.back(), SenderDisconnected);
    EXPECT_TRUE(client.InitSender());
    EXPECT_TRUE(WaitForLog("RabbitMQClient: the sender waits 30 ms before attempt 3"));
}

TEST(RabbitMQRetry, EachFailedOpenDoublesTheTimeBetweenAttemptsUpToTheCap)
{
    RabbitMQClient::SetRetryBackoff(std::chrono::seconds(3), std::chrono::seconds(60));
    // The wait comes on top of the link's own 3 s delay.
    const struct {
        int failures;
        long long waitMs;
    } cases[] = {{0, 0}, {1, 3000}, {2, 9000}, {3, 21000}, {4, 45000}, {5, 57000}, {40, 57000}};
    for (const auto& c : cases)
        EXPECT_EQ(RabbitMQClient::RetryWait(c.failures).count(), c.waitMs) << c.failures;
}

TEST_F(RabbitMQClientTest, PublishesEachMessageWithItsPropertiesAsByteHeaders)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SettingsStore store(LinkSettings(broker->Port()));
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(events, (std::vector<EventType>{SenderConnected}));
    EXPECT_EQ(log.Count("Operation Login: success"), 1u);
    EXPECT_EQ(log.Count("Operation Opening channel: success"), 1u);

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
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(events, (std::vector<EventType>{ReceiverConnected}));
    EXPECT_EQ(log.Count("Operation Consuming: success"), 1u);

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
        EXPECT_TRUE(client.InitSender());
        ASSERT_TRUE(WaitForEvents(1));
        EXPECT_EQ(log.Count("RabbitMQClient: Failed to Login!!"), 1u);
        EXPECT_EQ(log.Count("wrong-password"), 0u);
    }
    SettingsStore store(LinkSettings(broker->Port(), RabbitMQBroker::Password, "no.such.queue"));
    EXPECT_TRUE(client.InitReceiver());
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(log.Count("RabbitMQClient: Failed to Connect to queue: no.such.queue"), 1u);
    EXPECT_EQ(log.Count("Operation Consuming: the broker closed the channel with code 404: NOT_FOUND"), 1u);
    EXPECT_EQ(events, (std::vector<EventType>{SenderDisconnected, ReceiverDisconnected}));
    client.Poll(); // the refused receiver is not consuming
    EXPECT_TRUE(received.empty());
    // Status 3: the channel and then the connection are closed.
    const std::size_t closedBefore = log.Count("Operation Closing connection: ");
    client.DeInit();
    ASSERT_TRUE(WaitForLog("Operation Closing connection: ", closedBefore + 1));
    EXPECT_EQ(log.Count("Operation Closing channel: "), 1u);
}

// The broker settings a user gets wrong, and the line each must give: the
// endpoint and the system's reason, the broker's answer in its own words.
TEST_F(RabbitMQClientTest, EachBrokerMistakeIsNamedInTheLog)
{
    QNTL_NEED_BROKER(broker);
    const int closedPort = Quintrel::Testing::FreePort();
    const std::string port = std::to_string(broker->Port());
    const struct {
        const char* name;
        std::vector<SettingsStore::Setting> settings;
        bool receiver; // the mistake shows on the receiver's link (the queue), else the sender's
        std::string said;
    } cases[] = {
        {"a port nothing listens on", LinkSettings(closedPort), false,
         "RabbitMQClient: TCP connection to 127.0.0.1:" + std::to_string(closedPort) +
             " failed: a socket error occurred (Connection refused)"},
        {"the port written into the host name",
         [&] {
             std::vector<SettingsStore::Setting> settings = LinkSettings(broker->Port());
             for (auto& setting : settings)
                 if (setting.path == kRabbitEventStream + "hostname")
                     setting.value = "127.0.0.1:" + port;
             return settings;
         }(),
         false,
         "RabbitMQClient: TCP connection to 127.0.0.1:" + port + ":" + port +
             " failed: hostname lookup failed (the host name holds a port: the port is a setting of its own)"},
        {"a wrong password", LinkSettings(broker->Port(), "wrong-password"), false,
         "Operation Login: the broker closed the connection with code 403: ACCESS_REFUSED - "},
        {"a queue the broker does not have", LinkSettings(broker->Port(), RabbitMQBroker::Password, "no.such.queue"),
         true, "Operation Consuming: the broker closed the channel with code 404: NOT_FOUND - no queue 'no.such.queue'"},
    };
    for (const auto& c : cases) {
        SettingsStore store(c.settings);
        events.clear();
        log.Clear();
        EXPECT_TRUE(c.receiver ? client.InitReceiver() : client.InitSender()) << c.name;
        ASSERT_TRUE(WaitForEvents(1)) << c.name;
        EXPECT_EQ(log.Count(c.said), 1u) << c.name << "\n" << ::testing::PrintToString(log.Texts());
        client.DeInit();
    }
}

TEST_F(RabbitMQClientTest, ABrokerRestartReportsBothLinksLostAndTheyOpenAgain)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SettingsStore store(LinkSettings(broker->Port()));
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(client.InitReceiver());
    ASSERT_TRUE(WaitForEvents(2));
    events.clear();

    broker->Stop();
    // The first writes may still reach the kernel; one of the next ones
    // fails, and from then on nothing more is taken.
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        refused = !client.Send(R"({"n":1})", {});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(refused);
    // The loss is posted to the gateway loop, once for each link.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(client.Send(R"({"n":2})", {}));
    ASSERT_TRUE(WaitForEvents(2));
    TurnFor(io, std::chrono::milliseconds(100));
    EXPECT_EQ(std::set<EventType>(events.begin(), events.end()),
              (std::set<EventType>{SenderDisconnected, ReceiverDisconnected}));
    EXPECT_EQ(events.size(), 2u);

    ASSERT_TRUE(broker->Start());
    events.clear();
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(client.InitReceiver());
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(std::set<EventType>(events.begin(), events.end()),
              (std::set<EventType>{SenderConnected, ReceiverConnected}));
    EXPECT_TRUE(client.Send(R"({"n":3})", {}));
    // The message whose publish failed was kept, and leaves before the new one.
    RabbitMQPeer peer(broker->Port());
    ASSERT_TRUE(peer.Open());
    std::vector<std::string> bodies;
    ASSERT_TRUE(TurnUntil(io, [&] {
        if (auto got = peer.Get(RabbitMQBroker::EventQueue))
            bodies.push_back(got->body);
        return !bodies.empty() && bodies.back() == R"({"n":3})";
    }));
    EXPECT_GE(std::count(bodies.begin(), bodies.end(), R"({"n":1})"), 1);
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
            if (setting.path == kRabbitEventStream + "hostname")
                setting.value = c.host;
        settings.push_back({kRabbitEventStream + "usetls", "true"});
        settings.push_back({kRabbitEventStream + "cafile", c.caFile});
        SettingsStore store(settings);
        events.clear();
        EXPECT_TRUE(client.InitSender());
        ASSERT_TRUE(WaitForEvents(1));
        EXPECT_EQ(events, (std::vector<EventType>{c.opens ? SenderConnected : SenderDisconnected}));
        if (c.opens) {
            EXPECT_EQ(log.Count("Routing Key: gw.event TLS"), 1u);
            EXPECT_TRUE(client.Send(R"({"over":"tls"})", {}));
            RabbitMQPeer peer(broker->Port());
            std::optional<RabbitMQPeer::Message> got;
            ASSERT_TRUE(TurnUntil(io, [&] { return (got = peer.Get(RabbitMQBroker::EventQueue)).has_value(); }));
            EXPECT_EQ(got->body, R"({"over":"tls"})");
        }
        client.DeInit();
    }
    EXPECT_EQ(log.Count("RabbitMQClient: CA file could not be read: /nonexistent/ca.pem"), 1u);
}

TEST_F(RabbitMQClientTest, WhatWasTakenBeforeDeInitLeavesAndNothingAfter)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SettingsStore store(LinkSettings(broker->Port()));
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(WaitForEvents(1));
    // Taken before DeInit: it leaves before the connection closes, as the
    // link's last word (its "exit") does.
    ASSERT_TRUE(client.Send(R"({"command":"exit"})", {}));
    client.DeInit();
    EXPECT_FALSE(client.Send("{}", {}));
    ASSERT_TRUE(WaitForLog("Operation Closing connection: success"));
    EXPECT_EQ(log.Count("Operation Closing channel: success"), 1u);
    TurnFor(io, std::chrono::milliseconds(50));
    EXPECT_EQ(events, (std::vector<EventType>{SenderConnected}));
    RabbitMQPeer peer(broker->Port());
    std::vector<std::string> bodies;
    ASSERT_TRUE(TurnUntil(io, [&] {
        if (auto got = peer.Get(RabbitMQBroker::EventQueue))
            bodies.push_back(got->body);
        return !bodies.empty();
    }));
    TurnFor(io, std::chrono::milliseconds(50));
    while (auto got = peer.Get(RabbitMQBroker::EventQueue))
        bodies.push_back(got->body);
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"command":"exit"})"}));
}

// The most bytes a sending socket may hold unsent on this host: what the
// kernel had taken from a connection that is then dropped can go with it.
std::size_t SocketSendBufferCeiling()
{
    std::ifstream limits("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t low = 0, initial = 0, ceiling = 0;
    if (!(limits >> low >> initial >> ceiling))
        return std::size_t{4} << 20;
    return ceiling;
}

// A broker that stops reading once the link is open, as one that hangs: the
// publishes fill the buffers, the one that then makes no progress is ended at
// the call time-out, the stall is logged once and the link reported lost,
// while the gateway loop goes on. Opened again once the broker reads, the
// link writes what it had not written, the stalled message first. Only what
// the old socket had already taken may be gone with it: one run of messages
// no larger than the socket's buffers, right before the first one written
// again.
TEST_F(RabbitMQClientTest, ABrokerThatStopsReadingDropsTheSenderAndNoQueuedMessageIsLost)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    StallingProxy proxy(broker->Port());
    SettingsStore store(LinkSettings(proxy.Port()));
    RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds(1000));
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(WaitForEvents(1));
    ASSERT_EQ(events.back(), SenderConnected);

    proxy.Stall();
    const std::size_t messageBytes = 64 << 10;
    const std::string padding(messageBytes, 'p');
    int sent = 0;
    for (; sent < 400; ++sent)
        if (!client.Send(R"({"n":)" + std::to_string(sent) + R"(,"p":")" + padding + R"("})", {}))
            break;
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(events.back(), SenderDisconnected);
    EXPECT_EQ(log.Count("RabbitMQClient: the broker stalled: a publish made no progress for 1000 ms"), 1u);
    EXPECT_FALSE(client.Send("{}", {}));

    proxy.Resume();
    ASSERT_TRUE(client.InitSender());
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(events.back(), SenderConnected);
    RabbitMQPeer peer(broker->Port());
    ASSERT_TRUE(peer.Open());
    // The new connection delivers in order: once the last one is there, so
    // is everything written again before it.
    std::set<int> arrived;
    ASSERT_TRUE(TurnUntil(io, [&] {
        while (auto got = peer.Get(RabbitMQBroker::EventQueue))
            arrived.insert(std::stoi(got->body.substr(5)));
        return arrived.count(sent - 1) == 1;
    }, std::chrono::seconds(30)));
    std::vector<int> missing;
    for (int n = 0; n < sent; ++n)
        if (arrived.count(n) == 0)
            missing.push_back(n);
    if (!missing.empty()) {
        SCOPED_TRACE("missing " + std::to_string(missing.front()) + " to " + std::to_string(missing.back()));
        EXPECT_EQ(missing.back() - missing.front() + 1, static_cast<int>(missing.size()));
        EXPECT_LE(missing.size(), SocketSendBufferCeiling() / messageBytes + 2);
    }
    EXPECT_EQ(log.Count("RabbitMQClient: the broker stalled"), 1u);
}

// The content header's body size decides before any body is read: a message
// past the cloud maximum is read off frame by frame and dropped with one log
// line, the link holding no more than a frame of it at once, and the message
// after it arrives as usual on the same link; one of exactly the maximum is
// taken whole.
TEST_F(RabbitMQClientTest, AMessagePastTheMaximumIsDroppedAsItArrivesAndTheNextOneComes)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    SettingsStore store(LinkSettings(broker->Port()));
    ASSERT_TRUE(client.InitReceiver());
    ASSERT_TRUE(WaitForEvents(1));
    ASSERT_EQ(events.back(), ReceiverConnected);
    RabbitMQPeer peer(broker->Port());
    ASSERT_TRUE(peer.Open());

    const struct {
        std::size_t size;
        bool kept;
    } cases[] = {
        {CloudMessageMaxBytes + 1, false},
        {4u << 20, false},
        {CloudMessageMaxBytes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        received.clear();
        const std::string big(c.size, 'x');
        const std::string next = R"({"command":"version","after":)" + std::to_string(c.size) + "}";
        ASSERT_TRUE(peer.PublishToQueue(RabbitMQBroker::CommandQueue, big));
        ASSERT_TRUE(peer.PublishToQueue(RabbitMQBroker::CommandQueue, next));
        ASSERT_TRUE(TurnUntil(io, [&] {
            client.Poll();
            return !received.empty() && received.back() == next;
        }, std::chrono::seconds(30)));
        const std::string dropped = "RabbitMQClient: message dropped: its body of " + std::to_string(c.size) +
                                    " bytes is past the maximum of 1048576 bytes";
        if (c.kept) {
            ASSERT_EQ(received.size(), 2u);
            EXPECT_TRUE(received.front() == big);
            EXPECT_EQ(client.PeakReceivedBodyBytes(), c.size);
            EXPECT_EQ(log.Count(dropped), 0u);
        } else {
            EXPECT_EQ(received, std::vector<std::string>{next});
            // The frames read off were counted, and never more than one.
            EXPECT_LE(client.PeakReceivedBodyBytes(), static_cast<std::size_t>(RabbitMQClient::FrameMax));
            EXPECT_GE(client.PeakReceivedBodyBytes(), static_cast<std::size_t>(RabbitMQClient::FrameMax / 2));
            EXPECT_EQ(log.Count(dropped), 1u);
        }
    }
    EXPECT_EQ(log.Count("RabbitMQClient: message dropped"), 2u);
    EXPECT_EQ(events, (std::vector<EventType>{ReceiverConnected}));
}

// A broker that hangs in the middle of a message ends the receiving link at
// the call time-out of the frame it owes, logged once, instead of holding the
// link thread for as long as it hangs; nothing of the message is handed on.
TEST_F(RabbitMQClientTest, ABrokerThatHangsInTheMiddleOfAMessageDropsTheReceiverAtTheCallTimeout)
{
    QNTL_NEED_BROKER(broker);
    broker->Purge();
    StallingProxy proxy(broker->Port());
    SettingsStore store(LinkSettings(proxy.Port()));
    RabbitMQClient::SetSetupTimeout(std::chrono::milliseconds(1000));
    ASSERT_TRUE(client.InitReceiver());
    ASSERT_TRUE(WaitForEvents(1));
    ASSERT_EQ(events.back(), ReceiverConnected);

    proxy.StallAfter(64 << 10);
    RabbitMQPeer peer(broker->Port());
    ASSERT_TRUE(peer.Open());
    ASSERT_TRUE(peer.PublishToQueue(RabbitMQBroker::CommandQueue, std::string(512 << 10, 'x')));
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(events.back(), ReceiverDisconnected);
    EXPECT_EQ(log.Count("RabbitMQClient: receiving link lost: the broker stalled: no frame of the message for 1000 ms"),
              1u);
    client.Poll();
    EXPECT_TRUE(received.empty());
}

} // namespace
