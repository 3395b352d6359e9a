#include "subscriptions/ChangeSubscription.h"
#include "subscriptions/PollSubscription.h"
#include "subscriptions/SubscriptionManager.h"

#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/RecordingConnection.h"
#include "handlers/testsupport/TestEngine.h"

#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kGuid = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}";

// A manager on an engine without discovery: every device is off line, so
// requests are checked, answered and saved, and nothing is sent.
class Subscriptions : public ::testing::Test {
protected:
    std::vector<Json::Value> Ask(const std::string& text)
    {
        const std::size_t before = client->Sent().size();
        manager->ProcessRequest("r" + std::to_string(++sent), CommandClient::Parse(text), client,
                                [this](Reply reply, bool) { return client->Send(reply.Tree()); });
        const std::vector<Json::Value> all = client->Sent();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    LogCapture log;
    TestEngine engine;
    SettingsStore settings{{"/configuration/device/name", "gw"}};
    std::shared_ptr<SubscriptionManager> manager = std::make_shared<SubscriptionManager>();
    std::shared_ptr<RecordingConnection> client = std::make_shared<RecordingConnection>();
    int sent = 0;
};

std::string Request(const std::string& command, const std::string& entries)
{
    return R"({"command":")" + command + R"(","data":{"subscriptions":[)" + entries + "]}}";
}

std::string OnChange(const std::string& ids, const std::string& request = R"([{"path":"/a","format":"variant"}])")
{
    return R"({"subscriptiontype":"onchange","deviceid":)" + ids + R"(,"request":)" + request + "}";
}

std::string PollEntry(const std::string& interval, const std::string& extra = R"("format":"variant",)")
{
    return R"({"subscriptiontype":"poll","deviceid":[")" + kGuid + R"("],)" + extra + R"("interval":)" + interval +
           R"(,"request":{"path":["/a"]}})";
}

TEST_F(Subscriptions, MalformedRequestsAreRefusedWholeAndChangeNothing)
{
    struct Case {
        const char* why;
        std::string text;
        std::string command; // as the refusal names it
    };
    const std::vector<Case> cases = {
        {"no command member", R"({"type":"subscribe","data":{"subscriptions":[]}})", ""},
        {"data not an object", R"({"command":"subscribe","data":[]})", "subscribe"},
        {"subscriptions not an array", R"({"command":"subscribe","data":{"subscriptions":{}}})", "subscribe"},
        {"entry not an object", Request("subscribe", "1"), "subscribe"},
        {"unknown type", Request("subscribe", R"({"subscriptiontype":"sometimes"})"), "subscribe"},
        {"one bad entry among good ones", Request("subscribe", OnChange("[\"" + kGuid + "\"]") + "," + OnChange("[1]")),
         "subscribe"},
        {"empty request", Request("subscribe", OnChange("[]", "[]")), "subscribe"},
        {"request item without format", Request("subscribe", OnChange("[]", R"([{"path":"/a"}])")), "subscribe"},
        {"fractional interval", Request("subscribe", PollEntry("1000.5")), "subscribe"},
        {"interval as text", Request("subscribe", PollEntry("\"1000\"")), "subscribe"},
        {"interval beyond 32 bits", Request("subscribe", PollEntry("2147483648")), "subscribe"},
        {"poll without format", Request("subscribe", PollEntry("1000", "")), "subscribe"},
        {"poll path not an array", Request("subscribe", R"({"subscriptiontype":"poll","deviceid":[],"format":"",)"
                                                        R"("interval":1,"request":{"path":"/a"}})"),
         "subscribe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<Json::Value> replies = Ask(c.text);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["status"], 18);
        EXPECT_EQ(replies[0]["message"], "Invalid Subscription Data");
        EXPECT_EQ(replies[0]["command"], c.command);
    }
    EXPECT_TRUE(manager->GetStatus("onchange").isNull()) << "nothing was subscribed";
}

// One subscribe of a thousand devices times a thousand paths, 80 KB and
// within every bound of a message, asked for a million subscriptions: the
// devices times the paths of a request count against webendpointmaxvalues.
TEST_F(Subscriptions, DevicesTimesPathsBeyondTheBoundOfValuesAreRefusedByName)
{
    SettingsStore bounded{{"/configuration/device/name", "gw"}, {"/gateway/connectioninfo/webendpointmaxvalues", "10"}};
    std::string ids = "[";
    for (int i = 0; i < 4; ++i)
        ids += std::string(i > 0 ? "," : "") + "\"" + kGuid + "\"";
    ids += "]";
    const std::string threePaths = R"([{"path":"/a","format":"variant"},{"path":"/b","format":"variant"},)"
                                   R"({"path":"/c","format":"variant"}])";
    for (const char* command : {"subscribe", "unsubscribe"}) {
        SCOPED_TRACE(command);
        const std::vector<Json::Value> replies = Ask(Request(command, OnChange(ids, threePaths)));
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0]["status"], 18);
        EXPECT_EQ(replies[0]["message"], "Too many values: more than webendpointmaxvalues (10)");
        EXPECT_TRUE(log.Contains(std::string(command) + ": the request asks for 12 device values (devices times "
                                                        "paths), more than webendpointmaxvalues (10)"));
    }
    // Polls count their paths the same way; within the bound all goes on.
    const std::string poll = R"({"subscriptiontype":"poll","deviceid":)" + ids +
                             R"(,"format":"variant","interval":1000,"request":{"path":["/a","/b","/c"]}})";
    EXPECT_EQ(Ask(Request("subscribe", poll))[0]["status"], 18);
    EXPECT_TRUE(manager->GetStatus("onchange").isNull()) << "nothing was subscribed";
    EXPECT_EQ(Ask(Request("subscribe", OnChange("[\"" + kGuid + "\"]", threePaths)))[0]["message"], "Processing");
}

