#include "services/CommandInterfaceService.h"

#include "messages/ExecCommand.h"
#include "messages/MessageForwardInfo.h"
#include "messages/ScopedLogCapture.h"
#include "services/testsupport/FakeServiceEngine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

using testing::FakeServiceEngine;

Socket* const PeerA = reinterpret_cast<Socket*>(0x1000);

enum Slot : unsigned {
    Named = 1u << 0,
    Ordered = 1u << 1,
    Text = 1u << 2,
    NamedSrc = 1u << 3,
    OrderedSrc = 1u << 4,
    TextSrc = 1u << 5,
    All = 0x3f,
};

struct Fixture {
    Fixture() { service.GiveMessageMapToMessageReceiver(&engine); }

    // Sets the chosen callbacks; each records its name and what it got.
    void Set(unsigned slots, bool result = true, std::string resultText = "")
    {
        auto render = [](const auto& args) {
            std::string out;
            if constexpr (std::is_same_v<std::decay_t<decltype(args)>, std::string>)
                out = args;
            else if constexpr (std::is_same_v<std::decay_t<decltype(args)>, ICommandInterfaceService::NamedArgs>) {
                for (const auto& [k, v] : args)
                    out += k + "=" + v + ";";
            } else {
                for (const auto& v : args)
                    out += v + ";";
            }
            return out;
        };
        auto make = [this, render, result, resultText](const char* name) {
            return [this, render, result, resultText, name](const std::string& path, const std::string& command,
                                                             const auto& args, std::string& out) {
                calls.push_back(std::string(name) + "|" + path + "|" + command + "|" + render(args));
                out = resultText;
                return result;
            };
        };
        auto makeSrc = [this, make](const char* name) {
            return [this, inner = make(name)](void* source, const std::string& path, const std::string& command,
                                              const auto& args, std::string& out) {
                sources.push_back(source);
                return inner(path, command, args, out);
            };
        };
        if (slots & Named)
            service.SetExecCallback(make("named"));
        if (slots & Ordered)
            service.SetExecListCallback(make("ordered"));
        if (slots & Text)
            service.SetExecTextCallback(make("text"));
        if (slots & NamedSrc)
            service.SetExecSourceCallback(makeSrc("namedSrc"));
        if (slots & OrderedSrc)
            service.SetExecSourceListCallback(makeSrc("orderedSrc"));
        if (slots & TextSrc)
            service.SetExecSourceTextCallback(makeSrc("textSrc"));
    }

    Json::Value Exec(const std::string& body)
    {
        std::string error;
        EXPECT_TRUE(engine.Deliver("exec", body, false, PeerA, nullptr, true, MessageForwardInfo(), &error)) << error;
        EXPECT_FALSE(engine.sent.empty());
        if (engine.sent.empty())
            return {};
        EXPECT_EQ(engine.Last().Word(), "@exec");
        EXPECT_EQ(engine.Last().socket, PeerA);
        EXPECT_FALSE(engine.Last().isRequest);
        return engine.Last().Body();
    }

    FakeServiceEngine engine;
    CommandInterfaceService service{&engine};
    std::vector<std::string> calls;
    std::vector<void*> sources;
};

