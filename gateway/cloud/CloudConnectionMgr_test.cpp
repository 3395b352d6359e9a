#include "cloud/CloudConnectionMgr.h"
#include "cloud/testsupport/CloudLinkFixture.h"
#include "cloud/testsupport/UuidText.h"

#include <boost/asio/executor_work_guard.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

using Kinds = std::vector<std::string>;

Json::Value Message(const std::string& type, const std::string& member = "", const std::string& value = "")
{
    Json::Value message(Json::objectValue);
    message["type"] = type;
    if (!member.empty())
        message[member] = value;
    return message;
}

using CloudLink = CloudLinkFixture;

// --- The send queue -------------------------------------------------------

TEST_F(CloudLink, MessagesQueuedWhileTheSenderIsDownLeaveInOrderAheadOfTheConnectHeartbeat)
{
    auto transport = Start("azureservicebus");
    ASSERT_NE(transport, nullptr);
    link->SendMessage(Message("first"));
    link->SendMessage(Message("second"));
    link->SendMessage(Message("third"));
    Settle();
    EXPECT_EQ(transport->SentCount(), 0u) << "nothing may leave before the sender is up";
    EXPECT_EQ(link->QueuedCount(), 3u);

    transport->Report(SenderConnected);
    Settle();
    EXPECT_EQ(transport->SentKinds(), (Kinds{"first", "second", "third", "heartbeat", "gatewayversion"}));
    EXPECT_EQ(link->QueuedCount(), 0u);
    EXPECT_EQ(transport->SentJson().back()["version"], "4.2.0");
}

TEST_F(CloudLink, EveryMessageCarriesTheThreeIdsAndACorrelationId)
{
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    link->SendMessage(Message("status", "deviceid", "d-1"));
    link->Send(Message("reply"));
    link->SendText("ignored text", Message("texted"));
    Settle();

    const auto sent = transport->SentJson();
    ASSERT_EQ(sent.size(), 5u);
    std::set<std::string> ids;
    for (const Json::Value& message : sent) {
        EXPECT_EQ(message["systemid"], "sys-1") << message;
        EXPECT_EQ(message["tenantid"], "ten-1") << message;
        EXPECT_EQ(message["gatewayid"], "gw-1") << message;
        EXPECT_FALSE(message.isMember("project_id")) << "no identity is stored under that name";
        EXPECT_TRUE(LooksLikeUuid(message["correlationid"].asString())) << message;
        ids.insert(message["correlationid"].asString());
    }
    EXPECT_EQ(ids.size(), sent.size()) << "each message gets its own correlation id";
    EXPECT_EQ(transport->SentKinds().back(), "texted") << "SendText sends the message, not the text";
}

TEST_F(CloudLink, TextIsCompactWithMembersInNameOrder)
{
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    const std::string text = transport->SentMessages().at(0).text;
    const std::string id = transport->SentJson().at(0)["correlationid"].asString();
    EXPECT_EQ(text, "{\"correlationid\":\"" + id +
                        "\",\"gatewayid\":\"gw-1\",\"systemid\":\"sys-1\",\"tenantid\":\"ten-1\",\"type\":\"heartbeat\"}");
}

