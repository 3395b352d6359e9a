/*
 * Drives the subscription service through a fake engine that records each line sent and can hold
 * back posted work. Requests enter by way of Deliver, and changes come from setting values in a
 * real test store or from calling ValueChanged directly. The tests then look at the publish lines
 * per connection and at the service's own counts. The helpers clear the recorded lines before they
 * act, so a test must read them before its next request or change. Closing a connection is played
 * by raising the engine's connection signal.
 */
#include "services/SubscriptionService.h"

#include "messages/ListCommandRouter.h"
#include "transport/ConnectionResult.h"
#include "transport/TcpSocket.h"
#include "device/testsupport/StoreFixture.h"
#include "messages/ScopedLogCapture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Quintrel {
namespace {

using testing::BodyText;
using testing::FakeServiceEngine;
using testing::ParseJson;

// Invented addresses used as identities only; they must never be dereferenced. The test that needs
// a real connection object makes its own.
Socket* const SubscriberA = reinterpret_cast<Socket*>(0x1000);
Socket* const SubscriberB = reinterpret_cast<Socket*>(0x2000);

// Joins engine, store, service and list router as one device. The service holds pointers to the
// engine and the store, so both are declared before it and outlive it.
struct SubscriptionFixture {
    SubscriptionFixture()
        : store(testing::LoadTestStore()), service(&engine, store.get()),
          router([this](MessageSignalData& data, const Message& reply) {
              // The router does not send by itself; it hands back the reply, and this sends it to
              // the connection the request came from. The false marks it as a reply, not a
              // request.
              engine.SendMessage(static_cast<Socket*>(data.Source()), &reply, false);
          })
    {
        // Both the service and the router register their words with the engine, which has to
        // happen before the first Deliver.
        service.GiveMessageMapToMessageReceiver(&engine);
        router.GiveMessageMapToMessageReceiver(&engine);
        // "list" belongs to the router, which passes the option "publishers" on to the service.
        // The cast names the observer interface meant for that call.
        router.AddListOption("publishers", static_cast<ISignalObserver<MessageSignalData>*>(&service));
    }

    // The one reply line to a request from the peer.
    std::string Ask(Socket* peer, const std::string& word, const std::string& body,
                    std::shared_ptr<TcpSocket> connection = nullptr)
    {
        // Starts from an empty record, so that the count below covers this request alone.
        engine.sent.clear();
        std::string error;
        EXPECT_TRUE(engine.Deliver(word, body, false, peer, std::move(connection), true, MessageForwardInfo(), &error))
            << error;
        // Stricter than a first-line check: a publish or a second reply slipping out with the
        // answer fails the test.
        if (engine.sent.size() != 1u) {
            ADD_FAILURE() << engine.sent.size() << " lines for " << word << " " << body;
            return {};
        }
        return engine.Last().line;
    }
    Json::Value AskJson(Socket* peer, const std::string& word, const std::string& body)
    {
        return ParseJson(BodyText(Ask(peer, word, body)));
    }
    // The publish lines sent to a peer since the last clear.
    std::vector<std::string> PublishesTo(Socket* peer) const
    {
        // Looks at requests named "publish" for one peer; replies such as "@publish" do not match.
        std::vector<std::string> lines;
        for (const auto& s : engine.sent)
            if (s.socket == peer && s.Word() == "publish") {
                EXPECT_TRUE(s.isRequest);
                lines.push_back(s.line);
            }
        return lines;
    }
    // Changes a value in the store, which tells the service. Clearing first means that PublishesTo
    // afterwards shows this change only. The attribute tests pass false for fromClient.
    void Set(const char* path, const char* value, bool fromClient = true)
    {
        engine.sent.clear();
        ASSERT_EQ(store->SetValueForPath(path, "variant", value, fromClient), IStorage::PATH_OK) << path;
    }
    // Only the source and the connected flag are filled in. The signal runs its observers at once,
    // so the effects can be checked as soon as this returns.
    void Close(Socket* peer)
    {
        ConnectionResult result;
        result.source = peer;
        result.connected = false;
        engine.connectionResults(result);
    }

