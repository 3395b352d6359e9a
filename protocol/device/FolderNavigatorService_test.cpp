#include "services/FolderNavigatorService.h"

#include "device/testsupport/StoreFixture.h"
#include "messages/ScopedLogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

using testing::FakeServiceEngine;

Socket* const NavigatorPeer = reinterpret_cast<Socket*>(0x3000);

struct NavigatorFixture {
    explicit NavigatorFixture(bool withStore = true)
        : store(testing::LoadTestStore()), service(&engine, withStore ? store.get() : nullptr)
    {
        service.GiveMessageMapToMessageReceiver(&engine);
    }
    // The whole reply line, line feed removed.
    std::string Ask(const std::string& word, const std::string& body)
    {
        engine.sent.clear();
        std::string error;
        EXPECT_TRUE(engine.Deliver(word, body, false, NavigatorPeer, nullptr, true, MessageForwardInfo(), &error)) << error;
        if (engine.sent.size() != 1u) {
            ADD_FAILURE() << "expected one reply to " << word << " " << body;
            return {};
        }
        std::string line = engine.Last().line;
        line.pop_back();
        return line;
    }

    // Quiet: the store logs every unknown flag name of a plain list.
    ScopedLogCapture quiet{0};
    FakeServiceEngine engine;
    std::unique_ptr<JsonModel> store;
    FolderNavigatorService service;
};

const char* const DevListing =
    R"([{"path":"/Dev/Const","value":""},{"path":"/Dev/Gain","value":""},{"path":"/Dev/Level","value":""},)"
    R"({"path":"/Dev/Locked","value":""},{"path":"/Dev/Mode","value":""},{"path":"/Dev/Mute","value":""},)"
    R"({"path":"/Dev/Name","value":""},{"path":"/Dev/NoSub","value":""},{"path":"/Dev/Secret","value":""}])";

struct Step {
    const char* word;
    const char* body;
    std::string reply; // the whole line
    const char* folderAfter;
};

struct Walk {
    const char* name;
    std::vector<Step> steps;
};

class NavigationTest : public ::testing::TestWithParam<Walk> {};

TEST_P(NavigationTest, RepliesAndMovesTheCurrentFolder)
{
    NavigatorFixture f;
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(f.Ask(step.word, step.body), step.reply) << step.word << " " << step.body;
        EXPECT_EQ(f.service.CurrentFolder(), step.folderAfter) << step.word << " " << step.body;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, NavigationTest,
    ::testing::Values(
        Walk{"LsOfTheRootWithoutPath",
             {{"ls", "{}",
               R"(@ls [{"path":"/Dev","value":""},{"path":"/Empty","value":""},{"path":"/configuration","value":""}])",
               "/"}}},
        Walk{"RelativePathsFollowTheCurrentFolder",
             {{"ls", R"({"path":"Dev"})", std::string("@ls ") + DevListing, "/"},
              {"cd", R"({"path":"Dev"})", R"(@cd {"path":"/Dev"})", "/Dev"},
              {"ls", R"({"path":"."})", std::string("@ls ") + DevListing, "/Dev"},
              {"ls", R"({"path":"Gain"})", R"(@ls [{"path":"/Dev/Gain","value":""}])", "/Dev"},
              {"cd", R"({"path":"/configuration/device"})", R"(@cd {"path":"/configuration/device"})",
               "/configuration/device"},
              {"cd", R"({"path":".."})", R"(@cd {"path":"/configuration"})", "/configuration"},
              {"cd", R"({"path":".."})", R"(@cd {"path":"/"})", "/"},
              {"cd", R"({"path":".."})", R"(@cd {"path":"/"})", "/"}}},
        Walk{"TildeGoesHome",
             {{"cd", R"({"path":"/Dev/Gain"})", R"(@cd {"path":"/Dev/Gain"})", "/Dev/Gain"},
              {"cd", R"({"path":"~"})", R"(@cd {"path":"/"})", "/"}}},
        Walk{"UnknownPaths",
             {{"cd", R"({"path":"/Dev"})", R"(@cd {"path":"/Dev"})", "/Dev"},
              {"cd", R"({"path":"/Nope"})", R"(@cd {"error":"Path not found.","path":"/Nope"})", "/Dev"},
              {"ls", R"({"path":"Nope"})", R"(@ls {"error":"Path not found."})", "/Dev"},
              {"rls", R"({"path":"/Nope"})", R"(@rls {"error":"Path not found."})", "/Dev"},
              // Only ".." itself is special; a longer text is a name.
              {"cd", R"({"path":"..x"})", R"(@cd {"error":"Path not found.","path":"/Dev/..x"})", "/Dev"}}},
        Walk{"ItemsWithoutChildrenListThemselves",
             {{"ls", R"({"path":"/Empty"})", R"(@ls [{"path":"/Empty","value":""}])", "/"},
              {"rls", R"({"path":"/configuration"})",
               R"(@rls [{"path":"/configuration/device/name","value":"dev-a"},)"
               R"({"path":"/configuration/device/protocolversion","value":"0.0.0.1"}])",
               "/"}}}),
    [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); });

TEST(FolderNavigatorService, RlsCarriesValuesButNotWriteOnlyOnes)
{
    NavigatorFixture f;
    const std::string line = f.Ask("rls", R"({"path":"/Dev"})");
    EXPECT_NE(line.find(R"({"path":"/Dev/Gain","value":"0.25"})"), std::string::npos) << line;
    EXPECT_NE(line.find(R"({"path":"/Dev/Secret","value":""})"), std::string::npos) << line;
}

TEST(FolderNavigatorService, RepliesOfTheWordsAreIgnored)
{
    NavigatorFixture f;
    ASSERT_TRUE(f.engine.Deliver("cd", R"({"path":"/Dev"})", true, NavigatorPeer));
    EXPECT_TRUE(f.engine.sent.empty());
    EXPECT_EQ(f.service.CurrentFolder(), "/");
}

TEST(FolderNavigatorService, WithoutStoreNothingIsFound)
{
    NavigatorFixture f(false);
    EXPECT_EQ(f.Ask("ls", "{}"), R"(@ls {"error":"Path not found."})");
    EXPECT_EQ(f.Ask("cd", R"({"path":"/Dev"})"), R"(@cd {"error":"Path not found.","path":"/Dev"})");
}

TEST(FolderNavigatorService, SendersWriteThePathAsGiven)
{
    NavigatorFixture f;
    f.service.SendLs(NavigatorPeer, "Dev");
    f.service.SendRls(NavigatorPeer, "/Dev");
    f.service.SendCd(NavigatorPeer, "..");
    ASSERT_EQ(f.engine.sent.size(), 3u);
    EXPECT_EQ(f.engine.sent[0].line, "ls {\"path\":\"Dev\"}\n");
    EXPECT_EQ(f.engine.sent[1].line, "rls {\"path\":\"/Dev\"}\n");
    EXPECT_EQ(f.engine.sent[2].line, "cd {\"path\":\"..\"}\n");
    f.service.SendLs(NavigatorPeer, nullptr);
    f.service.SendLs(nullptr, "/");
    EXPECT_EQ(f.engine.sent.size(), 3u);
}

} // namespace
} // namespace Quintrel
