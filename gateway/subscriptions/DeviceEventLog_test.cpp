#include "subscriptions/DeviceEventLog.h"

#include "core/testsupport/LogCapture.h"
#include "handlers/testsupport/RecordingConnection.h"
#include "handlers/testsupport/TestEngine.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

// The device's answers, as its callbacks deliver them.
struct DeviceEventLogAccess {
    static void SubLogReply(DeviceEventLog& log, const std::string& error) { log.OnSubLogReply(error); }
    static void SubscribeTimeout(DeviceEventLog& log) { log.OnSubscribeTimeout(); }
};

namespace {

const std::string kDevice = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a98}";

// A device event log whose device is never found: what it does with the
// events handed to it, apart from the device traffic.
class EventDelivery : public ::testing::Test {
protected:
    std::shared_ptr<DeviceEventLog> Make(int64_t maxLogs)
    {
        EventLogConfig config;
        config.logflushtimeout = 600000;
        config.maxlogs = maxLogs;
        config.present = true;
        return std::make_shared<DeviceEventLog>(kDevice, config);
    }
    static Json::Value Event(uint64_t seqno, uint32_t priority)
    {
        return DeviceEventLog::EventOf(seqno, 1700000000, priority, "cat", "event " + std::to_string(seqno));
    }
    // The rows each "log" message carried, message by message.
    static std::vector<std::size_t> Batches(const RecordingConnection& client)
    {
        std::vector<std::size_t> out;
        for (const Json::Value& message : client.Sent())
            if (message["command"] == "log")
                out.push_back(message["data"].size());
        return out;
    }

    LogCapture log;
    TestEngine engine;
};

