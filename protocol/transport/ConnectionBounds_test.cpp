#include "transport/ConnectionBounds.h"

#include "transport/TcpServer.h"
#include "transport/TcpSocket.h"
#include "transport/testsupport/BoundedServer.h"
#include "transport/testsupport/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace Quintrel {
namespace {

using namespace Quintrel::Test;

// A TCP server on loopback whose connections are admitted by bounds of the
// test's own, not the process's.
class ConnectionBoundsTest : public ::testing::Test {
protected:
    void Start(std::size_t connections, std::size_t bytes)
    {
        bounds->SetMaxConnections(connections);
        bounds->SetMaxBufferedBytes(bytes);
        server = BoundedServer(loop, sink, bounds);
        port = loop.Run([this] { return server->LocalEndpoint().port(); });
    }
    void TearDown() override
    {
        if (server)
            loop.Run([this] {
                server->Close();
                server.reset();
                sink.Forget();
            });
        loop.Stop();
    }
    bool Received(const std::string& text) const { return ReceivedLine(sink, text); }

    ScopedLogCapture log{7};
    LoopThread loop;
    FakeSink sink;
    std::shared_ptr<ConnectionBounds> bounds = std::make_shared<ConnectionBounds>();
    std::shared_ptr<TcpServer> server;
    uint16_t port = 0;
};

TEST_F(ConnectionBoundsTest, PastTheLimitNewConnectionsAreClosedAndTheOpenOnesServed)
{
    Start(2, ConnectionBounds::DefaultMaxBufferedBytes);
    RawClient a(port);
    RawClient b(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 2; }));
    std::vector<std::unique_ptr<RawClient>> refused;
    for (int i = 0; i < 5; ++i) {
        refused.push_back(std::make_unique<RawClient>(port));
        EXPECT_TRUE(refused.back()->WaitClosed()) << "connection " << i;
    }
    EXPECT_EQ(sink.Count("connected:in"), 2u) << "the engine never heard of the refused ones";
    EXPECT_EQ(bounds->OpenConnections(), 2u);
    EXPECT_EQ(log.Count("QN7507W TCP connection limit of 2 reached; closing new connections, the first from 127.0.0.1"),
              1u);
    EXPECT_EQ(log.Count("QN7507W"), 1u) << "one line for the flood";

    a.Send("still served\n");
    EXPECT_TRUE(WaitFor([&] { return Received("still served\n"); }));

    b.Close();
    ASSERT_TRUE(WaitFor([&] { return bounds->OpenConnections() == 1; })) << "a closed connection gives its place up";
    RawClient c(port);
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 3; }));
    EXPECT_EQ(bounds->OpenConnections(), 2u);
}

TEST_F(ConnectionBoundsTest, OverTheByteCapTheLongestUnfinishedLinesAreClosed)
{
    constexpr std::size_t kCap = 300 * 1024;
    Start(100, kCap);
    RawClient big(port);
    RawClient honest(port);
    RawClient small(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 3; }));

    small.Send("get {\"path\":");
    big.Send(std::string(250 * 1024, 'x'));
    ASSERT_TRUE(WaitFor([&] { return bounds->BufferedBytes() == 250 * 1024 + 12; }));
    EXPECT_FALSE(log.Contains("QN7237W"));

    // 100 KiB more from another connection: the longest line goes, on its
    // own loop turn, and the rest stays.
    honest.Send(std::string(100 * 1024, 'y'));
    EXPECT_TRUE(big.WaitClosed());
    EXPECT_EQ(log.Count("QN7237W Unfinished lines over 307200 bytes; closing the connections that hold the most, "
                        "the first holding 256000"),
              1u);
    EXPECT_TRUE(WaitFor([&] { return bounds->BufferedBytes() == 100 * 1024 + 12; }));
    honest.Send("\n");
    small.Send("\"/a\"}\n");
    EXPECT_TRUE(WaitFor([&] { return Received(std::string(100 * 1024, 'y') + "\n"); }));
    EXPECT_TRUE(WaitFor([&] { return Received("get {\"path\":\"/a\"}\n"); }));
    EXPECT_TRUE(WaitFor([&] { return bounds->BufferedBytes() == 0; }));

    // A line that alone goes over the cap closes its own connection.
    RawClient greedy(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 4; }));
    greedy.Send(std::string(kCap + 1, 'z'));
    EXPECT_TRUE(greedy.WaitClosed());
    EXPECT_EQ(bounds->BufferedBytes(), 0u);
    EXPECT_EQ(log.Count("QN7237W"), 1u) << "the same episode";
    small.Send("after\n");
    EXPECT_TRUE(WaitFor([&] { return Received("after\n"); }));
}

