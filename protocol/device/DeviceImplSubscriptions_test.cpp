// The subscription, log, event and poll requests of a device handle and the
// decoding of their replies, against a fake engine that records the lines.

#include "device/DeviceImpl.h"
#include "device/testsupport/DeviceImplTestAccess.h"

#include "device/testsupport/FakeDeviceEngine.h"
#include "messages/ScopedLogCapture.h"
#include "messages/LOGROW.h"
#include "messages/ObjectParamContainer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <json/json.h>

using namespace Quintrel;
using namespace Quintrel::Testing;
using ::testing::ElementsAre;

namespace {

// The name matters to the tests: warnings end in the device name, and the expected log lines
// contain dev. The record's own GUID stays all zero, while the info part carries a text that is
// not a GUID.
DeviceRecord SubscriptionDeviceRecord()
{
    DeviceRecord record(DeviceRecord::Guid{});
    record.ipAddress = boost::asio::ip::make_address("127.0.0.1");
    record.info.name = "dev";
    record.info.guid = "guid-dev";
    record.info.ipAddress = "127.0.0.1";
    record.info.port = 4197;
    return record;
}

// For expected values only. The result of the parse is not checked, so the literals passed in must
// be valid JSON.
Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    Json::parseFromStream(builder, in, &value, &errors);
    return value;
}

// One entry of format number, called gain, under /ch1. The requests join the two into the path
// /ch1/gain, which the expected lines contain.
ObjectParamContainer GainContainer()
{
    ObjectParamContainer values;
    ContainerFormatValue entry;
    entry.AddContainer("gain", "", "number", false, false);
    values.AddContainers("/ch1", entry);
    return values;
}

// Gives each test a device with one open connection on a fake engine, which records the lines
// written and lets the test deliver messages. The log capture is the first member and so is
// destroyed last; messages logged while the device goes down are still caught.
class DeviceSubscriptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device must be owned by a shared pointer, because its code calls shared_from_this.
        device = std::make_shared<DeviceImpl>(engine, SubscriptionDeviceRecord(), 0);
        connection = engine->OpenConnection();
        device->AddConnection(connection);
    }
    // Delivers on the device's connection.
    void Deliver(const std::string& word, const std::string& body, bool isReply = true)
    {
        engine->Deliver(connection, word, body, isReply);
    }
    // Number of handlers connected to a word. A word that never had one reads as 0, so the tests
    // can ask for it without preparation.
    std::size_t Slots(const std::string& word) { return engine->signals[word].num_slots(); }

    ScopedLogCapture log;
    std::shared_ptr<FakeDeviceEngine> engine = std::make_shared<FakeDeviceEngine>();
    std::shared_ptr<DeviceImpl> device;
    std::shared_ptr<TcpSocket> connection;
};

// ---------------------------------------------------------------- requests

struct SubscriptionRequestCase {
    // Label for SCOPED_TRACE, so that a failure inside the loop names its case.
    const char* what;
    std::function<bool(DeviceImpl&)> send;
    // The whole line as written, with the line end. The keys stand in alphabetical order, not in
    // the order in which the code set them.
    const char* line;
    bool subscription; // on the subscription connection
};

