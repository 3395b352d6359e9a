// Subscriptions end to end: the gateway as its host runs it, qntldev devices
// on loopback, WebSocket clients that subscribe and read their events.
#include "core/ConfigManager.h"
#include "core/GatewayStrand.h"
#include "core/testsupport/CloudRecorder.h"
#include "core/testsupport/WaitUntil.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"
#include "handlers/GatewayConnectionEndPoint.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <gtest/gtest.h>
#include <signal.h>
#if defined(QNTL_ASAN)
#include <sanitizer/lsan_interface.h>
#endif
#include <json/json.h>

#include <fstream>
#include <functional>
#include <map>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kGain = "/Audio/Main/Gain";

std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// The gateway's store: its WebSocket port, the given settings and static
// routes to the devices' ports.
SettingsStore::DocumentText GatewayDocument(unsigned short wsPort, const std::vector<uint16_t>& ports,
                                            std::vector<SettingsStore::Setting> settings)
{
    settings.push_back({"/configuration/device/name", "SubsGateway"});
    settings.push_back({"/configuration/device/guid", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c55}"});
    settings.push_back({"/gateway/connectioninfo/webendpointport", std::to_string(wsPort)});
    Json::Value root;
    std::istringstream in(SettingsStore::Document(settings));
    Json::CharReaderBuilder builder;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
    root["configuration"]["network"][".kind"] = "obj";
    root["configuration"]["network"]["routes"] = StaticRoutes(ports);
    return {Json::writeString(Json::StreamWriterBuilder(), root)};
}

// A WebSocket client that keeps what it read while it looked for something.
struct Client {
    explicit Client(unsigned short port) : ws(port, 15) {}

    // The first message (read now or kept from before) that `want` takes;
    // null when none came in time. Messages passed over are kept.
    Json::Value Next(const std::function<bool(const Json::Value&)>& want)
    {
        for (auto it = kept.begin(); it != kept.end(); ++it)
            if (want(*it)) {
                Json::Value found = *it;
                kept.erase(it);
                return found;
            }
        for (;;) {
            const std::string text = ws.Read();
            if (text.empty())
                return Json::Value();
            Json::Value message;
            std::istringstream in(text);
            Json::CharReaderBuilder builder;
            std::string errors;
            if (!Json::parseFromStream(builder, in, &message, &errors))
                continue;
            if (want(message))
                return message;
            kept.push_back(message);
        }
    }
    Json::Value NextOfType(const std::string& type)
    {
        return Next([&](const Json::Value& m) { return m["type"] == type || m["command"] == type; });
    }

    WsTestClient ws;
    std::vector<Json::Value> kept;
};

class GatewaySubscriptions : public ::testing::Test {
protected:
    // `exclusions`: the command words the device says it does not take.
    void StartDevice(int n, const std::string& exclusions = "")
    {
        device = std::make_unique<Node>("gwsub", "SubsDevice", n);
        number = n;
        if (!exclusions.empty()) {
            Json::Value root;
            std::ifstream in(device->process.Dir() / "Descriptor.json");
            Json::CharReaderBuilder builder;
            std::string errors;
            ASSERT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors;
            root["configuration"]["device"]["exclusions"][".value"] = exclusions;
            device->process.WriteFile("Descriptor.json", Json::writeString(Json::StreamWriterBuilder(), root));
        }
        ASSERT_TRUE(device->Start());
    }
    void StopDevice()
    {
        device->process.Kill();
        ASSERT_TRUE(WaitConnected(false));
    }
    // A new device process on the old port, reached again.
    void BringBackDevice()
    {
        RestartDevice();
        // Loopback has no announcements: the engine is asked to reach the
        // device again, as discovery would when it hears from it.
        RunOnGatewayStrand([this] {
            host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(Guid())->Connect();
        });
        ASSERT_TRUE(WaitConnected(true));
    }
    // The device goes away and comes back: a new process on the same port,
    // with the example's values again.
    void RestartDevice()
    {
        const uint16_t port = device->port;
        device.reset();
        device = std::make_unique<Node>("gwsub", "SubsDevice", number);
        device->port = port;
        device->conf = CommonConf(port, "SubsDevice", number);
        ASSERT_TRUE(device->Start());
    }
    void StartGateway(std::vector<SettingsStore::Setting> settings)
    {
        wsPort = GatewayTestHost::FreePort();
        host = std::make_unique<GatewayTestHost>(GatewayDocument(wsPort, {device->port}, std::move(settings)));
        ASSERT_TRUE(host->Start([this] {
            // Devices are found again by asking the static routes often.
            host->Engine().GetDiscoveryService()->SetDiscoSend(true);
            host->Engine().GetDiscoveryService()->SetKeepaliveDiscoInterval(1000);
        }));
        ASSERT_TRUE(WaitConnected(true));
    }
    bool Connected()
    {
        bool connected = false;
        RunOnGatewayStrand([&] {
            auto found = host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(Guid());
            connected = found && found->IsConnected();
        });
        return connected;
    }
    bool WaitConnected(bool connected)
    {
        return WaitUntil([&] { return Connected() == connected; }, 30);
    }
    std::string Guid() const { return GuidFor(number); }
    void TearDown() override
    {
        if (HasFailure() && host)
            for (const auto& entry : host->log.Entries())
                std::cout << "log " << entry.level << " " << entry.text.substr(0, 300) << "\n";
        if (HasFailure() && device)
            std::cout << "device output:\n" << device->process.Output() << "\n";
        host.reset();
        device.reset();
    }
    std::string OnChange(const std::string& command, const std::string& path) const
    {
        return R"({"command":")" + command + R"(","data":{"subscriptions":[{"subscriptiontype":"onchange",)"
               R"("deviceid":[")" + Guid() + R"("],"request":[{"path":")" + path + R"(","format":"variant"}]}]}})";
    }

    std::unique_ptr<Node> device;
    int number = 0;
    unsigned short wsPort = 0;
    std::unique_ptr<GatewayTestHost> host;
};

bool IsParameter(const Json::Value& m, const std::string& path)
{
    return m["type"] == "deviceparameter" && m["data"]["publish"][0]["path"] == path;
}

TEST_F(GatewaySubscriptions, OnChangeValuesComeFromTheDeviceTheCacheAndBackAfterARestart)
{
    StartDevice(61);
    StartGateway({});
    Client first(wsPort);
    first.ws.Send(OnChange("subscribe", kGain));
    const Json::Value processing = first.NextOfType("subscribe");
    EXPECT_EQ(processing["status"], 0);
    EXPECT_EQ(processing["message"], "Processing");
    const Json::Value initial = first.NextOfType("initialsubscription");
    ASSERT_EQ(initial["status"], 0) << Compact(initial);
    EXPECT_EQ(initial["data"]["deviceid"], Guid());
    EXPECT_EQ(initial["data"]["subscriptiontype"], "onchange");
    ASSERT_EQ(initial["data"]["publish"].size(), 1u) << Compact(initial);
    EXPECT_EQ(initial["data"]["publish"][0]["path"], kGain);
    ASSERT_TRUE(initial["data"]["publish"][0].isMember("value")) << Compact(initial);

    device->process.Send("set " + kGain + " 3");
    const Json::Value changed = first.Next([](const Json::Value& m) { return IsParameter(m, kGain); });
    ASSERT_FALSE(changed.isNull()) << "no event for the set";
    EXPECT_EQ(changed["status"], 0);
    EXPECT_EQ(changed["data"]["deviceid"], Guid());
    EXPECT_NE(Compact(changed["data"]["publish"][0]["value"]).find('3'), std::string::npos) << Compact(changed);

    // A second client is answered from the value held, without the device.
    Client second(wsPort);
    second.ws.Send(OnChange("subscribe", kGain));
    const Json::Value cached = second.NextOfType("initialsubscription");
    ASSERT_EQ(cached["status"], 0) << Compact(cached);
    EXPECT_EQ(cached["data"]["publish"][0]["value"], changed["data"]["publish"][0]["value"]);
    EXPECT_EQ(host->log.Count("ChangeSubscription: New subscriptions to device"), 1u);

    // The device restarts: the gateway subscribes again by itself, and the
    // device's (fresh) value reaches both clients.
    StopDevice();
    BringBackDevice();
    for (Client* client : {&first, &second}) {
        const Json::Value again = client->Next([](const Json::Value& m) {
            return IsParameter(m, kGain) && Compact(m["data"]["publish"][0]["value"]).find('3') == std::string::npos;
        });
        ASSERT_FALSE(again.isNull()) << "no value after the restart";
    }
    device->process.Send("set " + kGain + " 7");
    for (Client* client : {&first, &second}) {
        const Json::Value seven = client->Next([](const Json::Value& m) {
            return IsParameter(m, kGain) && Compact(m["data"]["publish"][0]["value"]).find('7') != std::string::npos;
        });
        EXPECT_FALSE(seven.isNull()) << "the device was not subscribed again";
    }

    // One client leaves the pair: the other still holds it, so nothing
    // goes to the device; the last one's unsubscribe does.
    const Json::Value left = first.ws.Ask(OnChange("unsubscribe", kGain));
    EXPECT_EQ(left["status"], 0) << Compact(left);
    EXPECT_EQ(host->log.Count("ChangeSubscription: UnSubscribing to Device"), 0u);
    const Json::Value last = second.ws.Ask(OnChange("unsubscribe", kGain));
    EXPECT_EQ(last["status"], 0) << Compact(last);
    EXPECT_EQ(host->log.Count("ChangeSubscription: UnSubscribing to Device"), 1u);
    const Json::Value again = second.ws.Ask(OnChange("unsubscribe", kGain));
    EXPECT_EQ(again["status"], 19) << Compact(again);
    EXPECT_EQ(again["data"]["subscriptions"][0]["errorcode"], 4) << Compact(again);
}

TEST_F(GatewaySubscriptions, ADeviceWithoutMultiGetIsSubscribedOnePairAtATimeAndItsValuesKept)
{
    StartDevice(64, "mget");
    StartGateway({});
    const std::string both = R"([{"path":"/Audio/Main/Gain","format":"variant"},)"
                             R"({"path":"/Audio/Main/Delay","format":"variant"}])";
    const std::string request = R"({"command":"subscribe","data":{"subscriptions":[{"subscriptiontype":"onchange",)"
                                R"("deviceid":[")" + Guid() + R"("],"request":)" + both + "}]}}";
    Client first(wsPort);
    first.ws.Send(request);
    const Json::Value initial = first.NextOfType("initialsubscription");
    ASSERT_EQ(initial["data"]["publish"].size(), 2u) << Compact(initial);
    for (const Json::Value& entry : initial["data"]["publish"])
        EXPECT_TRUE(entry.isMember("value")) << Compact(initial);
    EXPECT_EQ(host->log.Count("ChangeSubscription: @Subscribe from Device"), 2u) << "one subscribe per pair";

    // The pieces' values are held: the next client needs no device traffic.
    Client second(wsPort);
    second.ws.Send(request);
    const Json::Value cached = second.NextOfType("initialsubscription");
    ASSERT_EQ(cached["data"]["publish"].size(), 2u) << Compact(cached);
    EXPECT_EQ(cached["data"]["publish"][0]["value"], initial["data"]["publish"][0]["value"]);
    EXPECT_EQ(host->log.Count("ChangeSubscription: New subscriptions to device"), 1u);
}

TEST_F(GatewaySubscriptions, RequestsForAnAbsentDeviceAreSavedAndSentWhenItIsBack)
{
    StartDevice(65);
    StartGateway({});
    Client holder(wsPort);
    Client leaver(wsPort);
    // Both hold the gain; the leaver alone holds the delay.
    holder.ws.Send(OnChange("subscribe", kGain));
    ASSERT_EQ(holder.NextOfType("initialsubscription")["status"], 0);
    leaver.ws.Send(OnChange("subscribe", kGain));
    ASSERT_EQ(leaver.NextOfType("initialsubscription")["status"], 0);
    leaver.ws.Send(OnChange("subscribe", "/Audio/Main/Delay"));
    ASSERT_EQ(leaver.NextOfType("initialsubscription")["status"], 0);

    StopDevice();
    Client late(wsPort);
    late.ws.Send(OnChange("subscribe", "/Audio/Main/Mode"));
    EXPECT_EQ(late.NextOfType("subscribe")["message"], "Processing");
    const Json::Value saved = late.NextOfType("initialsubscription");
    EXPECT_EQ(saved["status"], 30) << Compact(saved);
    EXPECT_EQ(saved["message"], "Device off-line un/subscription request saved");
    for (const char* path : {"/Audio/Main/Gain", "/Audio/Main/Delay"}) {
        const Json::Value left = leaver.ws.Ask(OnChange("unsubscribe", path));
        EXPECT_EQ(left["status"], 0) << Compact(left);
        EXPECT_EQ(left["data"]["subscriptions"][0]["status"], 31) << Compact(left);
    }

    BringBackDevice();
    // The saved subscribe is sent: its client gets the value as a change.
    EXPECT_FALSE(late.Next([](const Json::Value& m) { return IsParameter(m, "/Audio/Main/Mode"); }).isNull());
    EXPECT_FALSE(holder.Next([](const Json::Value& m) { return IsParameter(m, kGain); }).isNull());
    // The gain is still held, so it stays subscribed; the delay went with
    // its last client, value and all: asking for it again asks the device.
    device->process.Send("set " + kGain + " 5");
    EXPECT_FALSE(holder.Next([](const Json::Value& m) {
                     return IsParameter(m, kGain) && Compact(m["data"]["publish"][0]["value"]).find('5') != std::string::npos;
                 }).isNull());
    const std::size_t asked = host->log.Count("ChangeSubscription: New subscriptions to device");
    holder.ws.Send(OnChange("subscribe", "/Audio/Main/Delay"));
    EXPECT_EQ(holder.NextOfType("initialsubscription")["status"], 0);
    EXPECT_EQ(host->log.Count("ChangeSubscription: New subscriptions to device"), asked + 1);
}

TEST_F(GatewaySubscriptions, ARequestTheDeviceDoesNotAnswerIsGivenUpAndItsLateReplyCompletesNothing)
{
    StartDevice(66);
    StartGateway({});
    Client first(wsPort);
    first.ws.Send(OnChange("subscribe", kGain));
    ASSERT_EQ(first.NextOfType("initialsubscription")["status"], 0);

    // The device stops answering, its connection stays.
    ASSERT_TRUE(device->process.Pause());
    Client second(wsPort);
    second.ws.Send(OnChange("subscribe", "/Audio/Main/Delay"));
    EXPECT_EQ(second.NextOfType("subscribe")["message"], "Processing");
    // A pair whose value is held needs the device free, not the device: it
    // is answered once the unanswered request has been given up.
    Client third(wsPort);
    third.ws.Send(OnChange("subscribe", kGain));
    const Json::Value cached = third.NextOfType("initialsubscription");
    EXPECT_EQ(cached["status"], 0) << Compact(cached);
    EXPECT_EQ(host->log.Count("ChangeSubscription: no reply to subscribe from device"), 1u);

    device->process.Resume();
    EXPECT_TRUE(WaitUntil([&] { return host->log.Contains("late reply from device"); }, 10));
    // Given up is given up: the late reply registered nobody.
    Json::Value status;
    ASSERT_TRUE(GatewayConnectionEndPoint::GetInstance()->GetHandlerStatus("subscribe", "onchange", status));
    EXPECT_EQ(Compact(status).find("Delay"), std::string::npos) << Compact(status);
}

TEST_F(GatewaySubscriptions, PollAtTheNearestConfiguredIntervalDeliversEveryTick)
{
    StartDevice(62);
    StartGateway({{"/gateway/quintrel/poll", "1000,5000"}});
    Client client(wsPort);
    client.ws.Send(R"({"command":"subscribe","data":{"subscriptions":[{"subscriptiontype":"poll","deviceid":[")" +
                   Guid() + R"("],"format":"variant","interval":3000,"request":{"path":[")" + kGain +
                   R"(","/Audio/Main/Delay"]}}]}})");
    EXPECT_EQ(client.NextOfType("subscribe")["message"], "Processing");
    for (int i = 0; i < 4; ++i) {
        const Json::Value event = client.Next([](const Json::Value& m) {
            return m["type"] == "deviceparameter" && m["data"]["subscriptiontype"] == "poll";
        });
        ASSERT_FALSE(event.isNull()) << "poll event " << i;
        ASSERT_EQ(event["data"]["publish"].size(), 2u) << Compact(event);
        EXPECT_EQ(event["data"]["publish"][0]["path"], kGain);
        EXPECT_EQ(event["data"]["publish"][1]["path"], "/Audio/Main/Delay");
    }
    // 3000 lies as near 1000 as 5000: the tie keeps the shorter interval.
    Json::Value status;
    ASSERT_TRUE(GatewayConnectionEndPoint::GetInstance()->GetHandlerStatus("subscribe", "poll", status));
    ASSERT_EQ(status.size(), 1u) << Compact(status);
    const Json::Value& intervals = status[0]["subscriptions"];
    ASSERT_EQ(intervals.size(), 2u) << Compact(status);
    EXPECT_EQ(intervals[0]["interval"], 1000);
    EXPECT_EQ(intervals[0]["polls"].size(), 1u) << Compact(status);
    EXPECT_TRUE(intervals[1]["polls"].isNull()) << Compact(status);

    const Json::Value done = client.ws.Ask(R"({"command":"unsubscribe","data":{"subscriptions":[{"subscriptiontype":)"
                                           R"("poll","deviceid":[")" + Guid() + R"("],"request":{"path":[")" + kGain +
                                           R"(","/Audio/Main/Delay"]}}]}})");
    EXPECT_EQ(done["status"], 0) << Compact(done);
}

