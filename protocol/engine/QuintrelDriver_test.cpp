#include "engine/QuintrelDriver.h"

#include "transport/BuildInfo.h"
#include "engine/CreateDriver.h"

#include "messages/Message.h"
#include "messages/MessageSignalData.h"
#include "messages/ScopedLogCapture.h"
#include "messages/Timer.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "engine/testsupport/EngineOnLoop.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "transport/testsupport/LineClient.h"
#include "discovery/testsupport/MapStorage.h"
#include "transport/testsupport/SocketTestSupport.h"
#include "messages/testsupport/NeedComponent.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

#include <poll.h>
#include <unistd.h>

using namespace Quintrel;
using namespace Quintrel::Testing;
using ::testing::HasSubstr;

namespace {

bool LoopbackOnly(std::vector<ListenerInfo>& out) { return Testing::LoopbackOnly(out); }

// One engine on its own loop, listening on a loopback port, with a fake
// discovery service named "dev-a"; the loop runs on a thread of its own.
class EngineTest : public ::testing::Test, protected EngineOnLoop {
protected:
    void SetUp() override
    {
        ServiceFactory factory;
        factory.discovery = [this](QuintrelDriver&, IStorage*) {
            discovery = std::make_shared<FakeDiscovery>("dev-a");
            return discovery;
        };
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(&store);
        port = FreeLoopbackPort();
        ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
    }
    void TearDown() override { Stop(); }

    // Connects to a peer on loopback and makes it the discovered device
    // `name`, with that connection.
    std::shared_ptr<TcpSocket> ConnectDevice(const std::string& name, uint16_t peerPort)
    {
        std::shared_ptr<TcpSocket> connection;
        std::promise<void> connected;
        OnLoop([&] {
            connection = driver->Connect(
                "127.0.0.1", peerPort,
                [&](std::shared_ptr<TcpSocket>, const boost::system::error_code&) { connected.set_value(); }, "");
        });
        connected.get_future().wait();
        OnLoop([&] { discovery->devices[name] = std::make_shared<FakeDevice>(name, connection); });
        return connection;
    }