TEST_F(DeviceSubscriptionsTest, EachRequestWritesItsLineOnItsConnection)
{
    // Captured by reference in the first case, so it has to live as long as the case table.
    LOGROW row;
    row.seqno = 7;
    row.time = 1700000000;
    row.priority = 2;
    row.category = "audio";
    row.event = "clip";
    // The quoting is part of what is checked: a log row writes its numbers as text,
    // "priority":"2", while sublog writes them bare, "priority":3, though the device code sets
    // both from strings.
    const SubscriptionRequestCase cases[] = {
        {"log row", [&](DeviceImpl& d) { return d.SendLogRow(&row); },
         "log {\"category\":\"audio\",\"event\":\"clip\",\"priority\":\"2\",\"seqno\":\"7\",\"time\":\"1700000000\"}\n",
         false},
        {"sublog", [](DeviceImpl& d) { return d.SubLog(-10, 3); }, "sublog {\"mark\":-10,\"priority\":3}\n", true},
        {"unsublog", [](DeviceImpl& d) { return d.UnsubLog(); }, "unsublog {}\n", true},
        {"subscribeevent", [](DeviceImpl& d) { return d.SubscribeEvent("/ch1/clip"); },
         "subscribeevent {\"path\":\"/ch1/clip\"}\n", true},
        {"unsubscribeevent", [](DeviceImpl& d) { return d.UnsubscribeEvent("/ch1/clip"); },
         "unsubscribeevent {\"path\":\"/ch1/clip\"}\n", true},
        {"subscribe",
         [](DeviceImpl& d) {
             // A named variable is needed, since Subscribe takes a non-const reference and a
             // temporary would not bind to it.
             auto values = GainContainer();
             return d.Subscribe(values);
         },
         "subscribe {\"format\":\"number\",\"path\":\"/ch1/gain\"}\n", true},
        {"unsubscribe",
         [](DeviceImpl& d) {
             auto values = GainContainer();
             return d.Unsubscribe(values);
         },
         "unsubscribe {\"format\":\"number\",\"path\":\"/ch1/gain\"}\n", true},
        {"unsubscribe from all",
         [](DeviceImpl& d) {
             ObjectParamContainer none;
             return d.Unsubscribe(none);
         },
         "unsubscribe\n", true},
        {"subscribepoll", [](DeviceImpl& d) { return d.SubscribePoll("p", {"/a", "/b"}, "string"); },
         "subscribepoll {\"format\":\"string\",\"name\":\"p\",\"targets\":[\"/a\",\"/b\"]}\n", true},
        {"subscribepoll without format", [](DeviceImpl& d) { return d.SubscribePoll("p", {"/a"}, nullptr); },
         "subscribepoll {\"format\":\"variant\",\"name\":\"p\",\"targets\":[\"/a\"]}\n", true},
        {"unsubscribepoll", [](DeviceImpl& d) { return d.UnsubscribePoll("p"); },
         "unsubscribepoll {\"name\":\"p\"}\n", true},
        {"poll", [](DeviceImpl& d) { return d.Poll("p"); }, "poll {\"name\":\"p\"}\n", true},
    };
    // A second connection: ordinary requests then leave the subscription
    // connection alone.
    auto other = engine->OpenConnection();
    device->AddConnection(other);
    // This first request settles which of the two connections carries subscriptions. The socket of
    // the recorded line is then the reference for all the cases.
    ASSERT_TRUE(device->SubLog(0, 0));
    const TcpSocket* subscription = engine->lines.at(0).first;
    EXPECT_TRUE(DeviceImplTestAccess::Connections(*device).IsSubscriptionConnection(*subscription));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that exactly one line must come from the request under test.
        engine->lines.clear();
        ASSERT_TRUE(c.send(*device));
        ASSERT_EQ(engine->lines.size(), 1u);
        EXPECT_EQ(engine->lines[0].second, c.line);
        // Both directions are checked. A log row must leave on the other connection, so a request
        // that always took the subscription connection would fail here.
        if (c.subscription)
            EXPECT_EQ(engine->lines[0].first, subscription);
        else
            EXPECT_NE(engine->lines[0].first, subscription);
    }
}

// The device has a working connection here, so false can only come from the null argument. The
// missing log row follows the same rule as the missing names.
TEST_F(DeviceSubscriptionsTest, PollRequestsWithoutANameSendNothing)
{
    EXPECT_FALSE(device->SubscribePoll(nullptr, {"/a"}, "number"));
    EXPECT_FALSE(device->UnsubscribePoll(nullptr));
    EXPECT_FALSE(device->Poll(nullptr));
    EXPECT_FALSE(device->SendLogRow(nullptr));
    EXPECT_TRUE(engine->lines.empty());
}