TEST_F(Subscriptions, WhatValidationLetsThrough)
{
    // An integral real, and an unsubscribe without interval or format.
    EXPECT_EQ(Ask(Request("subscribe", PollEntry("1000.0")))[0]["message"], "Processing");
    const std::vector<Json::Value> unsubscribe =
        Ask(Request("unsubscribe", R"({"subscriptiontype":"poll","deviceid":[")" + kGuid +
                                       R"("],"request":{"path":["/a"]}})"));
    // The device is off line and the subscribe was saved: so is this.
    ASSERT_EQ(unsubscribe.size(), 2u);
    EXPECT_EQ(unsubscribe[0]["status"], 30);
    EXPECT_EQ(unsubscribe[0]["data"]["subscriptiontype"], "poll");
    EXPECT_EQ(unsubscribe[1]["status"], 0);
    EXPECT_EQ(unsubscribe[1]["command"], "unsubscribe");
}

TEST_F(Subscriptions, EmptyListsAndOfflineDevices)
{
    std::vector<Json::Value> replies = Ask(Request("subscribe", ""));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], CommandClient::Parse(R"({"status":0,"command":"subscribe","message":"Processing"})"));
    replies = Ask(Request("unsubscribe", ""));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], CommandClient::Parse(R"({"status":0,"command":"unsubscribe","message":"Success"})"));

    // A GUID of a device that is not connected is saved (status 30); the id
    // that is no GUID comes back as an error item.
    replies = Ask(Request("subscribe", OnChange("[\"not-a-guid\",\"" + kGuid + "\"]")));
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["message"], "Processing");
    EXPECT_EQ(replies[1]["type"], "initialsubscription");
    EXPECT_EQ(replies[1]["status"], 30);
    EXPECT_EQ(replies[1]["data"]["deviceid"], kGuid);
    EXPECT_EQ(replies[2]["status"], 18);
    EXPECT_EQ(replies[2]["message"], "subscription failed for some/all devices");
    ASSERT_EQ(replies[2]["data"]["subscriptions"].size(), 1u);
    const Json::Value item = replies[2]["data"]["subscriptions"][0];
    EXPECT_EQ(item["deviceid"], "not-a-guid");
    EXPECT_EQ(item["errorcode"], 29);
    EXPECT_EQ(item["type"], "deviceparameter");
    EXPECT_EQ(item["subscriptiontype"], "onchange");

    // An empty id list passes, but an unsubscribe with it fails.
    replies = Ask(Request("unsubscribe", OnChange("[]")));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["status"], 19);
    EXPECT_EQ(replies[0]["data"]["subscriptions"], Json::Value(Json::arrayValue));

    // A device never subscribed for polls.
    replies = Ask(Request("unsubscribe", R"({"subscriptiontype":"poll","deviceid":[")" + kGuid +
                                             R"("],"request":{"path":["/a"]}})"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["status"], 19);
    EXPECT_EQ(replies[0]["message"], "Unsubscribe Request Failed");
    EXPECT_EQ(replies[0]["data"]["subscriptions"][0]["errorcode"], 4);
}