TEST_F(CloudLink, StampingAndApplicationProperties)
{
    struct Case {
        const char* name;
        const char* message;
        // Members of the sent text that must hold these values.
        std::map<std::string, std::string> members;
        // The "type" property, empty when none.
        const char* typeProperty;
    };
    const Case cases[] = {
        {"own systemid replaced", R"({"type":"x","systemid":"forged","gatewayid":"other"})",
         {{"systemid", "sys-1"}, {"gatewayid", "gw-1"}}, "x"},
        {"own correlation id kept", R"({"type":"x","correlationid":"mine"})", {{"correlationid", "mine"}}, "x"},
        {"command names the kind", R"({"command":"exit"})", {{"command", "exit"}}, "exit"},
        {"type wins over command", R"({"type":"t","command":"c"})", {}, "t"},
        {"neither type nor command", R"({"data":1})", {}, ""},
        {"number type as text", R"({"type":7})", {}, "7"},
    };
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    const std::size_t before = transport->SentCount();
    for (const Case& c : cases) {
        Json::Value message;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        const std::string source = c.message;
        ASSERT_TRUE(reader->parse(source.data(), source.data() + source.size(), &message, &errors));
        link->SendMessage(message);
    }
    Settle();
    const auto sent = transport->SentMessages();
    const auto json = transport->SentJson();
    ASSERT_EQ(sent.size(), before + std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Json::Value& message = json[before + i];
        for (const auto& [member, value] : c.members)
            EXPECT_EQ(message[member].asString(), value) << c.name;
        MessageProperties expected = {{"sys-1", "systemid"}, {"ten-1", "tenantid"}, {"gw-1", "gatewayid"}};
        if (*c.typeProperty != '\0')
            expected.emplace_back(c.typeProperty, "type");
        EXPECT_EQ(sent[before + i].properties, expected) << c.name;
    }
}

TEST_F(CloudLink, RefusedSendStaysInFrontAndGetsAFreshIdAtEveryAttempt)
{
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    const std::size_t before = transport->SentCount();
    transport->RefuseSends(true);
    link->SendMessage(Message("one"));
    link->SendMessage(Message("two"));
    Json::Value kept = Message("three");
    kept["correlationid"] = "kept-id";
    link->SendMessage(kept);
    Settle();
    EXPECT_EQ(transport->SentCount(), before);
    EXPECT_EQ(link->QueuedCount(), 3u);

    transport->RefuseSends(false);
    link->SendMessage(Message("four"));
    Settle();
    const Kinds kinds = transport->SentKinds();
    EXPECT_EQ(Kinds(kinds.begin() + before, kinds.end()), (Kinds{"one", "two", "three", "four"}));
    EXPECT_EQ(transport->SentJson().at(before + 2)["correlationid"], "kept-id");
    EXPECT_EQ(link->QueuedCount(), 0u);
}

TEST_F(CloudLink, QueueIsBoundedBySettingAndDropsTheOldestWithALogLine)
{
    auto transport = Start("azureservicebus", {{CloudConnectionMgr::SendQueueLimitPath, "3"}});
    for (const char* kind : {"a", "b", "c", "d", "e"})
        link->SendMessage(Message(kind));
    EXPECT_EQ(link->QueuedCount(), 3u);
    EXPECT_EQ(log.Count("Send queue full at 3 messages"), 1u) << "one warning when the queue fills";
    EXPECT_EQ(log.Count("Dropped a queued message of type 'a'"), 1u);
    EXPECT_EQ(log.Count("Dropped a queued message of type 'b'"), 1u);

    transport->Report(SenderConnected);
    Settle();
    // The connect heartbeat joins a full queue too: "c" gives way.
    EXPECT_EQ(transport->SentKinds(), (Kinds{"d", "e", "heartbeat", "gatewayversion"}));
    EXPECT_TRUE(log.Contains("3 messages were dropped while the send queue was full"));
}

TEST_F(CloudLink, QueueLimitSettingThatIsNoNumberKeepsTheDefault)
{
    for (const char* text : {"ten", "0", "-5", "12abc", "1000001", "99999999999999999999"}) {
        log.Clear();
        Start("azureservicebus", {{CloudConnectionMgr::SendQueueLimitPath, text}});
        EXPECT_TRUE(log.Contains("Setting /gateway/connectioninfo/sendqueuelimit '" + std::string(text) +
                                 "' is refused: a whole number from 1 to 1000000; 10000 serves"))
            << text;
    }
}

