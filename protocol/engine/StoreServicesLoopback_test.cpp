// The folder and subscription services behind a real engine, spoken to over
// loopback TCP connections as a controller would.
#include "messages/LOGROW.h"
#include "device/testsupport/StoreFixture.h"
#include "engine/testsupport/StoreServicesHost.h"
#include "services/testsupport/TimedLineClient.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace Quintrel {
namespace {

using TimedClient = testing::TimedLineClient;
using testing::BodyText;
using testing::ParseJson;
using testing::StoreServicesHost;

Json::Value Body(const std::string& line)
{
    return ParseJson(BodyText(line));
}

std::string Word(const std::string& line)
{
    return line.substr(0, line.find(' '));
}

// Reads a request the device sent and answers it, as a controller does: the
// device sends its next request on a connection only after that answer.
std::string TakeRequest(testing::TimedLineClient& client)
{
    const std::string line = client.ReadLine();
    if (!line.empty())
        client.Send("@" + Word(line) + " {}\n");
    return line;
}

class StoreServicesLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.listening);
    }
    // Waits, bounded, until the loop has seen what the check looks for.
    bool Eventually(const std::function<bool()>& check)
    {
        for (int i = 0; i < 500; ++i) {
            bool ok = false;
            host.OnLoop([&] { ok = check(); });
            if (ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Quiet for the whole case, the engine's loop thread included.
    ScopedLogCapture quiet{0};
    StoreServicesHost host;
};

struct Exchange {
    const char* request;
    const char* reply; // the reply line, compared as word and JSON body
};

TEST_F(StoreServicesLoopback, GetSetAndTheirErrorsKeepTheConnectionWorking)
{
    TimedClient client(host.port);
    const Exchange exchanges[] = {
        {R"(get {"path":"/Dev/Gain"})", R"(@get {"path":"/Dev/Gain","value":0.25})"},
        {R"(set {"path":"/Dev/Level","value":7})", R"(@set {"path":"/Dev/Level","value":7})"},
        {R"(get [{"path":"/Dev/Level","format":"string"},{"path":"/Dev/Gain","format":"norm"}])",
         R"(@get [{"format":"norm","path":"/Dev/Gain","value":0.625},{"format":"string","path":"/Dev/Level","value":"7"}])"},
        {R"(get {"path":"/Nope/x"})", R"(@get {"error":"Invalid Path","path":"/Nope/x"})"},
        {R"(get {"path":"/Dev/Gain","format":"bogus"})", R"(@get {"error":"Invalid Format","path":"/Dev/Gain"})"},
        {R"(set {"path":"/Dev/Level","value":70})",
         R"(@set {"error":"Value Out Of Range/Invalid Value","path":"/Dev/Level"})"},
        // Malformed bodies are refused by the engine with the reader's text.
        {R"(get {"path":)", nullptr},
        {R"(set {})", R"(@set {"error":"Path required"})"},
        {R"(get [1,2])", R"(@get {"error":"Array must contain objects"})"},
        {R"(get {"path":"/configuration/device/protocolversion"})",
         R"(@get {"path":"/configuration/device/protocolversion","value":"1.20.0.36"})"},
    };
    for (const Exchange& e : exchanges) {
        const std::string line = client.Ask(std::string(e.request) + "\n");
        ASSERT_FALSE(line.empty()) << e.request;
        if (e.reply == nullptr) {
            EXPECT_TRUE(Body(line).isMember("error")) << e.request << " -> " << line;
            continue;
        }
        EXPECT_EQ(Word(line), Word(e.reply)) << e.request << " -> " << line;
        EXPECT_EQ(Body(line), Body(e.reply)) << e.request << " -> " << line;
    }
}

TEST_F(StoreServicesLoopback, SetOnOneConnectionIsPublishedToTheOther)
{
    TimedClient subscriber(host.port);
    TimedClient setter(host.port);
    EXPECT_EQ(Body(subscriber.Ask(R"(subscribe {"path":"/Dev/Level"})" "\n")),
              ParseJson(R"({"path":"/Dev/Level","value":5})"));
    subscriber.Ask(R"(subscribe {"path":"/Dev/Level","format":"string"})" "\n");

    EXPECT_EQ(Body(setter.Ask(R"(set {"path":"/Dev/Level","value":8})" "\n")),
              ParseJson(R"({"path":"/Dev/Level","value":8})"));
    const std::string publish = TakeRequest(subscriber);
    EXPECT_EQ(Word(publish), "publish");
    EXPECT_EQ(Body(publish), ParseJson(R"([{"format":"string","path":"/Dev/Level","value":"8"},
                                          {"format":"variant","path":"/Dev/Level","value":8}])"));

    // The setter subscribed nothing and got nothing but its reply.
    EXPECT_EQ(Body(setter.Ask(R"(get {"path":"/Dev/Mute"})" "\n")), ParseJson(R"({"path":"/Dev/Mute","value":false})"));
}

// A subscriber that is slow to answer ends with the newest value: changes
// made while a publish of the same path and formats waits unsent replace
// it in the queue rather than lining up behind it.
TEST_F(StoreServicesLoopback, SlowSubscriberGetsTheNewestValueNotABacklog)
{
    TimedClient subscriber(host.port);
    subscriber.Ask(R"(subscribe [{"path":"/Dev/Level"},{"path":"/Dev/Level","format":"string"}])" "\n");
    subscriber.Ask(R"(subscribe {"path":"/Dev/Gain"})" "\n");
    host.OnLoop([&] {
        for (const char* value : {"1", "2", "3", "4"})
            ASSERT_EQ(host.store->SetValueForPath("/Dev/Level", "variant", value, false), IStorage::PATH_OK);
        ASSERT_EQ(host.store->SetValueForPath("/Dev/Gain", "variant", "0.5", false), IStorage::PATH_OK);
        ASSERT_EQ(host.store->SetValueForPath("/Dev/Level", "variant", "6", false), IStorage::PATH_OK);
    });
    // The first change was written before the others came; of the rest,
    // each path keeps its place in the queue with its newest value.
    EXPECT_EQ(Body(TakeRequest(subscriber)), ParseJson(R"([{"format":"string","path":"/Dev/Level","value":"1"},
                                                           {"format":"variant","path":"/Dev/Level","value":1}])"));
    EXPECT_EQ(Body(TakeRequest(subscriber)), ParseJson(R"([{"format":"string","path":"/Dev/Level","value":"6"},
                                                           {"format":"variant","path":"/Dev/Level","value":6}])"));
    EXPECT_EQ(Body(TakeRequest(subscriber)), ParseJson(R"({"format":"variant","path":"/Dev/Gain","value":0.5})"));
    // Nothing stale is left: the next line is the answer to this request.
    const std::string reply = subscriber.Ask(R"(get {"path":"/Dev/Level"})" "\n");
    EXPECT_EQ(Word(reply), "@get") << reply;
    EXPECT_EQ(Body(reply), ParseJson(R"({"path":"/Dev/Level","value":6})"));
}

TEST_F(StoreServicesLoopback, AttributeAndListElementChangesReachTheParameter)
{
    TimedClient subscriber(host.port);
    subscriber.Ask(R"(subscribe [{"path":"/Dev/Gain"},{"path":"/Dev/Mode"}])" "\n");
    host.OnLoop([&] {
        ASSERT_EQ(host.store->SetValueForPath("/Dev/Gain/.min", "variant", "-2", false), IStorage::PATH_OK);
        ASSERT_EQ(host.store->SetValueForPath("/Dev/Mode/.enums/1", "variant", "Medium", false), IStorage::PATH_OK);
    });
    EXPECT_EQ(Body(TakeRequest(subscriber))["path"], "/Dev/Gain/.min");
    const Json::Value element = Body(TakeRequest(subscriber));
    EXPECT_EQ(element["path"], "/Dev/Mode/.enums/1");
}

TEST_F(StoreServicesLoopback, ClosedSubscriberIsForgotten)
{
    TimedClient subscriber(host.port);
    subscriber.Ask(R"(subscribe {"path":"/Dev/Level"})" "\n");
    ASSERT_EQ(host.subscriptions->SubscriptionCount(), 1u);
    subscriber.Close();
    EXPECT_TRUE(Eventually([&] { return host.subscriptions->SubscriptionCount() == 0; }));
    TimedClient setter(host.port);
    EXPECT_EQ(Body(setter.Ask(R"(set {"path":"/Dev/Level","value":1})" "\n"))["value"], 1);
}

TEST_F(StoreServicesLoopback, PublishersAreListed)
{
    TimedClient client(host.port);
    client.Ask(R"(subscribe {"path":"/Dev/Level","format":"number"})" "\n");
    EXPECT_EQ(Body(client.Ask(R"(list {"command":"publishers"})" "\n")),
              ParseJson(R"({"command":"publishers","/Dev/Level":"number"})"));
}

TEST_F(StoreServicesLoopback, PolledSubscription)
{
    TimedClient client(host.port);
    EXPECT_EQ(Body(client.Ask(R"(subscribepoll {"name":"p","targets":["/Dev/Level","/Dev/Secret"]})" "\n")),
              ParseJson(R"({"name":"p","format":"variant","targets":[{"path":"/Dev/Level","value":5}]})"));
    client.Ask(R"(set {"path":"/Dev/Level","value":3})" "\n");
    EXPECT_EQ(Body(client.Ask(R"(poll {"name":"p"})" "\n")),
              ParseJson(R"({"name":"p","format":"variant","targets":[3]})"));
    EXPECT_EQ(Body(client.Ask(R"(poll {"name":"q"})" "\n")),
              ParseJson(R"({"error":"Polled Subscription Not Found"})"));
    // "poll" needs a name: the engine refuses the body.
    EXPECT_TRUE(Body(client.Ask("poll {}\n")).isMember("error"));
    EXPECT_EQ(client.Ask("unsubscribepoll {}\n"), "@unsubscribepoll");
}

TEST_F(StoreServicesLoopback, LogRowsFromAMark)
{
    const QntlTestSupport::TempFolder made("qntl-loop");
    const std::filesystem::path& folder = made.Path();
    host.OnLoop([&] {
        host.store->SetEventLogPath((folder / "event.log").string());
        for (int i = 1; i <= 5; ++i) {
            LOGROW row;
            row.seqno = static_cast<uint64_t>(i);
            row.priority = 2;
            row.category = "c";
            row.event = "e" + std::to_string(i);
            host.store->StoreEvent(row.to_json());
        }
    });
    TimedClient other(host.port);
    other.Ask(R"(sublog {"mark":0,"priority":0})" "\n");
    TimedClient client(host.port);
    EXPECT_EQ(client.Ask(R"(sublog {"mark":4,"priority":1})" "\n"), "@sublog {}");
    EXPECT_EQ(Body(TakeRequest(client))["seqno"], "4");
    EXPECT_EQ(Body(TakeRequest(client))["seqno"], "5");

    // A row the program broadcasts reaches both; the replay went to one.
    host.OnLoop([&] {
        host.subscriptions->BroadcastLogRowJson(R"({"seqno":6,"time":0,"priority":3,"category":"c","event":"x"})");
    });
    EXPECT_EQ(Body(TakeRequest(client))["seqno"], "6");
    EXPECT_EQ(Body(TakeRequest(other))["seqno"], "6");
    EXPECT_EQ(client.Ask(R"(sublog {"priority":9})" "\n"), R"(@sublog {"error":"Invalid priority"})");
}

TEST_F(StoreServicesLoopback, FolderNavigation)
{
    TimedClient client(host.port);
    EXPECT_EQ(client.Ask("ls\n"),
              R"(@ls [{"path":"/Dev","value":""},{"path":"/Empty","value":""},{"path":"/configuration","value":""}])");
    EXPECT_EQ(client.Ask(R"(cd {"path":"configuration"})" "\n"), R"(@cd {"path":"/configuration"})");
    EXPECT_EQ(client.Ask(R"(ls {"path":"device"})" "\n"),
              R"(@ls [{"path":"/configuration/device/name","value":""},)"
              R"({"path":"/configuration/device/protocolversion","value":""}])");
    // The current folder is the engine's, shared by every connection.
    TimedClient second(host.port);
    EXPECT_EQ(second.Ask(R"(cd {"path":".."})" "\n"), R"(@cd {"path":"/"})");
    EXPECT_EQ(host.driver->GetDeviceRoot(), "/");
    EXPECT_EQ(client.Ask(R"(cd {"path":"/Nope"})" "\n"), R"(@cd {"error":"Path not found.","path":"/Nope"})");
    EXPECT_EQ(client.Ask(R"(rls {"path":"/Dev/Gain"})" "\n"), R"(@rls [{"path":"/Dev/Gain","value":"0.25"}])");
}

} // namespace
} // namespace Quintrel