// Every place taken: a new peer gets in, in place of a connection that
// holds nothing open: the oldest that never spoke, else the one whose last
// line is oldest. The ones that hold something (a subscription) go only
// when no other is left, an authenticated controller never, and the peer
// that holds places gets no more.
TEST_F(ConnectionBoundsTest, AtTheLimitAnIdleConnectionGivesWayOneHoldingSomethingLast)
{
    bounds->SetIdleTimeout(std::chrono::milliseconds(0));
    Start(4, ConnectionBounds::DefaultMaxBufferedBytes);
    const auto accepted = [&](std::size_t count) {
        return WaitFor([&] { return sink.Count("connected:in") == count; });
    };
    // Accepted first, so idle longest of all.
    RawClient controller(port);
    ASSERT_TRUE(accepted(1));
    loop.Run([&] { sink.LastAccepted()->SetAuthenticated(true); });
    RawClient subscriber(port, "127.0.0.2");
    ASSERT_TRUE(accepted(2));
    loop.Run([&] { sink.LastAccepted()->HoldOpen(); });
    RawClient talker(port);
    ASSERT_TRUE(accepted(3));
    talker.Send("spoken\n");
    ASSERT_TRUE(WaitFor([&] { return Received("spoken\n"); }));
    RawClient silent(port);
    ASSERT_TRUE(accepted(4));

    RawClient again(port);
    EXPECT_TRUE(again.WaitClosed()) << "the peer holding places gets no more";
    // The silent one goes first, though the talker has been quiet longer.
    RawClient first(port, "127.0.0.5");
    EXPECT_TRUE(accepted(5));
    EXPECT_TRUE(silent.WaitClosed());
    first.Send("first\n");
    ASSERT_TRUE(WaitFor([&] { return Received("first\n"); }));
    // No silent one left: the talker, quiet since before the first spoke.
    RawClient second(port, "127.0.0.6");
    EXPECT_TRUE(accepted(6));
    EXPECT_TRUE(talker.WaitClosed());
    RawClient third(port, "127.0.0.7");
    EXPECT_TRUE(accepted(7));
    EXPECT_TRUE(second.WaitClosed()) << "silent, so before the first, which spoke earlier";
    EXPECT_TRUE(WaitFor([&] { return bounds->OpenConnections() == 4; }));
    EXPECT_EQ(log.Count("QN7523W TCP connection limit of 4 reached; an idle connection of 127.0.0.1, which holds 3, "
                        "closes for the first from 127.0.0.5"),
              1u);
    controller.Send("controller\n");
    subscriber.Send("subscriber\n");
    first.Send("still\n");
    EXPECT_TRUE(WaitFor([&] { return Received("controller\n") && Received("subscriber\n") && Received("still\n"); }));

    // Every place held open: a subscription is anyone's to take, so a new
    // peer still gets in, in place of one that holds something, by the same
    // order (the third never spoke); the controller stays.
    loop.Run([&] {
        for (const auto& socket : sink.Accepted())
            socket->HoldOpen();
    });
    RawClient fourth(port, "127.0.0.8");
    EXPECT_TRUE(third.WaitClosed());
    fourth.Send("fourth\n");
    EXPECT_TRUE(WaitFor([&] { return Received("fourth\n"); }));
    // Only authenticated controllers: a new peer is refused, nobody closed.
    loop.Run([&] {
        for (const auto& socket : sink.Accepted())
            socket->SetAuthenticated(true);
    });
    RawClient refused(port, "127.0.0.9");
    EXPECT_TRUE(refused.WaitClosed());
    subscriber.Send("after\n");
    EXPECT_TRUE(WaitFor([&] { return Received("after\n"); }));
    EXPECT_EQ(bounds->OpenConnections(), 4u);
    EXPECT_EQ(log.Count("QN7507W TCP connection limit of 4 reached; closing new connections, the first from 127.0.0.1"),
              1u);
}