TEST_F(CloudLink, QueueSurvivesARestartOfTheLink)
{
    link->SetTiming(HeartbeatTiming());
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    transport->Report(ReceiverConnected);
    Settle();
    transport->RefuseSends(true);
    link->SendMessage(Message("kept-1"));
    link->SendMessage(Message("kept-2"));
    // Silence: the link restarts and opens both links again.
    ASSERT_TRUE(RunUntil([&] { return transport->DeInits() == 1 && transport->SenderOpens() == 2; }));
    EXPECT_TRUE(log.Contains("CloudConnectionMgr: Restarting connection"));
    EXPECT_GE(link->QueuedCount(), 2u) << "a restart must not lose what waits";

    transport->RefuseSends(false);
    transport->Report(SenderConnected);
    Settle();
    const Kinds kinds = transport->SentKinds();
    const auto first = std::find(kinds.begin(), kinds.end(), "kept-1");
    ASSERT_NE(first, kinds.end());
    ASSERT_NE(first + 1, kinds.end());
    EXPECT_EQ(*(first + 1), "kept-2");
}

TEST_F(CloudLink, NothingGoesIntoLinksBeingClosedByARestart)
{
    link->SetTiming(HeartbeatTiming());
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    transport->Report(ReceiverConnected);
    Settle();
    // A reply that comes while the transport closes its links.
    transport->OnDeInit([&] { link->SendMessage(Message("during-close")); });
    ASSERT_TRUE(RunUntil([&] { return transport->SenderOpens() == 2; }));
    for (const auto& sent : transport->SentMessages())
        EXPECT_FALSE(sent.whileClosed) << sent.text;
    EXPECT_EQ(link->QueuedCount(), 1u);
    transport->Report(SenderConnected);
    Settle();
    // The timers may add heartbeats of their own after these.
    const Kinds kinds = transport->SentKinds();
    const auto held = std::find(kinds.begin(), kinds.end(), "during-close");
    ASSERT_GE(std::distance(held, kinds.end()), 3);
    EXPECT_EQ(Kinds(held, held + 3), (Kinds{"during-close", "heartbeat", "gatewayversion"}));
}

TEST_F(CloudLink, ShutdownSendsTheExitAtOnceThenDropsWhatIsLeftAndIgnoresEvents)
{
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    OnStrand([&] { link->Shutdown(); });
    const auto sent = transport->SentMessages();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(transport->SentKinds().back(), "exit");
    EXPECT_EQ(sent.back().properties.back(), (MessageProperty{"exit", "type"}));
    EXPECT_EQ(transport->DeInits(), 1);

    // A late event of the closed transport changes nothing and schedules
    // nothing.
    const int opens = transport->SenderOpens();
    transport->Report(SenderDisconnected);
    transport->Report(ReceiverDisconnected);
    RunFor(ShortTiming().reconnectDelay * 5);
    EXPECT_EQ(transport->SenderOpens(), opens);
    EXPECT_EQ(transport->ReceiverOpens(), 1);
    EXPECT_FALSE(log.Contains("reconnecting"));

    // A late message does not arm the heartbeat timers.
    transport->Deliver(R"({"type":"x"})");
    Settle();
    EXPECT_TRUE(log.Has(ABS_WARNING, "CloudConnectionMgr: Hearbeat is not reseting because of state is shutting down"));
    EXPECT_TRUE(log.Has(ABS_WARNING,
                        "CloudConnectionMgr: Hearbeat check is not reseting because of state is shutting down"));
}

TEST_F(CloudLink, ShutdownWithTheSenderDownDropsTheQueueWithALogLine)
{
    auto transport = Start("azureservicebus");
    link->SendMessage(Message("waiting"));
    OnStrand([&] { link->Shutdown(); });
    EXPECT_EQ(transport->SentCount(), 0u);
    EXPECT_EQ(link->QueuedCount(), 0u);
    EXPECT_TRUE(log.Contains("2 unsent messages dropped as the link ends"));
}

// --- Links and events -----------------------------------------------------

TEST_F(CloudLink, ProviderNamesAreExact)
{
    for (const char* provider : {"RabbitMQ", "rabbitmq ", "azure", ""}) {
        log.Clear();
        Store(provider);
        link->Init();
        EXPECT_TRUE(log.Has(ABS_CRITICAL, "CloudConnectionMgr: Service provider unrecognized")) << provider;
    }
    EXPECT_TRUE(transports.Made().empty());
}