TEST_F(DeviceSubscriptionsTest, RequestsWithoutAConnectionOrEngineReturnFalse)
{
    // Two ways to have no path to the device: lonely has an engine but no connection, detached has
    // no engine at all. Both must return false for every request and must not crash.
    auto lonely = std::make_shared<DeviceImpl>(engine, SubscriptionDeviceRecord(), 0);
    auto detached = std::make_shared<DeviceImpl>(std::shared_ptr<IDeviceEngine>(), SubscriptionDeviceRecord(), 0);
    LOGROW row;
    row.category = "c";
    for (auto* d : {lonely.get(), detached.get()}) {
        // Made anew for each device, because the requests may change the container they are given.
        ObjectParamContainer values = GainContainer();
        EXPECT_FALSE(d->SendLogRow(&row));
        EXPECT_FALSE(d->SubLog(0, 0));
        EXPECT_FALSE(d->UnsubLog());
        EXPECT_FALSE(d->SubscribeEvent("/a"));
        EXPECT_FALSE(d->UnsubscribeEvent("/a"));
        EXPECT_FALSE(d->Subscribe(values));
        EXPECT_FALSE(d->Unsubscribe(values));
        EXPECT_FALSE(d->SubscribePoll("p", {"/a"}, nullptr));
        EXPECT_FALSE(d->UnsubscribePoll("p"));
        EXPECT_FALSE(d->Poll("p"));
    }
    EXPECT_TRUE(engine->lines.empty());
    // Without a connection the request is reported; without an engine the
    // missing engine is.
    EXPECT_GE(log.Count("QN6672W Request not sent, no connection to device dev for sublog"), 1u);
    // Exactly one, because only detached lacks the engine; lonely passes that test and fails
    // later, for want of a connection.
    EXPECT_EQ(log.Count("QN6616W Driver is not avaliable"), 1u);
    EXPECT_EQ(log.Count("QN6617W Missing log row is (" + row.to_json() + ")"), 1u);
    // Only log and event requests name a missing engine. The subscribe and poll requests return
    // false quietly, so no codes of theirs are listed.
    for (const char* code : {"QN6624W", "QN6629W", "QN6634W", "QN6636W"})
        EXPECT_EQ(log.Count(std::string(code) + " Driver is not avaliable"), 1u) << code;
}