    // Quiet: the store logs every unknown flag name of a plain list.
    ScopedLogCapture quiet{0};
    FakeServiceEngine engine;
    std::unique_ptr<JsonModel> store;
    SubscriptionService service;
    ListCommandRouter router;
};

// A subscription is the combination of path, format and connection, so two formats of one path
// count as two. The change still gives a single line, with an array of both entries.
TEST(SubscriptionService, SubscriberIsToldOfEachChangeInItsFormats)
{
    SubscriptionFixture f;
    // Subscribing also answers with the present value, so a client needs no separate get. Without
    // a format the subscription is "variant".
    EXPECT_EQ(f.AskJson(SubscriberA, "subscribe", R"({"path":"/Dev/Level"})"),
              ParseJson(R"({"path":"/Dev/Level","value":5})"));
    f.AskJson(SubscriberA, "subscribe", R"({"path":"/Dev/Level","format":"string"})");
    EXPECT_TRUE(f.service.IsSubscribed("/Dev/Level", "variant", SubscriberA));
    EXPECT_TRUE(f.service.IsSubscribed("/Dev/Level", "string", SubscriberA));
    EXPECT_EQ(f.service.SubscriptionCount(), 2u);

    f.Set("/Dev/Level", "6");
    const auto lines = f.PublishesTo(SubscriberA);
    ASSERT_EQ(lines.size(), 1u);
    // One line with every format of the connection, in format order.
    EXPECT_EQ(ParseJson(BodyText(lines[0])),
              ParseJson(R"([{"format":"string","path":"/Dev/Level","value":"6"},
                            {"format":"variant","path":"/Dev/Level","value":6}])"))
        << lines[0];

    // A change of another parameter must not reach this subscriber.
    f.Set("/Dev/Gain", "0.5");
    EXPECT_TRUE(f.PublishesTo(SubscriberA).empty());
}

// A doubled record would show twice: in the count, and as a second entry or line after the change.
TEST(SubscriptionService, RepeatedSubscribeKeepsOneRecord)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Level"})");
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Level"})");
    EXPECT_EQ(f.service.SubscriptionCount(), 1u);
    f.Set("/Dev/Level", "1");
    EXPECT_EQ(f.PublishesTo(SubscriberA).size(), 1u);
}

// Removal is by connection as well as by path, so B still hears of the change after A has left.
TEST(SubscriptionService, UnsubscribeOfOneConnectionLeavesTheOther)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Level"})");
    f.Ask(SubscriberB, "subscribe", R"({"path":"/Dev/Level"})");
    EXPECT_EQ(f.AskJson(SubscriberA, "unsubscribe", R"({"path":"/Dev/Level"})"), ParseJson(R"({"path":"/Dev/Level"})"));
    f.Set("/Dev/Level", "2");
    EXPECT_TRUE(f.PublishesTo(SubscriberA).empty());
    EXPECT_EQ(f.PublishesTo(SubscriberB).size(), 1u);
    EXPECT_EQ(f.service.SubscriptionCount(), 1u);

    // Unknown paths and formats change nothing and are still answered.
    f.Ask(SubscriberB, "unsubscribe", R"({"path":"/Dev/Level","format":"norm"})");
    // B holds only the "variant" record of /Dev/Level, so neither another format nor another path
    // finds anything to remove.
    f.Ask(SubscriberB, "unsubscribe", R"({"path":"/Dev/Gain"})");
    EXPECT_EQ(f.service.SubscriptionCount(), 1u);
}

// Closing has to clear all three kinds of subscription at once. A holds two value records and B
// one, so a count of 1 means that just B's is left.
TEST(SubscriptionService, ClosedConnectionLosesEverything)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"([{"path":"/Dev/Level"},{"path":"/Dev/Gain"}])");
    f.Ask(SubscriberB, "subscribe", R"({"path":"/Dev/Level"})");
    f.Ask(SubscriberA, "subscribepoll", R"({"name":"p","targets":["/Dev/Gain"]})");
    f.Ask(SubscriberA, "sublog", R"({"mark":0,"priority":0})");
    f.Close(SubscriberA);
    EXPECT_EQ(f.service.SubscriptionCount(), 1u);
    EXPECT_EQ(f.service.PollCount(SubscriberA), 0u);
    EXPECT_FALSE(f.service.HasLogSubscription(SubscriberA));
    EXPECT_TRUE(f.service.IsSubscribed("/Dev/Level", "variant", SubscriberB));
}

