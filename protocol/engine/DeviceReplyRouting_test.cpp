// Device handles on the library's engine hear the replies of their own
// connections: peers on loopback write "get" replies, each on its own
// connection, and each handle's callback gets its own peer's values only,
// also after a handle's connection is replaced by another. And the lines a
// handle's engine writes reach the peer in the order they were written,
// from the loop and from other threads alike, the loop's own at once.

#include "device/DeviceImpl.h"

#include "device/testsupport/TableService.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "discovery/testsupport/MapStorage.h"
#include "engine/DriverDeviceEngine.h"
#include "engine/QuintrelDriver.h"
#include "engine/testsupport/EngineOnLoop.h"
#include "messages/ObjectParamContainer.h"
#include "transport/testsupport/LineClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

using namespace Quintrel;
using namespace Quintrel::Testing;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The controller's engine listening on loopback, with a fake discovery and
// a table service that owns "get" (and answers "get" requests, which the
// peers use to know that their earlier lines were dealt with).
class DeviceReplyRouting : public ::testing::Test, protected EngineOnLoop {
protected:
    void SetUp() override
    {
        ServiceFactory factory;
        factory.discovery = [](QuintrelDriver&, IStorage*) { return std::make_shared<FakeDiscovery>("ctl"); };
        factory.folderModification = [](QuintrelDriver&, IStorage*) { return std::make_unique<TableService>(true); };
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(&store);
        port = FreeLoopbackPort();
        ASSERT_EQ(driver->AddListener("127.0.0.1", port), 0);
        accepted = driver->ConnectionResults().connect([this](ConnectionResult& r) {
            if (!r.connected || !r.connHandle)
                return;
            std::lock_guard<std::mutex> lock(m);
            connections.push_back(r.connHandle);
            cv.notify_all();
        });
        StartLoop();
    }
    void TearDown() override
    {
        for (auto& h : handles)
            h->Shutdown();
        accepted.disconnect();
        Stop();
    }

    // A peer connected to the engine, and the engine's side of it.
    struct Peer {
        std::unique_ptr<LineClient> client;
        std::shared_ptr<TcpSocket> connection;
    };
    Peer Connect()
    {
        Peer peer;
        std::size_t before = 0;
        {
            std::lock_guard<std::mutex> lock(m);
            before = connections.size();
        }
        peer.client = std::make_unique<LineClient>(port);
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return connections.size() > before; }));
        if (connections.size() > before)
            peer.connection = connections.back();
        return peer;
    }

    // A handle whose "get" callback notes each reply it hears.
    std::shared_ptr<DeviceImpl> Handle(const std::string& name, std::vector<std::string>& heard)
    {
        DeviceRecord record(DeviceRecord::Guid{});
        record.ipAddress = boost::asio::ip::make_address("127.0.0.1");
        record.info.name = name;
        record.info.guid = "guid-" + name;
        auto handle = std::make_shared<DeviceImpl>(std::make_shared<DriverDeviceEngine>(*driver), record, 0);
        handle->SetGetCallback([this, &heard](const ObjectParamContainer& values) {
            std::lock_guard<std::mutex> lock(m);
            heard.push_back(values.ToString());
            cv.notify_all();
        });
        handles.push_back(handle);
        return handle;
    }

    // The peer writes a reply that names the path, then a request whose
    // answer comes only after the engine dealt with the reply.
    static void Reply(Peer& peer, const std::string& path)
    {
        peer.client->Send("@get [{\"path\":\"/" + path + "\",\"value\":1}]\n");
        EXPECT_THAT(peer.client->Ask("get [{\"path\":\"/sync\"}]\n"), HasSubstr("/sync"));
    }

    // Handles "dev-a" and "dev-b", each holding the connection of its own peer.
    void TwoHandlesOnTwoPeers()
    {
        peerA = Connect();
        peerB = Connect();
        ASSERT_TRUE(peerA.connection && peerB.connection);
        handleA = Handle("dev-a", heardA);
        handleB = Handle("dev-b", heardB);
        handleA->AddConnection(peerA.connection);
        handleB->AddConnection(peerB.connection);
    }

    std::vector<std::string> Heard(const std::vector<std::string>& heard)
    {
        std::lock_guard<std::mutex> lock(m);
        return heard;
    }

    Peer peerA, peerB;
    std::vector<std::string> heardA, heardB;
    std::shared_ptr<DeviceImpl> handleA, handleB;
    MapStorage store;
    uint16_t port = 0;
    boost::signals2::scoped_connection accepted;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::shared_ptr<TcpSocket>> connections;
    std::vector<std::shared_ptr<DeviceImpl>> handles;
};