    boost::asio::io_context io;
    MapStorage store;
    std::shared_ptr<FakeDiscovery> discovery;
    uint16_t port = 0;
};

TEST_F(EngineTest, AnswersWhereTheRequestCameFrom)
{
    StartLoop();
    LineClient client(port);
    // A word without message class is echoed as a reply.
    EXPECT_EQ(client.Ask("frobnicate {\"a\":\"1\"}\n"), "@frobnicate {\"a\":\"1\"}");
    EXPECT_EQ(client.Ask("frobnicate\n"), "@frobnicate ");
    // A word with a class that no service registered.
    EXPECT_EQ(client.Ask("reboot\n"), "@reboot {\"error\":\"No message signal data\"}");
    // The factory is case-sensitive: capitals take the echo path.
    EXPECT_EQ(client.Ask("REBOOT\n"), "@REBOOT ");
    // Replies are never answered; the next request still is.
    client.Send("@reboot {}\n");
    EXPECT_EQ(client.Ask("frobnicate {}\n"), "@frobnicate {}");
}

TEST_F(EngineTest, ListRouterAnswersThroughTheEngine)
{
    StartLoop();
    LineClient client(port);
    // The router answers an option nobody registered with an error reply,
    // sent back on this connection by the engine.
    EXPECT_EQ(client.Ask("list {\"command\":\"nothing-registered\"}\n"),
              "@error {\"message\":\"Unrecognized list option.\"}");
}

TEST_F(EngineTest, RoutingHeaderErrors)
{
    StartLoop();
    LineClient client(port);
    EXPECT_THAT(client.Ask("[dev-x][c1] reboot\n"), HasSubstr("{\"error\":\"Message is misrouted\"}"));
    auto notFound = client.Ask("[dev-a&dev-z][c1] reboot\n");
    EXPECT_THAT(notFound, HasSubstr("{\"error\":\"Device not found\"}"));
    EXPECT_THAT(notFound, HasSubstr("[c1]"));
}

TEST_F(EngineTest, ManyRequestsOnOneConnectionAreAnsweredInOrder)
{
    StartLoop();
    LineClient client(port);
    std::string burst;
    for (int i = 0; i < 50; ++i)
        burst += "frobnicate {\"n\":\"" + std::to_string(i) + "\"}\n";
    client.Send(burst);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(client.ReadLine(), "@frobnicate {\"n\":\"" + std::to_string(i) + "\"}");
}

TEST_F(EngineTest, VerificationCodeGatesEverythingButTheWayIn)
{
    std::atomic<int> discos{0};
    driver->AddMessageHandler("disco", [&](MessageSignalData&) { ++discos; });
    discovery->hasCode = true;
    StartLoop();
    LineClient client(port);
    EXPECT_EQ(client.Ask("reboot\n"), "@reboot {\"error\":\"Not authenticated\"}");
    // Unknown words are not echoed, lines are not passed on.
    EXPECT_EQ(client.Ask("frobnicate {}\n"), "@frobnicate {\"error\":\"Not authenticated\"}");
    EXPECT_THAT(client.Ask("[dev-a&dev-b][c1] reboot\n"), HasSubstr("Not authenticated"));
    // "disco" passes: the next answer proves it was handled first.
    client.Send("disco {\"params\":[]}\n");
    client.Ask("reboot\n");
    EXPECT_EQ(discos.load(), 1);
}

TEST_F(EngineTest, ThrowingHandlerCostsOnlyItsLine)
{
    driver->AddMessageHandler("disco", [](MessageSignalData&) { throw std::runtime_error("handler failed"); });
    StartLoop();
    LineClient client(port);
    client.Send("disco {\"params\":[]}\n");
    EXPECT_EQ(client.Ask("frobnicate {}\n"), "@frobnicate {}");
}

TEST_F(EngineTest, LineCallbackRewritesTheAnswer)
{
    driver->SetLineCallback1([](std::string& line) {
        line = "custom {\"ok\":\"yes\"}";
        return true;
    });
    StartLoop();
    LineClient client(port);
    EXPECT_EQ(client.Ask("frobnicate {}\n"), "@custom {\"ok\":\"yes\"}");
}

// Device "dev-b" is a plain TCP peer that answers each request only when the
// test lets it, so that several passed-on requests wait on one connection.
TEST_F(EngineTest, PassedOnRepliesGoBackToTheirOwnSenders)
{
    boost::asio::io_context peerIo;
    boost::asio::ip::tcp::acceptor acceptor(peerIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t peerPort = acceptor.local_endpoint().port();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::thread peer([&] {
        boost::asio::ip::tcp::socket s(peerIo);
        acceptor.accept(s);
        boost::asio::streambuf buf;
        for (int i = 0; i < 2; ++i) {
            boost::system::error_code ec;
            boost::asio::read_until(s, buf, '\n', ec);
            if (ec)
                return;
            std::istream in(&buf);
            std::string line;
            std::getline(in, line);
            if (i == 0) {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return release; });
            }
            // "[dev-b][dev-a&cN] reboot" -> "[dev-a&cN][dev-b] @reboot"
            const auto close = line.find(']');
            const auto open2 = line.find('[', close);
            const auto close2 = line.find(']', open2);
            const std::string sources = line.substr(open2 + 1, close2 - open2 - 1);
            const std::string reply = "[" + sources + "][dev-b] @reboot\n";
            boost::asio::write(s, boost::asio::buffer(reply), ec);
        }
    });

    StartLoop();
    std::shared_ptr<TcpSocket> toB = ConnectDevice("dev-b", peerPort);

    LineClient c1(port);
    LineClient c2(port);
    c1.Send("[dev-a&dev-b][c1] reboot\n");
    c2.Send("[dev-a&dev-b][c2] reboot\n");
    // Both requests are with the engine before the first reply comes.
    for (;;) {
        std::size_t pending = 0;
        OnLoop([&] { pending = driver->PendingReturnRoutes(toB.get()); });
        if (pending == 2)
            break;
        std::this_thread::yield();
    }
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_THAT(c1.ReadLine(), HasSubstr("[c1]"));
    EXPECT_THAT(c2.ReadLine(), HasSubstr("[c2]"));
    peer.join();
}

