#include "Link/LinkSubscriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

// "connection/format" for each match, in order.
std::vector<std::string> matches(const LinkSubscriptions& subscriptions, const char* changed)
{
    std::vector<std::string> found;
    subscriptions.forEachMatch(ModelPath(changed), [&](const LinkSubscriptions::Entry& entry) {
        found.push_back(std::to_string(entry.connection) + "/" + std::to_string(entry.format));
    });
    return found;
}

using Found = std::vector<std::string>;

TEST(LinkSubscriptions, ObjectPathsCoverEveryParameterBelowThem)
{
    LinkSubscriptions subscriptions;
    subscriptions.add(ModelPath("/mixer/gain"), 1, 0);
    subscriptions.add(ModelPath("/mixer"), 2, 2);
    subscriptions.add(ModelPath("/mix"), 3, 0); // a shorter segment is no prefix
    subscriptions.add(ModelPath("//dev/mixer"), 4, 0); // another device text
    subscriptions.add(ModelPath("/"), 5, 1);
    EXPECT_EQ(matches(subscriptions, "/mixer/gain"), (Found{"5/1", "2/2", "1/0"}));
    EXPECT_EQ(matches(subscriptions, "/mixer/mute"), (Found{"5/1", "2/2"}));
    EXPECT_EQ(matches(subscriptions, "/other"), (Found{"5/1"}));
}

TEST(LinkSubscriptions, DuplicatesPublishTwiceAndGoOneAtATime)
{
    LinkSubscriptions subscriptions;
    subscriptions.add(ModelPath("/a"), 1, 0);
    subscriptions.add(ModelPath("/a"), 1, 0);
    EXPECT_EQ(matches(subscriptions, "/a"), (Found{"1/0", "1/0"}));
    EXPECT_TRUE(subscriptions.remove(ModelPath("/a"), 1, 0));
    EXPECT_EQ(matches(subscriptions, "/a"), (Found{"1/0"}));
}

TEST(LinkSubscriptions, UnsubscribeTakesOnlyTheAskingConnectionsEntry)
{
    LinkSubscriptions subscriptions;
    subscriptions.add(ModelPath("/a"), 1, 0);
    subscriptions.add(ModelPath("/a"), 2, 0);
    subscriptions.add(ModelPath("/a"), 2, 3);
    EXPECT_FALSE(subscriptions.remove(ModelPath("/a"), 3, 0)) << "a third connection removes nothing";
    EXPECT_FALSE(subscriptions.remove(ModelPath("/a"), 1, 3)) << "another format";
    EXPECT_FALSE(subscriptions.remove(ModelPath("/a/b"), 1, 0)) << "another path";
    EXPECT_TRUE(subscriptions.remove(ModelPath("/a"), 2, 0));
    EXPECT_EQ(matches(subscriptions, "/a"), (Found{"1/0", "2/3"})) << "the older entry of connection 1 stays";
}

TEST(LinkSubscriptions, ClosedConnectionLosesAllItsEntries)
{
    LinkSubscriptions subscriptions;
    subscriptions.add(ModelPath("/a"), 7, 0);
    subscriptions.add(ModelPath("/b"), 7, 1);
    subscriptions.add(ModelPath("/"), 7, 2);
    subscriptions.add(ModelPath("/a"), 8, 0);
    EXPECT_EQ(subscriptions.removeConnection(7), 3u);
    EXPECT_EQ(subscriptions.removeConnection(7), 0u);
    EXPECT_EQ(matches(subscriptions, "/a"), (Found{"8/0"}));
    EXPECT_EQ(subscriptions.size(), 1u);
}

} // namespace
} // namespace XModel
