#include "cloud/AMQPClient.h"
#include "cloud/HttpSession.h"
#include "cloud/testsupport/RabbitMQBroker.h"
#include "cloud/testsupport/ServiceBusStandIn.h"
#include "cloud/testsupport/IoTurning.h"
#include "cloud/testsupport/MechanismLists.h"
#include "core/GatewayIoContext.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "messages/testsupport/NeedComponent.h"

#include <boost/asio/io_context.hpp>

#include <proton/link.h>
#include <proton/terminus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string Queue = "amqps://localhost/commands";
const std::string Publisher = "amqps://localhost/hub/publishers/gw-1";
const std::string Token = "SharedAccessSignature sr=secret-token-text";

class AMQPClientTest : public ::testing::Test {
protected:
    AMQPClientTest() { SetGatewayIoContext(&io); }
    ~AMQPClientTest() override
    {
        client.reset();
        RunFor(std::chrono::milliseconds(20));
        SetGatewayIoContext(nullptr);
    }

    std::shared_ptr<AMQPClient> Make(const std::string& password = "rule-key")
    {
        auto sasl = std::make_shared<SASLAuth>(std::make_shared<BasicIO>("localhost", standIn.Port()));
        if (password.empty())
            sasl->InitMSSBCBS();
        else
            sasl->InitPlain("rule", password);
        auto made = std::make_shared<AMQPClient>(sasl);
        made->SetOnLinkState([this](bool up) { states.push_back(up); });
        return made;
    }

    // A receiving client on the queue.
    void StartReceiver(const std::string& password = "rule-key")
    {
        client = Make(password);
        client->CreateConnection("whatever");
        client->CreateLink("receiver-link", AmqpLinkRole::Receiver, Queue, "ingress-rx");
        ASSERT_TRUE(client->CreateReceiver([this](const std::string& text) { received.push_back(text); }));
    }

    // A sending client authorised on the "$cbs" node; the sender link is
    // attached when the token is accepted.
    void StartSender()
    {
        client = Make("");
        client->CreateConnection("Gateway");
        std::weak_ptr<AMQPClient> weak = client;
        client->SetOnCBSOpen([this, weak](bool ok) {
            cbs.push_back(ok);
            auto self = weak.lock();
            if (!ok || !self)
                return;
            self->CreateLink("Gateway-Sender-Link", AmqpLinkRole::Sender, "ingress", Publisher);
            pn_link_set_snd_settle_mode(self->GetLink(), PN_SND_SETTLED);
            pn_link_set_max_message_size(self->GetLink(), 1048576);
            self->CreateSender();
        });
        ASSERT_TRUE(client->Authenticate("servicebus.windows.net:sastoken", "sb://localhost/hub/publishers/gw-1", Token));
    }

    bool RunUntil(const std::function<bool()>& done) { return TurnUntil(io, done, std::chrono::seconds(10)); }

    void RunFor(std::chrono::milliseconds span) { TurnFor(io, span); }

    void ExpectNoSecretLogged()
    {
        for (const std::string& text : log.Texts()) {
            EXPECT_EQ(std::string::npos, text.find("secret-token-text")) << text;
            EXPECT_EQ(std::string::npos, text.find("rule-key")) << text;
        }
    }

    boost::asio::io_context io;
    LogCapture log;
    SettingsStore store{{HttpsCaFilePath, TestCertificates::Shared().CaFile()}};
    ServiceBusStandIn standIn{TestCertificates::Shared(), "rule", "rule-key"};
    std::shared_ptr<AMQPClient> client;
    std::vector<bool> states;
    std::vector<bool> cbs;
    std::vector<std::string> received;
};

