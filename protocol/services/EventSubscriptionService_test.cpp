#include "services/EventSubscriptionService.h"

#include "services/testsupport/FakeServiceEngine.h"
#include "transport/ConnectionResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quintrel {
namespace {

using testing::FakeServiceEngine;

Socket* Peer(int n)
{
    return reinterpret_cast<Socket*>(static_cast<uintptr_t>(0x3000 + 0x10 * n));
}

struct EventFixture {
    EventFixture() { service.GiveMessageMapToMessageReceiver(&engine); }

    void Send(int peer, const char* word, const std::string& body, const MessageForwardInfo& info = {})
    {
        std::string error;
        ASSERT_TRUE(engine.Deliver(word, body, false, Peer(peer), nullptr, true, info, &error)) << error;
    }
    void Subscribe(int peer, const char* path)
    {
        Send(peer, "subscribeevent", path ? std::string("{\"path\":\"") + path + "\"}" : "{}");
    }
    // The peers that got an "event" request since the last call.
    std::vector<int> Receivers()
    {
        std::vector<int> out;
        for (const auto& sent : engine.sent)
            if (sent.isRequest && sent.Word() == "event")
                for (int n = 0; n < 10; ++n)
                    if (sent.socket == Peer(n))
                        out.push_back(n);
        engine.sent.clear();
        return out;
    }

