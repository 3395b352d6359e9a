#include "transport/TcpServer.h"

#include "transport/TcpSocket.h"
#include "transport/testsupport/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace Quintrel {
namespace {

using namespace Quintrel::Test;
using boost::asio::ip::make_address;

class TcpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = loop.Run([this] {
            auto s = std::make_shared<TcpServer>(loop.io, TestTlsContext(), true);
            s->SetNetworkName("eth-test");
            s->SetEventSink(&sink);
            s->Listen(make_address("127.0.0.1"), 0);
            return s;
        });
        port = loop.Run([this] { return server->LocalEndpoint().port(); });
    }
    void TearDown() override
    {
        loop.Run([this] {
            server->Close();
            server.reset();
            sink.Forget();
        });
        loop.Stop();
    }

    ScopedLogCapture log{7};
    LoopThread loop;
    FakeSink sink;
    std::shared_ptr<TcpServer> server;
    uint16_t port = 0;
};

TEST_F(TcpServerTest, AcceptedConnectionIsHandedOverBeforeItStarts)
{
    RawClient raw(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 1; }));
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"accept", "connected:in"}));
    auto s = sink.LastAccepted();
    loop.Run([&] {
        EXPECT_EQ(s->Port(), 4197); // whatever the listening port
        EXPECT_EQ(s->NetworkName(), "eth-test");
        EXPECT_TRUE(s->TlsProvisioned());
        EXPECT_FALSE(s->TlsClient());
        EXPECT_EQ(s->LocalPort(), port);
        EXPECT_TRUE(server->HasSocket(s.get()));
    });
    // The next accept is pending.
    RawClient second(port);
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 2; }));
}

TEST_F(TcpServerTest, CloseClosesEveryConnectionAndTheListener)
{
    RawClient a(port);
    RawClient b(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 2; }));
    log.Clear();
    loop.Run([&] { server->Close(); });
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_EQ(sink.Count("closed"), 2u);
    EXPECT_EQ(loop.Run([&] { return server->SocketCount(); }), 0u);
    EXPECT_TRUE(log.Contains("QN7500I Closing listener (127.0.0.1:" + std::to_string(port) + ")"));
    loop.Run([] {});
    EXPECT_FALSE(log.Contains("QN7502I"));
    EXPECT_THROW(RawClient{port}, std::runtime_error);
}

TEST_F(TcpServerTest, CloseFromAnotherThreadClosesConnectionsOnTheLoop)
{
    RawClient a(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 1; }));
    server->Close(); // the thread that removes a listener
    EXPECT_TRUE(a.WaitClosed());
    EXPECT_TRUE(WaitFor([&] { return sink.Count("closed") == 1; }));
    EXPECT_EQ(loop.Run([&] { return server->SocketCount(); }), 0u);
}

// The close races the accept completions it interrupts; the port must be
// free when Close returns (the listener may be opened again at once) and no
// connection accepted meanwhile may stay open.
TEST_F(TcpServerTest, CloseFromAnotherThreadWhileConnectionsArrive)
{
    std::atomic<bool> refused{false};
    std::thread clients([&] {
        std::vector<std::unique_ptr<RawClient>> open;
        while (!refused) {
            try {
                open.push_back(std::make_unique<RawClient>(port));
            } catch (const std::runtime_error&) {
                refused = true;
            }
        }
        for (auto& c : open) {
            // A connection the kernel let the client finish while the accept
            // queue was full was never the server's: closing the listener
            // drops it without a word, and only data sent on it brings the
            // reset. One the server holds takes the byte and must close.
            try {
                c->Send("\n");
            } catch (const std::runtime_error&) {
            }
            EXPECT_TRUE(c->WaitClosed());
        }
    });
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") >= 5; }));
    server->Close();
    const auto again = loop.Run([&] {
        auto s = std::make_shared<TcpServer>(loop.io, TestTlsContext(), true);
        s->Listen(make_address("127.0.0.1"), port);
        return s;
    });
    EXPECT_EQ(loop.Run([&] { return again->LocalEndpoint().port(); }), port);
    loop.Run([&] { again->Close(); });
    refused = true;
    clients.join();
    EXPECT_TRUE(WaitFor([&] { return sink.Count("closed") == sink.Count("connected:in"); }));
    EXPECT_EQ(loop.Run([&] { return server->SocketCount(); }), 0u);
}

TEST_F(TcpServerTest, ExceptionFromEventSinkIsCaught)
{
    sink.onAccept = [](const std::shared_ptr<TcpSocket>&) { throw std::runtime_error("sink failed"); };
    RawClient a(port);
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 1; }));
    EXPECT_TRUE(log.Contains("QN7506E Exception from server event sink (sink failed)"));
    RawClient b(port); // still accepting
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 2; }));
}