TEST_F(ConnectionBoundsTest, OnePeerHoldsAtMostItsShareOfPlaces)
{
    bounds->SetMaxConnectionsPerPeer(2);
    Start(100, ConnectionBounds::DefaultMaxBufferedBytes);
    RawClient a(port);
    RawClient b(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 2; }));
    for (int i = 0; i < 3; ++i) {
        RawClient more(port);
        EXPECT_TRUE(more.WaitClosed()) << i;
    }
    RawClient other(port, "127.0.0.2");
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 3; }));
    EXPECT_EQ(log.Count("QN7521W TCP connections from one address at their limit of 2; closing its new connections, "
                        "the first from 127.0.0.1"),
              1u);
    // A place given up is the peer's again.
    b.Close();
    ASSERT_TRUE(WaitFor([&] { return bounds->OpenConnections() == 2; }));
    RawClient c(port);
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 4; }));
    c.Send("in\n");
    EXPECT_TRUE(WaitFor([&] { return Received("in\n"); }));
}

// A connection that sends no line within the time-out, since its accept or
// its last line, is closed; one that holds something open stays however
// long it is quiet.
TEST_F(ConnectionBoundsTest, AConnectionIdleForTheTimeOutIsClosedUnlessItHoldsSomethingOpen)
{
    bounds->SetIdleTimeout(std::chrono::milliseconds(300));
    // The first connection holds something open from its accept on.
    bool first = true;
    sink.onAccept = [&](const std::shared_ptr<TcpSocket>& socket) {
        if (std::exchange(first, false))
            socket->HoldOpen();
    };
    Start(100, ConnectionBounds::DefaultMaxBufferedBytes);
    RawClient holder(port);
    holder.Send("hold\n");
    ASSERT_TRUE(WaitFor([&] { return Received("hold\n"); }));
    RawClient talker(port);
    talker.Send("hello\n");
    ASSERT_TRUE(WaitFor([&] { return Received("hello\n"); }));
    RawClient silent(port);
    RawClient unfinished(port);
    unfinished.Send("no end yet");
    EXPECT_TRUE(talker.WaitClosed()) << "one line does not keep a connection for ever";
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(unfinished.WaitClosed()) << "half a line is not a line";
    EXPECT_EQ(log.Count("QN7522W TCP connection sent no line within 300 ms; closing such connections, the first from "
                        "127.0.0.1"),
              1u);
    holder.Send("still here\n");
    EXPECT_TRUE(WaitFor([&] { return Received("still here\n"); }));
    EXPECT_TRUE(WaitFor([&] { return bounds->OpenConnections() == 1; }));
}

