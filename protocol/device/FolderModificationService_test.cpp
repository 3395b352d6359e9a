#include "services/FolderModificationService.h"

#include "messages/MultiGetValue.h"
#include "messages/ObjectParamContainer.h"
#include "device/testsupport/StoreFixture.h"
#include "messages/ScopedLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Quintrel {
namespace {

using testing::BodyText;
using testing::FakeServiceEngine;
using testing::ParseJson;

Socket* const Peer = reinterpret_cast<Socket*>(0x2000);

struct Fixture {
    explicit Fixture(bool withStore = true) : store(testing::LoadTestStore()),
                                              service(&engine, withStore ? store.get() : nullptr)
    {
        service.GiveMessageMapToMessageReceiver(&engine);
    }
    // The reply's body as JSON; fails when nothing or more than one line went out.
    Json::Value Ask(const std::string& word, const std::string& body,
                    const MessageForwardInfo& info = MessageForwardInfo())
    {
        engine.sent.clear();
        std::string error;
        EXPECT_TRUE(engine.Deliver(word, body, false, Peer, nullptr, true, info, &error)) << error;
        EXPECT_EQ(engine.sent.size(), 1u);
        if (engine.sent.empty())
            return {};
        lastLine = engine.Last().line;
        return ParseJson(BodyText(lastLine));
    }

    // Quiet: the store logs every unknown flag name of a plain list.
    ScopedLogCapture quiet{0};
    FakeServiceEngine engine;
    std::unique_ptr<JsonModel> store;
    FolderModificationService service;
    std::string lastLine;
};

struct ExchangeCase {
    const char* word;
    const char* request;
    const char* reply;
};

class GetSetTest : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(GetSetTest, AnswersFromTheStore)
{
    Fixture f;
    EXPECT_EQ(f.Ask(GetParam().word, GetParam().request), ParseJson(GetParam().reply)) << f.lastLine;
    EXPECT_EQ(f.lastLine.rfind("@" + std::string(GetParam().word) + " ", 0), 0u) << f.lastLine;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetSetTest,
    ::testing::Values(
        ExchangeCase{"get", R"({"path":"/Dev/Gain"})", R"({"path":"/Dev/Gain","value":0.25})"},
        ExchangeCase{"get", R"([{"path":"/Dev/Gain","format":"string"},{"path":"/Dev/Level","format":"number"}])",
                     R"([{"format":"string","path":"/Dev/Gain","value":"0.25"},
                         {"format":"number","path":"/Dev/Level","value":5}])"},
        ExchangeCase{"get", R"({"path":"/Nope/x"})", R"({"error":"Invalid Path","path":"/Nope/x"})"},
        // A write-only value is never read out.
        ExchangeCase{"get", R"({"path":"/Dev/Secret"})", R"({"path":"/Dev/Secret"})"},
        // The library's protocol version, whatever the store holds.
        ExchangeCase{"get", R"({"path":"/configuration/device/protocolversion"})",
                     R"({"path":"/configuration/device/protocolversion","value":"1.20.0.36"})"},
        ExchangeCase{"set", R"({"path":"/configuration/device/protocolversion","value":"9"})",
                     R"({"path":"/configuration/device/protocolversion","value":"1.20.0.36"})"},
        ExchangeCase{"set", R"({"path":"/Dev/Level","value":7})", R"({"path":"/Dev/Level","value":7})"},
        ExchangeCase{"set", R"({"path":"/Dev/Level","value":70})",
                     R"({"error":"Value Out Of Range/Invalid Value","path":"/Dev/Level"})"},
        ExchangeCase{"set", R"({"path":"/Dev/Const","value":1})", R"({"error":"Path Readonly","path":"/Dev/Const"})"}));

TEST(FolderModificationService, SetIsWrittenToTheStore)
{
    Fixture f;
    f.Ask("set", R"([{"path":"/Dev/Level","value":9},{"path":"/Dev/Mute","value":true}])");
    std::string text;
    EXPECT_EQ(f.store->GetValueForPath("/Dev/Level", "variant", text), IStorage::PATH_OK);
    EXPECT_EQ(text, "9");
    EXPECT_EQ(f.store->GetValueForPath("/Dev/Mute", "variant", text), IStorage::PATH_OK);
    EXPECT_EQ(text, "true");
}