std::string PollRequest(const std::string& command, const std::string& guid, int interval)
{
    return R"({"command":")" + command + R"(","data":{"subscriptions":[{"subscriptiontype":"poll","deviceid":[")" +
           guid + R"("],"format":"variant","interval":)" + std::to_string(interval) + R"(,"request":{"path":[")" +
           kGain + R"("]}}]}})";
}

// The poll groups of the device by interval, as "debug" shows them.
std::map<int, Json::Value> PollsByInterval()
{
    std::map<int, Json::Value> out;
    Json::Value status;
    if (!GatewayConnectionEndPoint::GetInstance()->GetHandlerStatus("subscribe", "poll", status))
        return out;
    for (const Json::Value& device : status)
        for (const Json::Value& interval : device["subscriptions"])
            out[interval["interval"].asInt()] = interval["polls"];
    return out;
}

bool IsPollEvent(const Json::Value& m)
{
    return m["type"] == "deviceparameter" && m["data"]["subscriptiontype"] == "poll";
}

TEST_F(GatewaySubscriptions, PollsMoveBetweenIntervalsSurviveARestartAndGoWithTheirClient)
{
    StartDevice(67);
    StartGateway({{"/gateway/quintrel/poll", "1000,5000"}});
    {
        Client client(wsPort);
        client.ws.Send(PollRequest("subscribe", Guid(), 1000));
        ASSERT_FALSE(client.Next(IsPollEvent).isNull());
        EXPECT_EQ(PollsByInterval()[1000].size(), 1u);

        // Asked for again at 5000, the path moves: its 1000 group goes.
        client.ws.Send(PollRequest("subscribe", Guid(), 5000));
        WaitUntil([] { return PollsByInterval()[1000].isNull(); }, 20);
        std::map<int, Json::Value> polls = PollsByInterval();
        EXPECT_TRUE(polls[1000].isNull()) << Compact(polls[1000]);
        ASSERT_EQ(polls[5000].size(), 1u);
        EXPECT_EQ(polls[5000][0]["paths"][0], kGain);
        // The same path at the same interval again changes nothing.
        client.ws.Send(PollRequest("subscribe", Guid(), 5000));
        EXPECT_FALSE(client.Next([](const Json::Value& m) { return m["message"] == "Processing"; }).isNull());
        // "Processing" leaves before the request is worked on, on the same
        // strand job: the line comes after it, late on a loaded gateway.
        WaitUntil([&] { return host->log.Count("PollSubscription: Interval is equal to current interval") != 0; }, 10);
        EXPECT_EQ(host->log.Count("PollSubscription: Interval is equal to current interval"), 1u);

        // After a restart the group is made again on the device and read.
        StopDevice();
        BringBackDevice();
        ASSERT_TRUE(
            WaitUntil([&] { return host->log.Contains("PollSubscription: Resubscribing on device reconnection"); }, 10));
        client.kept.clear();
        EXPECT_FALSE(client.Next(IsPollEvent).isNull()) << "no poll reading after the restart";
    }
    // The client's connection closed: its polls go from the device.
    WaitUntil([] { return PollsByInterval()[5000].isNull(); }, 20);
    EXPECT_TRUE(PollsByInterval()[5000].isNull()) << Compact(PollsByInterval()[5000]);
}