TEST_F(Subscriptions, StatusByKind)
{
    EXPECT_TRUE(manager->GetStatus("poll").isNull());
    EXPECT_EQ(manager->GetStatus("other"), CommandClient::Parse(R"({"error":"Invalid param"})"));
    EXPECT_EQ(manager->GetStatus(7), CommandClient::Parse(R"({"error":"Invalid param"})"));
    Ask(Request("subscribe", OnChange("[\"" + kGuid + "\"]")));
    const Json::Value status = manager->GetStatus("onchange");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0]["deviceid"], kGuid);
    // Saved for the device, not yet subscribed.
    EXPECT_TRUE(status[0]["subscriptions"].isNull());
}

std::string GuidNumber(int n)
{
    return "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a" + std::to_string(10 + n) + "}";
}

std::string Ids(int first, int count)
{
    std::string ids = "[";
    for (int i = first; i < first + count; ++i)
        ids += (i > first ? ",\"" : "\"") + GuidNumber(i) + "\"";
    return ids + "]";
}

// The error items of the "subscription failed" message among `replies`.
Json::Value FailedItems(const std::vector<Json::Value>& replies)
{
    for (const Json::Value& reply : replies)
        if (reply["message"] == "subscription failed for some/all devices")
            return reply["data"]["subscriptions"];
    return Json::Value(Json::arrayValue);
}

// Subscriptions for devices that never come once took memory without
// bound, a client at a time and all of them together.
class BoundedSubscriptions : public Subscriptions {
protected:
    BoundedSubscriptions() { manager = std::make_shared<SubscriptionManager>(); }

    std::vector<Json::Value> AskAs(const std::shared_ptr<RecordingConnection>& connection, const std::string& text)
    {
        const std::shared_ptr<RecordingConnection> first = client;
        client = connection;
        std::vector<Json::Value> replies = Ask(text);
        client = first;
        return replies;
    }

    SettingsStore bounds{{"/configuration/device/name", "gw"},
                         {"/gateway/quintrel/maxsubscriptionsperclient", "2"},
                         {"/gateway/quintrel/maxsubscriptions", "3"}};
};

TEST_F(BoundedSubscriptions, AClientAndAllClientsHoldOnlySoManyDevices)
{
    // Two devices for the first client, whatever the kind of the third.
    Json::Value items = FailedItems(Ask(Request("subscribe", OnChange(Ids(0, 3)))));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["deviceid"], GuidNumber(2));
    EXPECT_EQ(items[0]["error"], "Subscription limit reached");
    EXPECT_EQ(items[0]["errorcode"], 18);
    EXPECT_TRUE(log.Has(ABS_WARNING, "Subscription Manager: Subscription limit reached, 1 onchange devices refused"));
    // A device it holds already may be asked for again.
    EXPECT_TRUE(FailedItems(Ask(Request("subscribe", OnChange(Ids(1, 1), R"([{"path":"/b","format":"variant"}])"))))
                    .empty());

    // A second client gets one more device, the third of all.
    const auto other = std::make_shared<RecordingConnection>();
    items = FailedItems(AskAs(other, Request("subscribe", OnChange(Ids(5, 2)))));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["deviceid"], GuidNumber(6));
    EXPECT_EQ(manager->GetStatus("onchange").size(), 3u);
    // A device that has its object already costs the total nothing.
    EXPECT_TRUE(FailedItems(AskAs(other, Request("subscribe", OnChange(Ids(0, 1))))).empty());
}

