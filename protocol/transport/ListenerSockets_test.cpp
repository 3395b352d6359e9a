/*
 * Runs ListenerSockets and ListenerTable together on the loopback adapter with real sockets. Tests
 * ask the table to add or remove the network "lo" and then look at the lists, the socket state or
 * the log. One test runs the event loop on its own thread, one turns it in place, and the others
 * need no loop at all.
 */
#include "transport/ListenerSockets.h"

#include "transport/SocketSink.h"
#include "transport/TcpServerEventSink.h"
#include "transport/TcpSocket.h"
#include "transport/UdpSocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include "messages/ScopedLogCapture.h"
#include "transport/testsupport/FreePort.h"
#include "transport/testsupport/LoopbackAdapters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace Quintrel;
namespace net = boost::asio::ip;

namespace {

// Accepts everything and remembers nothing: these tests look at sockets.
class QuietSink : public SocketSink, public TcpServerEventSink {
public:
    // Takes over as the sink of the accepted socket, so that its later events arrive here too.
    void OnAccept(const std::shared_ptr<TcpSocket>& s) override { s->SetSink(this); ++accepted; }
    void AttachSocket(const std::shared_ptr<TcpSocket>&) override {}
    void OnTcpConnected(const std::shared_ptr<TcpSocket>&, bool) override {}
    void OnTlsEstablished(const std::shared_ptr<TcpSocket>&) override {}
    void OnTcpConnectFailed(const std::shared_ptr<TcpSocket>&) override {}
    void OnTcpClosed(const std::shared_ptr<TcpSocket>&) override {}
    void OnUdpReceived(const std::shared_ptr<UdpSocket>&, const std::string&, bool) override { ++datagrams; }
    void OnTcpReceived(const std::shared_ptr<TcpSocket>&, std::string_view, bool, int64_t, int64_t) override {}
    void OnBlockSent(const std::shared_ptr<TcpSocket>&, const std::string&) override {}
    void OnBlockReplySent(const std::shared_ptr<TcpSocket>&) override {}
    void DumpUdpTraffic(bool, const net::udp::endpoint&, const std::string&) override {}
    void DumpTcpTraffic(bool, const net::tcp::endpoint&, std::string_view, bool) override {}
    bool IsOwnEndpoint(const net::address&, uint16_t) override { return false; }
    bool RemoveListener(const std::string&, uint16_t) override { return true; }
    void GetNetworkIPv4(std::string&, uint16_t&, const std::string&) override {}
    void CloseLater(const std::shared_ptr<Socket>&) override {}
    // A plain int will do, as the test that reads it also turns the loop on its own thread.
    int accepted = 0;
    // Atomic because a loop thread counts up while the test thread polls.
    std::atomic<int> datagrams{0};
};

using Quintrel::Testing::FreePort;

// Works while nobody runs the loop: the kernel completes the handshake for a listening port before
// the server accepts. The probing socket closes on return, so the server sees a short-lived
// connection.
bool CanConnect(boost::asio::io_context& io, uint16_t port)
{
    net::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect(net::tcp::endpoint(net::make_address("127.0.0.1"), port), ec);
    return !ec;
}

class ListenerSocketsTest : public ::testing::Test {
protected:
    // The null function leaves out the TLS step, which OpenSockets then skips.
    ListenerSocketsTest()
        : tls(boost::asio::ssl::context::tls), sockets(io, tls, sink, sink, nullptr),
          table(sockets, &Testing::LoopbackOnly)
    {
    }
    // The order of these members matters. The sockets hold references to io, tls and sink, and the
    // table holds one to the sockets, so destruction in reverse order takes down each user before
    // what it uses.
    boost::asio::io_context io;
    boost::asio::ssl::context tls;
    QuietSink sink;
    ListenerSockets sockets;
    ListenerTable table;
};

TEST_F(ListenerSocketsTest, EndpointOpensServerAndSocketsAndClosesThem)
{
    const uint16_t port = FreePort();
    ASSERT_TRUE(table.AddNetwork("lo", port));
    ASSERT_EQ(sockets.TcpServers().size(), 1u);
    ASSERT_EQ(sockets.UdpSockets().size(), 1u);
    ASSERT_EQ(sockets.AnyUdpSockets().size(), 2u);
    EXPECT_TRUE(sockets.AnyUdpSockets()[0]->LocalAddress().is_v6()); // IPv6 first
    // The mask has come from the adapter record through the table into the socket.
    EXPECT_EQ(sockets.UdpSockets()[0]->NetMask().to_string(), "255.0.0.0");
    EXPECT_TRUE(CanConnect(io, port));
    // Turned until the accept has run, not for a fixed span that a thread
    // held back under load could spend without running it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.accepted == 0 && std::chrono::steady_clock::now() < deadline)
        io.run_for(std::chrono::milliseconds(10));
    // A little more turning gives a wrong second accept the chance to show, so the check below
    // means exactly one.
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.accepted, 1);