// A full server makes room for a newcomer: the client quiet the longest
// gives way, a subscriber as well (sessions that subscribed once and then
// only answered pings held every place for good); one that spoke later
// keeps its place.
TEST_F(GatewaySubscriptions, AFullServerMakesRoomFromTheQuietestClientSubscribersIncluded)
{
    StartDevice(67);
    StartGateway({{"/gateway/connectioninfo/webendpointmaxclients", "2"},
                  {"/gateway/connectioninfo/webendpointfirstrequesttimeout", "1"}});
    Client subscriber(wsPort);
    subscriber.ws.Send(OnChange("subscribe", kGain));
    ASSERT_EQ(subscriber.NextOfType("initialsubscription")["status"], 0);
    Client talking(wsPort);
    ASSERT_EQ(talking.ws.Ask(R"({"type":"version"})")["command"], "version");
    Client newcomer(wsPort);
    EXPECT_EQ(newcomer.ws.Ask(R"({"type":"version"})")["command"], "version");
    EXPECT_EQ(talking.ws.Ask(R"({"type":"version"})")["command"], "version") << "the client that spoke later went";
    bool subscriberAnswered = false;
    try {
        subscriberAnswered = subscriber.ws.Ask(R"({"type":"version"})")["command"] == "version";
    } catch (const std::exception&) {
        // Closed: it gave way.
    }
    EXPECT_FALSE(subscriberAnswered) << "the quietest, a subscriber, kept its place";
}