TEST_F(AMQPClientTest, ReceiverLogsInWithPlainAndDeliversEachDataSection)
{
    StartReceiver();
    ASSERT_TRUE(RunUntil([&] { return !states.empty(); }));
    EXPECT_EQ(std::vector<bool>{true}, states);
    ASSERT_EQ(1u, standIn.Logins().size());
    EXPECT_EQ("PLAIN", standIn.Logins()[0].mechanism);
    EXPECT_EQ("rule", standIn.Logins()[0].user);
    const auto attaches = standIn.Attaches();
    ASSERT_EQ(1u, attaches.size());
    EXPECT_EQ("whatever", attaches[0].connectionContainer);
    EXPECT_EQ("receiver-link", attaches[0].name);
    EXPECT_FALSE(attaches[0].gatewaySends);
    EXPECT_EQ(Queue, attaches[0].source);
    EXPECT_EQ("ingress-rx", attaches[0].target);
    EXPECT_EQ(1, log.Count("Receiver: MESSAGE_RECEIVER_STATE_IDLE -> MESSAGE_RECEIVER_STATE_OPENING"));
    EXPECT_EQ(1, log.Count("Receiver: MESSAGE_RECEIVER_STATE_OPENING -> MESSAGE_RECEIVER_STATE_OPEN"));

    AmqpMessage two;
    two.data = {"{\"type\":\"get\"}", std::string("second\0part", 11)};
    AmqpMessage value;
    value.hasValue = true;
    value.value = "not delivered";
    AmqpMessage last;
    last.data = {"last"};
    standIn.Publish(Queue, two);
    standIn.Publish(Queue, value);
    standIn.Publish(Queue, last);
    ASSERT_TRUE(RunUntil([&] { return received.size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"{\"type\":\"get\"}", std::string("second\0part", 11), "last"}), received);
    ExpectNoSecretLogged();
}

// A peer that sends a message past the link's maximum size has it refused
// while it arrives, and the link goes down once; the messages before it are
// delivered, the big one never.
TEST_F(AMQPClientTest, AMessagePastTheLinksMaximumIsRefusedWhileItArrives)
{
    client = Make();
    client->CreateConnection("whatever");
    client->CreateLink("receiver-link", AmqpLinkRole::Receiver, Queue, "ingress-rx");
    pn_link_set_max_message_size(client->GetLink(), 65536);
    ASSERT_TRUE(client->CreateReceiver([this](const std::string& text) { received.push_back(text); }));
    ASSERT_TRUE(RunUntil([&] { return !states.empty(); }));
    AmqpMessage small;
    small.data = {"small"};
    AmqpMessage big;
    big.data = {std::string(3 << 20, 'x')};
    standIn.Publish(Queue, small);
    standIn.Publish(Queue, big);
    ASSERT_TRUE(RunUntil([&] { return states.size() == 2; }));
    EXPECT_EQ((std::vector<bool>{true, false}), states);
    EXPECT_EQ(std::vector<std::string>{"small"}, received);
    EXPECT_EQ(1, log.Count("receiver-link: a message of more than 65536 bytes is refused and the link closed"));
}

TEST_F(AMQPClientTest, WrongPasswordFailsTheOpeningLinkOnce)
{
    StartReceiver("wrong-key");
    ASSERT_TRUE(RunUntil([&] { return !states.empty(); }));
    RunFor(std::chrono::milliseconds(50));
    EXPECT_EQ(std::vector<bool>{false}, states);
    ASSERT_EQ(1u, standIn.Logins().size());
    EXPECT_FALSE(standIn.Logins()[0].accepted);
    EXPECT_TRUE(standIn.Attaches().empty());
    EXPECT_EQ(1, log.Count("Receiver: MESSAGE_RECEIVER_STATE_OPENING -> MESSAGE_RECEIVER_STATE_ERROR"));
    for (const std::string& text : log.Texts())
        EXPECT_EQ(std::string::npos, text.find("wrong-key")) << text;
}

std::vector<std::string> LastTexts(LogCapture& log, std::size_t count)
{
    std::vector<std::string> texts = log.Texts();
    if (texts.size() > count)
        texts.erase(texts.begin(), texts.end() - static_cast<std::ptrdiff_t>(count));
    return texts;
}

