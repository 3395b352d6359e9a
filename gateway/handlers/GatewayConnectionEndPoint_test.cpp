#include "handlers/GatewayConnectionEndPoint.h"

#include "core/CloudText.h"
#include "core/testsupport/LogCapture.h"
#include "handlers/testsupport/CommandClient.h"
#include "handlers/testsupport/TestEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class EndPoint : public ::testing::Test {
protected:
    void TearDown() override { GatewayConnectionEndPoint::ReleaseInstance(); }

    TestEngine engine;
    LogCapture log;
};

const char* const kRefusal = R"({"command":"unknown","status":7,"message":"Invalid Request"})";

TEST_F(EndPoint, RefusedCommandsGetTheRefusalThroughSendText)
{
    const char* const commands[] = {
        R"({})",
        R"({"type":"","command":""})",
        R"({"type":"Version"})",
        R"({"command":"GET"})",
        R"({"type":"status"})",
        R"({"type":"deregister"})",
        R"({"type":"nosuchcommand"})",
        R"({"type":{"a":"version"}})",
        R"({"command":["version"]})",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        CommandClient client;
        client.Send(CommandClient::Parse(command));
        EXPECT_TRUE(client.connection->Sent().empty());
        const auto texts = client.connection->Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "Invalid Request");
        EXPECT_EQ(texts[0].message, CommandClient::Parse(kRefusal));
    }
    EXPECT_EQ(log.Count("Processing Command: Version"), 1u) << "the name is logged before it is refused";
    EXPECT_EQ(log.Count("Processing Command: status"), 1u);
}

TEST_F(EndPoint, TypeThenCommandPickTheHandler)
{
    CommandClient client;
    for (const char* command : {R"({"type":"version"})", R"({"command":"version"})",
                                R"({"type":"","command":"version"})", R"({"type":"version","command":"set"})"}) {
        const Json::Value reply = client.Ask(command);
        EXPECT_EQ(reply["command"], "version") << command;
        EXPECT_EQ(reply["status"], 0) << command;
    }
    EXPECT_EQ(log.Count("Processing Command: version"), 4u);
}

TEST_F(EndPoint, TableHasEveryNameWithItsId)
{
    RequestHandlerFactory factory;
    const std::vector<std::pair<std::string, int>> table = {
        {"list", 1},          {"deregister", 2},    {"status", 3},           {"version", 4},
        {"get", 6},           {"set", 5},           {"setipparams", 7},      {"register", 8},
        {"unregister", 9},    {"subscribe", 10},    {"unsubscribe", 10},     {"firmwareupgrade", 12},
        {"sublog", 13},       {"unsublog", 13},     {"downloadfile", 15},    {"deviceexec", 16},
        {"devicelocate", 17}, {"devicematching", 18}, {"debug", 19},         {"getroutes", 20},
        {"setroutes", 21},    {"setverificationcode", 22}, {"deviceidentify", 24}, {"deploy", 25},
        {"authenticate", 26}, {"reboot", 27},       {"starttls", 28},
    };
    for (const auto& [name, id] : table)
        EXPECT_EQ(factory.GetCommandId(name), id) << name;
    EXPECT_EQ(factory.GetCommandId("Version"), 0);
    EXPECT_EQ(factory.GetCommandId(""), 0);
    EXPECT_EQ(factory.GetCommandId("nosuch"), 0);
    EXPECT_EQ(factory.GetCommandId("nosuch"), 0) << "a look-up adds nothing";
}

TEST_F(EndPoint, OneHandlerPerIdMadeOnFirstUse)
{
    RequestHandlerFactory factory;
    EXPECT_FALSE(factory.HasHandler("getroutes"));
    const auto first = factory.GetHandler("getroutes");
    ASSERT_TRUE(first);
    EXPECT_TRUE(factory.HasHandler("getroutes"));
    EXPECT_EQ(factory.GetHandler("getroutes"), first);
    EXPECT_NE(factory.GetHandler("setroutes"), first);
    EXPECT_FALSE(factory.GetHandler("status"));
    EXPECT_FALSE(factory.HasHandler("status")) << "no empty entry is cached";
}