TEST_F(CloudLink, LostLinksAreOpenedAgainAfterTheDelayEachOnItsOwn)
{
    auto transport = Start("azureservicebus");
    EXPECT_EQ(transport->SenderOpens(), 1);
    EXPECT_EQ(transport->ReceiverOpens(), 1);
    transport->Report(SenderDisconnected);
    ASSERT_TRUE(RunUntil([&] { return transport->SenderOpens() == 2; }));
    EXPECT_EQ(transport->ReceiverOpens(), 1);
    transport->Report(ReceiverDisconnected);
    ASSERT_TRUE(RunUntil([&] { return transport->ReceiverOpens() == 2; }));
    EXPECT_EQ(transport->SenderOpens(), 2);
    EXPECT_TRUE(log.Has(ABS_INFO, "CloudConnectionMgr: sender reconnecting"));
    EXPECT_TRUE(log.Has(ABS_INFO, "CloudConnectionMgr: receiver reconnecting."));
}

TEST_F(CloudLink, OnConnectedActionRunsAfterTheVersionAtEveryConnect)
{
    std::vector<std::size_t> sentAtCall;
    std::shared_ptr<RecordingTransport> transport;
    link->SetConnectedCallback([&] { sentAtCall.push_back(transport->SentCount()); });
    transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    transport->Report(SenderDisconnected);
    transport->Report(SenderConnected);
    Settle();
    EXPECT_EQ(sentAtCall, (std::vector<std::size_t>{2, 4}));
}

TEST_F(CloudLink, InitAgainClosesTheOldTransportAndIgnoresItsEvents)
{
    auto first = Start("azureservicebus");
    first->Report(SenderConnected);
    Settle();
    const std::size_t firstSent = first->SentCount();
    auto second = Start("azureservicebus");
    ASSERT_NE(first, second);
    EXPECT_EQ(first->DeInits(), 1);
    link->SendMessage(Message("between"));
    first->Report(SenderConnected);
    Settle();
    EXPECT_EQ(first->SentCount(), firstSent);
    EXPECT_EQ(second->SentCount(), 0u) << "the new sender is not up yet";
    second->Report(SenderConnected);
    Settle();
    EXPECT_EQ(second->SentKinds(), (Kinds{"between", "heartbeat", "gatewayversion"}));
}

// --- Received messages ----------------------------------------------------

struct SinkCall {
    std::string requestId;
    std::shared_ptr<IClientConnection> connection;
    Json::Value message;
};

class CloudLinkReceiving : public CloudLinkFixture {
protected:
    CloudLinkReceiving()
    {
        link->SetCommandSink([this](const std::string& id, const std::shared_ptr<IClientConnection>& connection,
                                    const Json::Value& message) {
            calls.push_back({id, connection, message});
            if (message.get("throw", false).asBool())
                throw std::runtime_error("handler fault");
        });
    }

    std::vector<SinkCall> calls;
};

TEST_F(CloudLinkReceiving, CommandsReachTheSinkWithAFreshIdAndTheLinkAsConnection)
{
    auto transport = Start("azureservicebus");
    transport->Deliver(R"({"type":"version"})");
    transport->Deliver(R"({"type":"version"})");
    Settle();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message["type"], "version");
    EXPECT_EQ(calls[0].connection.get(), static_cast<IClientConnection*>(link.get()));
    EXPECT_TRUE(LooksLikeUuid(calls[0].requestId));
    EXPECT_NE(calls[0].requestId, calls[1].requestId);
}