// An empty body asks for everything of the connection to go, polled and log subscriptions
// included, not just the value records that "unsubscribe" otherwise removes.
TEST(SubscriptionService, UnsubscribeWithoutTargetDropsAllOfTheConnection)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev"})");
    f.Ask(SubscriberA, "subscribepoll", R"({"name":"p","targets":["/Dev/Gain"]})");
    f.Ask(SubscriberA, "sublog", R"({"mark":0,"priority":0})");
    // Makes sure there was something to remove, or the zero below would prove nothing.
    ASSERT_GT(f.service.SubscriptionCount(), 0u);
    EXPECT_EQ(f.Ask(SubscriberA, "unsubscribe", ""), "@unsubscribe\n");
    EXPECT_EQ(f.service.SubscriptionCount(), 0u);
    EXPECT_EQ(f.service.PollCount(SubscriberA), 0u);
    EXPECT_FALSE(f.service.HasLogSubscription(SubscriberA));
}

// Subscribing to an object records its parameters one by one. Children that may not be subscribed
// are skipped without failing the rest, and the reply carries an error in place of the value for
// Const and NoSub.
TEST(SubscriptionService, SubscribedObjectLeavesOutWhatMayNotBeSubscribed)
{
    SubscriptionFixture f;
    const Json::Value reply = f.AskJson(SubscriberA, "subscribe", R"({"path":"/Dev"})");
    const Json::Value& values = reply["value"];
    EXPECT_EQ(values["Const"], ParseJson(R"({"error":"Path Constant"})")) << reply;
    EXPECT_EQ(values["NoSub"], ParseJson(R"({"error":"Path No Subscribe"})")) << reply;
    EXPECT_EQ(values["Level"], Json::Value(5)) << reply;
    for (const char* refused : {"Const", "NoSub", "Locked", "Secret"})
        EXPECT_FALSE(f.service.IsSubscribed(std::string("/Dev/") + refused, "variant", SubscriberA)) << refused;
    for (const char* taken : {"Gain", "Level", "Mode", "Mute", "Name"})
        EXPECT_TRUE(f.service.IsSubscribed(std::string("/Dev/") + taken, "variant", SubscriberA)) << taken;
}

// A path and whether naming it in a subscribe leaves a record.
struct DirectCase {
    const char* path;
    bool recorded;
};

class DirectSubscribeTest : public ::testing::TestWithParam<DirectCase> {};

// Naming a parameter is more permissive than subscribing to its parent: Locked, NoSub and Const
// are recorded here but left out when /Dev is subscribed.
TEST_P(DirectSubscribeTest, ParametersNamedDirectly)
{
    SubscriptionFixture f;
    // The path is put into the JSON text without escaping, so a case must not hold quotes or
    // backslashes.
    f.Ask(SubscriberA, "subscribe", std::string(R"({"path":")") + GetParam().path + "\"}");
    EXPECT_EQ(f.service.IsSubscribed(GetParam().path, "variant", SubscriberA), GetParam().recorded);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectSubscribeTest,
                         ::testing::Values(DirectCase{"/Dev/Locked", true}, DirectCase{"/Dev/NoSub", true},
                                           DirectCase{"/Dev/Const", true}, DirectCase{"/Dev/Gain", true},
                                           // Write-only values never leave the device.
                                           DirectCase{"/Dev/Secret", false}, DirectCase{"/Dev/Secret/.min", false},
                                           DirectCase{"/Nope", false}));

// Whoever subscribed to a parameter also hears of changes to its attributes. The line names the
// attribute's own path, which lets the client tell a new minimum from a new value.
TEST(SubscriptionService, AttributeChangesReachTheParametersSubscribers)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Gain"})");
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Mode"})");

    f.Set("/Dev/Gain/.min", "-2", false);
    auto lines = f.PublishesTo(SubscriberA);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ParseJson(BodyText(lines[0]))["path"], "/Dev/Gain/.min") << lines[0];

    // An element of a list attribute reaches the parameter's subscribers too.
    f.Set("/Dev/Mode/.enums/1", "Medium", false);
    lines = f.PublishesTo(SubscriberA);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ParseJson(BodyText(lines[0]))["path"], "/Dev/Mode/.enums/1") << lines[0];

    // A child that is not an attribute reaches nobody.
    f.engine.sent.clear();
    // Calls the service directly, with a path below the parameter that has no leading dot on its
    // last name. The path alone must decide that this is no attribute change.
    f.service.ValueChanged("/Dev/Gain/x", "variant", "1", "string", true);
    EXPECT_TRUE(f.engine.sent.empty());
}