TEST_F(TcpServerTest, IsListeningOnComparesAddressAndPort)
{
    loop.Run([&] {
        EXPECT_TRUE(server->IsListeningOn(make_address("127.0.0.1"), port));
        EXPECT_FALSE(server->IsListeningOn(make_address("127.0.0.1"), static_cast<uint16_t>(port + 1)));
        EXPECT_FALSE(server->IsListeningOn(make_address("127.0.0.2"), port));
        EXPECT_FALSE(server->IsListeningOn(make_address("::1"), port));
    });
}

TEST_F(TcpServerTest, RemoveSocketDropsOnlyThatSocket)
{
    RawClient raw(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 1; }));
    auto s = sink.LastAccepted();
    loop.Run([&] {
        const auto before = server->SocketCount(); // the accepted one and the pending one
        TcpSocket stranger(loop.io, TestTlsContext(), false, 4197);
        server->RemoveSocket(&stranger);
        EXPECT_EQ(server->SocketCount(), before);
        server->RemoveSocket(s.get());
        EXPECT_EQ(server->SocketCount(), before - 1);
        EXPECT_FALSE(server->HasSocket(s.get()));
    });
}

TEST_F(TcpServerTest, EndedConnectionsDoNotPileUp)
{
    for (int i = 0; i < 5; ++i) {
        RawClient raw(port);
        ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == static_cast<std::size_t>(i + 1); }));
        raw.Close();
        ASSERT_TRUE(WaitFor([&] { return sink.Count("closed") == static_cast<std::size_t>(i + 1); }));
    }
    RawClient last(port);
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 6; }));
    // The live connection and the pending accept; the ended ones are gone.
    EXPECT_EQ(loop.Run([&] { return server->SocketCount(); }), 2u);
}

TEST_F(TcpServerTest, AcceptErrorIsLoggedAndAcceptingGoesOn)
{
#if defined(QNTL_ASAN)
    // clang's undefined-behaviour checks open a pipe to test the memory
    // behind a dynamic type, and with no descriptor left they report any
    // object as invalid: the ThreadSanitizer run takes this case.
    GTEST_SKIP() << "the sanitizers of this build need descriptors of their own";
#endif
    // Make the next accept fail for want of descriptors: lower the limit to
    // the lowest free descriptor while a connection waits in the backlog.
    RawClient raw(port); // may already be accepted; then the next one waits
    ASSERT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 1; }));
    log.Clear();

    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    // The client's own descriptor must exist before the limit drops.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ::close(lowestFree);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    const bool failedAccept = WaitFor([this] { return log.Contains("QN7503W TCP server accept error"); });
    ::setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(failedAccept);

    // The retry takes the waiting connection, and later ones too.
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 2; }));
    RawClient after(port);
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 3; }));
    ::close(fd);
}

TEST(TcpServerListen, BindFailureNamesTheStep)
{
    ScopedLogCapture log(7);
    LoopThread loop;
    auto& tls = TestTlsContext();
    loop.Run([&] {
        auto first = std::make_shared<TcpServer>(loop.io, tls, true);
        first->Listen(make_address("127.0.0.1"), 0);
        const auto taken = first->LocalEndpoint().port();
        // Another process-level listener on the same port: SO_REUSEADDR does
        // not allow two listening sockets.
        auto second = std::make_shared<TcpServer>(loop.io, tls, true);
        try {
            second->Listen(make_address("127.0.0.1"), taken);
            ADD_FAILURE() << "second listen succeeded";
        } catch (const boost::system::system_error& e) {
            EXPECT_NE(std::string(e.what()).find("bind"), std::string::npos) << e.what();
        }
        first->Close();
    });
}

TEST(TcpServerListen, IPv6ListenerAcceptsOnLoopback)
{
    ScopedLogCapture log(7);
    LoopThread loop;
    FakeSink sink;
    auto server = loop.Run([&] {
        auto s = std::make_shared<TcpServer>(loop.io, TestTlsContext(), true);
        s->SetEventSink(&sink);
        s->Listen(make_address("::1"), 0);
        return s;
    });
    const auto port = loop.Run([&] { return server->LocalEndpoint().port(); });
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(port);
    addr.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_TRUE(WaitFor([&] { return sink.Count("connected:in") == 1; }));
    EXPECT_TRUE(loop.Run([&] { return server->IsListeningOn(make_address("::1"), port); }));
    loop.Run([&] {
        server->Close();
        server.reset();
        sink.Forget();
    });
    ::close(fd);
}

} // namespace
} // namespace Quintrel