    table.RemoveNetwork("lo", port);
    EXPECT_TRUE(sockets.TcpServers().empty());
    EXPECT_TRUE(sockets.UdpSockets().empty());
    EXPECT_TRUE(sockets.AnyUdpSockets().empty());
    // The server is closed directly in CloseEndpoint, so the port refuses connections without
    // another turn of the loop.
    EXPECT_FALSE(CanConnect(io, port));
}

// A listener removed on another thread than the loop's (a program's
// configuration call) leaves its UDP sockets to be closed on the loop, where
// their receives run: the two never touch a socket at once.
TEST_F(ListenerSocketsTest, EndpointRemovedOffTheLoopClosesItsSocketsOnTheLoop)
{
    const uint16_t port = FreePort();
    ASSERT_TRUE(table.AddNetwork("lo", port));
    // These copies keep the three sockets alive after the lists drop them, so that their state can
    // still be asked for.
    std::vector<std::shared_ptr<UdpSocket>> udp = sockets.UdpSockets();
    udp.insert(udp.end(), sockets.AnyUdpSockets().begin(), sockets.AnyUdpSockets().end());
    ASSERT_EQ(udp.size(), 3u);
    // Keeps run() from returning when the sockets are closed and no other work is left.
    auto work = boost::asio::make_work_guard(io);
    std::thread loop([this] { io.run(); });
    // A receive has run on the loop before the endpoint goes.
    boost::asio::io_context other;
    net::udp::socket sender(other, net::udp::v4());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sent repeatedly, since a datagram may be lost and the loop thread may not have started yet.
    while (sink.datagrams == 0 && std::chrono::steady_clock::now() < deadline) {
        sender.send_to(boost::asio::buffer(std::string("disco {}\n")), {net::make_address("127.0.0.1"), port});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(sink.datagrams.load(), 0);
    table.RemoveNetwork("lo", port);
    EXPECT_TRUE(sockets.UdpSockets().empty());
    EXPECT_TRUE(sockets.AnyUdpSockets().empty());
    // Looked at on the loop, after the closing it was given.
    std::promise<int> open;
    // Queued after the closing work on a loop with a single thread, so it runs after that work.
    // The sockets are thus asked on the thread that closed them.
    boost::asio::post(io, [&] {
        int count = 0;
        for (const auto& s : udp)
            count += s->IsOpen() ? 1 : 0;
        open.set_value(count);
    });
    auto result = open.get_future();
    const bool answered = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The thread is joined before any ASSERT. A failing ASSERT returns from the test, and
    // destroying a thread that is still joinable would end the whole program.
    work.reset();
    io.stop();
    loop.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result.get(), 0);
}

// The failure is said once, in the system's words (not the source place of
// the library that raised it), and not again at each retry.
TEST_F(ListenerSocketsTest, TakenPortIsNotRecordedAndIsRetried)
{
    ScopedLogCapture log(2); // warnings and errors
    boost::asio::io_context other;
    const uint16_t port = FreePort();
    // The acceptor holds the port in the kernel although its context is never run.
    auto blocker = std::make_unique<net::tcp::acceptor>(other, net::tcp::endpoint(net::make_address("127.0.0.1"), port));
    table.AddNetwork("lo", port);
    EXPECT_TRUE(sockets.TcpServers().empty());
    std::vector<std::pair<std::string, uint16_t>> open;
    table.GetListenAddresses(open);
    EXPECT_TRUE(open.empty());
    // With the attempt made by AddNetwork this comes to three failures, of which only the first
    // may be logged as a warning.
    table.UpdateListenState();
    table.UpdateListenState();
    const std::string warning = "QN7874W Listen TCP bind error (127.0.0.1:" + std::to_string(port) +
                                ": Address already in use (error 98))";
    EXPECT_EQ(log.Count(warning), 1u) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(log.Count("QN7874W"), 1u);
    // A file name ending in .hpp would mean that the exception's own text, with its source place,
    // had got into the log.
    EXPECT_EQ(log.Count(".hpp"), 0u);
    blocker.reset();
    // No new request is needed: the table has kept the wanted network and tries it again on each
    // update.
    table.UpdateListenState();
    table.GetListenAddresses(open);
    EXPECT_EQ(open.size(), 1u);
}

TEST_F(ListenerSocketsTest, SwitchesReachTheSockets)
{
    const uint16_t port = FreePort();
    // One switch is set before the endpoint opens and the other after, which covers both ways a
    // value can reach a socket.
    sockets.SetSubnetUdp(false);
    table.AddNetwork("lo", port);
    EXPECT_FALSE(sockets.UdpSockets()[0]->SubnetUdp());
    sockets.SetBroadcastUdp(false);
    for (const auto& s : sockets.AnyUdpSockets())
        EXPECT_FALSE(s->BroadcastUdp());
}

} // namespace