// The sender takes MSSBCBS only where the broker names it as a word of its
// own; a name that merely begins or ends with it is another mechanism, and
// the connection fails before any login or token leaves.
TEST_F(AMQPClientTest, SenderSelectsMssbcbsOnlyWhenItIsOfferedByItsOwnName)
{
    for (const auto& c : MssbcbsLists) {
        SCOPED_TRACE(c.offered);
        const int failedBefore = log.Count("Authentication failed [mech=none]");
        ServiceBusStandIn broker(TestCertificates::Shared(), "rule", "rule-key");
        broker.AdvertiseMechanisms(c.offered);
        auto sasl = std::make_shared<SASLAuth>(std::make_shared<BasicIO>("localhost", broker.Port()));
        sasl->InitMSSBCBS();
        auto sender = std::make_shared<AMQPClient>(sasl);
        std::vector<bool> up;
        sender->SetOnLinkState([&up](bool state) { up.push_back(state); });
        std::vector<bool> opened;
        std::weak_ptr<AMQPClient> weak = sender;
        sender->SetOnCBSOpen([&opened, weak](bool ok) {
            opened.push_back(ok);
            auto self = weak.lock();
            if (!ok || !self)
                return;
            self->CreateLink("Gateway-Sender-Link", AmqpLinkRole::Sender, "ingress", Publisher);
            self->CreateSender();
        });
        sender->CreateConnection("Gateway");
        ASSERT_TRUE(sender->Authenticate("servicebus.windows.net:sastoken", "sb://localhost/hub/publishers/gw-1", Token));
        // Up, or the security node refused with the connection.
        ASSERT_TRUE(RunUntil([&] { return !up.empty() || (!opened.empty() && !opened[0]); }))
            << ::testing::PrintToString(LastTexts(log, 8));
        if (c.namesMssbcbs) {
            EXPECT_EQ(std::vector<bool>{true}, opened);
            EXPECT_EQ(std::vector<bool>{true}, up);
            ASSERT_EQ(1u, broker.Logins().size());
            EXPECT_EQ("MSSBCBS", broker.Logins()[0].mechanism);
            EXPECT_EQ(1u, broker.Tokens().size());
        } else {
            EXPECT_EQ(std::vector<bool>{false}, opened);
            EXPECT_TRUE(up.empty() || up == std::vector<bool>{false});
            EXPECT_TRUE(broker.Logins().empty());
            EXPECT_TRUE(broker.Tokens().empty());
            EXPECT_EQ(failedBefore + 1, log.Count("Authentication failed [mech=none]"));
        }
        sender.reset();
        RunFor(std::chrono::milliseconds(20));
    }
    ExpectNoSecretLogged();
}

TEST_F(AMQPClientTest, SenderPutsItsTokenOnTheSecurityNodeThenSendsWithProperties)
{
    StartSender();
    ASSERT_TRUE(RunUntil([&] { return !states.empty(); }));
    EXPECT_EQ(std::vector<bool>{true}, cbs);
    EXPECT_EQ(std::vector<bool>{true}, states);
    ASSERT_EQ(1u, standIn.Logins().size());
    EXPECT_EQ("MSSBCBS", standIn.Logins()[0].mechanism);
    const auto tokens = standIn.Tokens();
    ASSERT_EQ(1u, tokens.size());
    EXPECT_EQ("servicebus.windows.net:sastoken", tokens[0].type);
    EXPECT_EQ("sb://localhost/hub/publishers/gw-1", tokens[0].audience);
    EXPECT_EQ(Token, tokens[0].token);
    EXPECT_EQ(1, log.Count("CBS open complete: CBS_OPEN_OK"));
    EXPECT_EQ(1, log.Count("CBS put_token: CBS_OPERATION_RESULT_OK status_code=202 status_description=Accepted"));
    const auto attaches = standIn.Attaches();
    ASSERT_FALSE(attaches.empty());
    EXPECT_EQ("Gateway-Sender-Link", attaches.back().name);
    EXPECT_TRUE(attaches.back().gatewaySends);
    EXPECT_EQ("ingress", attaches.back().source);
    EXPECT_EQ(Publisher, attaches.back().target);

    // (value, name) pairs; a repeated name keeps its place and the later value.
    const MessageProperties properties = {{"sys-1", "systemid"}, {"reply", "type"}, {"ten-1", "tenantid"},
                                          {"status", "type"}};
    ASSERT_TRUE(client->SendMessage("{\"status\":0}", properties, 3000));
    ASSERT_TRUE(RunUntil([&] { return standIn.Messages().size() == 1; }));
    const auto message = standIn.Messages()[0];
    EXPECT_EQ(Publisher, message.target);
    EXPECT_EQ(std::vector<std::string>{"{\"status\":0}"}, message.message.data);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"systemid", "sys-1"}, {"type", "status"}, {"tenantid", "ten-1"}};
    EXPECT_EQ(expected, message.message.properties);
    EXPECT_EQ(1, log.Count("SendMessage result: MESSAGE_SEND_OK"));
    ExpectNoSecretLogged();
}