TEST_F(DeviceReplyRouting, EachHandleHearsTheRepliesOfItsOwnConnectionOnly)
{
    TwoHandlesOnTwoPeers();
    Reply(peerA, "from-a");
    Reply(peerB, "from-b");
    Reply(peerA, "again-a");
    EXPECT_THAT(Heard(heardA), ElementsAre(HasSubstr("from-a"), HasSubstr("again-a")));
    EXPECT_THAT(Heard(heardB), ElementsAre(HasSubstr("from-b")));

    // A connection no handle holds reaches none of them.
    Peer stray = Connect();
    ASSERT_TRUE(stray.connection);
    Reply(stray, "stray");
    EXPECT_THAT(Heard(heardA), ElementsAre(HasSubstr("from-a"), HasSubstr("again-a")));
    EXPECT_THAT(Heard(heardB), ElementsAre(HasSubstr("from-b")));
}

// Requests a handle writes, short and long, leave one at a time: each
// whole, in the order they were made, the next only after the answer.
TEST_F(DeviceReplyRouting, RequestsLeaveWholeAndInOrder)
{
    TwoHandlesOnTwoPeers();
    constexpr int Count = 12;
    auto path = [](int i) { return "/p" + std::to_string(i) + "-" + std::string(i % 4 == 3 ? 30000 : 8, 'x'); };
    for (int i = 0; i < Count; ++i) {
        Json::Value request;
        request["path"] = path(i);
        request["format"] = "variant";
        ObjectParamContainer values;
        ASSERT_TRUE(values.FromJson(request));
        ASSERT_TRUE(handleA->Get(values));
    }
    for (int i = 0; i < Count; ++i) {
        const std::string line = peerA.client->ReadLine();
        ASSERT_THAT(line, AllOf(::testing::StartsWith("get "), HasSubstr("\"" + path(i) + "\""))) << i;
        peerA.client->Send("@get [{\"path\":\"/answer" + std::to_string(i) + "\",\"value\":1}]\n");
    }
    EXPECT_THAT(peerA.client->Ask("get [{\"path\":\"/sync\"}]\n"), HasSubstr("/sync"));
    const std::vector<std::string> heard = Heard(heardA);
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i)
        EXPECT_THAT(heard[i], HasSubstr("Path: answer" + std::to_string(i) + " ")) << i;
}

TEST_F(DeviceReplyRouting, AHandleWhoseConnectionChangesHearsTheNewOneOnly)
{
    TwoHandlesOnTwoPeers();
    Peer& first = peerA;
    Reply(first, "old");

    Peer second = Connect();
    ASSERT_TRUE(second.connection);
    handleA->AddConnection(second.connection);
    handleA->RemoveConnection(first.connection);
    Reply(first, "after-removal");
    Reply(second, "new");
    Reply(peerB, "b");
    EXPECT_THAT(Heard(heardA), ElementsAre(HasSubstr("old"), HasSubstr("new")));
    EXPECT_THAT(Heard(heardB), ElementsAre(HasSubstr("b")));

    // The connection goes to the other handle: its replies follow it.
    handleB->AddConnection(first.connection);
    Reply(first, "moved");
    EXPECT_THAT(Heard(heardA), ElementsAre(HasSubstr("old"), HasSubstr("new")));
    EXPECT_THAT(Heard(heardB), ElementsAre(HasSubstr("b"), HasSubstr("moved")));

    // A handle that disconnected and connected again hears its new
    // connection, through the handler it connects afresh.
    handleA->Disconnect();
    Peer third = Connect();
    ASSERT_TRUE(third.connection);
    handleA->AddConnection(third.connection);
    handleA->SetGetCallback([this](const ObjectParamContainer& values) {
        std::lock_guard<std::mutex> lock(m);
        heardA.push_back("again:" + values.ToString());
    });
    Reply(third, "third");
    EXPECT_THAT(Heard(heardA),
                ElementsAre(HasSubstr("old"), HasSubstr("new"), AllOf(HasSubstr("again:"), HasSubstr("third"))));
}