// Each line starts the idle time again: a connection that sends one every
// tenth of the time-out outlives three time-outs, each measured by a silent
// connection opened after the one before it was closed.
TEST_F(ConnectionBoundsTest, EachLineStartsTheIdleTimeAgain)
{
    // A line every tenth of the time-out: a talker held up by a loaded
    // machine still renews its time long before it runs out.
    constexpr auto kTimeout = std::chrono::milliseconds(1500);
    bounds->SetIdleTimeout(kTimeout);
    Start(100, ConnectionBounds::DefaultMaxBufferedBytes);
    RawClient talker(port);
    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    std::thread pacer([&] {
        std::unique_lock<std::mutex> lock(mutex);
        do {
            try {
                talker.Send("tick\n");
            } catch (const std::exception&) {
                return; // closed: the check below tells
            }
        } while (!stop.wait_for(lock, kTimeout / 10, [&] { return stopping; }));
    });
    for (int round = 0; round < 3; ++round) {
        RawClient silent(port);
        EXPECT_TRUE(silent.WaitClosed()) << round;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    stop.notify_one();
    pacer.join();
    EXPECT_EQ(log.Count("QN7522W"), 1u) << "the silent ones, one episode";
    EXPECT_NO_THROW(talker.Send("still open\n")) << "closed one time-out after its accept";
    EXPECT_TRUE(WaitFor([&] { return Received("still open\n"); }));
}

// 4,000 connections that completed "starttls" and stayed quiet held some
// 130 KB each until their idle time-out: established sessions are bounded
// too, and past the bound the quietest gives way for each new one.
TEST_F(ConnectionBoundsTest, PastTheTlsSessionLimitTheQuietestSessionIsClosed)
{
    bounds->SetMaxTlsSessions(2);
    AnswerStartTls(sink);
    Start(100, ConnectionBounds::DefaultMaxBufferedBytes);
    // A list: each sink stays where its client was handed it.
    std::list<FakeSink> sinks;
    std::vector<std::shared_ptr<TcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
        FakeSink& clientSink = sinks.emplace_back();
        FollowStartTlsReply(clientSink);
        clients.push_back(loop.Run([&] {
            auto c = std::make_shared<TcpSocket>(loop.io, TestTlsContext(), true, port);
            c->SetSink(&clientSink);
            c->Connect(boost::asio::ip::make_address("127.0.0.1"), port, "", nullptr);
            c->SendData("starttls {}\n", true);
            c->SetWaitingForTls(true);
            return c;
        }));
        // One at a time, so that the quietest is known: the first.
        ASSERT_TRUE(WaitFor([&] { return clientSink.Count("tls") == 1; })) << i;
    }
    EXPECT_TRUE(WaitFor([&] { return sinks.front().Count("closed") == 1; })) << "the quietest stayed";
    EXPECT_TRUE(WaitFor([&] { return bounds->TlsSessions() == 2; }));
    EXPECT_EQ(std::next(sinks.begin())->Count("closed") + sinks.back().Count("closed"), 0u);
    EXPECT_EQ(log.Count("QN7532W TLS sessions at their limit of 2; closing the quietest for each new one, the first "
                        "of 127.0.0.1 for one of 127.0.0.1"),
              1u);
    loop.Run([&] {
        for (const auto& c : clients)
            c->Close();
    });
    EXPECT_TRUE(WaitFor([&] { return bounds->TlsSessions() == 0; })) << "closed sessions leave the count";
}

// 4,096 plain connections that each sent a line and closed left the
// process 275 MiB larger for good: the heap was trimmed only after TLS
// sessions. The end of plain connections gives the free pages back too: a
// burst of sockets many times the few the process holds otherwise halves
// their count on its way down, and the heap is trimmed then.
TEST_F(ConnectionBoundsTest, TheHeapIsTrimmedAfterABurstOfPlainConnectionsEnds)
{
    Start(100, ConnectionBounds::DefaultMaxBufferedBytes);
    const std::size_t before = loop.Run([&] {
        std::vector<std::shared_ptr<TcpSocket>> burst;
        for (int i = 0; i < 1024; ++i)
            burst.push_back(std::make_shared<TcpSocket>(loop.io, TestTlsContext(), false, port));
        const std::size_t trims = TcpSocket::HeapTrims();
        burst.clear();
        return trims;
    });
    EXPECT_GT(TcpSocket::HeapTrims(), before) << "no trim after the burst";
}

TEST(ConnectionBoundsDefaults, AreGenerousAndZeroRestoresThem)
{
    ConnectionBounds bounds;
    EXPECT_EQ(bounds.MaxBufferedBytes(), 128u * 1024 * 1024);
    EXPECT_GE(bounds.MaxConnections(), 16u);
    EXPECT_LE(bounds.MaxConnections(), ConnectionBounds::MostDefaultConnections);
    EXPECT_EQ(bounds.MaxConnections(), ConnectionBounds::DefaultMaxConnections());
    bounds.SetMaxConnections(3);
    bounds.SetMaxBufferedBytes(70000);
    EXPECT_EQ(bounds.MaxConnections(), 3u);
    EXPECT_EQ(bounds.MaxBufferedBytes(), 70000u);
    EXPECT_EQ(bounds.MaxTlsSessions(), ConnectionBounds::DefaultMaxTlsSessions);
    bounds.SetMaxTlsSessions(7);
    EXPECT_EQ(bounds.MaxTlsSessions(), 7u);
    bounds.SetMaxTlsSessions(0);
    EXPECT_EQ(bounds.MaxTlsSessions(), ConnectionBounds::DefaultMaxTlsSessions);
    bounds.SetMaxConnections(0);
    bounds.SetMaxBufferedBytes(0);
    EXPECT_EQ(bounds.MaxConnections(), ConnectionBounds::DefaultMaxConnections());
    EXPECT_EQ(bounds.MaxBufferedBytes(), ConnectionBounds::DefaultMaxBufferedBytes);
}

} // namespace
} // namespace Quintrel