// Device "dev-b" takes the requests passed on to it and never answers. The
// senders waiting for its replies stop at their bound, the requests past it
// are refused with an error reply (the refusal logged once), and waits that
// time out make room again.
TEST_F(EngineTest, RequestsToADeviceThatNeverAnswersAreBoundedAndTheirWaitsExpire)
{
    boost::asio::io_context peerIo;
    boost::asio::ip::tcp::acceptor acceptor(peerIo, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t peerPort = acceptor.local_endpoint().port();
    boost::asio::ip::tcp::socket silent(peerIo);
    std::thread peer([&] { acceptor.accept(silent); });

    constexpr std::size_t kLimit = 5;
    // Each burst goes in one write, and the waits last well over what a
    // loaded loop may take over one: a wait that ran out in the middle of a
    // burst would let one more request pass.
    constexpr int kWaitMs = 1000;
    driver->SetReturnRouteLimits(kLimit, kWaitMs);
    StartLoop();
    std::shared_ptr<TcpSocket> toB = ConnectDevice("dev-b", peerPort);
    peer.join();
    auto pending = [&] {
        std::size_t n = 0;
        OnLoop([&] { n = driver->PendingReturnRoutes(toB.get()); });
        return n;
    };

    ScopedLogCapture log(2);
    LineClient client(port);
    std::string burst;
    for (int i = 0; i < 8; ++i)
        burst += "[dev-a&dev-b][c1] reboot {}\n";
    client.Send(burst);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.ReadLine(), "[c1][dev-a&dev-b] @reboot {\"error\":\"Device not connected\"}") << i;
    EXPECT_EQ(pending(), kLimit);
    EXPECT_EQ(log.Count("QN7878W Too many requests waiting for replies from target device, refused (dev-b, 5 waiting)"),
              1u);

    // Once the waits have timed out, as many requests pass again, and the
    // first one past them is the first refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs + 100));
    burst.clear();
    for (std::size_t i = 0; i <= kLimit; ++i)
        burst += "[dev-a&dev-b][c2] reboot {}\n";
    client.Send(burst);
    EXPECT_EQ(client.ReadLine(), "[c2][dev-a&dev-b] @reboot {\"error\":\"Device not connected\"}");
    EXPECT_EQ(pending(), kLimit);
    EXPECT_EQ(log.Count("QN7878W"), 2u);
}

TEST_F(EngineTest, NamedTimers)
{
    Timer* a = driver->CreateTimer("Disco");
    EXPECT_EQ(driver->CreateTimer("Disco"), a);
    Timer* b = driver->CreateTimer("SendDisco");
    EXPECT_NE(a, b);
    std::atomic<int> ticks{0};
    StartLoop();
    std::promise<void> ticked;
    std::atomic<bool> once{false};
    OnLoop([&] {
        a->Start(1, [&] {
            ++ticks;
            if (!once.exchange(true))
                ticked.set_value();
        });
    });
    ticked.get_future().wait();
    // Destroyed from this thread while it runs: no callback afterwards.
    driver->DestroyTimer(a);
    OnLoop([] {});
    const int after = ticks.load();
    OnLoop([] {});
    EXPECT_EQ(ticks.load(), after);
    driver->DestroyTimer(a); // not held any more: nothing
}

TEST_F(EngineTest, ShutdownStopsTimersInOrderAndOnlyOnce)
{
    std::vector<std::string> lines;
    {
        ScopedLogCapture log(5);
        driver->CreateTimer("first");
        driver->CreateTimer("second");
        StartLoop();
        driver->Shutdown();
        loop.join();
        driver->Shutdown();
        for (const std::string& line : log.Lines())
            if (line.find("QN7800I") != std::string::npos)
                lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("first"));
    EXPECT_THAT(lines[1], HasSubstr("second"));
    EXPECT_TRUE(discovery->stopping);
    // After shutdown, Run returns at once.
    driver->Run();
}

TEST_F(EngineTest, SmallOperations)
{
    EXPECT_EQ(driver->GetDeviceRoot(), "/");
    driver->SetDeviceRoot("/a/b");
    EXPECT_EQ(driver->GetDeviceRoot(), "/a/b");
    EXPECT_EQ(driver->GetFileTransferCount(), 100u);
    EXPECT_EQ(driver->GetFileTransferService(), nullptr);
    EXPECT_EQ(driver->GetDiscoveryService(), discovery.get());
    EXPECT_TRUE(discovery->started);
    BuildInfo info;
    driver->GetBuildInfo(info);
    // The protocol version peers read, not the library file's version.
    EXPECT_EQ(info.version, "1.20.0.36");
    EXPECT_EQ(info.version, std::to_string(info.major) + "." + std::to_string(info.minor) + "." +
                                std::to_string(info.patch) + "." + std::to_string(info.buildNumber));
    std::vector<std::pair<std::string, uint16_t>> open;
    driver->GetListenAddresses(open);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].second, port);
    EXPECT_TRUE(driver->IsOwnEndpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    EXPECT_EQ(driver->Connect("127.0.0.1", 0, nullptr, ""), nullptr);
    EXPECT_EQ(driver->Connect("not-an-address", 1, nullptr, ""), nullptr);
}

TEST_F(EngineTest, DeviceNameFallsBackToHostName)
{
    // Without a store there is nothing to update.
    EXPECT_TRUE(driver->UpdateDeviceName());
    discovery->store = &store;
    // No name entry at all: the read fails and is reported.
    EXPECT_FALSE(driver->UpdateDeviceName());
    store.values["/configuration/device/name"] = "";
    EXPECT_TRUE(driver->UpdateDeviceName());
    char host[1025] = {};
    ::gethostname(host, 1024);
    EXPECT_EQ(store.values["/configuration/device/name"], host);
    store.values["/configuration/device/name"] = "studio-1";
    EXPECT_TRUE(driver->UpdateDeviceName());
    EXPECT_EQ(store.values["/configuration/device/name"], "studio-1");
    discovery->store = nullptr;
}

