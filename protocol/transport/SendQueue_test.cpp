#include "transport/SendQueue.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

std::vector<std::string> Texts(const std::vector<SendQueue::Entry>& entries)
{
    std::vector<std::string> texts;
    for (const auto& e : entries)
        texts.push_back(e.line);
    return texts;
}

TEST(SendQueue, ReleasesOneRequestAtATimeAndEveryReply)
{
    SendQueue q;
    q.Add("a {}\n", true, false);
    q.Add("@r1 {}\n", false, false);
    q.Add("b {}\n", true, false);
    q.Add("@r2 {}\n", false, false);

    std::vector<SendQueue::Entry> ready;
    EXPECT_TRUE(q.TakeReady(false, ready));
    EXPECT_EQ(Texts(ready), (std::vector<std::string>{"a {}\n", "@r1 {}\n", "@r2 {}\n"}));
    EXPECT_EQ(q.Size(), 1u);

    ready.clear();
    EXPECT_FALSE(q.TakeReady(true, ready)); // a reply is awaited: b waits
    EXPECT_TRUE(ready.empty());
    EXPECT_TRUE(q.TakeReady(false, ready));
    EXPECT_EQ(Texts(ready), std::vector<std::string>{"b {}\n"});
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.Bytes(), 0u);
}

TEST(SendQueue, LineLimitDropsFurtherLines)
{
    SendQueue q;
    q.SetLineLimit(2);
    EXPECT_EQ(q.Add("a\n", true, false), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("b\n", true, false), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("c\n", true, false), SendQueue::AddResult::Full);
    EXPECT_EQ(q.Size(), 2u);
}

TEST(SendQueue, WithoutLineLimitTheDefaultBoundsStillHold)
{
    SendQueue q;
    for (std::size_t i = 0; i < SendQueue::DefaultMaxLines; ++i)
        ASSERT_EQ(q.Add("x\n", true, false), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("x\n", true, false), SendQueue::AddResult::Full);

    SendQueue bytes;
    bytes.SetByteLimit(10);
    EXPECT_EQ(bytes.Add("12345\n", true, false), SendQueue::AddResult::Added);
    EXPECT_EQ(bytes.Add("12345\n", true, false), SendQueue::AddResult::Full);
}

TEST(SendQueue, EqualPollIsMerged)
{
    SendQueue q;
    EXPECT_EQ(q.Add("poll {}\n", true, true), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("poll {}\n", true, true), SendQueue::AddResult::Merged);
    EXPECT_EQ(q.Add("poll {\"a\":1}\n", true, true), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Size(), 2u);
}

TEST(SendQueue, KeyedLineReplacesTheUnsentOneOfItsKey)
{
    SendQueue q;
    EXPECT_EQ(q.Add("publish a=1\n", true, false, "a"), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("publish b=1\n", true, false, "b"), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("other\n", true, false), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("publish a=22\n", true, false, "a"), SendQueue::AddResult::Replaced);
    EXPECT_EQ(q.Size(), 3u);
    EXPECT_EQ(q.Bytes(), std::string("publish a=22\npublish b=1\nother\n").size());

    // The replaced line keeps its turn; once written, its key starts anew.
    std::vector<SendQueue::Entry> ready;
    EXPECT_TRUE(q.TakeReady(false, ready));
    EXPECT_EQ(Texts(ready), std::vector<std::string>{"publish a=22\n"});
    EXPECT_EQ(q.Add("publish a=3\n", true, false, "a"), SendQueue::AddResult::Added);
    EXPECT_EQ(q.Add("publish a=4\n", true, false, "a"), SendQueue::AddResult::Replaced);
    ready.clear();
    while (q.TakeReady(false, ready)) {
    }
    EXPECT_EQ(Texts(ready), (std::vector<std::string>{"publish b=1\n", "other\n", "publish a=4\n"}));
    EXPECT_EQ(q.Bytes(), 0u);

    q.Add("publish a=5\n", true, false, "a");
    q.Clear();
    EXPECT_EQ(q.Add("publish a=6\n", true, false, "a"), SendQueue::AddResult::Added);
}

TEST(SendQueue, FullQueueStillTakesTheNewestValueOfAQueuedKey)
{
    SendQueue q;
    q.SetLineLimit(2);
    q.Add("publish a=1\n", true, false, "a");
    q.Add("publish b=1\n", true, false, "b");
    EXPECT_EQ(q.Add("publish c=1\n", true, false, "c"), SendQueue::AddResult::Full);
    EXPECT_EQ(q.Add("publish a=2\n", true, false, "a"), SendQueue::AddResult::Replaced);
    std::vector<SendQueue::Entry> ready;
    q.TakeReady(false, ready);
    EXPECT_EQ(Texts(ready), std::vector<std::string>{"publish a=2\n"});

    // The byte bound holds for a replacement too.
    SendQueue bytes;
    bytes.SetByteLimit(12);
    EXPECT_EQ(bytes.Add("publish a\n", true, false, "a"), SendQueue::AddResult::Added);
    EXPECT_EQ(bytes.Add("publish aaaaa\n", true, false, "a"), SendQueue::AddResult::Full);
    EXPECT_EQ(bytes.Add("publish b\n", true, false, "a"), SendQueue::AddResult::Replaced);
    EXPECT_EQ(bytes.Bytes(), 10u);
}

} // namespace
} // namespace Quintrel