    FakeServiceEngine engine;
    EventSubscriptionService service{&engine};
};

TEST(EventSubscriptionService, PublishReachesSubscribersOfThePathAndItsAncestorsOnce)
{
    struct Subscription {
        int peer;
        const char* path; // null: all events
    };
    struct Case {
        const char* name;
        std::vector<Subscription> subscriptions;
        const char* published;
        std::vector<int> receivers; // in handle order per level, nearest level first
    };
    const Case cases[] = {
        {"exact path", {{1, "/a"}}, "/a", {1}},
        {"child", {{1, "/a"}}, "/a/b", {1}},
        {"grandchild", {{1, "/a"}}, "/a/b/c", {1}},
        {"sibling with common prefix", {{1, "/a"}}, "/ab", {}},
        {"other branch", {{1, "/a"}}, "/b", {}},
        {"two levels, one event", {{1, "/a"}, {1, "/a/b"}}, "/a/b", {1}},
        {"root gets everything", {{1, "/"}}, "/x/y", {1}},
        {"nearest level first", {{2, "/a"}, {1, "/a/b"}}, "/a/b", {1, 2}},
        {"subscription with backslashes never matches", {{1, "\\\\a"}}, "/a", {}},
        {"event with backslashes matches", {{1, "/a"}}, "\\\\a\\\\b", {1}},
        {"all events alone has no record and gets nothing", {{1, nullptr}}, "/a", {}},
        {"all events then a path keeps only the path", {{1, nullptr}, {1, "/b"}}, "/a", {}},
        {"path then all events reaches every path", {{1, "/b"}, {1, nullptr}}, "/a", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventFixture f;
        for (const Subscription& s : c.subscriptions)
            f.Subscribe(s.peer, s.path);
        f.engine.sent.clear();
        std::string published = c.published;
        // The table holds JSON escapes; the service sees the plain text.
        for (auto pos = published.find("\\\\"); pos != std::string::npos; pos = published.find("\\\\", pos + 1))
            published.replace(pos, 2, "\\");
        f.service.PublishEvent(published.c_str(), "v");
        EXPECT_EQ(f.Receivers(), c.receivers);
    }
}

TEST(EventSubscriptionService, SubscribeAndUnsubscribeKeepTheRegistryConsistent)
{
    EventFixture f;
    f.Subscribe(1, "/a");
    f.Subscribe(1, "/a");
    EXPECT_EQ(f.service.PathsOf(Peer(1)), (std::set<std::string>{"/a"}));
    f.Send(1, "unsubscribeevent", R"({"path":"/a"})");
    EXPECT_TRUE(f.service.PathsOf(Peer(1)).empty());
    f.service.PublishEvent("/a", "v");
    EXPECT_TRUE(f.Receivers().empty());

    // Unsubscribing any path also ends the subscription to all events.
    f.Subscribe(2, "/b");
    f.Subscribe(2, nullptr);
    EXPECT_TRUE(f.service.SubscribedToAll(Peer(2)));
    f.Send(2, "unsubscribeevent", R"({"path":"/never"})");
    EXPECT_FALSE(f.service.SubscribedToAll(Peer(2)));
    EXPECT_EQ(f.service.PathsOf(Peer(2)), (std::set<std::string>{"/b"}));
    // Without a path every subscription of the connection ends.
    f.Subscribe(2, "/c");
    f.Send(2, "unsubscribeevent", "{}");
    EXPECT_TRUE(f.service.PathsOf(Peer(2)).empty());
    f.service.PublishEvent("/b", "v");
    f.service.PublishEvent("/c", "v");
    EXPECT_TRUE(f.Receivers().empty());
}

TEST(EventSubscriptionService, RepliesToTheSubscriptionWords)
{
    struct Case {
        const char* word;
        const char* body;
        const char* reply;
    };
    const Case cases[] = {
        {"subscribeevent", R"({"path":"/a"})", "@subscribeevent {\"path\":\"/a\"}\n"},
        {"subscribeevent", "{}", "@subscribeevent {}\n"},
        {"unsubscribeevent", R"({"path":"/not/held"})", "@unsubscribeevent {\"path\":\"/not/held\"}\n"},
        {"event", R"({"path":"/a","value":"1","arguments":["x"]})", "@event {\"path\":\"/a\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EventFixture f;
        f.Send(1, c.word, c.body);
        ASSERT_EQ(f.engine.sent.size(), 1u);
        EXPECT_EQ(f.engine.Last().line, c.reply);
        EXPECT_EQ(f.engine.Last().socket, Peer(1));
        EXPECT_FALSE(f.engine.Last().isRequest);
    }
    EventFixture f;
    std::string error;
    EXPECT_FALSE(f.engine.Deliver("event", R"({"value":"1"})", false, Peer(1), nullptr, true, {}, &error));
    EXPECT_EQ(error, "Name is required");
    EXPECT_TRUE(f.engine.Deliver("event", R"({"value":"1"})", true, Peer(1)));
    EXPECT_TRUE(f.engine.sent.empty());
}

TEST(EventSubscriptionService, EventsCarryTheirPayloadAndTheFirstRouting)
{
    EventFixture f;
    MessageForwardInfo first;
    first.SetTargetPaths("ctrl");
    first.SetSourcePaths("dev");
    MessageForwardInfo second;
    second.SetTargetPaths("other");
    second.SetSourcePaths("dev");
    f.Send(1, "subscribeevent", R"({"path":"/a"})", first);
    f.Send(1, "subscribeevent", R"({"path":"/b"})", second);
    f.engine.sent.clear();
    f.service.PublishEvent("/b/x", std::vector<std::string>{"p", "q"});
    f.service.PublishEvent("/a", std::map<std::string, std::string>{{"k", "v"}});
    f.service.PublishEvent("/a", "hello");
    ASSERT_EQ(f.engine.sent.size(), 3u);
    EXPECT_EQ(f.engine.sent[0].line, "[ctrl][dev] event {\"arguments\":[\"p\",\"q\"],\"path\":\"/b/x\"}\n");
    EXPECT_EQ(f.engine.sent[1].line, "[ctrl][dev] event {\"arguments\":{\"k\":\"v\"},\"path\":\"/a\"}\n");
    EXPECT_EQ(f.engine.sent[2].line, "[ctrl][dev] event {\"path\":\"/a\",\"value\":\"hello\"}\n");
}

TEST(EventSubscriptionService, ClosedConnectionsLeaveEverySubscription)
{
    EventFixture f;
    f.Subscribe(1, "/a");
    f.Subscribe(1, "/b");
    f.Subscribe(2, "/a");
    ConnectionResult opened;
    opened.source = Peer(1);
    opened.connected = true;
    f.engine.connectionResults(opened);
    EXPECT_EQ(f.service.PathsOf(Peer(1)).size(), 2u);
    ConnectionResult closed;
    closed.source = Peer(1);
    closed.connected = false;
    f.engine.connectionResults(closed);
    EXPECT_TRUE(f.service.PathsOf(Peer(1)).empty());
    f.engine.sent.clear();
    f.service.PublishEvent("/a", "v");
    f.service.PublishEvent("/b", "v");
    EXPECT_EQ(f.Receivers(), (std::vector<int>{2}));
}

TEST(EventSubscriptionService, PublishingRunsOnTheLoop)
{
    EventFixture f;
    f.Subscribe(1, "/a");
    f.engine.sent.clear();
    f.engine.holdPosts = true;
    f.service.AddEventPath("/z");
    f.service.PublishEvent("/a", "v");
    f.service.PublishEvent(nullptr, "v");
    EXPECT_TRUE(f.engine.sent.empty());
    f.engine.RunPosted();
    EXPECT_EQ(f.Receivers(), (std::vector<int>{1}));
}

TEST(EventSubscriptionService, Senders)
{
    EventFixture f;
    MessageForwardInfo info;
    info.SetTargetPaths("dev");
    info.SetSourcePaths("ctrl");
    f.service.SendSubscribeEvent(Peer(1), info, "/a");
    f.service.SendSubscribeEvent(Peer(1), {}, nullptr);
    f.service.SendUnsubscribeEvent(Peer(1), {}, "/a");
    f.service.SendEventReply(Peer(1), "/a", {}, "v");
    ASSERT_EQ(f.engine.sent.size(), 4u);
    EXPECT_EQ(f.engine.sent[0].line, "[dev][ctrl] subscribeevent {\"path\":\"/a\"}\n");
    EXPECT_EQ(f.engine.sent[1].line, "subscribeevent {}\n");
    EXPECT_EQ(f.engine.sent[2].line, "unsubscribeevent {\"path\":\"/a\"}\n");
    EXPECT_EQ(f.engine.sent[3].line, "@event {\"path\":\"/a\",\"value\":\"v\"}\n");
    EXPECT_TRUE(f.engine.sent[0].isRequest);
    EXPECT_FALSE(f.engine.sent[3].isRequest);
}

} // namespace
} // namespace Quintrel