TEST_F(CloudLinkReceiving, HeartbeatCommandIsAnsweredAndGoesNoFurther)
{
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    const std::size_t before = transport->SentCount();
    transport->Deliver(R"({"command":"heartbeat"})");
    Settle();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(transport->SentCount(), before + 1);
    EXPECT_EQ(transport->SentKinds().back(), "heartbeat");
    EXPECT_TRUE(log.Has(ABS_INFO, "CloudConnectionMgr: Heartbeat received."));

    // Only "command" makes a heartbeat command.
    transport->Deliver(R"({"type":"heartbeat"})");
    transport->Deliver(R"({"command":["heartbeat"]})");
    Settle();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(transport->SentCount(), before + 1);
}

TEST_F(CloudLinkReceiving, TextsThatAreNoJsonObjectAreDroppedWithALogLine)
{
    const char* texts[] = {"garbage", "[1,2]", "42", "\"text\"", "", "{\"open\":", "null"};
    auto transport = Start("azureservicebus");
    for (const char* text : texts) {
        log.Clear();
        transport->Deliver(text);
        Settle();
        EXPECT_TRUE(log.Contains("that is not a JSON object")) << text;
    }
    EXPECT_TRUE(calls.empty());
    transport->Deliver(R"({"type":"after"})");
    Settle();
    ASSERT_EQ(calls.size(), 1u) << "the link goes on after a bad text";
}

TEST_F(CloudLinkReceiving, PollLoopGoesOnAfterABadTextAndAFailingCommand)
{
    auto transport = Start("rabbitmq");
    transport->QueueIncoming("not json");
    transport->QueueIncoming(R"({"type":"boom","throw":true})");
    transport->QueueIncoming(R"({"type":"fine"})");
    ASSERT_TRUE(RunUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls[1].message["type"], "fine");
    EXPECT_TRUE(log.Contains("A received command failed: handler fault"));
    EXPECT_EQ(transport->Polls(), transport->PollsOnStrand());
}

TEST_F(CloudLinkReceiving, PollTimerIsArmedAgainWhenTheReceiverReconnectsAfterARestart)
{
    link->SetTiming(HeartbeatTiming());
    auto transport = Start("rabbitmq");
    ASSERT_TRUE(RunUntil([&] { return transport->Polls() > 2; }));
    // Silence restarts the link; the transport opens both links again at once.
    ASSERT_TRUE(RunUntil([&] { return transport->DeInits() == 1 && transport->ReceiverOpens() == 2; }));
    const int polls = transport->Polls();
    transport->QueueIncoming(R"({"type":"after-restart"})");
    ASSERT_TRUE(RunUntil([&] { return !calls.empty(); })) << "no poll after the restart";
    EXPECT_GT(transport->Polls(), polls);
    EXPECT_EQ(calls[0].message["type"], "after-restart");
}

TEST_F(CloudLinkReceiving, RabbitOrderHeartbeatAndVersionBeforeWhatInitsCallerSends)
{
    auto transport = Start("rabbitmq");
    link->SendMessage(Message("gatewayready"));
    Settle();
    EXPECT_EQ(transport->SentKinds(), (Kinds{"heartbeat", "gatewayversion", "gatewayready"}));
}

// --- Heartbeat ------------------------------------------------------------

TEST_F(CloudLink, SilenceSendsAHeartbeatThenRestartsTheLink)
{
    link->SetTiming(HeartbeatTiming());
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    transport->Report(ReceiverConnected);
    Settle();
    ASSERT_TRUE(RunUntil([&] { return transport->SentCount() >= 3; }));
    const Kinds sent = transport->SentKinds();
    EXPECT_EQ(Kinds(sent.begin(), sent.begin() + 3), (Kinds{"heartbeat", "gatewayversion", "heartbeat"}));
    EXPECT_TRUE(log.Has(ABS_INFO, "CloudConnectionMgr: Heartbeat send directly."));
    EXPECT_EQ(transport->DeInits(), 0) << "the restart waits for the longer wait";

    ASSERT_TRUE(RunUntil([&] { return transport->DeInits() == 1; }));
    EXPECT_TRUE(log.Has(ABS_WARNING, "CloudConnectionMgr: Heartbeat is not received"));
    ASSERT_TRUE(RunUntil([&] { return transport->SenderOpens() == 2 && transport->ReceiverOpens() == 2; }));
}