// A poll request still owed by the device when the gateway stops: its
// completion holds the subscription, and the subscription its client's
// session. Stopping must let all of them go, not leave them holding each
// other (the leak check of a sanitized build sees what stays).
TEST_F(GatewaySubscriptions, APollRequestTheDeviceOwesWhenTheGatewayStopsKeepsNothingAlive)
{
    StartDevice(68);
    StartGateway({{"/gateway/quintrel/poll", "1000,5000"}});
    {
        Client client(wsPort);
        client.ws.Send(PollRequest("subscribe", Guid(), 1000));
        ASSERT_FALSE(client.Next(IsPollEvent).isNull());

        // The device stops answering; the unsubscribe it is sent is owed.
        ASSERT_TRUE(device->process.Pause());
        const std::size_t sent = host->log.Count("Unsubscribe and Resubscribe with Updated paths");
        const Json::Value done = client.ws.Ask(PollRequest("unsubscribe", Guid(), 1000));
        EXPECT_EQ(done["status"], 0) << Compact(done);
        WaitUntil([&] { return host->log.Count("Unsubscribe and Resubscribe with Updated paths") != sent; }, 10);
        ASSERT_GT(host->log.Count("Unsubscribe and Resubscribe with Updated paths"), sent);
        // Still awaiting the reply, the subscription is kept.
        EXPECT_EQ(PollsByInterval().count(1000), 1u);
    }
    host.reset();
    device->process.Resume();
#if defined(QNTL_ASAN)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the stopped gateway left objects that hold each other";
#endif
}