TEST_F(BoundedSubscriptions, AClientThatLeavesTakesItsSavedSubscriptionsAlong)
{
    const auto other = std::make_shared<RecordingConnection>();
    Ask(Request("subscribe", OnChange(Ids(0, 2))));
    AskAs(other, Request("subscribe", OnChange(Ids(1, 1)) + "," + PollEntry("1000")));
    ASSERT_EQ(manager->GetStatus("onchange").size(), 2u);
    ASSERT_EQ(manager->GetStatus("poll").size(), 1u);
    // A client that holds subscriptions uses its connection while silent.
    EXPECT_TRUE(manager->KeepsStateFor(client));
    EXPECT_TRUE(manager->KeepsStateFor(other));
    EXPECT_FALSE(manager->KeepsStateFor(std::make_shared<RecordingConnection>()));

    manager->OnClientDisconnected(client);
    EXPECT_FALSE(manager->KeepsStateFor(client));
    EXPECT_TRUE(manager->KeepsStateFor(other));
    // The device only it asked for goes; the one the other client holds stays.
    const Json::Value left = manager->GetStatus("onchange");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0]["deviceid"], GuidNumber(1));
    manager->OnClientDisconnected(other);
    EXPECT_TRUE(manager->GetStatus("onchange").isNull());
    EXPECT_TRUE(manager->GetStatus("poll").isNull());

    // Its room is free again.
    EXPECT_TRUE(FailedItems(Ask(Request("subscribe", OnChange(Ids(3, 2))))).empty());
}

// Requests of many devices on a gateway loop of their own thread: a request
// of three slices of devices, and work another client's request posts to the
// loop after its first slice.
class SlicedSubscriptions : public ::testing::Test {
protected:
    SlicedSubscriptions()
    {
        SetGatewayIoContext(&loop);
        runner = std::thread([this] { loop.run(); });
        manager = std::make_shared<SubscriptionManager>();
    }
    ~SlicedSubscriptions() override
    {
        manager.reset();
        work.reset();
        loop.stop();
        runner.join();
        SetGatewayIoContext(nullptr);
    }

    void Send(const std::string& text)
    {
        manager->ProcessRequest("r" + std::to_string(++sent), CommandClient::Parse(text), client,
                                [this](Reply reply, bool) { return client->Send(reply.Tree()); });
    }

    // Sends the request from the loop, and answers what `look` reads of the
    // client when work posted right behind it ran (another client's
    // request): behind the request's second slice at most, never its third.
    template <typename Look>
    auto SendAndLookBehind(const std::string& text, Look look) -> decltype(look())
    {
        std::promise<decltype(look())> seen;
        boost::asio::post(GetGatewayStrand(), [&] {
            Send(text);
            boost::asio::post(GetGatewayStrand(), [&] { seen.set_value(look()); });
        });
        return seen.get_future().get();
    }

    // The devices refused in the "subscription failed" messages the client
    // has been sent.
    std::size_t Refused() const
    {
        std::size_t refused = 0;
        for (const Json::Value& failure : Failures(client->Sent()))
            refused += failure["data"]["subscriptions"].size();
        return refused;
    }

    static std::vector<Json::Value> Failures(const std::vector<Json::Value>& sent)
    {
        std::vector<Json::Value> failures;
        for (const Json::Value& message : sent)
            if (message["message"] == "subscription failed for some/all devices")
                failures.push_back(message);
        return failures;
    }

    // `count` valid device ids from `first` on.
    static std::string ManyIds(int first, int count)
    {
        std::string ids = "[";
        for (int i = first; i < first + count; ++i) {
            char id[48];
            std::snprintf(id, sizeof id, "\"{6f1c2a8e-3b4d-4e5f-9a6b-%012d}\"", i);
            ids += (i > first ? "," : "") + std::string(id);
        }
        return ids + "]";
    }

    LogCapture log;
    TestEngine engine;
    SettingsStore settings{{"/configuration/device/name", "gw"}};
    boost::asio::io_context loop;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(loop);
    std::thread runner;
    std::shared_ptr<SubscriptionManager> manager;
    std::shared_ptr<RecordingConnection> client = std::make_shared<RecordingConnection>();
    int sent = 0;
};

