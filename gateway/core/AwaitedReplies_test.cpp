#include "core/AwaitedReplies.h"

#include "messages/ObjectParamContainer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Paths = std::vector<std::string>;

Quintrel::ObjectParamContainer Values(const Paths& paths)
{
    Json::Value list(Json::arrayValue);
    for (const auto& p : paths) {
        Json::Value entry;
        entry["path"] = p;
        entry["value"] = "1";
        list.append(entry);
    }
    Quintrel::ObjectParamContainer values;
    values.FromJson(list);
    return values;
}

TEST(AwaitedRepliesTest, PathsOfAContainerAreSorted)
{
    EXPECT_EQ(AwaitedReplies::PathsOf(Values({"/b/y", "/a/x", "/b/x"})), (Paths{"/a/x", "/b/x", "/b/y"}));
    EXPECT_TRUE(AwaitedReplies::PathsOf(Quintrel::ObjectParamContainer()).empty());
}

// The paths are those the values' JSON form lists, one per value, sorted:
// read from the container itself they must not differ from it.
TEST(AwaitedRepliesTest, PathsOfAreThePathsOfTheJsonForm)
{
    const char* const documents[] = {
        R"({"path": "/configuration/device/name"})",
        R"([{"path": "/b/y"}, {"path": "/a/x", "format": "string"}, {"path": "/a/x", "format": "int"}])",
        R"([{"path": "/top"}, {"path": "/"}, {"path": "name"}])",
        R"([{"path": "\\dev\\x"}, {"path": "dev:/x"}, {"path": " /spaced/y "}])",
        R"([{"path": "/a/x", "value": 1}, {"path": "/a/y", "value": [1, 2]}, {"path": "/a/z", "value": {}}])",
    };
    for (const char* document : documents) {
        Json::Value json;
        ASSERT_TRUE(Json::Reader().parse(document, json)) << document;
        const Quintrel::ObjectParamContainer values(json);
        Paths expected;
        for (const Json::Value& element : values.ToJson())
            expected.push_back(element["path"].asString());
        std::sort(expected.begin(), expected.end());
        ASSERT_FALSE(expected.empty()) << document;
        EXPECT_EQ(AwaitedReplies::PathsOf(values), expected) << document;
    }
}

// Three requests wait, sent in this order; one reply comes: which one it
// goes to.
TEST(AwaitedRepliesTest, AReplyGoesToTheRequestItAnswers)
{
    struct Case {
        Paths reply;
        std::string taker;
    };
    const Paths first{"/dev/name"}, second{"/dev"}, third{"/dev/model", "/dev/name"};
    const std::vector<Case> cases = {
        {{"/dev/name"}, "first"},                // the same paths as the oldest
        {{"/dev/model", "/dev/name"}, "third"},  // the same paths as the newest, though others hold them
        {{"/dev/model"}, "second"},              // a folder answered by a member
        {{"/dev/model", "/dev/serial"}, "second"},
        {{"/device/model"}, "first"},            // a sibling with the folder's name as its stem: none holds it
        {{"/other"}, "first"},                   // none asked it: the oldest
        {{}, "first"},                           // a reply without paths: the oldest
    };
    for (const Case& c : cases) {
        AwaitedReplies awaited;
        std::string taker;
        for (const auto& [paths, name] : std::vector<std::pair<Paths, std::string>>{
                 {first, "first"}, {second, "second"}, {third, "third"}})
            awaited.Push(paths, [&taker, name = name](const Quintrel::ObjectParamContainer&) { taker = name; });
        auto callback = awaited.Take(c.reply);
        ASSERT_TRUE(callback) << c.taker;
        callback(Quintrel::ObjectParamContainer());
        EXPECT_EQ(taker, c.taker) << testing::PrintToString(c.reply);
        EXPECT_EQ(awaited.Size(), 2u);
    }
}

TEST(AwaitedRepliesTest, RootHoldsEverythingAndEachRequestIsAnsweredOnce)
{
    AwaitedReplies awaited;
    std::vector<std::string> order;
    awaited.Push({"/"}, [&](const Quintrel::ObjectParamContainer&) { order.push_back("root"); });
    awaited.Push({"/a/x"}, [&](const Quintrel::ObjectParamContainer&) { order.push_back("x"); });
    awaited.Push({"/a/x"}, [&](const Quintrel::ObjectParamContainer&) { order.push_back("x again"); });
    // The later, smaller answers come first, on another connection.
    awaited.Take({"/a/x"})({});
    awaited.Take({"/a/x"})({});
    awaited.Take({"/a/x", "/b"})({});
    EXPECT_EQ(order, (std::vector<std::string>{"x", "x again", "root"}));
    EXPECT_FALSE(awaited.Take({"/a/x"}));

    awaited.Push({"/a"}, [](const Quintrel::ObjectParamContainer&) {});
    awaited.DropLatest();
    EXPECT_EQ(awaited.Size(), 0u);
}

// The reply itself, as the device manager hands it over: a request waiting
// alone takes whatever answers it; two or more are told apart by the
// reply's paths, in whichever order their answers come.
TEST(AwaitedRepliesTest, AReplyGoesToItsRequestWhetherOneOrSeveralWait)
{
    struct Case {
        const char* what;
        std::vector<Paths> waiting;
        std::vector<Paths> replies; // in the order they come
        std::vector<std::string> takers;
    };
    const std::vector<Case> cases = {
        {"one request, its own paths", {{"/dev/name"}}, {{"/dev/name"}}, {"0"}},
        {"one request, answered by other paths", {{"/dev/name"}}, {{"/dev/model"}}, {"0"}},
        {"one request, an answer without paths", {{"/dev/name"}}, {{}}, {"0"}},
        {"two, answered in order", {{"/dev/name"}, {"/dev/model"}}, {{"/dev/name"}, {"/dev/model"}}, {"0", "1"}},
        {"two, the later answered first", {{"/dev/name"}, {"/dev/model"}}, {{"/dev/model"}, {"/dev/name"}},
         {"1", "0"}},
        {"three, a folder's member first", {{"/dev/name"}, {"/dev"}, {"/x"}}, {{"/dev/serial"}, {"/x"}, {"/dev/name"}},
         {"1", "2", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AwaitedReplies awaited;
        std::vector<std::string> takers;
        for (std::size_t i = 0; i < c.waiting.size(); ++i)
            awaited.Push(c.waiting[i], [&takers, i](const Quintrel::ObjectParamContainer&) {
                takers.push_back(std::to_string(i));
            });
        for (const Paths& reply : c.replies) {
            const Quintrel::ObjectParamContainer values = Values(reply);
            AwaitedReplies::Callback callback = awaited.TakeFor(values);
            ASSERT_TRUE(callback);
            callback(values);
        }
        EXPECT_EQ(takers, c.takers);
        EXPECT_EQ(awaited.Size(), 0u);
        EXPECT_FALSE(awaited.TakeFor(Values({"/dev/name"}))) << "nothing waits any more";
    }
}

} // namespace