TEST_F(CloudLink, NoRestartWhileAReceiverIsBeingOpened)
{
    link->SetTiming(HeartbeatTiming());
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle(); // the receiver never reports: connecting stays set
    ASSERT_TRUE(RunUntil([&] { return log.Contains("CloudConnectionMgr: Connecting in progress."); }));
    EXPECT_EQ(transport->DeInits(), 0);
}

TEST_F(CloudLink, ACheckThatFoundTheLinkConnectingComesAgain)
{
    link->SetTiming(HeartbeatTiming());
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    ASSERT_TRUE(RunUntil([&] { return log.Contains("CloudConnectionMgr: Connecting in progress."); }));
    // The receiver comes up; the cloud stays silent, and the next check
    // restarts the link.
    transport->Report(ReceiverConnected);
    ASSERT_TRUE(RunUntil([&] { return transport->DeInits() == 1; }));
    EXPECT_TRUE(log.Contains("CloudConnectionMgr: Restarting connection"));
}

TEST_F(CloudLink, AnUnregisteredGatewaySendsNoHeartbeatAndKeepsItsLink)
{
    link->SetTiming(HeartbeatTiming());
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    transport->Report(ReceiverConnected);
    Settle();
    // Between the link's own work, so that what it sent up to here is known.
    std::size_t sentBefore = 0, checksBefore = 0, waitsBefore = 0;
    OnStrand([&] {
        ConfigManager::GetInstance()->SetGatewayRegistered(false);
        sentBefore = transport->SentCount();
        checksBefore = log.Count("CloudConnectionMgr: Heartbeat WD received EC is system:0");
        waitsBefore = log.Count("CloudConnectionMgr: Heartbeat Wait received EC is ");
    });
    // A check and a wait of the timers come due after it.
    ASSERT_TRUE(RunUntil([&] {
        return log.Count("CloudConnectionMgr: Heartbeat WD received EC is system:0") > checksBefore &&
               log.Count("CloudConnectionMgr: Heartbeat Wait received EC is ") > waitsBefore;
    }));
    EXPECT_EQ(transport->SentCount(), sentBefore) << "an unregistered gateway sent a heartbeat";
    const Kinds sent = transport->SentKinds();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(Kinds(sent.begin(), sent.begin() + 2), (Kinds{"heartbeat", "gatewayversion"}));
    EXPECT_EQ(transport->DeInits(), 0);
}

TEST_F(CloudLink, EveryReceivedMessageKeepsTheLinkAlive)
{
    CloudLinkTiming timing = ShortTiming();
    timing.heartbeatPeriod = std::chrono::hours(1);
    // Long beside the 50 ms between messages, so that a test thread held
    // back under load does not leave a gap as long as the wait.
    timing.heartbeatWait = std::chrono::milliseconds(1000);
    link->SetTiming(timing);
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    transport->Report(ReceiverConnected);
    Settle();
    // Messages far closer together than the wait, for three waits.
    for (int i = 0; i < 60; ++i) {
        transport->Deliver(i % 2 ? "not even json" : R"({"type":"x"})");
        RunFor(50ms);
    }
    EXPECT_EQ(transport->DeInits(), 0);
    ASSERT_TRUE(RunUntil([&] { return transport->DeInits() == 1; }));
}

// --- Threads --------------------------------------------------------------