TEST_F(EndPoint, HigherLayersRegisterTheirHandlersUnderNamesOfTheTable)
{
    RequestHandlerFactory factory;
    // The subscriptions and deployment handlers are not this layer's own.
    for (const char* name : {"subscribe", "unsubscribe", "sublog", "unsublog", "firmwareupgrade", "downloadfile",
                             "deploy"})
        EXPECT_FALSE(factory.GetHandler(name)) << name;
    bool made = false;
    const RequestHandlerFactory::Creator creator = [&made] {
        made = true;
        return std::shared_ptr<IRequestHandler>();
    };
    EXPECT_FALSE(RequestHandlerFactory::Register("nosuch", creator));
    EXPECT_FALSE(RequestHandlerFactory::Register("Deploy", creator)) << "names are compared byte for byte";
    EXPECT_FALSE(factory.GetHandler("nosuch"));
    EXPECT_FALSE(made) << "a refused creator is never called";
}

TEST_F(EndPoint, BroadcastReachesEveryConnectionUnderTheNameAndDisconnectDropsIt)
{
    auto endPoint = GatewayConnectionEndPoint::GetInstance();
    auto first = std::make_shared<RecordingConnection>();
    auto second = std::make_shared<RecordingConnection>();
    auto sender = std::make_shared<RecordingConnection>();
    endPoint->RegisterConnection("register", first);
    endPoint->RegisterConnection("register", second);
    endPoint->RegisterConnection("other", sender);
    const Json::Value event = CommandClient::Parse(R"({"status":0,"command":"register","message":"Success"})");
    EXPECT_TRUE(endPoint->ReplyToClient("register", sender, event, true));
    EXPECT_EQ(first->Sent().size(), 1u);
    EXPECT_EQ(second->Sent().size(), 1u);
    EXPECT_TRUE(sender->Sent().empty()) << "the sender is not registered under the name";

    endPoint->OnClientDisconnected(first);
    EXPECT_TRUE(endPoint->ReplyToClient("register", sender, event, true));
    EXPECT_EQ(first->Sent().size(), 1u);
    EXPECT_EQ(second->Sent().size(), 2u);
    EXPECT_TRUE(endPoint->ReplyToClient("nobody", sender, event, true)) << "no audience is no failure";

    EXPECT_TRUE(endPoint->ReplyToClient("register", sender, event, false));
    EXPECT_EQ(sender->Sent().size(), 1u);
    EXPECT_FALSE(endPoint->ReplyToClient("register", nullptr, event, false));
    // A disconnect does not make the per-client handlers it would tell.
    EXPECT_FALSE(endPoint->Factory().HasHandler("subscribe"));
    EXPECT_FALSE(endPoint->Factory().HasHandler("firmwareupgrade"));
}

TEST_F(EndPoint, StatusQueryMakesTheHandlerAndUnknownNamesHaveNone)
{
    auto endPoint = GatewayConnectionEndPoint::GetInstance();
    Json::Value status = "untouched";
    EXPECT_FALSE(endPoint->GetHandlerStatus("nosuch", Json::Value(""), status));
    EXPECT_EQ(status, "untouched");
    EXPECT_TRUE(endPoint->GetHandlerStatus("getroutes", Json::Value(""), status));
    EXPECT_TRUE(status.isNull());
    EXPECT_TRUE(endPoint->Factory().HasHandler("getroutes"));
}

TEST_F(EndPoint, ReleaseGivesAFreshEndPointWhileLateRepliesStillReachTheirSender)
{
    auto old = GatewayConnectionEndPoint::GetInstance();
    auto handler = old->Factory().GetHandler("version");
    auto connection = std::make_shared<RecordingConnection>();
    GatewayConnectionEndPoint::ReleaseInstance();
    auto fresh = GatewayConnectionEndPoint::GetInstance();
    EXPECT_NE(fresh, old);
    EXPECT_FALSE(fresh->Factory().HasHandler("version"));
    // A command the old end point took, answered after its release.
    old->ProcessCommand("r1", connection, CommandClient::Parse(R"({"type":"version"})"));
    old.reset();
    EXPECT_EQ(connection->Sent().size(), 1u);
}

} // namespace