// The handle's face of the engine writing plain lines (replies, so that no
// lock-step holds them) on a peer's connection.
class EngineWrites : public DeviceReplyRouting {
protected:
    static std::string Line(const std::string& what) { return "@order " + what + "\n"; }
    // Written from a thread of its own, which has returned when this does.
    void WriteFromAnotherThread(const std::shared_ptr<TcpSocket>& c, const std::string& what)
    {
        std::thread([&] { engine.Write(c, Line(what), false); }).join();
    }

    DriverDeviceEngine driverEngine{*driver};
    // Through the handle's interface, as the handle calls it.
    IDeviceEngine& engine = driverEngine;
};

// A line from the loop with nothing posted before it leaves at once; one
// posted earlier, from another thread or as a job of the loop's own, keeps
// its place ahead of it, and so do the loop's lines after it.
TEST_F(EngineWrites, LinesFromTheLoopAndFromOtherThreadsLeaveInTheOrderWritten)
{
    Peer peer = Connect();
    ASSERT_TRUE(peer.connection);
    const auto c = peer.connection;
    OnLoop([&] {
        engine.Write(c, Line("1"), false);
        WriteFromAnotherThread(c, "2");
        engine.Write(c, Line("3"), false);
        driver->Post([&] { c->SendData(Line("4"), false); });
        engine.Write(c, Line("5"), false);
        engine.Write(c, Line("6"), false);
    });
    WriteFromAnotherThread(c, "7");
    OnLoop([&] {
        engine.Write(c, Line("8"), false);
        WriteFromAnotherThread(c, "9");
    });
    OnLoop([&] { engine.Write(c, Line("10"), false); });
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(peer.client->ReadLine(), "@order " + std::to_string(i));
}

// The peer has the line while the handler that wrote it still runs: the
// handler reads it there, the loop held. A request goes the same way when
// no reply is awaited, its preparation run first. (A line behind a write
// still outstanding waits for it, as ever: each case has a connection of
// its own.)
TEST_F(EngineWrites, ALineWrittenOnTheLoopLeavesBeforeTheHandlerReturns)
{
    const struct {
        std::string line;
        bool request;
    } cases[] = {{Line("now"), false}, {"get [{\"path\":\"/now\"}]\n", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Peer peer = Connect();
        ASSERT_TRUE(peer.connection);
        std::string seen;
        bool prepared = false;
        OnLoop([&] {
            engine.Write(peer.connection, c.line, c.request,
                         [&](TcpSocket& socket) { prepared = &socket == peer.connection.get(); });
            // Waits at most a few seconds, so that a line that did not
            // leave fails the case rather than holding the loop for good.
            pollfd ready{peer.client->Socket().native_handle(), POLLIN, 0};
            if (::poll(&ready, 1, 5000) == 1)
                seen = peer.client->ReadLine() + "\n";
        });
        EXPECT_EQ(seen, c.line);
        EXPECT_TRUE(prepared);
    }
}

// A line that takes the connection past its write bound, from the loop,
// while the peer reads nothing: the connection is dropped, but not inside
// the handler that wrote it (which may hold what a close would reach).
TEST_F(EngineWrites, ALineOverTheWriteBoundFromTheLoopClosesTheConnectionAfterTheHandler)
{
    Peer peer = Connect();
    ASSERT_TRUE(peer.connection);
    const auto c = peer.connection;
    constexpr std::size_t Bound = 4 * 1024 * 1024;
    bool inHandler = false;
    bool closedInHandler = false;
    bool closed = false;
    boost::signals2::scoped_connection watch = driver->ConnectionResults().connect([&](ConnectionResult& r) {
        if (r.connected || r.connHandle != c)
            return;
        closedInHandler = inHandler;
        std::lock_guard<std::mutex> lock(m);
        closed = true;
        cv.notify_all();
    });
    bool openAfterWrite = false;
    OnLoop([&] {
        c->SetMaxWriteBytes(Bound);
        const int small = 4096;
        ::setsockopt(c->LowestLayer().native_handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        inHandler = true;
        // Far more than the system's buffers take: its write stays open.
        engine.Write(c, std::string(Bound - 10, 'x') + "\n", false);
        engine.Write(c, Line("over the bound"), false);
        openAfterWrite = c->IsOpen();
        inHandler = false;
    });
    EXPECT_TRUE(openAfterWrite);
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return closed; }));
    EXPECT_FALSE(closedInHandler);
    EXPECT_FALSE(c->IsOpen());
}

} // namespace
