// The connection set of a device handle: which connection a request, a
// subscription and a file transfer take, the marks, and the time-outs.
// Connections are real sockets that never reach a peer.

#include "device/DeviceConnections.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <utility>

using namespace Quintrel;

namespace {

class DeviceConnectionsTest : public ::testing::Test {
protected:
    // An open connection with `queued` lines waiting to be sent: requests
    // go in lock-step, so all but the first wait in the queue.
    std::shared_ptr<TcpSocket> Open(int queued = 0)
    {
        auto c = std::make_shared<TcpSocket>(io, tls, true, 4197);
        c->LowestLayer().open(boost::asio::ip::tcp::v4());
        for (int i = 0; queued > 0 && i <= queued; ++i)
            c->SendData("get {}\n", true);
        EXPECT_EQ(c->QueuedLines(), static_cast<std::size_t>(queued));
        return c;
    }
    // Two fresh connections, held by the set in this order.
    std::pair<std::shared_ptr<TcpSocket>, std::shared_ptr<TcpSocket>> AddTwo()
    {
        auto first = Open();
        auto second = Open();
        set.Add(first);
        set.Add(second);
        return {first, second};
    }

    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
    DeviceConnections set;
};

// A set built from a row: each connection plain, marked for subscriptions
// or transfer-busy, with a load; the expected choice names the connection
// by its index (-1: none) and the two hints.
struct ChoiceCase {
    const char* what;
    std::vector<std::pair<char, int>> connections; // 'p'lain, 's'ubscription, 'b'usy; queued lines
    int request;
    bool requestAsks, requestProxy;
    int transfer;
    bool transferAsks, transferProxy;
};

TEST_F(DeviceConnectionsTest, RequestAndTransferChoicesFollowMarksAndLoad)
{
    const ChoiceCase cases[] = {
        {"none", {}, -1, true, true, -1, true, true},
        {"one plain", {{'p', 0}}, 0, false, false, 0, true, false},
        {"least loaded plain", {{'p', 3}, {'p', 1}, {'p', 2}}, 1, false, false, 1, false, false},
        {"equal loads: the first", {{'p', 1}, {'p', 1}}, 0, false, false, 0, false, false},
        {"subscription alone", {{'s', 0}}, 0, true, false, 0, true, false},
        {"subscription and busy", {{'s', 0}, {'b', 0}}, 0, false, false, 0, true, false},
        {"plain beats subscription", {{'s', 0}, {'p', 5}}, 1, false, false, 1, true, false},
        {"busy only", {{'b', 2}, {'b', 1}}, 1, true, false, -1, true, false},
        {"plain beats busy", {{'b', 0}, {'p', 4}}, 1, false, false, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceConnections connections;
        std::vector<std::shared_ptr<TcpSocket>> held;
        for (const auto& [kind, load] : c.connections) {
            held.push_back(Open(load));
            connections.Add(held.back());
            if (kind == 'b')
                connections.SetTransferBusy(held.back(), true);
        }
        // The subscription mark goes on the connection ForSubscription
        // takes, so it is given by taking it while only that one is free.
        for (std::size_t i = 0; i < held.size(); ++i)
            if (c.connections[i].first == 's') {
                for (std::size_t j = 0; j < held.size(); ++j)
                    if (j != i)
                        connections.SetTransferBusy(held[j], true);
                ASSERT_EQ(connections.ForSubscription().connection, held[i]);
                for (std::size_t j = 0; j < held.size(); ++j)
                    if (j != i && c.connections[j].first != 'b')
                        connections.SetTransferBusy(held[j], false);
            }
        auto at = [&](int index) { return index < 0 ? nullptr : held[index]; };

        const auto request = connections.ForRequest();
        EXPECT_EQ(request.connection, at(c.request));
        EXPECT_EQ(request.askForAnother, c.requestAsks);
        EXPECT_EQ(request.tryProxy, c.requestProxy);
        const auto transfer = connections.ForTransfer();
        EXPECT_EQ(transfer.connection, at(c.transfer));
        EXPECT_EQ(transfer.askForAnother, c.transferAsks);
        EXPECT_EQ(transfer.tryProxy, c.transferProxy);
    }
}

TEST_F(DeviceConnectionsTest, SubscriptionsStayOnTheFirstConnectionTheyTook)
{
    auto busy = Open(0);
    set.Add(busy);
    set.SetTransferBusy(busy, true);
    // Only a busy connection: it takes the mark, and another is asked for.
    auto first = set.ForSubscription();
    EXPECT_EQ(first.connection, busy);
    EXPECT_TRUE(first.askForAnother);
    EXPECT_TRUE(set.IsSubscriptionConnection(*busy));

    auto light = Open(0);
    set.Add(light);
    auto again = set.ForSubscription();
    EXPECT_EQ(again.connection, busy);
    EXPECT_FALSE(again.askForAnother);
    EXPECT_FALSE(set.IsSubscriptionConnection(*light));

    // The mark goes with its connection; the next subscription takes the
    // least loaded plain one.
    EXPECT_FALSE(set.Remove(busy));
    auto heavy = Open(3);
    set.Add(heavy);
    auto moved = set.ForSubscription();
    EXPECT_EQ(moved.connection, light);
    EXPECT_FALSE(moved.askForAnother);
    EXPECT_FALSE(set.IsSubscriptionConnection(*busy));
    // The transfer mark is the connection's own: only the transfer that set
    // it takes it off, so a removal leaves it.
    EXPECT_TRUE(set.IsTransferBusy(*busy));
}

TEST_F(DeviceConnectionsTest, EmptySetAsksForAConnectionAndMarksNothing)
{
    auto choice = set.ForSubscription();
    EXPECT_EQ(choice.connection, nullptr);
    EXPECT_TRUE(choice.askForAnother);
    EXPECT_FALSE(choice.tryProxy);
}

TEST_F(DeviceConnectionsTest, TransferTriesTheProxyOnlyWhenNoneOfItsOwnIsOpen)
{
    auto closed = std::make_shared<TcpSocket>(io, tls, true, 4197); // never opened
    set.Add(closed);
    set.SetTransferBusy(closed, true);
    EXPECT_TRUE(set.ForTransfer().tryProxy);
    auto open = Open();
    set.Add(open);
    set.SetTransferBusy(open, true);
    const auto choice = set.ForTransfer();
    EXPECT_EQ(choice.connection, nullptr);
    EXPECT_FALSE(choice.tryProxy);
}

TEST_F(DeviceConnectionsTest, RemovalSaysWhenItLeftTheSetEmpty)
{
    auto a = Open();
    auto b = Open();
    EXPECT_FALSE(set.Remove(a)); // empty already: nothing was left empty by it
    set.Add(a);
    set.Add(b);
    set.Add(nullptr);
    EXPECT_EQ(set.Count(), 2u);
    EXPECT_FALSE(set.Remove(a));
    EXPECT_FALSE(set.Remove(a));
    EXPECT_TRUE(set.Has(b.get()));
    EXPECT_FALSE(set.Has(a.get()));
    EXPECT_FALSE(set.Has(nullptr));
    EXPECT_TRUE(set.Remove(b));
    EXPECT_TRUE(set.Empty());
}

TEST_F(DeviceConnectionsTest, BusyConnectionsGetNoDisco)
{
    const auto [a, b] = AddTwo();
    set.SetTransferBusy(a, true);
    EXPECT_EQ(set.NotTransferBusy(), std::vector<std::shared_ptr<TcpSocket>>{b});
    set.SetTransferBusy(a, false);
    EXPECT_EQ(set.NotTransferBusy(), (std::vector<std::shared_ptr<TcpSocket>>{a, b}));
    set.SetTransferBusy(nullptr, true);
    EXPECT_EQ(set.All(), (std::vector<std::shared_ptr<TcpSocket>>{a, b}));
}

TEST_F(DeviceConnectionsTest, CloseAllClosesAndForgetsEveryConnectionAndSubscriptionMark)
{
    const auto [a, b] = AddTwo();
    set.SetTransferBusy(a, true);
    ASSERT_EQ(set.ForSubscription().connection, b);
    EXPECT_TRUE(set.AnyOpen());
    set.CloseAll();
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.AnyOpen());
    EXPECT_FALSE(a->IsOpen());
    EXPECT_FALSE(b->IsOpen());
    EXPECT_FALSE(set.IsSubscriptionConnection(*b));
    EXPECT_TRUE(a->TransferBusy()); // the transfer's to take off
}

TEST_F(DeviceConnectionsTest, SecureWhenAnyConnectionRunsTls)
{
    const auto [a, b] = AddTwo();
    EXPECT_FALSE(set.AnySecure());
    b->SetTlsActive(true);
    EXPECT_TRUE(set.AnySecure());
}

TEST_F(DeviceConnectionsTest, TimeOutsCountFromTheRequestSent)
{
    const auto [quiet, waiting] = AddTwo();
    waiting->SendData("get {}\n", true);
    const int64_t sent = waiting->RequestSentTicks();
    ASSERT_NE(sent, 0);
    const int64_t limit = 5000 * 10000; // 5 s
    EXPECT_TRUE(set.WaitingSince(sent + limit - 1, limit).empty());
    EXPECT_EQ(set.WaitingSince(sent + limit, limit), std::vector<std::shared_ptr<TcpSocket>>{waiting});
    // One connection with nothing sent: the device is not silent.
    EXPECT_FALSE(set.NoneAnswered(sent + limit, limit));
    set.Remove(quiet);
    EXPECT_FALSE(set.NoneAnswered(sent + limit - 1, limit));
    EXPECT_TRUE(set.NoneAnswered(sent + limit, limit));
    set.Remove(waiting);
    EXPECT_TRUE(set.NoneAnswered(0, limit)); // none at all
}

TEST_F(DeviceConnectionsTest, ChoicesAndChangesFromSeveralThreads)
{
    std::vector<std::shared_ptr<TcpSocket>> pool;
    for (int i = 0; i < 8; ++i)
        pool.push_back(Open());
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int round = 0; round < 200; ++round)
            for (auto& c : pool) {
                set.Add(c);
                set.SetTransferBusy(c, round % 2 == 0);
                set.Remove(c);
            }
        stop = true;
    });
    // Whatever a choice finds is one of the pool's, whole.
    auto foreign = [&](const std::shared_ptr<TcpSocket>& c) {
        return c && std::find(pool.begin(), pool.end(), c) == pool.end();
    };
    std::size_t strangers = 0;
    while (!stop) {
        strangers += foreign(set.ForRequest().connection) + foreign(set.ForTransfer().connection) +
                     foreign(set.ForSubscription().connection);
        for (const auto& c : set.NotTransferBusy())
            strangers += foreign(c);
    }
    changer.join();
    EXPECT_EQ(strangers, 0u);
    EXPECT_TRUE(set.Empty());
    EXPECT_EQ(set.NotTransferBusy().size(), 0u);
}

} // namespace