bool LoopbackBothFamilies(std::vector<ListenerInfo>& out)
{
    ListenerInfo v6;
    v6.name = "lo";
    v6.mac = "00:00:00:00:00:00";
    v6.ipv6 = "::1";
    v6.isUp = true;
    std::vector<ListenerInfo> v4;
    LoopbackOnly(v4);
    out = {v6, v4.front()};
    return true;
}

// A network listened on in both families sends its broadcast through the
// IPv4 listener, whichever opened first: the subnet broadcast goes out with
// the limited broadcast switched off. The loopback subnet's broadcast
// address keeps the datagram on this machine. The IPv6 listener sends the
// group datagram on loopback's own interface; loopback routes no
// multicast, and that refusal leaves the IPv6 listener open.
TEST(EngineBroadcast, NetworkWithBothFamiliesSendsItsSubnetBroadcast)
{
    boost::asio::io_context io;
    QuintrelDriver driver(io);
    driver.SetAdapterSource(&LoopbackBothFamilies, &LoopbackBothFamilies);
    driver.SetUseIPv6(true);
    const uint16_t port = FreeLoopbackPort();
    ASSERT_EQ(driver.AddListener("::1", port), 0);
    ASSERT_EQ(driver.AddListener("127.0.0.1", port), 0);
    std::vector<std::pair<std::string, uint16_t>> open;
    driver.GetListenAddresses(open);
    if (open.size() != 2 || open[0].first != "::1")
        QNTL_COMPONENT_MISSING("no IPv6 listener on ::1 here");
    driver.SetBroadcast(false);
    driver.SetSubnetBroadcast(true);

    const uint16_t to = FreeLoopbackPort();
    boost::asio::io_context own;
    boost::asio::ip::udp::socket receiver(own, boost::asio::ip::udp::v4());
    receiver.set_option(boost::asio::socket_base::reuse_address(true));
    receiver.bind({boost::asio::ip::make_address("127.255.255.255"), to});

    ScopedLogCapture log(7);
    std::thread loop([&] { io.run(); });
    boost::asio::post(io, [&] { driver.SendMulticastMessage("frobnicate {}\n", to); });
    // The deadline only keeps a broken run from hanging.
    pollfd wait{receiver.native_handle(), POLLIN, 0};
    const bool arrived = ::poll(&wait, 1, 10000) == 1;
    char buffer[256];
    boost::asio::ip::udp::endpoint from;
    boost::system::error_code ec;
    const auto n = arrived ? receiver.receive_from(boost::asio::buffer(buffer), from, 0, ec) : 0;
    const bool groupSendDone = Quintrel::Test::WaitFor([&] {
        return log.Contains("QN7333I UDP group send failed; listener kept (::1:") ||
               log.Contains("QN7322I UDP wrote 13 bytes on lo to ff12::1");
    });
    io.stop();
    loop.join();
    EXPECT_TRUE(log.Contains("QN7332I Calling SendDataTo (multicast) to (ff12::1%"));
    EXPECT_TRUE(groupSendDone);
    driver.GetListenAddresses(open);
    EXPECT_EQ(open.size(), 2u) << "both listeners stay open";
    ASSERT_TRUE(arrived) << "no subnet broadcast";
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(std::string(buffer, n), "frobnicate {}\n");
    EXPECT_EQ(from.address().to_string(), "127.0.0.1");
    EXPECT_EQ(from.port(), port);
    driver.Shutdown();
}

TEST(EngineFactory, OneEnginePerProcess)
{
    boost::asio::io_context own;
    IQuintrelDriver* first = CreateDriver();
    ASSERT_NE(first, nullptr);
    // A later call, with or without a loop, gives the same engine.
    EXPECT_EQ(CreateDriver(own), first);
    EXPECT_EQ(CreateDriver(), first);
    DestroyDriver();
    DestroyDriver(); // stopped already: nothing more
    DeleteDriver();
    DeleteDriver(); // none left: nothing
    DestroyDriver();
}

TEST(EngineWithoutDiscovery, RunReturnsAtOnce)
{
    boost::asio::io_context io;
    QuintrelDriver driver(io);
    driver.SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    driver.Run(); // no discovery service: returns without running the loop
    driver.Shutdown();
}

} // namespace
