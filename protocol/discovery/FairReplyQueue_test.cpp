#include "discovery/FairReplyQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Quintrel::FairReplyQueue;
using Queue = FairReplyQueue<std::string>;
using Address = Queue::Address;

Address Ip(const char* text) { return boost::asio::ip::make_address(text); }

std::vector<std::string> TakeAll(Queue& queue)
{
    std::vector<std::string> out;
    std::string reply;
    while (queue.Take(reply))
        out.push_back(reply);
    return out;
}

// Senders take turns, in the order they came; each one's replies go oldest
// first.
TEST(FairReplyQueue, SendersTakeTurns)
{
    Queue queue(10);
    for (const char* r : {"a1", "a2", "a3"})
        queue.Add(Ip("10.0.0.1"), r);
    queue.Add(Ip("10.0.0.2"), "b1");
    queue.Add(Ip("10.0.0.3"), "c1");
    queue.Add(Ip("10.0.0.3"), "c2");
    EXPECT_EQ(queue.Size(), 6u);
    EXPECT_EQ(queue.Senders(), 3u);
    EXPECT_EQ(TakeAll(queue), (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2", "a3"}));
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Senders(), 0u);
}

// A full queue makes room for a sender that holds less than the largest
// holder, at that holder's newest reply; never so that the two trade places.
TEST(FairReplyQueue, AFullQueueTakesFromTheLargestHolder)
{
    const struct {
        const char* what;
        int flood;      // replies of 10.0.0.1
        int other;      // replies of 10.0.0.2
        const char* from;
        Queue::Added added;
        std::vector<std::string> order;
    } cases[] = {
        {"a newcomer gets a place", 4, 0, "10.0.0.9", Queue::Added::KeptInPlaceOfAnother,
         {"f0", "new", "f1", "f2"}},
        {"a smaller holder gets one", 3, 1, "10.0.0.2", Queue::Added::KeptInPlaceOfAnother,
         {"f0", "o0", "f1", "new"}},
        {"the largest holder gets none", 4, 0, "10.0.0.1", Queue::Added::Dropped, {"f0", "f1", "f2", "f3"}},
        {"two holders one apart do not trade", 2, 2, "10.0.0.2", Queue::Added::Dropped, {"f0", "o0", "f1", "o1"}},
    };
    for (const auto& c : cases) {
        Queue queue(4);
        for (int i = 0; i < c.flood; ++i)
            queue.Add(Ip("10.0.0.1"), "f" + std::to_string(i));
        for (int i = 0; i < c.other; ++i)
            queue.Add(Ip("10.0.0.2"), "o" + std::to_string(i));
        EXPECT_EQ(queue.Admits(Ip(c.from)), c.added != Queue::Added::Dropped) << c.what;
        EXPECT_EQ(queue.Add(Ip(c.from), "new"), c.added) << c.what;
        EXPECT_EQ(queue.Size(), 4u) << c.what;
        EXPECT_EQ(TakeAll(queue), c.order) << c.what;
    }
}

// However many senders come, the queue holds its capacity and no more; when
// each holds one reply, a new one waits for a place.
TEST(FairReplyQueue, ManySendersAreBoundedByTheCapacity)
{
    Queue queue(500);
    for (uint32_t i = 0; i < 100000; ++i)
        queue.Add(Address(boost::asio::ip::address_v4(0x0A000000u + i)), "r");
    EXPECT_EQ(queue.Size(), 500u);
    EXPECT_EQ(queue.Senders(), 500u);
    EXPECT_FALSE(queue.Admits(Ip("192.168.1.1")));
    std::string reply;
    ASSERT_TRUE(queue.Take(reply));
    EXPECT_TRUE(queue.Admits(Ip("192.168.1.1")));
}

} // namespace