TEST_F(AMQPClientTest, RefusedTokenOrSecurityNodeReportsTheSecurityOpenFailed)
{
    standIn.SetTokenStatus(401);
    StartSender();
    ASSERT_TRUE(RunUntil([&] { return !cbs.empty(); }));
    RunFor(std::chrono::milliseconds(50));
    EXPECT_EQ(std::vector<bool>{false}, cbs);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(1, log.Count("CBS put_token: CBS_OPERATION_RESULT_OPERATION_FAILED status_code=401"));

    cbs.clear();
    standIn.SetTokenStatus(202);
    standIn.RefuseAttachTo("$cbs");
    StartSender();
    ASSERT_TRUE(RunUntil([&] { return !cbs.empty(); }));
    RunFor(std::chrono::milliseconds(50));
    EXPECT_EQ(std::vector<bool>{false}, cbs);
    EXPECT_EQ(1, log.Count("CBS open complete: CBS_OPEN_ERROR"));
    EXPECT_EQ(1, log.Count("CBS put_token: CBS_OPERATION_RESULT_INSTANCE_CLOSED status_code=0 status_description="));
    ExpectNoSecretLogged();
}

TEST_F(AMQPClientTest, EveryExitFromTheOpenStateReportsTheLinkDownOnce)
{
    struct Case {
        const char* name;
        std::function<void(ServiceBusStandIn&)> fault;
        const char* to;
    };
    const std::vector<Case> cases = {
        {"detach with an error", [](ServiceBusStandIn& s) { s.DetachLinks("receiver-link", true); },
         "MESSAGE_RECEIVER_STATE_ERROR"},
        {"detach without an error", [](ServiceBusStandIn& s) { s.DetachLinks("receiver-link", false); },
         "MESSAGE_RECEIVER_STATE_IDLE"},
        {"peer close", [](ServiceBusStandIn& s) { s.CloseConnections(); }, "MESSAGE_RECEIVER_STATE_ERROR"},
        {"socket dropped", [](ServiceBusStandIn& s) { s.DropConnections(); }, "MESSAGE_RECEIVER_STATE_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        log.Clear();
        StartReceiver();
        ASSERT_TRUE(RunUntil([&] { return states.size() == 1; }));
        c.fault(standIn);
        ASSERT_TRUE(RunUntil([&] { return states.size() == 2; }));
        RunFor(std::chrono::milliseconds(50));
        EXPECT_EQ((std::vector<bool>{true, false}), states);
        EXPECT_EQ(1, log.Count(std::string("Receiver: MESSAGE_RECEIVER_STATE_OPEN -> ") + c.to));
        client.reset();
    }
}

TEST_F(AMQPClientTest, ReplacedClientIsFreedAndOwnCloseReportsNothing)
{
    StartReceiver();
    ASSERT_TRUE(RunUntil([&] { return states.size() == 1; }));
    std::weak_ptr<AMQPClient> first = client;
    client->Close();
    StartReceiver();
    EXPECT_TRUE(first.expired());
    ASSERT_TRUE(RunUntil([&] { return states.size() == 2; }));
    ASSERT_TRUE(RunUntil([&] { return standIn.OpenConnections() == 1; }));
    EXPECT_EQ((std::vector<bool>{true, true}), states);

    // No sender, no connection: nothing happens.
    auto idle = Make();
    EXPECT_FALSE(idle->SendMessage("x", {}, 3000));
    idle->Close();
    idle->CreateConnection("Gateway");
    idle->CreateLink("receiver-link", AmqpLinkRole::Receiver, Queue, "ingress-rx");
    EXPECT_FALSE(idle->SendMessage("x", {}, 3000));
}

// The client against RabbitMQ's own AMQP 1.0 side, over its TLS listener.
class AMQPClientBrokerTest : public ::testing::Test {
protected:
    AMQPClientBrokerTest() { SetGatewayIoContext(&io); }
    ~AMQPClientBrokerTest() override
    {
        clients.clear();
        RunFor(std::chrono::milliseconds(20));
        SetGatewayIoContext(nullptr);
    }

    std::shared_ptr<AMQPClient> Make(RabbitMQBroker& broker, AmqpLinkRole role, const std::string& address)
    {
        auto sasl = std::make_shared<SASLAuth>(std::make_shared<BasicIO>("localhost", broker.TlsPort()));
        sasl->InitPlain(RabbitMQBroker::User, RabbitMQBroker::Password);
        auto client = std::make_shared<AMQPClient>(sasl);
        client->SetOnLinkState([this](bool up) { states.push_back(up); });
        client->CreateConnection(role == AmqpLinkRole::Sender ? "Gateway" : "whatever");
        // The broker's queues are durable, and a link must say so.
        if (role == AmqpLinkRole::Sender) {
            client->CreateLink("Gateway-Sender-Link", role, "ingress", address);
            pn_terminus_set_durability(pn_link_target(client->GetLink()), PN_CONFIGURATION);
            EXPECT_TRUE(client->CreateSender());
        } else {
            client->CreateLink("receiver-link", role, address, "ingress-rx");
            pn_terminus_set_durability(pn_link_source(client->GetLink()), PN_CONFIGURATION);
            EXPECT_TRUE(client->CreateReceiver([this](const std::string& text) { received.push_back(text); }));
        }
        clients.push_back(client);
        return client;
    }

    bool RunUntil(const std::function<bool()>& done) { return TurnUntil(io, done, std::chrono::seconds(15)); }

    void RunFor(std::chrono::milliseconds span) { TurnFor(io, span); }

    boost::asio::io_context io;
    LogCapture log;
    std::vector<std::shared_ptr<AMQPClient>> clients;
    std::vector<bool> states;
    std::vector<std::string> received;
};

TEST_F(AMQPClientBrokerTest, LogsInWithPlainReceivesAndSendsThroughQueuesAndSeesARefusedAddress)
{
    RabbitMQBroker* broker = RabbitMQBroker::SharedAmqp10();
    if (!broker)
        QNTL_COMPONENT_MISSING("no RabbitMQ node with AMQP 1.0 could be started");
    broker->Purge();
    SettingsStore store{{HttpsCaFilePath, broker->Certificates().CaFile()}};
    Make(*broker, AmqpLinkRole::Receiver, "/queue/gw.commands");
    auto sender = Make(*broker, AmqpLinkRole::Sender, "/queue/gw.events.all");
    ASSERT_TRUE(RunUntil([&] { return states.size() == 2; }));
    EXPECT_EQ((std::vector<bool>{true, true}), states);

    RabbitMQPeer peer(broker->Port());
    ASSERT_TRUE(peer.Open());
    ASSERT_TRUE(peer.PublishToQueue("gw.commands", R"({"type":"get"})"));
    ASSERT_TRUE(RunUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(R"({"type":"get"})", received[0]);
    ASSERT_TRUE(sender->SendMessage(R"({"status":0})", {{"sys-1", "systemid"}, {"getreply", "type"}}, 3000));
    std::optional<RabbitMQPeer::Message> published;
    ASSERT_TRUE(RunUntil([&] { return (published = peer.Get("gw.events.all")).has_value(); }));
    EXPECT_EQ(R"({"status":0})", published->body);

    // An address the broker does not know: it ends the session with an
    // error, and the opening link fails.
    states.clear();
    Make(*broker, AmqpLinkRole::Sender, "/exchange/no-such-exchange/key");
    ASSERT_TRUE(RunUntil([&] { return !states.empty(); }));
    RunFor(std::chrono::milliseconds(50));
    EXPECT_EQ(std::vector<bool>{false}, states);

    for (const std::string& text : log.Texts())
        EXPECT_EQ(std::string::npos, text.find(RabbitMQBroker::Password)) << text;
}

TEST(AmqpStateTexts, NameEveryValueAndNullOutsideTheList)
{
    EXPECT_STREQ("MESSAGE_SENDER_STATE_ERROR", SenderStateText(5));
    EXPECT_STREQ("NULL", SenderStateText(6));
    EXPECT_STREQ("NULL", ReceiverStateText(-1));
    EXPECT_STREQ("MESSAGE_SEND_CANCELLED", SendResultText(4));
    EXPECT_STREQ("NULL", SendResultText(5));
    EXPECT_STREQ("CBS_OPEN_CANCELLED", CbsOpenResultText(3));
    EXPECT_STREQ("NULL", CbsOpenResultText(4));
    EXPECT_STREQ("CBS_OPERATION_RESULT_INSTANCE_CLOSED", CbsOperationResultText(4));
}

TEST(AmqpMessageCodec, ReadsBackWhatItWritesAndRefusesTruncatedBytes)
{
    AmqpMessage message;
    message.messageId = 7;
    message.replyTo = "cbs";
    message.SetProperty("status-code", "202");
    message.integerProperties.push_back("status-code");
    message.SetProperty("name", "sb://x");
    message.data = {"a", "", "b"};
    const std::string bytes = EncodeAmqpMessage(message);
    AmqpMessage back;
    ASSERT_TRUE(DecodeAmqpMessage(bytes.data(), bytes.size(), back));
    EXPECT_EQ(7u, back.messageId.value_or(0));
    EXPECT_EQ("cbs", back.replyTo);
    EXPECT_EQ(message.properties, back.properties);
    EXPECT_EQ(message.data, back.data);
    AmqpMessage cut;
    EXPECT_FALSE(DecodeAmqpMessage(bytes.data(), bytes.size() - 1, cut));
}

} // namespace