std::string Sublog(const std::string& guid, int traffic)
{
    return R"({"type":"sublog","data":[{"deviceid":[")" + guid + R"("],"priority":0,"traffic":)" +
           std::to_string(traffic) + R"(,"seqno":"0"}]})";
}

std::size_t Rows(const Json::Value& log)
{
    std::size_t rows = 0;
    for (const Json::Value& row : log["data"])
        rows += row["category"] == "testcat" ? 1 : 0;
    return rows;
}

TEST_F(GatewaySubscriptions, EventLogBatchesForBufferedClientsAndSingleRowsForLiveOnes)
{
    StartDevice(63);
    StartGateway({{"/gateway/eventlog/logflushtimeout", "600000"}, {"/gateway/eventlog/maxlogs", "5"}});
    Client buffered(wsPort);
    Client live(wsPort);
    buffered.ws.Send(Sublog(Guid(), 2));
    EXPECT_EQ(buffered.NextOfType("sublog")["message"], "Processing");
    const Json::Value confirmed = buffered.Next([](const Json::Value& m) { return m.isMember("deviceid"); });
    EXPECT_EQ(confirmed["command"], "sublog") << Compact(confirmed);
    EXPECT_EQ(confirmed["message"], "success") << Compact(confirmed);
    live.ws.Send(Sublog(Guid(), 1));
    EXPECT_EQ(live.NextOfType("sublog")["message"], "Processing");

    for (int i = 0; i < 10; ++i)
        device->process.Send("storelogevent 2 testcat event" + std::to_string(i));
    std::size_t liveRows = 0;
    while (liveRows < 10) {
        const Json::Value log = live.NextOfType("log");
        ASSERT_FALSE(log.isNull()) << "live rows so far " << liveRows;
        ASSERT_EQ(log["data"].size(), 1u) << Compact(log);
        liveRows += Rows(log);
    }
    std::size_t bufferedRows = 0;
    while (bufferedRows < 10) {
        const Json::Value log = buffered.NextOfType("log");
        ASSERT_FALSE(log.isNull()) << "buffered rows so far " << bufferedRows;
        EXPECT_EQ(log["data"].size(), 5u) << Compact(log);
        bufferedRows += Rows(log);
    }

    // The live client leaves; the buffered one still holds the device's
    // log, so the device is not asked to stop.
    const Json::Value left = live.ws.Ask(R"({"type":"unsublog","data":[{"deviceid":[")" + Guid() + R"("]}]})");
    EXPECT_EQ(left["status"], 0) << Compact(left);
    EXPECT_EQ(left["data"]["response"], "success") << Compact(left);
    for (int i = 0; i < 5; ++i)
        device->process.Send("storelogevent 3 testcat more" + std::to_string(i));
    const Json::Value more = buffered.NextOfType("log");
    EXPECT_EQ(Rows(more), 5u) << Compact(more);
    EXPECT_EQ(device->Count("unsublog"), 0u);

    const Json::Value last = buffered.ws.Ask(R"({"type":"unsublog","data":[{"deviceid":[")" + Guid() + R"("]}]})");
    EXPECT_EQ(last["status"], 0) << Compact(last);
    const Json::Value never = buffered.ws.Ask(R"({"type":"unsublog","data":[{"deviceid":[")" + Guid() + R"("]}]})");
    EXPECT_EQ(never["status"], 19) << Compact(never);
}