const int kSlice = static_cast<int>(SubscriptionManager::SliceDevices);

// An unsubscribe of ninety thousand devices held the gateway's loop for
// seconds: its devices go a slice at a time, and its one reply comes after
// the last.
TEST_F(SlicedSubscriptions, AnUnsubscribeOfManyDevicesLetsOtherWorkThroughBetweenItsSlices)
{
    const std::size_t sentBehind =
        SendAndLookBehind(Request("unsubscribe", OnChange(ManyIds(0, 3 * kSlice))), [&] { return client->Sent().size(); });
    EXPECT_EQ(sentBehind, 0u) << "the whole request was done in one turn of the loop";
    const std::vector<Json::Value> replies = client->WaitForSent(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["status"], 19);
    EXPECT_EQ(replies[0]["data"]["subscriptions"].size(), 3u * kSlice);
    // Not a line for each of them.
    EXPECT_EQ(log.Count("onchange data does not exists for device :"), SubscriptionManager::MissingLines);
    EXPECT_TRUE(log.Has(ABS_WARNING, "Subscription Manager: " + std::to_string(3 * kSlice - static_cast<int>(SubscriptionManager::MissingLines)) +
                                         " more devices had no subscription to remove"));
}

// The devices beyond the client's bound are refused in messages of a slice
// or two of error items, not in one of ninety thousand. (Each device taken
// in, off line, is told in an "initialsubscription" event of its own.)
TEST_F(SlicedSubscriptions, ASubscribeOfManyDevicesSendsItsRefusalsASliceAtATime)
{
    SettingsStore bound{{"/configuration/device/name", "gw"},
                        {"/gateway/quintrel/maxsubscriptionsperclient", std::to_string(kSlice)}};
    manager = std::make_shared<SubscriptionManager>();
    const std::size_t refusedBehind =
        SendAndLookBehind(Request("subscribe", OnChange(ManyIds(0, 3 * kSlice))), [&] { return Refused(); });
    EXPECT_LT(refusedBehind, 2u * kSlice) << "all the refusals came before the other work";
    const std::vector<Json::Value> sent = client->WaitForSent(1 + kSlice + 2);
    EXPECT_EQ(sent[0]["message"], "Processing");
    const std::vector<Json::Value> failures = Failures(sent);
    ASSERT_EQ(failures.size(), 2u);
    for (const Json::Value& failure : failures)
        EXPECT_EQ(failure["data"]["subscriptions"].size(), static_cast<unsigned>(kSlice));
    // Once the last slice is done the next request is taken.
    Send(Request("unsubscribe", OnChange(ManyIds(0, 1))));
    EXPECT_EQ(client->WaitForSent(sent.size() + 1).back()["command"], "unsubscribe");
    EXPECT_TRUE(log.Has(ABS_WARNING, "Subscription Manager: Subscription limit reached, " + std::to_string(2 * kSlice) +
                                         " onchange devices refused"));
}

TEST(PollInterval, NearestConfiguredOneWithTiesToTheShorter)
{
    const std::vector<int32_t> intervals = {1000, 5000, 10000};
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {3000, 1000}, {3500, 5000}, {20000, 10000}, {0, 1000}, {-5, 1000}, {1000, 1000}, {7500, 5000}, {7501, 10000},
    };
    for (const auto& [requested, chosen] : cases)
        EXPECT_EQ(PollSubscription::ChooseInterval(intervals, requested), chosen) << requested;
    EXPECT_EQ(PollSubscription::ChooseInterval({}, 10), -1);
}

TEST(PublishLookup, HiddenLastParentHoldsItsChildren)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A/.b/c", "A/.b"}, {"/A/.b/c", "/A/.b"}, {"A/b/c", "A/b/c"}, {"A/b/.c", "A/b/.c"},
        {".b/c", ".b"},     {"/c", "/c"},         {"c", "c"},         {"A//c", "A//c"},
    };
    for (const auto& [path, lookup] : cases)
        EXPECT_EQ(ChangeSubscription::LookupPath(path), lookup) << path;
}

} // namespace