TEST_F(CloudLink, SendsFromWorkerThreadsReachTheTransportOnTheStrandInTheirOrder)
{
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    Settle();
    const std::size_t before = transport->SentCount();

    constexpr int Threads = 4;
    constexpr int PerThread = 200;
    auto guard = boost::asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                Json::Value message = Message("w");
                message["thread"] = t;
                message["seq"] = i;
                link->SendMessage(message);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    // The link is shut down from this foreign thread while the loop runs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (transport->SentCount() < before + Threads * PerThread && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    link->Shutdown();
    guard.reset();
    io.stop();
    loop.join();

    const auto sent = transport->SentMessages();
    const auto json = transport->SentJson();
    std::vector<int> next(Threads, 0);
    int received = 0;
    for (std::size_t i = before; i < sent.size(); ++i) {
        EXPECT_TRUE(sent[i].onStrand) << "transport called off the strand";
        if (json[i]["type"] != "w")
            continue;
        const int t = json[i]["thread"].asInt();
        EXPECT_EQ(json[i]["seq"].asInt(), next[t]) << "thread " << t;
        next[t] = json[i]["seq"].asInt() + 1;
        ++received;
    }
    EXPECT_EQ(received, Threads * PerThread);
    EXPECT_EQ(transport->SentKinds().back(), "exit");
}

TEST_F(CloudLink, ShutdownFromAnotherThreadWaitsForTheStrand)
{
    auto transport = Start("azureservicebus");
    transport->Report(SenderConnected);
    auto guard = boost::asio::make_work_guard(io);
    std::thread loop([&] { io.run(); });
    link->Shutdown();
    // Done once Shutdown has returned: no wait here.
    EXPECT_EQ(transport->SentKinds().back(), "exit");
    EXPECT_EQ(transport->DeInits(), 1);
    guard.reset();
    io.stop();
    loop.join();
}

// --- Traffic dump ---------------------------------------------------------