TEST(CommandInterfaceService, ChoosesTheCallbackByTheFormOfTheArguments)
{
    struct Case {
        const char* name;
        unsigned slots;
        const char* body;
        const char* call; // expected record, or "" for none
        const char* status;
    };
    const Case cases[] = {
        {"named prefers source", All, R"({"command":"c","path":"/p","arguments":{"a":"1","b":"2"}})",
         "namedSrc|/p|c|a=1;b=2;", "true"},
        {"named plain", Named | Ordered | Text, R"({"command":"c","path":"/p","arguments":{"a":"1","b":"2"}})",
         "named|/p|c|a=1;b=2;", "true"},
        {"named numbers become texts", Named, R"({"command":"c","arguments":{"n":5}})", "named||c|n=5;", "true"},
        {"named without a named callback", Ordered | Text | OrderedSrc | TextSrc,
         R"({"command":"c","arguments":{"a":"1"}})", "", "false"},
        {"ordered prefers source", All, R"({"command":"c","arguments":["x","y"]})", "orderedSrc||c|x;y;", "true"},
        {"ordered plain", Ordered, R"({"command":"c","arguments":["x","y"]})", "ordered||c|x;y;", "true"},
        {"ordered without an ordered callback", Named | Text, R"({"command":"c","arguments":["x"]})", "", "false"},
        {"text prefers source", All, R"({"command":"c","arguments":"hello"})", "textSrc||c|hello", "true"},
        {"text plain", Text | Named, R"({"command":"c","arguments":"hello"})", "text||c|hello", "true"},
        {"text without a text callback", Named | Ordered, R"({"command":"c","arguments":"hello"})", "", "false"},
        {"structured goes to text as compact JSON", All, R"({"command":"c","arguments":{"a":{"b":1}}})",
         R"(textSrc||c|{"a":{"b":1}})", "true"},
        {"structured with only named and ordered", Named | Ordered | NamedSrc | OrderedSrc,
         R"({"command":"c","arguments":{"a":{"b":1}}})", "", "false"},
        {"no arguments: named with source first", All, R"({"command":"c"})", "namedSrc||c|", "true"},
        {"no arguments: named", Named | Ordered | Text | OrderedSrc | TextSrc, R"({"command":"c"})", "named||c|",
         "true"},
        {"no arguments: ordered with source", Ordered | Text | OrderedSrc | TextSrc, R"({"command":"c"})",
         "orderedSrc||c|", "true"},
        {"no arguments: ordered", Ordered | Text | TextSrc, R"({"command":"c"})", "ordered||c|", "true"},
        {"no arguments: text with source", Text | TextSrc, R"({"command":"c"})", "textSrc||c|", "true"},
        {"no arguments: text", Text, R"({"command":"c"})", "text||c|", "true"},
        {"empty object counts as none", Ordered, R"({"command":"c","arguments":{}})", "ordered||c|", "true"},
        {"empty array counts as none", Text, R"({"command":"c","arguments":[]})", "text||c|", "true"},
        {"empty text counts as none", Named, R"({"command":"c","arguments":""})", "named||c|", "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Set(c.slots);
        const Json::Value reply = f.Exec(c.body);
        EXPECT_EQ(f.calls.size(), std::string(c.call).empty() ? 0u : 1u);
        if (!f.calls.empty()) {
            EXPECT_EQ(f.calls[0], c.call);
        }
        for (void* source : f.sources)
            EXPECT_EQ(source, PeerA);
        EXPECT_EQ(reply["status"].asString(), c.status);
        EXPECT_FALSE(reply.isMember("error"));
        EXPECT_FALSE(reply.isMember("result"));
    }
}

TEST(CommandInterfaceService, ReplyCarriesCommandPathRequestIdAndResult)
{
    struct Case {
        const char* name;
        const char* body;
        bool callbackResult;
        const char* resultText;
        const char* expected; // the whole reply line
    };
    const Case cases[] = {
        {"all echoed", R"({"command":"run","path":"/a/b","requestid":"17"})", true, "done",
         "@exec {\"command\":\"run\",\"path\":\"/a/b\",\"requestid\":\"17\",\"result\":\"done\",\"status\":\"true\"}\n"},
        {"absent path and id read as empty", R"({"command":"run"})", true, "",
         "@exec {\"command\":\"run\",\"path\":\"\",\"requestid\":\"\",\"status\":\"true\"}\n"},
        {"callback says no", R"({"command":"run","path":"/x"})", false, "why",
         "@exec {\"command\":\"run\",\"path\":\"/x\",\"requestid\":\"\",\"result\":\"why\",\"status\":\"false\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Set(Named, c.callbackResult, c.resultText);
        f.Exec(c.body);
        EXPECT_EQ(f.engine.Last().line, c.expected);
    }
}

TEST(CommandInterfaceService, RefusalsCarryOnlyTheError)
{
    struct Case {
        const char* name;
        unsigned slots;
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"no callback", 0, R"({"command":"run","path":"/p","requestid":"1"})", "exec is not implemented"},
        {"no command", Named, R"({"path":"/p","requestid":"1"})", "Missing command"},
        {"empty command", Named, R"({"command":"","path":"/p"})", "Missing command"},
        {"command not a text", Named, R"({"command":5,"path":"/p"})", "Missing command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.Set(c.slots);
        f.Exec(c.body);
        EXPECT_EQ(f.engine.Last().line, std::string("@exec {\"error\":\"") + c.error + "\"}\n");
        EXPECT_TRUE(f.calls.empty());
    }
}

TEST(CommandInterfaceService, ReplyKeepsTheRequestRoutingInformation)
{
    Fixture f;
    f.Set(Named);
    MessageForwardInfo info;
    info.SetTargetPaths("devB");
    info.SetSourcePaths("ctrlA");
    ASSERT_TRUE(f.engine.Deliver("exec", R"({"command":"c"})", false, PeerA, nullptr, true, info));
    const std::string& line = f.engine.Last().line;
    EXPECT_EQ(line.rfind("[devB][ctrlA] @exec ", 0), 0u) << line;
}

TEST(CommandInterfaceService, RepliesAndOtherWordsAreIgnored)
{
    Fixture f;
    f.Set(All);
    ASSERT_TRUE(f.engine.Deliver("exec", R"({"command":"c","status":"true"})", true, PeerA));
    EXPECT_TRUE(f.engine.sent.empty());
    EXPECT_TRUE(f.calls.empty());
    // A handler connected to the word still sees the reply, after the service.
    int seen = 0;
    auto connection = f.service.ConnectMessageHandler("@EXEC", [&seen](MessageSignalData& data) {
        seen += data.Command()->GetIsReply() ? 1 : 0;
    });
    ASSERT_TRUE(f.engine.Deliver("exec", R"({"command":"c","status":"true"})", true, PeerA));
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(f.service.ConnectMessageHandler("getdevicestate", [](MessageSignalData&) {}).connected());
}

TEST(CommandInterfaceService, ACallbackThatThrowsIsAnsweredAsFailed)
{
    Fixture f;
    f.service.SetExecCallback([](const std::string&, const std::string&, const ICommandInterfaceService::NamedArgs&,
                                 std::string& result) -> bool {
        result = "partial";
        throw std::runtime_error("disk on fire");
    });
    const Json::Value reply = f.Exec(R"({"command":"c"})");
    EXPECT_EQ(reply["status"].asString(), "false");
    EXPECT_FALSE(reply.isMember("result"));
    // The service keeps working.
    f.service.SetExecCallback({});
    f.Set(Text);
    EXPECT_EQ(f.Exec(R"({"command":"c"})")["status"].asString(), "true");
}

TEST(CommandInterfaceService, CallbackChangesAreMadeOnTheLoop)
{
    Fixture f;
    f.engine.holdPosts = true;
    f.Set(Named);
    // Not yet applied: the loop has not run the change.
    EXPECT_EQ(f.Exec(R"({"command":"c"})")["error"].asString(), "exec is not implemented");
    f.engine.RunPosted();
    EXPECT_EQ(f.Exec(R"({"command":"c"})")["status"].asString(), "true");
    // An empty callback clears the slot again.
    f.service.SetExecCallback({});
    f.engine.RunPosted();
    EXPECT_EQ(f.Exec(R"({"command":"c"})")["error"].asString(), "exec is not implemented");
}

TEST(CommandInterfaceService, SendExecBuildsTheRequestInEachForm)
{
    struct Case {
        const char* name;
        std::function<void(CommandInterfaceService&, const MessageForwardInfo&)> send;
        const char* expected;
    };
    const Case cases[] = {
        {"text", [](auto& s, auto& i) { s.SendExec(PeerA, "/p", "go", std::string("plain"), i, "7"); },
         "exec {\"arguments\":\"plain\",\"command\":\"go\",\"path\":\"/p\",\"requestid\":\"7\"}\n"},
        {"text that is JSON", [](auto& s, auto& i) { s.SendExec(PeerA, "/p", "go", std::string("{\"a\":[1]}"), i, ""); },
         "exec {\"arguments\":{\"a\":[1]},\"command\":\"go\",\"path\":\"/p\"}\n"},
        {"empty text, no id",
         [](auto& s, auto& i) { s.SendExec(PeerA, "/p", "go", std::string(), i, ""); },
         "exec {\"command\":\"go\",\"path\":\"/p\"}\n"},
        {"named",
         [](auto& s, auto& i) {
             s.SendExec(PeerA, "/p", "go", ICommandInterfaceService::NamedArgs{{"b", "2"}, {"a", "1"}}, i, "x");
         },
         "exec {\"arguments\":{\"a\":\"1\",\"b\":\"2\"},\"command\":\"go\",\"path\":\"/p\",\"requestid\":\"x\"}\n"},
        {"ordered",
         [](auto& s, auto& i) { s.SendExec(PeerA, "/p", "go", ICommandInterfaceService::OrderedArgs{"y", "x"}, i, ""); },
         "exec {\"arguments\":[\"y\",\"x\"],\"command\":\"go\",\"path\":\"/p\"}\n"},
        {"empty ordered",
         [](auto& s, auto& i) { s.SendExec(PeerA, "/p", "go", ICommandInterfaceService::OrderedArgs{}, i, ""); },
         "exec {\"command\":\"go\",\"path\":\"/p\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.send(f.service, MessageForwardInfo());
        ASSERT_EQ(f.engine.sent.size(), 1u);
        EXPECT_TRUE(f.engine.Last().isRequest);
        EXPECT_EQ(f.engine.Last().socket, PeerA);
        EXPECT_EQ(f.engine.Last().line, c.expected);
    }
    Fixture routed;
    MessageForwardInfo info;
    info.SetTargetPaths("devB");
    info.SetSourcePaths("ctrlA");
    routed.service.SendExec(PeerA, "/p", "go", std::string(), info, "");
    EXPECT_EQ(routed.engine.Last().line, "[devB][ctrlA] exec {\"command\":\"go\",\"path\":\"/p\"}\n");
}

TEST(CommandInterfaceService, SendCancelPutFileIsAReplyWithOnlyTheError)
{
    Fixture f;
    f.service.SendCancelPutFile(PeerA, "stopped");
    ASSERT_EQ(f.engine.sent.size(), 1u);
    EXPECT_FALSE(f.engine.Last().isRequest);
    EXPECT_EQ(f.engine.Last().line, "@cancelputfile {\"error\":\"stopped\"}\n");
}

} // namespace
} // namespace Quintrel

namespace Quintrel {
namespace {

TEST(CommandInterfaceService, LoadWithoutATcpConnectionIsNotLogged)
{
    ScopedLogCapture log(3);
    Fixture f;
    f.Set(Named);
    // By UDP, and over a "reliable" transport whose connection is not known.
    ASSERT_TRUE(f.engine.Deliver("exec", R"({"command":"load"})", false, PeerA, nullptr, false));
    ASSERT_TRUE(f.engine.Deliver("exec", R"({"command":"load"})", false, PeerA, nullptr, true));
    EXPECT_EQ(f.calls.size(), 2u);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("QN5700I"), std::string::npos) << line;
}

} // namespace
} // namespace Quintrel