TEST(FolderModificationService, GetOfAnObjectListsWhatIsBelowIt)
{
    Fixture f;
    const Json::Value reply = f.Ask("get", R"({"path":"/configuration/device"})");
    EXPECT_EQ(reply, ParseJson(R"({"path":"/configuration/device",
                                    "value":{"name":"dev-a","protocolversion":"1.20.0.36"}})"))
        << f.lastLine;
}

TEST(FolderModificationService, ReplyCarriesTheRequestsRouting)
{
    Fixture f;
    MessageForwardInfo info;
    std::string rest = info.PullHeader("[dev-a][ctl] get {}");
    f.Ask("get", R"({"path":"/Dev/Gain"})", info);
    EXPECT_EQ(f.lastLine.rfind("[", 0), 0u) << f.lastLine;
}

TEST(FolderModificationService, WithoutStoreRepliesWithTheRequestedEntries)
{
    Fixture f(false);
    // The reply says why no value is the store's, and still lists the entries.
    EXPECT_EQ(f.Ask("set", R"({"path":"/Dev/Level","value":4})"),
              ParseJson(R"([{"error":"No storage layer found"},{"path":"/Dev/Level","value":4}])"));
    EXPECT_EQ(f.Ask("get", R"({"path":"/Dev/Level"})"),
              ParseJson(R"([{"error":"No storage layer found"},{"path":"/Dev/Level","value":""}])"));
}

TEST(FolderModificationService, RepliesAreLeftToTheControllerSide)
{
    Fixture f;
    int seen = 0;
    f.service.AddMessageHandler("get", [&](MessageSignalData&) { ++seen; });
    ASSERT_TRUE(f.engine.Deliver("get", R"({"path":"/Dev/Gain","value":1})", true, Peer));
    EXPECT_TRUE(f.engine.sent.empty());
    EXPECT_EQ(seen, 1);
}

TEST(FolderModificationService, SendersWriteOneEntryRequests)
{
    Fixture f;
    f.service.SendMultiGet(Peer, "/", true, nullptr);
    ASSERT_EQ(f.engine.sent.size(), 1u);
    EXPECT_TRUE(f.engine.Last().isRequest);
    EXPECT_EQ(f.engine.Last().line, "get {\"path\":\"/\"}\n");

    f.service.SendMultiSet(Peer, "/Dev/Level", "3", true, "number");
    EXPECT_EQ(ParseJson(BodyText(f.engine.Last().line)),
              ParseJson(R"({"format":"number","path":"/Dev/Level","value":3})"));

    f.engine.sent.clear();
    f.service.SendMultiGet(Peer, nullptr, true, nullptr);
    f.service.SendMultiSet(Peer, "/Dev/Level", nullptr, true, nullptr);
    EXPECT_TRUE(f.engine.sent.empty());
}

TEST(FolderModificationService, TreeSendersCarryTheRoute)
{
    Fixture f;
    ObjectParamContainer tree;
    ContainerFormatValue c;
    c.AddContainer("Level", Json::Value(2), "variant", false, true);
    tree.AddContainers("/Dev", c);
    MessageForwardInfo route;
    route.PullHeader("[dev-a][ctl] set {}");
    f.service.SendMultiSetValue(Peer, tree, route, true);
    ASSERT_EQ(f.engine.sent.size(), 1u);
    EXPECT_NE(f.engine.Last().line.find("set {\"path\":\"/Dev/Level\",\"value\":2}"), std::string::npos)
        << f.engine.Last().line;
    f.service.SendMultiGetValue(Peer, tree, MessageForwardInfo(), true);
    EXPECT_EQ(f.engine.Last().line, "get {\"path\":\"/Dev/Level\"}\n");
}

} // namespace
} // namespace Quintrel