// The parameter's subscribers are a fallback. Once the attribute has a subscriber of its own, the
// change goes there alone, and A hears nothing.
TEST(SubscriptionService, SubscribedAttributeGoesOnlyToItsOwnSubscribers)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Gain"})");
    f.Ask(SubscriberB, "subscribe", R"({"path":"/Dev/Gain/.min"})");
    ASSERT_TRUE(f.service.IsSubscribed("/Dev/Gain/.min", "variant", SubscriberB));
    f.Set("/Dev/Gain/.min", "-3", false);
    EXPECT_TRUE(f.PublishesTo(SubscriberA).empty());
    EXPECT_EQ(f.PublishesTo(SubscriberB).size(), 1u);
}

// Whatever the parameter's type, the format of the set and the format of
// the subscription, a published value is the one a get in the subscriber's
// format reads right after the change; a format the parameter cannot be
// read in is left out of the line.
struct PublishedReadCase {
    // One change: the parameter, the format the new value is given in, and its text. No expected
    // result is stored, because the test compares with what the store reads.
    const char* path;
    const char* setFormat;
    const char* value;
};

class PublishedEqualsRead : public ::testing::TestWithParam<PublishedReadCase> {};

// Subscribes in all four formats, makes one change and compares each published entry with a read
// of the store. The check runs both ways: a readable format must be in the line, an unreadable one
// must be missing.
TEST_P(PublishedEqualsRead, InEveryFormat)
{
    const PublishedReadCase& c = GetParam();
    SubscriptionFixture f;
    const char* formats[] = {"norm", "number", "string", "variant"};
    for (const char* format : formats)
        f.Ask(SubscriberA, "subscribe", std::string(R"({"path":")") + c.path + R"(","format":")" + format + R"("})");
    f.engine.sent.clear();
    ASSERT_EQ(f.store->SetValueForPath(c.path, c.setFormat, c.value, true), IStorage::PATH_OK);
    const auto lines = f.PublishesTo(SubscriberA);
    ASSERT_EQ(lines.size(), 1u);
    Json::Value published = ParseJson(BodyText(lines[0]));
    // A line with a single entry is a plain object and one with several is an array. Wrapping the
    // single one lets the loop below treat both alike.
    if (!published.isArray()) {
        Json::Value one = published;
        published = Json::Value(Json::arrayValue);
        published.append(one);
    }
    std::map<std::string, Json::Value> byFormat;
    // An entry that names no format is a "variant" one, as in the reply to a subscribe without
    // format.
    for (const Json::Value& entry : published)
        byFormat[entry.get("format", "variant").asString()] = entry["value"];
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        Json::Value read;
        const auto status = f.store->GetValueForPath(c.path, format, read);
        const auto it = byFormat.find(format);
        if (status != IStorage::PATH_OK) {
            // A format that cannot be read must be absent, not published with an empty or stale
            // value.
            EXPECT_EQ(it, byFormat.end()) << lines[0];
            continue;
        }
        // This is an ASSERT because the lines below use the iterator, which may not be
        // dereferenced at the end.
        ASSERT_NE(it, byFormat.end()) << lines[0];
        // The line writes the value in the subscriber's format: a number
        // as the same number, anything in "string" as text.
        if (it->second.isNumeric() && read.isNumeric())
            EXPECT_EQ(it->second.asDouble(), read.asDouble()) << lines[0];
        else
            EXPECT_EQ(it->second.asString(), read.asString()) << lines[0];
    }
}

