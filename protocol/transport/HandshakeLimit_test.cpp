#include "transport/ConnectionBounds.h"

#include "transport/TcpServer.h"
#include "transport/TcpSocket.h"
#include "transport/testsupport/BoundedServer.h"
#include "transport/testsupport/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The bound on TLS handshakes under way, as the peers of a TLS server see
// it. No handshake here times out: what changes the count is what the test
// does, so that each check follows the event it waits for.
namespace Quintrel {
namespace {

using namespace Quintrel::Test;
using boost::asio::ip::make_address;

class HandshakeLimitTest : public ::testing::Test {
protected:
    void Start(std::size_t handshakes)
    {
        bounds->SetMaxPendingHandshakes(handshakes);
        AnswerStartTls(sink);
        auto answer = sink.onTcpLine;
        sink.onTcpLine = [answer](const std::shared_ptr<TcpSocket>& socket, const std::string& line) {
            socket->SetHandshakeTimeout(std::chrono::hours(1));
            answer(socket, line);
        };
        server = BoundedServer(loop, sink, bounds);
        port = loop.Run([this] { return server->LocalEndpoint().port(); });
    }
    void TearDown() override
    {
        loop.Run([this] {
            for (const auto& client : honest)
                client->Close();
            if (server)
                server->Close();
            server.reset();
            sink.Forget();
        });
        loop.Stop();
    }
    // A connection that sends "starttls" and stops there, once its
    // handshake has started: the reply follows the start.
    std::unique_ptr<RawClient> Stalled()
    {
        auto client = std::make_unique<RawClient>(port);
        client->Send("starttls {}\n");
        EXPECT_EQ(client->ReadLine().value_or(""), "@starttls {}\n");
        return client;
    }
    // A client that asks for TLS and completes its handshake (two at most).
    void Honest()
    {
        FakeSink* clientSink = &clientSinks.at(honest.size());
        FollowStartTlsReply(*clientSink);
        honest.push_back(loop.Run([&] {
            auto c = std::make_shared<TcpSocket>(loop.io, TestTlsContext(), true, port);
            c->SetSink(clientSink);
            c->Connect(make_address("127.0.0.1"), port, "", nullptr);
            c->SendData("starttls {}\n", true);
            c->SetWaitingForTls(true);
            return c;
        }));
    }
    std::size_t Ended() const { return sink.Count("closed") + sink.Count("connectfailed"); }
    bool Received(const std::string& text) const { return ReceivedLine(sink, text); }

    ScopedLogCapture log{7};
    LoopThread loop;
    FakeSink sink;
    std::array<FakeSink, 2> clientSinks;
    std::vector<std::shared_ptr<TcpSocket>> honest;
    std::shared_ptr<ConnectionBounds> bounds = std::make_shared<ConnectionBounds>();
    std::shared_ptr<TcpServer> server;
    uint16_t port = 0;
};

// A handshake under way holds its TLS state until the peer's hello comes:
// past the limit the oldest is closed for each new one. An honest
// handshake still completes, and one that ends or whose connection closes
// leaves the count.
TEST_F(HandshakeLimitTest, PastTheLimitTheOldestPendingHandshakeIsClosed)
{
    Start(3);
    std::vector<std::unique_ptr<RawClient>> pending;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        pending.push_back(Stalled());
    }
    EXPECT_TRUE(pending[0]->WaitClosed());
    EXPECT_TRUE(pending[1]->WaitClosed());
    // A connection's place is given back when the server lets go of it,
    // which may come a moment after its peer saw the close.
    EXPECT_TRUE(WaitFor([&] { return bounds->PendingHandshakes() == 3u; })) << bounds->PendingHandshakes();
    EXPECT_EQ(log.Count("QN7529W TLS handshakes under way at their limit of 3; closing the oldest for each new one, "
                        "the first of 127.0.0.1 for one of 127.0.0.1"),
              1u);

    Honest();
    EXPECT_TRUE(WaitFor([&] { return clientSinks[0].Count("tls") == 1; })) << "an honest handshake completes";
    ASSERT_TRUE(WaitFor([&] { return sink.Count("tls") == 1; })) << "and ends on the server";
    EXPECT_TRUE(WaitFor([&] { return bounds->PendingHandshakes() == 2u; }))
        << "a handshake that ended: " << bounds->PendingHandshakes();
    EXPECT_TRUE(pending[2]->WaitClosed()) << "the oldest closed for it";
    // The server reports a close after its descriptor went, so a peer may
    // see the end before the server's count of them moves.
    ASSERT_TRUE(WaitFor([&] { return Ended() == 3; })) << "the three oldest, closed by the server";

    pending[3]->Close();
    ASSERT_TRUE(WaitFor([&] { return Ended() == 4; }));
    EXPECT_TRUE(WaitFor([&] { return bounds->PendingHandshakes() == 1u; }))
        << "a connection that closed: " << bounds->PendingHandshakes();
    EXPECT_EQ(log.Count("QN7529W"), 1u) << "one episode";
}

// Handshakes that completed hold no place: with a limit of 2, two TLS
// sessions and a third handshake under way, the sessions stay and the
// limit is never reached.
TEST_F(HandshakeLimitTest, CompletedHandshakesLeaveTheirPlaceToTheNext)
{
    Start(2);
    Honest();
    Honest();
    for (const FakeSink& clientSink : clientSinks)
        EXPECT_TRUE(WaitFor([&] { return clientSink.Count("tls") == 1; }));
    ASSERT_TRUE(WaitFor([&] { return sink.Count("tls") == 2; }));
    EXPECT_EQ(bounds->PendingHandshakes(), 0u);

    const auto third = Stalled();
    // Whatever the start closed is closed on the loop by now.
    loop.Run([] {});
    EXPECT_EQ(bounds->PendingHandshakes(), 1u);
    EXPECT_EQ(log.Count("QN7529W"), 0u);
    EXPECT_EQ(Ended(), 0u) << "no session was closed";
    for (std::size_t i = 0; i < honest.size(); ++i) {
        const std::string line = "still here " + std::to_string(i) + "\n";
        loop.Run([&] { honest[i]->SendData(line, false); });
        EXPECT_TRUE(WaitFor([&] { return Received(line); })) << "session " << i;
        EXPECT_EQ(clientSinks[i].Count("closed"), 0u) << "session " << i;
    }
}

} // namespace
} // namespace Quintrel