TEST_F(EventDelivery, ModesPrioritiesAndBufferLengths)
{
    struct Case {
        const char* what;
        int64_t maxLogs;
        int traffic;
        int priority;
        std::vector<uint32_t> rows;
        std::vector<std::size_t> batches;
    };
    const std::vector<Case> cases = {
        {"live: each row alone", 5, 1, 0, {2, 2, 2}, {1, 1, 1}},
        {"buffered: four wait, the fifth sends five", 5, 2, 0, {2, 2, 2, 2, 2, 2}, {5}},
        {"buffered without early flush ignores priority 3", 5, 2, 0, {3, 3}, {}},
        {"early flush on priority 3, even alone", 5, 0, 3, {3}, {1}},
        {"early flush sends what waited", 5, 0, 2, {2, 2, 3}, {3}},
        {"rows below the client's priority never arrive", 5, 1, 2, {0, 1, 2, 3, 4}, {1, 1, 1}},
        {"max logs 0 sends each row", 0, 2, 0, {1, 1}, {1, 1}},
        {"max logs 1 sends each row", 1, 2, 0, {1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto eventLog = Make(c.maxLogs);
        auto client = std::make_shared<RecordingConnection>();
        eventLog->AddClient({c.priority, c.traffic, 0, client});
        uint64_t seqno = 0;
        for (uint32_t priority : c.rows)
            eventLog->OnEvent(Event(++seqno, priority));
        EXPECT_EQ(Batches(*client), c.batches);
        EXPECT_EQ(eventLog->Mark(), static_cast<int64_t>(seqno)) << "the mark follows every row";
    }
}

TEST_F(EventDelivery, EventsGoToTheirClientAloneInTheirOwnForm)
{
    auto eventLog = Make(5);
    auto client = std::make_shared<RecordingConnection>();
    auto other = std::make_shared<RecordingConnection>();
    eventLog->AddClient({0, 1, 0, client});
    eventLog->AddClient({4, 1, 0, other});
    eventLog->OnEvent(Event(7, 2));
    ASSERT_EQ(client->Sent().size(), 1u);
    EXPECT_TRUE(other->Sent().empty());
    const Json::Value message = client->Sent()[0];
    EXPECT_EQ(message["deviceid"], kDevice);
    EXPECT_EQ(message["status"], 0);
    EXPECT_EQ(message["command"], "log");
    const Json::Value row = message["data"][0];
    EXPECT_EQ(row["seqno"].asUInt64(), 7u);
    EXPECT_EQ(row["time"].asUInt64(), 1700000000u);
    EXPECT_EQ(row["priority"].asUInt(), 2u);
    EXPECT_EQ(row["category"], "cat");
    EXPECT_EQ(row["event"], "event 7");
}

TEST_F(EventDelivery, ASecondSubscriptionReplacesTheFirstAndRemovalTellsWhetherOneExisted)
{
    auto eventLog = Make(5);
    auto client = std::make_shared<RecordingConnection>();
    eventLog->AddClient({0, 2, 0, client});
    EXPECT_TRUE(eventLog->HasClient(client));
    eventLog->AddClient({0, 1, 0, client});
    EXPECT_TRUE(eventLog->HasClient(client));
    eventLog->OnEvent(Event(1, 2));
    EXPECT_EQ(Batches(*client), std::vector<std::size_t>{1}) << "live now, not buffered as well";
    EXPECT_TRUE(eventLog->RemoveSubscriber(client));
    EXPECT_FALSE(eventLog->HasClient(client));
    EXPECT_FALSE(eventLog->HasClients());
    EXPECT_FALSE(eventLog->RemoveSubscriber(client));
    EXPECT_TRUE(log.Contains("No event subscription found"));
}

TEST_F(EventDelivery, TheDeviceIsAskedForTheLowestPriorityAnyClientWants)
{
    auto eventLog = Make(5);
    auto a = std::make_shared<RecordingConnection>();
    auto b = std::make_shared<RecordingConnection>();
    auto c = std::make_shared<RecordingConnection>();
    eventLog->AddClient({2, 1, 100, a});
    EXPECT_EQ(eventLog->Priority(), 2);
    eventLog->AddClient({3, 1, 200, b});
    EXPECT_EQ(eventLog->Priority(), 2);
    eventLog->AddClient({1, 1, 50, c});
    EXPECT_EQ(eventLog->Priority(), 1);
    // The device is not there: each renewal says so.
    EXPECT_EQ(log.Count("SubscribeToEventLog: device " + kDevice + " not found"), 2u);
}

TEST_F(EventDelivery, TheDevicesAnswerToSublog)
{
    struct Case {
        const char* what;
        const char* answer; // null: no answer before the time-out
        bool timeout;
        int status;          // of the message every client gets; -1 none
        const char* message;
        bool clientsStay;
    };
    const std::vector<Case> cases = {
        {"confirmed", "", false, -1, "success", true},
        {"confirmed, then the time-out passes quietly", "", true, -1, "success", true},
        {"refused: a failure, not a confirmation", "access denied", false, 50, "access denied", false},
        {"no answer", nullptr, true, 50, "Subscription timed out.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto eventLog = Make(5);
        auto live = std::make_shared<RecordingConnection>();
        auto buffered = std::make_shared<RecordingConnection>();
        eventLog->AddClient({0, 1, 0, live});
        eventLog->AddClient({0, 2, 0, buffered});
        if (c.answer)
            DeviceEventLogAccess::SubLogReply(*eventLog, c.answer);
        if (c.timeout)
            DeviceEventLogAccess::SubscribeTimeout(*eventLog);
        for (const auto& client : {live, buffered}) {
            ASSERT_EQ(client->Sent().size(), 1u);
            const Json::Value message = client->Sent()[0];
            EXPECT_EQ(message["deviceid"], kDevice);
            EXPECT_EQ(message["command"], "sublog");
            EXPECT_EQ(message["message"], c.message);
            if (c.status < 0)
                EXPECT_FALSE(message.isMember("status"));
            else
                EXPECT_EQ(message["status"], c.status);
        }
        EXPECT_EQ(eventLog->HasClients(), c.clientsStay);
    }
}

} // namespace