// The rows pair parameter types with formats of the set. Some texts are there for their shape:
// "1e-7" and the long fraction for number writing, "006" and "-0" for unusual spellings, and "[1]"
// and "12" on /Dev/Name for text that must not turn into a list or number on the way.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishedEqualsRead,
    ::testing::Values(PublishedReadCase{"/Dev/Gain", "variant", "0.1"}, PublishedReadCase{"/Dev/Gain", "norm", "0.3"},
                      PublishedReadCase{"/Dev/Gain", "string", "-1"}, PublishedReadCase{"/Dev/Gain", "variant", "1e-7"},
                      PublishedReadCase{"/Dev/Gain", "number", "0.123456789012345678"},
                      PublishedReadCase{"/Dev/Level", "variant", "7"}, PublishedReadCase{"/Dev/Level", "norm", "0.25"},
                      PublishedReadCase{"/Dev/Level", "string", "3"}, PublishedReadCase{"/Dev/Mute", "variant", "true"},
                      PublishedReadCase{"/Dev/Mute", "number", "1"}, PublishedReadCase{"/Dev/Mode", "variant", "3"},
                      PublishedReadCase{"/Dev/Mode", "string", "Low"}, PublishedReadCase{"/Dev/Mode", "norm", "1"},
                      PublishedReadCase{"/Dev/Name", "variant", "xyz"}, PublishedReadCase{"/Dev/Name", "string", "12"},
                      PublishedReadCase{"/Dev/Gain", "variant", "1"}, PublishedReadCase{"/Dev/Gain", "variant", "-0"},
                      PublishedReadCase{"/Dev/Level", "number", "10"}, PublishedReadCase{"/Dev/Level", "variant", "0"},
                      PublishedReadCase{"/Dev/Level", "variant", "006"}, PublishedReadCase{"/Dev/Name", "variant", "[1]"},
                      PublishedReadCase{"/Dev/Name", "variant", ""}));

// The list travels as a text that holds JSON, not as a JSON array, so it is compared with a
// string. Compact means without spaces, which an exact comparison depends on.
TEST(SubscriptionService, ListValueIsPublishedAsCompactJson)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Tags"})");
    ASSERT_TRUE(f.service.IsSubscribed("/Dev/Tags", "variant", SubscriberA));
    f.engine.sent.clear();
    // As the store reports a change of a list value.
    f.service.ValueChanged("/Dev/Tags", "variant", "", ".flags", true);
    const auto lines = f.PublishesTo(SubscriberA);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ParseJson(BodyText(lines[0]))["value"], R"(["red","blue"])") << lines[0];
}

TEST(SubscriptionService, PublishCarriesTheSubscribersRoute)
{
    SubscriptionFixture f;
    MessageForwardInfo route;
    // Takes the bracketed headers off a sample line to build the route that a forwarded request
    // would carry.
    route.PullHeader("[dev-a][ctl] subscribe {}");
    std::string error;
    ASSERT_TRUE(f.engine.Deliver("subscribe", R"({"path":"/Dev/Level"})", false, SubscriberA, nullptr, true, route, &error));
    f.Set("/Dev/Level", "4");
    const auto lines = f.PublishesTo(SubscriberA);
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the line begins with a route header.
    EXPECT_EQ(lines[0].rfind("[", 0), 0u) << lines[0];
}

// The subscription data belongs to the loop, so a change reported on another thread may only queue
// work. Nothing may be sent before the queue runs.
TEST(SubscriptionService, ChangeFromAnotherThreadIsPostedToTheLoop)
{
    SubscriptionFixture f;
    f.Ask(SubscriberA, "subscribe", R"({"path":"/Dev/Level"})");
    f.engine.sent.clear();
    f.engine.holdPosts = true;
    std::thread other([&] { f.service.ValueChanged("/Dev/Level", "variant", "5", "integer", true); });
    // Waits for the thread before looking at the engine, whose vectors are read here without a
    // lock.
    other.join();
    EXPECT_TRUE(f.engine.sent.empty());
    // The one held item is the change itself. Its write is queued only while that runs, so
    // RunPosted has to run work added along the way.
    ASSERT_EQ(f.engine.posted.size(), 1u);
    f.engine.RunPosted(); // the change, then the write it posts
    EXPECT_EQ(f.PublishesTo(SubscriberA).size(), 1u);
}