// An engine that runs without the subscription service, or without the
// event subscription service: the requests of those services are not sent,
// and each says which service is missing.
TEST_F(DeviceSubscriptionsTest, RequestsOfAMissingServiceSayWhichIsMissing)
{
    // Only the category is set; the expected warning is built from the row's own to_json, so the
    // other fields need no fixed values.
    LOGROW row;
    row.category = "c";
    struct Case {
        const char* what;
        bool subscriptions;
        bool events;
        std::function<bool(DeviceImpl&)> send;
        // The warnings expected. An empty list also means that the request must go out, so this
        // one field gives the expected result, the number of lines written and the log.
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"log row", false, true, [&row](DeviceImpl& d) { return d.SendLogRow(&row); },
         {"QN6618W Subscription Service is not avaliable", "QN6619W Missing log row is (" + row.to_json() + ")"}},
        {"sublog", false, true, [](DeviceImpl& d) { return d.SubLog(0, 3); },
         {"QN6625W Subscription Service is not avaliable"}},
        {"unsublog", false, true, [](DeviceImpl& d) { return d.UnsubLog(); },
         {"QN6630W Subscription Service is not avaliable"}},
        {"subscribeevent", true, false, [](DeviceImpl& d) { return d.SubscribeEvent("/a"); },
         {"QN6635W Event Subscription Service is not avaliable"}},
        {"unsubscribeevent", true, false, [](DeviceImpl& d) { return d.UnsubscribeEvent("/a"); },
         {"QN6637W Event Subscription Service is not avaliable"}},
        // The other service's absence stops nothing.
        {"sublog without events", true, false, [](DeviceImpl& d) { return d.SubLog(0, 3); }, {}},
        {"subscribeevent without subscriptions", false, true,
         [](DeviceImpl& d) { return d.SubscribeEvent("/a"); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The device asks the engine at each request, so switching these flags between the cases
        // is enough and the device need not be rebuilt.
        engine->subscriptionService = c.subscriptions;
        engine->eventSubscriptionService = c.events;
        engine->lines.clear();
        log.Clear();
        const bool sent = c.send(*device);
        // A case with warnings expects false and no line; a case without them expects true and one
        // line.
        EXPECT_EQ(sent, c.lines.empty());
        EXPECT_EQ(engine->lines.size(), c.lines.empty() ? 1u : 0u);
        for (const auto& line : c.lines)
            EXPECT_EQ(log.Count(line), 1u) << line;
        // The text is the common ending of both services' warnings, so this count also catches a
        // warning about the wrong service. The second line of the log row case does not contain it
        // and is not counted.
        EXPECT_EQ(log.Count("Service is not avaliable"), c.lines.empty() ? 0u : 1u);
    }
}

// ---------------------------------------------------------------- replies

struct TextCase {
    // The word is used both to deliver the message and to label the case; it must be the one that
    // the setter connects to.
    const char* word;
    // A pointer to member, which lets one loop drive all the setters that take a TextCallback.
    void (DeviceImpl::*setter)(IDevice::TextCallback);
    // Cases with the body {} check that a missing parameter calls the function with an empty text
    // instead of not calling it.
    const char* body;
    const char* expected;
};

TEST_F(DeviceSubscriptionsTest, TextRepliesCarryTheirParameter)
{
    const TextCase cases[] = {
        {"sublog", &DeviceImpl::SetSubLogCallback, R"({"error":"Invalid priority"})", "Invalid priority"},
        {"sublog", &DeviceImpl::SetSubLogCallback, "{}", ""},
        {"unsublog", &DeviceImpl::SetUnsubLogCallback, R"({"error":"none"})", "none"},
        {"unsublog", &DeviceImpl::SetUnsubLogCallback, "{}", ""},
        {"subscribeevent", &DeviceImpl::SetSubscribeEventCallback, R"({"path":"/ch1/clip"})", "/ch1/clip"},
        {"subscribeevent", &DeviceImpl::SetSubscribeEventCallback, "{}", ""},
        {"unsubscribeevent", &DeviceImpl::SetUnsubscribeEventCallback, R"({"path":"/ch1/clip"})", "/ch1/clip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + c.body);
        // Local to one round and captured by reference. The setter is therefore called with null
        // at the end of the round, before the vector goes away.
        std::vector<std::string> got;
        ((*device).*c.setter)([&](const std::string& text) { got.push_back(text); });
        // This is the only one of the three deliveries that may reach the function.
        Deliver(c.word, c.body);
        // A request of the same word is not a reply.
        Deliver(c.word, c.body, false);
        // Nor is a reply on a connection that is not the device's.
        engine->Deliver(engine->OpenConnection(), c.word, c.body);
        // One element exactly: a second one would mean that the request or the foreign connection
        // got through.
        EXPECT_THAT(got, ElementsAre(c.expected));
        ((*device).*c.setter)(nullptr);
    }
}

TEST_F(DeviceSubscriptionsTest, SubscribeRepliesReachTheContainerCallbacks)
{
    std::vector<std::string> subscribed, unsubscribed;
    // The container is turned into text inside the callback, while the reference it was given is
    // surely valid.
    device->SetSubscribeCallback([&](const ObjectParamContainer& v) { subscribed.push_back(v.ToString()); });
    device->SetUnsubscribeCallback([&](const ObjectParamContainer& v) { unsubscribed.push_back(v.ToString()); });
    Deliver("subscribe", R"({"path":"/ch1/gain","value":3,"format":"number"})");
    Deliver("unsubscribe", R"({"path":"/ch1/mute","format":"number"})");
    // ASSERT and not EXPECT, since the lines below read element 0.
    ASSERT_EQ(subscribed.size(), 1u);
    ASSERT_EQ(unsubscribed.size(), 1u);
    // Only the name is looked for, which keeps the test free of the layout that ToString uses.
    EXPECT_NE(subscribed[0].find("gain"), std::string::npos) << subscribed[0];
    EXPECT_NE(unsubscribed[0].find("mute"), std::string::npos) << unsubscribed[0];
}

TEST_F(DeviceSubscriptionsTest, LogRowsAreDecodedAndUnreadableNumbersAreZero)
{
    // The field types are those of the LogCallback parameters, so a value is compared after the
    // same conversion that a real callback sees.
    struct Row {
        uint64_t seqno;
        int64_t time;
        uint32_t priority;
        std::string category, event;
    };
    std::vector<Row> rows;
    device->SetLogCallback([&](const uint64_t& s, const int64_t& t, const uint32_t& p, const std::string& c,
                               const std::string& e) { rows.push_back({s, t, p, c, e}); });
    // The first row holds the largest 64-bit unsigned number, 2^64 - 1, and a negative time, both
    // of which must survive. The second gives the numbers unquoted. The next two hold values with
    // a wrong sign, letters, too many digits or nothing, and each becomes 0 while the texts of the
    // row still arrive.
    const struct {
        const char* body;
        Row expected;
    } cases[] = {
        {R"({"seqno":"18446744073709551615","time":"-5","priority":"4","category":"net","event":"up"})",
         {18446744073709551615ull, -5, 4, "net", "up"}},
        {R"({"seqno":12,"time":1700000000,"priority":1,"category":"a","event":"b"})", {12, 1700000000, 1, "a", "b"}},
        {R"({"seqno":"-1","time":"abc","priority":"99999999999","category":"a","event":"b"})", {0, 0, 0, "a", "b"}},
        {R"({"seqno":"x","time":"99999999999999999999","priority":"","category":"a","event":"b"})",
         {0, 0, 0, "a", "b"}},
        {"{}", {0, 0, 0, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Emptied for each body, so the size check below counts only this round's two deliveries.
        rows.clear();
        // Rows travel as requests, so this delivery is the one that counts.
        Deliver("log", c.body, false);
        Deliver("log", c.body, true); // a reply to a row is no row
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].seqno, c.expected.seqno);
        EXPECT_EQ(rows[0].time, c.expected.time);
        EXPECT_EQ(rows[0].priority, c.expected.priority);
        EXPECT_EQ(rows[0].category, c.expected.category);
        EXPECT_EQ(rows[0].event, c.expected.event);
    }
    // One line for one call of the setter, although there was no earlier function to overwrite:
    // the text comes with every call.
    EXPECT_EQ(log.Count("QN6620I Log callback function is overwritten"), 1u);
}

TEST_F(DeviceSubscriptionsTest, PollRepliesAreDecoded)
{
    struct SubscribePollReply {
        // The callback gets a pointer that may be null. Storing a marker text keeps a missing name
        // apart from an empty one.
        std::string name; // "(null)" when none
        bool success;
        std::string error;
        Json::Value values;
    };
    std::vector<SubscribePollReply> subscribed;
    std::vector<std::pair<bool, std::string>> unsubscribed;
    std::vector<std::pair<std::string, Json::Value>> polled;
    // Making a std::string of a null pointer is undefined, so the pointer is tested first.
    auto nameOf = [](const char* n) { return n ? std::string(n) : std::string("(null)"); };
    device->SetSubscribePollCallback([&](const char* n, bool ok, const std::string& e, const Json::Value& v) {
        subscribed.push_back({nameOf(n), ok, e, v});
    });
    device->SetUnsubscribePollCallback([&](bool ok, const std::string& e) { unsubscribed.emplace_back(ok, e); });
    device->SetPollCallback([&](const char* n, const Json::Value& v) { polled.emplace_back(nameOf(n), v); });

    // Here the targets are objects with a path and a value, and the callback must get the whole
    // array. The second reply has an error only: no name, no targets.
    Deliver("subscribepoll", R"({"name":"p","format":"number","targets":[{"path":"/a","value":1}]})");
    Deliver("subscribepoll", R"({"error":"No subscribable targets"})");
    ASSERT_EQ(subscribed.size(), 2u);
    EXPECT_EQ(subscribed[0].name, "p");
    EXPECT_TRUE(subscribed[0].success);
    EXPECT_EQ(subscribed[0].error, "");
    EXPECT_EQ(subscribed[0].values, ParseJson(R"([{"path":"/a","value":1}])"));
    EXPECT_EQ(subscribed[1].name, "(null)");
    EXPECT_FALSE(subscribed[1].success);
    EXPECT_EQ(subscribed[1].error, "No subscribable targets");
    // Null, not an empty array: on failure no targets are read from the reply.
    EXPECT_TRUE(subscribed[1].values.isNull());

    // A reply with an empty body is a success with an empty error text; only an error in the body
    // makes it a failure.
    Deliver("unsubscribepoll", "{}");
    Deliver("unsubscribepoll", R"({"error":"Named polled subscription not found"})");
    EXPECT_THAT(unsubscribed, ElementsAre(std::make_pair(true, std::string()),
                                          std::make_pair(false, std::string("Named polled subscription not found"))));

    // A poll answers with bare values, without paths. They arrive in the order sent, here 0.25 and
    // then 8.
    Deliver("poll", R"({"name":"p","format":"number","targets":[0.25,8]})");
    Deliver("poll", R"({"name":"q","error":"Polled Subscription Not Found"})");
    ASSERT_EQ(polled.size(), 2u);
    EXPECT_EQ(polled[0].first, "p");
    EXPECT_EQ(polled[0].second, ParseJson("[0.25,8]"));
    EXPECT_EQ(polled[1].first, "q");
    // The error text itself does not reach a poll callback; the null value is the only sign of the
    // failure.
    EXPECT_TRUE(polled[1].second.isNull());
}

// ---------------------------------------------------------------- events

TEST_F(DeviceSubscriptionsTest, EventPayloadKindIsFixedByTheFirstSetter)
{
    // One list per function, so that a call to the wrong one shows up as well as a missing call.
    struct Got {
        std::vector<std::string> text, map, list, reply;
    };
    // The expected lists stand in the order text, map, list, reply. The map case also carries a
    // value, which a map function does not get to see.
    const struct {
        const char* first;
        const char* body;
        Got expected;
    } cases[] = {
        {"text", R"({"path":"/x","value":"v"})", {{"/x=v"}, {}, {}, {}}},
        {"text", R"({"path":"/x"})", {{"/x="}, {}, {}, {}}},
        {"map", R"({"path":"/x","value":"v","arguments":{"k":"1","l":"2"}})", {{}, {"/x:k=1,l=2,"}, {}, {}}},
        {"list", R"({"path":"/x","arguments":["a","b"]})", {{}, {}, {"/x:a,b,"}, {}}},
        // Without a path nothing is delivered, whatever the payload.
        {"text", R"({"value":"v"})", {}},
        {"map", R"({"arguments":{"k":"1"}})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.body);
        // The payload kind stays with the connected handler, so each case needs a new device.
        // Assigning it destroys the old one, and the later check for a single slot also shows that
        // the old handler went with it.
        SetUp();
        log.Clear();
        Got got;
        // Each function writes path and content into one text. The map is sorted by key, so
        // k=1,l=2, is the same on every run.
        auto text = [&](const std::string& p, const std::string& v) { got.text.push_back(p + "=" + v); };
        auto map = [&](const std::string& p, const std::map<std::string, std::string>& v) {
            std::string s = p + ":";
            for (const auto& [k, x] : v)
                s += k + "=" + x + ",";
            got.map.push_back(s);
        };
        auto list = [&](const std::string& p, const std::vector<std::string>& v) {
            std::string s = p + ":";
            for (const auto& x : v)
                s += x + ",";
            got.list.push_back(s);
        };
        // A std::string, so that the comparisons below compare text and not pointers.
        const std::string first = c.first;
        // The first setter fixes the kind; the others only store their
        // functions.
        if (first == "text")
            device->SetEventCallback(IDevice::EventTextCallback(text));
        else if (first == "map")
            device->SetEventCallback(IDevice::EventMapCallback(map));
        else
            device->SetEventCallback(IDevice::EventListCallback(list));
        // All three kinds are set again, the first included, so that every kind has a function and
        // only the handler's payload decides which one is called.
        device->SetEventCallback(IDevice::EventTextCallback(text));
        device->SetEventCallback(IDevice::EventMapCallback(map));
        device->SetEventCallback(IDevice::EventListCallback(list));
        // Four calls were made: the first connects and the other three find the handler there.
        EXPECT_EQ(log.Count("QN6642I Event Cookie is already connected"), 3u);
        EXPECT_EQ(Slots("event"), 1u);
        Deliver("event", c.body, false);
        // Two of these lists must stay empty in every case, and all three when the path is
        // missing.
        EXPECT_EQ(got.text, c.expected.text);
        EXPECT_EQ(got.map, c.expected.map);
        EXPECT_EQ(got.list, c.expected.list);
    }
}

// The reply setter comes first here, which fixes the handle to text events; the text function set
// next therefore works, and its call only logs the connected cookie once.
TEST_F(DeviceSubscriptionsTest, EventRepliesGoToTheReplyCallbackAndAnEmptyOneStopsAllEvents)
{
    std::vector<std::string> replies, texts;
    device->SetEventReplyCallback([&](const std::string& p) { replies.push_back(p); });
    device->SetEventCallback(IDevice::EventTextCallback(
        [&](const std::string& p, const std::string& v) { texts.push_back(p + "=" + v); }));
    EXPECT_EQ(log.Count("QN6642I Event Cookie is already connected"), 1u);
    // The same word in both directions: the reply goes to the reply function with its path only,
    // the request to the text function with path and value.
    Deliver("event", R"({"path":"/x"})", true);
    Deliver("event", R"({"path":"/x","value":"1"})", false);
    EXPECT_THAT(replies, ElementsAre("/x"));
    EXPECT_THAT(texts, ElementsAre("/x=1"));

    // The text function is still stored after this, and yet neither delivery below reaches a
    // function, because an empty reply function ends the handling early.
    device->SetEventReplyCallback(nullptr);
    Deliver("event", R"({"path":"/x"})", true);
    Deliver("event", R"({"path":"/x","value":"2"})", false);
    // Still one each, from the deliveries before the reply function was emptied.
    EXPECT_EQ(replies.size(), 1u);
    EXPECT_EQ(texts.size(), 1u);
}

// ---------------------------------------------------------------- setters and cookies

// Every setter of this group, with its word and a recording function.
struct SetterCase {
    const char* word;
    // Installs a function that adds one to the given counter at each call. The counter is held by
    // reference and must outlive any delivery to that function.
    std::function<void(DeviceImpl&, int&)> set;
    const char* body;
    // Direction in which the word reaches the controller. It is false for log and event only; a
    // body sent the wrong way would not be counted.
    bool isReply;
};

// Shared by the replacement and the disconnect tests, so a setter added here is covered by both.
// The functions take any arguments, which lets one form of lambda fit every callback type. Each
// word appears once, as the tests count slots and calls per word.
std::vector<SetterCase> AllSetters()
{
    return {
        {"log",
         [](DeviceImpl& d, int& n) { d.SetLogCallback([&n](auto&&...) { ++n; }); },
         R"({"seqno":"1","time":"1","priority":"1","category":"a","event":"b"})", false},
        {"sublog", [](DeviceImpl& d, int& n) { d.SetSubLogCallback([&n](auto&&...) { ++n; }); }, "{}", true},
        {"unsublog", [](DeviceImpl& d, int& n) { d.SetUnsubLogCallback([&n](auto&&...) { ++n; }); }, "{}", true},
        {"subscribeevent", [](DeviceImpl& d, int& n) { d.SetSubscribeEventCallback([&n](auto&&...) { ++n; }); },
         R"({"path":"/a"})", true},
        {"unsubscribeevent",
         [](DeviceImpl& d, int& n) { d.SetUnsubscribeEventCallback([&n](auto&&...) { ++n; }); }, R"({"path":"/a"})",
         true},
        {"event",
         [](DeviceImpl& d, int& n) { d.SetEventCallback(IDevice::EventTextCallback([&n](auto&&...) { ++n; })); },
         R"({"path":"/a","value":"1"})", false},
        {"subscribe", [](DeviceImpl& d, int& n) { d.SetSubscribeCallback([&n](auto&&...) { ++n; }); },
         R"({"path":"/a","value":1})", true},
        {"unsubscribe", [](DeviceImpl& d, int& n) { d.SetUnsubscribeCallback([&n](auto&&...) { ++n; }); },
         R"({"path":"/a"})", true},
        {"subscribepoll", [](DeviceImpl& d, int& n) { d.SetSubscribePollCallback([&n](auto&&...) { ++n; }); },
         R"({"name":"p"})", true},
        {"unsubscribepoll", [](DeviceImpl& d, int& n) { d.SetUnsubscribePollCallback([&n](auto&&...) { ++n; }); },
         "{}", true},
        {"poll", [](DeviceImpl& d, int& n) { d.SetPollCallback([&n](auto&&...) { ++n; }); }, R"({"name":"p"})",
         true},
    };
}

TEST_F(DeviceSubscriptionsTest, SetterReplacedTwiceConnectsOnceAndTheLastFunctionGetsTheReply)
{
    for (const auto& c : AllSetters()) {
        SCOPED_TRACE(c.word);
        // These counters end with the round while the device still holds the third function. That
        // is fine, because each word is delivered once, in its own round.
        int first = 0, second = 0, third = 0;
        c.set(*device, first);
        c.set(*device, second);
        c.set(*device, third);
        // Replacing the function must not add a handler; with three of them, one reply would be
        // handled three times.
        EXPECT_EQ(Slots(c.word), 1u);
        Deliver(c.word, c.body, c.isReply);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(third, 1);
    }
    // Two, for the second and the third call. The overwritten text further down comes three times,
    // as it is logged before the cookie is looked at.
    EXPECT_EQ(log.Count("QN6621I Log Cookie is already connected"), 2u);
    EXPECT_EQ(log.Count("QN6626I SubLog cookie is already connected"), 2u);
    EXPECT_EQ(log.Count("QN6631I UnsubLog cookie is already connected"), 2u);
    EXPECT_EQ(log.Count("QN6638I Subscription Event callback is overwritten"), 3u);
    EXPECT_EQ(log.Count("QN6639I Subscription Event Cookie is already connected"), 2u);
}

// The setters' connections do not survive a disconnect and do not come back with a new connection:
// a user has to set the callbacks again.
TEST_F(DeviceSubscriptionsTest, DisconnectReleasesTheCookiesUntilTheSettersRunAgain)
{
    int calls = 0;
    const auto setters = AllSetters();
    for (const auto& c : setters)
        c.set(*device, calls);
    device->Disconnect();
    // The connection is added back so that the messages below belong to the device again. Without
    // this they would be dropped for that reason, and the zero calls would say nothing about the
    // handlers.
    device->AddConnection(connection);
    for (const auto& c : setters) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Slots(c.word), 0u);
        Deliver(c.word, c.body, c.isReply);
    }
    EXPECT_EQ(calls, 0);
    // Setting again connects anew.
    for (const auto& c : setters) {
        SCOPED_TRACE(c.word);
        c.set(*device, calls);
        EXPECT_EQ(Slots(c.word), 1u);
        Deliver(c.word, c.body, c.isReply);
    }
    // One call per setter, all from the second round, since the counter was still 0 after the
    // first.
    EXPECT_EQ(calls, static_cast<int>(setters.size()));
}

// Checks that shutting down frees whatever the callbacks captured, and that no handler keeps the
// device itself alive.
TEST_F(DeviceSubscriptionsTest, RetireReleasesTheFunctionsAndTheHandle)
{
    auto token = std::make_shared<int>(0);
    // Every function below holds a copy of the token. The weak pointer expires only when the last
    // of those copies is gone.
    std::weak_ptr<int> watch = token;
    device->SetLogCallback([token](auto&&...) {});
    device->SetSubLogCallback([token](auto&&...) {});
    device->SetEventCallback(IDevice::EventMapCallback([token](auto&&...) {}));
    device->SetEventReplyCallback([token](auto&&...) {});
    device->SetPollCallback([token](auto&&...) {});
    device->SetSubscribeCallback([token](auto&&...) {});
    // Drops the test's own copy, so that from here on only the stored functions keep the token
    // alive.
    token.reset();
    EXPECT_FALSE(watch.expired());
    device->Shutdown();
    // A single function left behind, such as one part of the event functions, would keep the token
    // and fail this line.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Slots("event"), 0u);
    EXPECT_EQ(Slots("log"), 0u);
    // A retired handle connects nothing.
    device->SetPollCallback([](auto&&...) {});
    EXPECT_EQ(Slots("poll"), 0u);
    std::weak_ptr<DeviceImpl> weak = device;
    // The test holds the only remaining owner. If a handler or a socket callback held the device
    // strongly, the weak pointer would not expire.
    device.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(DeviceSubscriptionsTest, SettersWithoutAnEngineStoreAndWarn)
{
    // Setters must work on a handle without an engine: there is nothing to connect to, so each
    // logs its own warning and returns.
    auto detached = std::make_shared<DeviceImpl>(std::shared_ptr<IDeviceEngine>(), SubscriptionDeviceRecord(), 0);
    detached->SetLogCallback([](auto&&...) {});
    detached->SetSubLogCallback([](auto&&...) {});
    detached->SetUnsubLogCallback([](auto&&...) {});
    detached->SetSubscribeEventCallback([](auto&&...) {});
    detached->SetEventCallback(IDevice::EventListCallback([](auto&&...) {}));
    // Passes no log texts, so it must merely not crash; no code for it appears in the list below.
    detached->SetPollCallback([](auto&&...) {});
    for (const char* code : {"QN6622W", "QN6627W", "QN6632W", "QN6640W", "QN6643W"})
        EXPECT_EQ(log.Count(std::string(code) + " Driver is not avaliable"), 1u) << code;
}

} // namespace