// A registered gateway's cloud link is not a subscriber unless it asked:
// the rows go to the client that subscribed, and none into the cloud's queue.
TEST_F(GatewaySubscriptions, EventRowsGoToTheClientThatAskedAndNotToTheCloud)
{
    StartDevice(64);
    StartGateway({{"/gateway/eventlog/logflushtimeout", "600000"}, {"/gateway/eventlog/maxlogs", "5"}});
    CloudRecorder cloud;
    ConfigManager::GetInstance()->SetGatewayRegistered(true);
    Client live(wsPort);
    live.ws.Send(Sublog(Guid(), 1));
    EXPECT_EQ(live.NextOfType("sublog")["message"], "Processing");
    const Json::Value confirmed = live.Next([](const Json::Value& m) { return m.isMember("deviceid"); });
    EXPECT_EQ(confirmed["message"], "success") << Compact(confirmed);
    for (int i = 0; i < 3; ++i)
        device->process.Send("storelogevent 2 testcat row" + std::to_string(i));
    std::size_t rows = 0;
    while (rows < 3) {
        const Json::Value log = live.NextOfType("log");
        ASSERT_FALSE(log.isNull()) << "rows so far " << rows;
        rows += Rows(log);
    }
    // A row bound for the cloud too would have been handed over in the same
    // turn of the gateway's loop as the client's.
    for (const Json::Value& message : cloud.Messages()) {
        EXPECT_NE(message["command"], "log") << Compact(message);
        EXPECT_EQ(Compact(message).find("testcat"), std::string::npos) << Compact(message);
    }
    ConfigManager::GetInstance()->SetGatewayRegistered(false);
}

} // namespace
