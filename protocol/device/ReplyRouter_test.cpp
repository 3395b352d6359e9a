// The reply router over a bare word signal: which owner's handler a message
// reaches, by the connection it came on or, through a proxy, by offering it
// to every owner; and what claims, releases, forgetting and detaching do.

#include "device/ReplyRouter.h"

#include "messages/Message.h"
#include "messages/MessageFactoryMap.h"
#include "messages/MessageForwardInfo.h"
#include "messages/MessageSignalData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Quintrel;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The engine's side: one signal per word it owns, and how many handlers
// the router connected to each.
class RouterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        router = std::make_shared<ReplyRouter>([this](const std::string& word, ReplyRouter::Handler handler) {
            ++engineConnects;
            if (word != "get" && word != "@GET")
                return boost::signals2::connection();
            return get.connect(std::move(handler));
        });
    }

    // Connections are only compared by address; these stand for two of them.
    const Socket* ConnectionA() const { return reinterpret_cast<const Socket*>(&tokens[0]); }
    const Socket* ConnectionB() const { return reinterpret_cast<const Socket*>(&tokens[1]); }

    // A "get" reply arriving on the connection, through a proxy when via is set.
    void Arrive(const Socket* connection, const char* via = nullptr)
    {
        Message* message = MessageFactoryMap::Find("get")();
        message->SetIsReply(true);
        if (via) {
            MessageForwardInfo info;
            info.SetSourcePaths(via);
            message->SetMessageForwardInfo(info);
        }
        MessageSignalData data(const_cast<Socket*>(connection), nullptr, true, message);
        get(data);
    }

    boost::signals2::connection Listen(const void* owner, const char* name, const std::string& word = "get")
    {
        return router->Connect(owner, word, [this, name](MessageSignalData&) { heard.push_back(name); });
    }

    MessageSignal get;
    int engineConnects = 0;
    std::shared_ptr<ReplyRouter> router;
    std::vector<std::string> heard;
    const int owners[2] = {0, 0};
    const int tokens[2] = {0, 0};
};

TEST_F(RouterFixture, AMessageReachesTheOwnersOfItsConnectionOnly)
{
    auto a = Listen(&owners[0], "a");
    auto b = Listen(&owners[1], "b");
    EXPECT_EQ(engineConnects, 1) << "one handler per word on the engine";
    EXPECT_EQ(get.num_slots(), 1u);
    router->Claim(&owners[0], ConnectionA());
    router->Claim(&owners[1], ConnectionB());

    Arrive(ConnectionA());
    Arrive(ConnectionB());
    Arrive(ConnectionA());
    EXPECT_THAT(heard, ElementsAre("a", "b", "a"));

    heard.clear();
    Arrive(nullptr);
    Arrive(reinterpret_cast<const Socket*>(&engineConnects));
    EXPECT_THAT(heard, IsEmpty()) << "no owner, no delivery";

    // Two owners of one connection both hear it, in the order they claimed.
    router->Claim(&owners[0], ConnectionB());
    Arrive(ConnectionB());
    EXPECT_THAT(heard, ElementsAre("b", "a"));
    EXPECT_THAT(router->Owners(ConnectionB()), ElementsAre(&owners[1], &owners[0]));
}

TEST_F(RouterFixture, AMessageThroughAProxyIsOfferedToEveryOwner)
{
    auto a = Listen(&owners[0], "a");
    auto b = Listen(&owners[1], "b");
    router->Claim(&owners[0], ConnectionA());
    Arrive(ConnectionA(), "proxy&dev");
    std::sort(heard.begin(), heard.end());
    EXPECT_THAT(heard, ElementsAre("a", "b"));
}

TEST_F(RouterFixture, ReleasedClaimsAndDisconnectedHandlersHearNothing)
{
    auto a = Listen(&owners[0], "a");
    router->Claim(&owners[0], ConnectionA());
    router->Claim(&owners[0], ConnectionA());
    router->Release(&owners[0], ConnectionA());
    Arrive(ConnectionA());
    EXPECT_THAT(heard, IsEmpty()) << "a second claim of the same connection is one claim";
    EXPECT_THAT(router->Owners(ConnectionA()), IsEmpty());

    router->Claim(&owners[0], ConnectionB());
    a.disconnect();
    Arrive(ConnectionB());
    EXPECT_THAT(heard, IsEmpty());
    // Connecting again uses the engine handler already there.
    auto again = Listen(&owners[0], "again");
    Arrive(ConnectionB());
    EXPECT_THAT(heard, ElementsAre("again"));
    EXPECT_EQ(engineConnects, 1);
}

TEST_F(RouterFixture, AForgottenOwnerHearsNothingAndAFreshOneAtItsAddressStartsClean)
{
    auto a = Listen(&owners[0], "a");
    router->Claim(&owners[0], ConnectionA());
    router->Forget(&owners[0]);
    Arrive(ConnectionA());
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_FALSE(a.connected()) << "its handlers went with it";
    EXPECT_THAT(router->Owners(ConnectionA()), IsEmpty());

    auto fresh = Listen(&owners[0], "fresh");
    Arrive(ConnectionA());
    EXPECT_THAT(heard, IsEmpty()) << "the old claims are gone";
    router->Claim(&owners[0], ConnectionA());
    Arrive(ConnectionA());
    EXPECT_THAT(heard, ElementsAre("fresh"));
}

TEST_F(RouterFixture, WordsFoldAndAWordNoServiceOwnsConnectsNothing)
{
    EXPECT_FALSE(Listen(&owners[0], "x", "set").connected());
    auto a = Listen(&owners[0], "a", "@GET");
    EXPECT_TRUE(a.connected());
    router->Claim(&owners[0], ConnectionA());
    Arrive(ConnectionA());
    EXPECT_THAT(heard, ElementsAre("a"));
    auto b = Listen(&owners[1], "b", "Get");
    EXPECT_EQ(get.num_slots(), 1u) << "one route however the word is spelled";
}

TEST_F(RouterFixture, ADetachedRouterLetsGoOfTheEngineAndConnectsNoMore)
{
    auto a = Listen(&owners[0], "a");
    router->Claim(&owners[0], ConnectionA());
    router->Detach();
    EXPECT_EQ(get.num_slots(), 0u);
    Arrive(ConnectionA());
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_FALSE(Listen(&owners[0], "late").connected());
    // Handles that outlive the engine still claim and forget.
    router->Claim(&owners[1], ConnectionB());
    router->Forget(&owners[1]);
}

TEST_F(RouterFixture, AnEngineSignalThatWentAwayIsConnectedAgain)
{
    auto a = Listen(&owners[0], "a");
    router->Claim(&owners[0], ConnectionA());
    get.disconnect_all_slots();
    auto b = Listen(&owners[0], "b");
    EXPECT_EQ(engineConnects, 2);
    Arrive(ConnectionA());
    EXPECT_THAT(heard, ElementsAre("a", "b"));
}

} // namespace
