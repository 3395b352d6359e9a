#include "transport/ConnectionBounds.h"

#include "transport/TcpServer.h"
#include "transport/TcpSocket.h"
#include "transport/testsupport/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

using namespace Quintrel::Test;
using boost::asio::ip::make_address;

// A TCP server on loopback whose connections are admitted by bounds of the
// test's own, not the process's.
class ConnectionBoundsTest : public ::testing::Test {
protected:
    void Start(std::size_t connections, std::size_t bytes)
    {
        bounds->SetMaxConnections(connections);
        bounds->SetMaxBufferedBytes(bytes);
        server = loop.Run([this] {
            auto s = std::make_shared<TcpServer>(loop.io, TestTlsContext(), true);
            s->SetEventSink(&sink);
            s->SetBounds(bounds);
            s->Listen(make_address("127.0.0.1"), 0);
            return s;
        });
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
    bool Received(const std::string& text) const
    {
        for (const auto& line : sink.LineTexts())
            if (line == text)
                return true;
        return false;
    }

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
    bounds.SetMaxConnections(0);
    bounds.SetMaxBufferedBytes(0);
    EXPECT_EQ(bounds.MaxConnections(), ConnectionBounds::DefaultMaxConnections());
    EXPECT_EQ(bounds.MaxBufferedBytes(), ConnectionBounds::DefaultMaxBufferedBytes);
}

} // namespace
} // namespace Quintrel