// A real socket object is needed here, since the test is about the lifetime of the connection
// behind the subscription.
TEST(SubscriptionService, PostedWriteToAClosedConnectionIsDropped)
{
    SubscriptionFixture f;
    boost::asio::io_context io;
    boost::asio::ssl::context tls(boost::asio::ssl::context::tls);
    // Declared after the io context and the TLS context, so it is destroyed before them.
    auto connection = std::make_shared<TcpSocket>(io, tls, false, 0);
    f.Ask(connection.get(), "subscribe", R"({"path":"/Dev/Level"})", connection);
    ASSERT_TRUE(f.service.IsSubscribed("/Dev/Level", "variant", connection.get()));

    // Never opened: nothing is written.
    f.Set("/Dev/Level", "3");
    // The posts are not held back at this point, so the write has had its chance to run and has
    // sent nothing.
    EXPECT_TRUE(f.engine.sent.empty());

    // Gone before the write runs: nothing is written, nothing is touched.
    f.engine.holdPosts = true;
    f.Set("/Dev/Level", "4");
    // Here the change comes on the test's own thread and is handled directly, so the held item is
    // the write.
    ASSERT_EQ(f.engine.posted.size(), 1u);
    // Gives up the test's pointer between the post and the run. The queued write must cope with a
    // connection that has ended in the meantime.
    connection.reset();
    f.engine.RunPosted();
    EXPECT_TRUE(f.engine.sent.empty());
}

TEST(SubscriptionService, ListsThePublishers)
{
    SubscriptionFixture f;
    // With no subscriptions the reply only repeats the command.
    EXPECT_EQ(f.AskJson(SubscriberA, "list", R"({"command":"publishers"})"), ParseJson(R"({"command":"publishers"})"));
    f.Ask(SubscriberA, "subscribe", R"([{"path":"/Dev/Level"},{"path":"/Dev/Level","format":"number"}])");
    f.Ask(SubscriberB, "subscribe", R"({"path":"/Dev/Gain"})");
    // The list is by path, whoever subscribed. One format is given as a text and several as an
    // array, so a reader of this reply has to accept both shapes.
    EXPECT_EQ(f.AskJson(SubscriberA, "list", R"({"command":"publishers"})"),
              ParseJson(R"({"command":"publishers","/Dev/Gain":"variant","/Dev/Level":["number","variant"]})"));
}

// A handler added from outside runs next to the service's own: it sees the message once, and the
// acknowledgement still goes out, without a body.
TEST(SubscriptionService, IncomingPublishIsAcknowledged)
{
    SubscriptionFixture f;
    int seen = 0;
    f.service.AddMessageHandler("publish", [&](MessageSignalData&) { ++seen; });
    EXPECT_EQ(f.Ask(SubscriberA, "publish", R"({"path":"/x/y","value":1})"), "@publish\n");
    EXPECT_EQ(seen, 1);
}

// With no subscriber a change must not even queue work. Checking posted as well as sent shows
// this.
TEST(SubscriptionService, NothingSubscribedMeansNothingDone)
{
    SubscriptionFixture f;
    f.Set("/Dev/Level", "3");
    EXPECT_TRUE(f.engine.sent.empty());
    EXPECT_TRUE(f.engine.posted.empty());
}

// Six calls give five lines: subscribing to a null path writes nothing, while a null path for
// unsubscribing writes the bare word that drops everything. An empty format is left out of the
// body. The exact texts also fix the key order, "format" before "path".
TEST(SubscriptionService, SendersWriteTheirRequests)
{
    SubscriptionFixture f;
    f.service.SendSubscribe(SubscriberA, "/Dev/Level", "number");
    f.service.SendSubscribe(SubscriberA, "/Dev/Gain", "");
    f.service.SendUnsubscribe(SubscriberA, "/Dev/Level");
    f.service.SendUnsubscribe(SubscriberA, nullptr);
    f.service.SendListPublishers(SubscriberA, MessageForwardInfo());
    f.service.SendSubscribe(SubscriberA, nullptr, nullptr);
    ASSERT_EQ(f.engine.sent.size(), 5u);
    EXPECT_EQ(f.engine.sent[0].line, "subscribe {\"format\":\"number\",\"path\":\"/Dev/Level\"}\n");
    EXPECT_EQ(f.engine.sent[1].line, "subscribe {\"path\":\"/Dev/Gain\"}\n");
    EXPECT_EQ(f.engine.sent[2].line, "unsubscribe {\"path\":\"/Dev/Level\"}\n");
    EXPECT_EQ(f.engine.sent[3].line, "unsubscribe\n");
    EXPECT_EQ(f.engine.sent[4].line, "list {\"command\":\"publishers\"}\n");
    for (const auto& s : f.engine.sent)
        EXPECT_TRUE(s.isRequest);
}

} // namespace
} // namespace Quintrel