TEST_F(CloudLinkReceiving, TrafficDumpMasksSecretsBothWays)
{
    auto transport = Start("azureservicebus", {{"/gateway/debug/cloudtrafficdump", "true"}});
    transport->Report(SenderConnected);
    Settle();
    Json::Value secret = Message("auth", "password", "Hunter2-Marker-Sent");
    link->SendMessage(secret);
    transport->Deliver(R"({"command":"setverificationcode","data":{"code":"Code-Marker-New","current":"Code-Marker-Current"}})");
    transport->Deliver("garbage \"password\":\"Plain-Marker-Text\"");
    Settle();
    std::size_t rx = 0;
    std::size_t tx = 0;
    for (const std::string& text : log.Texts()) {
        // Markers that no correlation id, port or time can hold.
        for (const char* secret : {"Hunter2-Marker-Sent", "Code-Marker-New", "Code-Marker-Current", "Plain-Marker-Text"})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        rx += text.rfind("CDUMP RX ", 0) == 0 ? 1 : 0;
        tx += text.rfind("CDUMP TX ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(rx, 2u);
    EXPECT_EQ(tx, transport->SentCount()) << "one TX line per sent text";
    EXPECT_TRUE(log.Contains("\"password\":\"***\""));
}

TEST_F(CloudLinkReceiving, TrafficDumpMasksCloudCredentialsInEveryForm)
{
    auto transport = Start("azureservicebus", {{"/gateway/debug/cloudtrafficdump", "true"}});
    transport->Report(SenderConnected);
    Settle();
    // Each text carries the secret "S3cr3t" once, in a form a peer may choose.
    const char* received[] = {
        R"({"command":"register","data":{"sastoken":"S3cr3t"}})",
        R"({"command":"register","data":{"SasPrimaryKey":"S3cr3t"}})",
        R"({"command":"auth","data":{"pass\u0077ord":"S3cr3t"}})",
        R"({"command":"firmwareupgrade","data":{"url":"https://admin:S3cr3t@files.example/fw.zip"}})",
        R"({"command":"downloadfile","data":{"url":"https://files.example/fw.zip?sv=1&sig=S3cr3t"}})",
        R"({"command":"downloadfile","data":{"url":"https://files.example/get?user=a&password=S3cr3t"}})",
        R"({"command":"set","data":{"deviceid":["g"],"request":[{"path":"/configuration/network/wifi/psk","value":"S3cr3t"}]}})",
        R"({"command":"deviceexec","data":{"headers":{"authorization":"Bearer S3cr3t"}}})",
        R"({"command":"deviceexec","data":{"pin":"S3cr3t","pass_word":"S3cr3t"}})",
        R"({"command":"deviceexec","data":{"reply":"{\"wifi\":{\"password\":\"S3cr3t\"}}"}})",
    };
    for (const char* text : received)
        transport->Deliver(text);
    Settle();
    std::size_t rx = 0;
    for (const std::string& text : log.Texts()) {
        EXPECT_EQ(text.find("S3cr3t"), std::string::npos) << text;
        rx += text.rfind("CDUMP RX ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(rx, std::size(received));
}

// A set of a parameter whose path marks it secret, a code sent as a number
// and a registration code: masked in the dump both ways.
TEST_F(CloudLinkReceiving, TrafficDumpMasksSecretParametersNumbersAndRegistrationCodes)
{
    auto transport = Start("azureservicebus", {{"/gateway/debug/cloudtrafficdump", "true"}});
    transport->Report(SenderConnected);
    Settle();
    link->SendMessage(Message("register", "GatewayRegistrationCode", "Registration-Marker-Sent"));
    const char* received[] = {
        R"({"command":"set","data":{"deviceid":["g"],"request":[{"path":"/configuration/network/wifi/password","value":"Wifi-Marker-Value"}]}})",
        R"({"command":"setverificationcode","data":{"code":918273645091}})",
        R"({"command":"register","data":{"GatewayRegistrationCode":"Registration-Marker-Received"}})",
    };
    for (const char* text : received)
        transport->Deliver(text);
    Settle();
    std::size_t rx = 0;
    for (const std::string& text : log.Texts()) {
        for (const char* secret :
             {"Wifi-Marker-Value", "918273645091", "Registration-Marker-Sent", "Registration-Marker-Received"})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        rx += text.rfind("CDUMP RX ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(rx, std::size(received));
    EXPECT_TRUE(log.Contains(R"("path":"/configuration/network/wifi/password","value":"***")"));
    EXPECT_TRUE(log.Contains(R"("code":"***")"));
}

TEST_F(CloudLink, TrafficDumpWritesTxOnlyAfterASuccessfulSend)
{
    auto transport = Start("azureservicebus");
    link->SetTrafficDump(true);
    transport->Report(SenderConnected);
    Settle();
    transport->RefuseSends(true);
    link->SendMessage(Message("refused"));
    Settle();
    EXPECT_EQ(log.Count("CDUMP TX"), transport->SentCount());
    EXPECT_EQ(log.Count("refused"), 0u);
}

// --- The production waits, once ----------------------------------------

class CloudLinkRealTiming : public CloudLinkFixture {
protected:
    CloudLinkRealTiming() { link->SetTiming(CloudLinkTiming{}); }
};

TEST_F(CloudLinkRealTiming, HeartbeatAfter35SecondsOfSilenceRestartAfter87AndAHalf)
{
    auto transport = Start("azureservicebus");
    // Read before the link hears of the connection, so that no wait it arms
    // starts before this clock does.
    const auto connected = std::chrono::steady_clock::now();
    transport->Report(SenderConnected);
    transport->Report(ReceiverConnected);
    Settle();
    ASSERT_EQ(transport->SentCount(), 2u);
    ASSERT_TRUE(RunUntil([&] { return transport->SentCount() == 3; }, 60s));
    const auto heartbeat = std::chrono::steady_clock::now() - connected;
    EXPECT_EQ(transport->SentKinds().back(), "heartbeat");
    EXPECT_GE(heartbeat, 35s);
    EXPECT_LT(heartbeat, 45s);
    EXPECT_EQ(transport->DeInits(), 0);

    ASSERT_TRUE(RunUntil([&] { return transport->DeInits() == 1; }, 80s));
    const auto restart = std::chrono::steady_clock::now() - connected;
    EXPECT_GE(restart, 87500ms);
    EXPECT_LT(restart, 97500ms);
    EXPECT_EQ(transport->SentCount(), 3u) << "one heartbeat in the silence: the watchdog is not re-armed by itself";
}

} // namespace
