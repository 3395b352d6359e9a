// Two devices of one library talking through the router of the test host:
// what a model object of A sees when it reads, subscribes to and writes a
// parameter of B, on connections of either id sign.
#include "DeviceManager/DeviceManager.h"
#include "Link/ParameterClient.h"
#include "DeviceLink/SimulationClientAdapter.h"
#include "DeviceLink/SimulationServerAdapter.h"
#include "Storage/MemDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/DeviceLink/testsupport/ClientEvents.h"
#include "xModelInterCom/src/Host/testsupport/HostRequestLines.h"
#include "xModelInterCom/src/DeviceManager/testsupport/LinkRouter.h"
#include "xModelInterCom/src/DeviceManager/testsupport/PeerProcess.h"
#include "xModelInterCom/src/DeviceManager/testsupport/RoadDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace {

using Lines = std::vector<std::string>;

// A's model object: runs `f` on A's client side with A's lock held, as
// model objects do.
template <class F>
auto onClientOf(std::int32_t device, F&& f)
{
    DeviceLock locked = lockDevice(device);
    return f(*locked.device()->simulationClient());
}

class TwoDeviceRoadTest : public ::testing::TestWithParam<std::int32_t> {
protected:
    void SetUp() override
    {
        context = testsupport::makeRoadContext();
        testsupport::takeHostRequests();
        libRouterServiceActive(true);
        router = std::make_unique<testsupport::LinkRouter>(GetParam());
        a = testsupport::makeRoadDevice(context, "A");
        b = testsupport::makeRoadDevice(context, "B");
        ASSERT_NE(a, 0);
        ASSERT_NE(b, 0);
        onClientOf(a, [&](SimulationClientAdapter& client) {
            client.addEventHandler(&events);
            return 0;
        });
    }
    void TearDown() override
    {
        // Under A's lock while A lives; a handle A outlived is detached and
        // may go anywhere.
        {
            DeviceLock locked = lockDevice(a);
            level.reset();
            other.reset();
        }
        libContextDestroy(context);
        router.reset();
        libRouterServiceActive(false);
    }
    std::string id(std::int32_t n) const { return std::to_string(GetParam() * n); }

    std::int32_t context = 0;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::unique_ptr<testsupport::LinkRouter> router;
    testsupport::ClientEvents events;
    std::shared_ptr<ParameterClient> level;
    std::shared_ptr<ParameterClient> other;
};

TEST_P(TwoDeviceRoadTest, ADeferredReadIsAnsweredWithTheQualifiedPath)
{
    onClientOf(a, [&](SimulationClientAdapter& client) {
        level = client.getParameterClient("//B/Level");
        other = client.getParameterClient("//B/Missing");
        EXPECT_EQ(level->get(2), 0);
        return other->get(0);
    });
    const Lines heard = events.waitFor(3);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], "connection B");
    EXPECT_EQ(heard[1].rfind("get //B/Level 2 ", 0), 0u) << heard[1];
    EXPECT_NE(heard[1], "get //B/Level 2 path-unknown");
    EXPECT_EQ(heard[2], "get //B/Missing 0 path-unknown");
    EXPECT_EQ(router->count(a, "connect"), 1u) << "two paths of one device, one connect";
    EXPECT_EQ(router->links(), 1u);
    // Each device's requests in their order; B works on its own thread, so
    // its replies may come between A's requests.
    const auto requestsOf = [&](std::int32_t device) {
        Lines requests = router->requests();
        std::erase_if(requests,
                      [&](const std::string& line) { return line.rfind(std::to_string(device) + " ", 0) != 0; });
        return requests;
    };
    const std::string aSends = std::to_string(a) + " send " + id(1) + " ";
    const std::string bSends = std::to_string(b) + " send " + id(2) + " ";
    EXPECT_EQ(requestsOf(a),
              (Lines{std::to_string(a) + " connect B", aSends + "get /Level 2", aSends + "get /Missing 0"}));
    EXPECT_EQ(requestsOf(b), (Lines{bSends + "@get /Level 2", bSends + "@get /Missing 0"}));
}

TEST_P(TwoDeviceRoadTest, ASetOnBReachesASubscriberOnAAsAPublish)
{
    onClientOf(a, [&](SimulationClientAdapter& client) {
        level = client.getParameterClient("//B/Level");
        level->subscribe(2);
        return level->set(2, ValueWithMembers(AnyValue(-7.0)));
    });
    const Lines heard = events.waitFor(4);
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0], "connection B");
    EXPECT_EQ(heard[1].rfind("subscribe //B/Level 2 ", 0), 0u) << heard[1];
    EXPECT_EQ(heard[2], "publish //B/Level 2 -7");
    EXPECT_EQ(heard[3], "set //B/Level 2 -7");
}

TEST_P(TwoDeviceRoadTest, ReleasingTheLastHandleClosesBothEndsOnce)
{
    onClientOf(a, [&](SimulationClientAdapter& client) {
        level = client.getParameterClient("//B/Level");
        other = client.getParameterClient("//B/Level/x");
        return level->get(2);
    });
    events.waitFor(2);
    onClientOf(a, [&](SimulationClientAdapter&) {
        other.reset();
        level.reset();
        return 0;
    });
    EXPECT_EQ(events.waitFor(1), (Lines{"close B"}));
    EXPECT_EQ(router->count(a, "close"), 1u);
    EXPECT_EQ(router->links(), 0u);
    // B's end closed too: its server side serves the connection no more.
    for (bool served = true; served;) {
        DeviceLock locked = lockDevice(b);
        served = locked.device()->simulationServer()->isAccepted(GetParam() * 2);
    }
}

TEST_P(TwoDeviceRoadTest, ANameWithoutADeviceFailsAndTheNextConnectWorks)
{
    onClientOf(a, [&](SimulationClientAdapter& client) {
        level = client.getParameterClient("//Nobody/Level");
        return level->get(2);
    });
    EXPECT_EQ(events.waitFor(1), (Lines{"connection error Nobody 2"}));
    onClientOf(a, [&](SimulationClientAdapter& client) {
        EXPECT_EQ(level->get(2), 0) << "waits for a new connection";
        other = client.getParameterClient("//B/Level");
        return other->get(1);
    });
    const Lines heard = events.waitFor(2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], "connection B");
    EXPECT_EQ(heard[1].rfind("get //B/Level 1 ", 0), 0u) << heard[1];
}

// B goes while A keeps asking: A hears the close, its handle is detached,
// and nothing of either device is touched after it is gone.
TEST_P(TwoDeviceRoadTest, RemovingADeviceDuringTrafficClosesItsLinks)
{
    onClientOf(a, [&](SimulationClientAdapter& client) {
        level = client.getParameterClient("//B/Level");
        level->subscribe(2);
        return level->get(2);
    });
    events.waitFor(3);
    std::atomic<bool> stop{false};
    std::atomic<int> detached{0};
    std::thread asking([&] {
        while (!stop.load()) {
            const std::int32_t status = onClientOf(
                a, [&](SimulationClientAdapter&) { return level->set(2, ValueWithMembers(AnyValue(-3.0))); });
            if (status == IClient::kDetached)
                detached.store(1);
            std::this_thread::yield();
        }
    });
    libDeviceDestroy(b);
    // A hears the close eventually; its handle answers 4 from then on.
    for (;;) {
        const Lines heard = events.take();
        if (std::find(heard.begin(), heard.end(), "close B") != heard.end())
            break;
        std::this_thread::yield();
    }
    while (detached.load() == 0)
        std::this_thread::yield();
    stop.store(true);
    asking.join();
    EXPECT_EQ(router->links(), 0u);
    EXPECT_EQ(router->count(b, "removed"), 1u);
}

TEST(ClientActivationTest, EachActivationTellsTheClientSideTheServiceIsThere)
{
    const std::int32_t context = testsupport::makeRoadContext();
    const std::int32_t device = libDeviceCreate(context, "C", "velmor.road.Amp", 0);
    testsupport::ClientEvents events;
    onClientOf(device, [&](SimulationClientAdapter& client) {
        client.addEventHandler(&events);
        return 0;
    });
    const std::string design = testsupport::roadDesign("C");
    ASSERT_TRUE(libDeviceActivateDesignBegin(device, design.c_str()));
    EXPECT_TRUE(events.take().empty()) << "not before the activation is complete";
    ASSERT_TRUE(libDeviceActivateDesignComplete(device));
    ASSERT_TRUE(libDeviceActivateDesignFile(device, design.c_str(), 0));
    EXPECT_EQ(events.take(), (Lines{"service on", "service on"}));
    libContextDestroy(context);
}

class TwoProcessRoadTest : public ::testing::TestWithParam<std::int32_t> {};

// The same road with B in another process, the bytes carried over TCP on
// 127.0.0.1 with a length before each record.
TEST_P(TwoProcessRoadTest, ReadSubscribeAndSetAcrossProcesses)
{
    testsupport::PeerProcess peer({std::to_string(GetParam())});
    ASSERT_NE(peer.port(), 0);
    const std::int32_t context = testsupport::makeRoadContext();
    libRouterServiceActive(true);
    {
        testsupport::LinkRouter router(GetParam());
        router.addRemote("B", peer.port());
        const std::int32_t a = testsupport::makeRoadDevice(context, "A");
        testsupport::ClientEvents events;
        std::shared_ptr<ParameterClient> level;
        onClientOf(a, [&](SimulationClientAdapter& client) {
            client.addEventHandler(&events);
            level = client.getParameterClient("//B/Level");
            level->get(3);
            level->subscribe(2);
            return level->set(2, ValueWithMembers(AnyValue(-9.0)));
        });
        const Lines heard = events.waitFor(5);
        ASSERT_EQ(heard.size(), 5u) << ::testing::PrintToString(heard);
        EXPECT_EQ(heard[0], "connection B");
        EXPECT_EQ(heard[1].rfind("get //B/Level 3 ", 0), 0u) << heard[1];
        EXPECT_EQ(heard[2].rfind("subscribe //B/Level 2 ", 0), 0u) << heard[2];
        EXPECT_EQ(heard[3], "publish //B/Level 2 -9");
        EXPECT_EQ(heard[4], "set //B/Level 2 -9");
        onClientOf(a, [&](SimulationClientAdapter&) {
            level.reset();
            return 0;
        });
        // Releasing the parameter unsubscribes it and ends the link: B's
        // answer to the unsubscribe may come in before the link closes, or
        // the link may close first.
        const Lines answer{"unsubscribe //B/Level 2"};
        Lines ending = events.waitFor(1);
        if (ending == answer) {
            const Lines more = events.waitFor(1);
            ending.insert(ending.end(), more.begin(), more.end());
        }
        EXPECT_TRUE(ending == (Lines{"close B"}) || ending == (Lines{answer[0], "close B"}))
            << ::testing::PrintToString(ending);
        EXPECT_EQ(peer.wait(), 0) << "the peer saw its link end and removed its device";
        libContextDestroy(context);
    }
    libRouterServiceActive(false);
}

INSTANTIATE_TEST_SUITE_P(BothSigns, TwoProcessRoadTest, ::testing::Values(1, -1),
                         [](const auto& info) { return info.param > 0 ? "binary" : "json"; });

// A's store and B's, each through the other's server side: a putfile from A
// and a getfile back, in blocks that do not divide the file.
TEST_P(TwoDeviceRoadTest, AFileIsCopiedBothWaysByteForByte)
{
    std::string out(70001, '\0');
    std::string back(4099, '\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (std::size_t i = 0; i < back.size(); ++i)
        back[i] = static_cast<char>(255 - i % 251);
    {
        DeviceLock locked = lockDevice(b);
        ASSERT_TRUE(locked.device()->dataBlockStore()->writeBlockFromString("/Back", back));
    }
    {
        DeviceLock locked = lockDevice(a);
        ASSERT_TRUE(locked.device()->dataBlockStore()->writeBlockFromString("/Out", out));
    }
    onClientOf(a, [&](SimulationClientAdapter& client) {
        level = client.getParameterClient("//B/Level");
        return level->client().putFile("//B/Out", 4096);
    });
    EXPECT_EQ(events.waitFor(2), (Lines{"connection B", "putfile "}));
    onClientOf(a, [&](SimulationClientAdapter&) { return level->client().getFile("//B/Back", 1000); });
    EXPECT_EQ(events.waitFor(1), (Lines{"getfile "}));
    std::string stored;
    {
        DeviceLock locked = lockDevice(b);
        ASSERT_TRUE(locked.device()->dataBlockStore()->readBlockToString("/Out", stored));
    }
    EXPECT_EQ(stored, out);
    {
        DeviceLock locked = lockDevice(a);
        ASSERT_TRUE(locked.device()->dataBlockStore()->readBlockToString("/Back", stored));
    }
    EXPECT_EQ(stored, back);
}

// A goes while B keeps publishing to it: B's server side drops the
// subscription of the closed link, and A's handle outlives A detached.
TEST_P(TwoDeviceRoadTest, RemovingTheSubscriberWhileItsPeerPublishes)
{
    onClientOf(a, [&](SimulationClientAdapter& client) {
        level = client.getParameterClient("//B/Level");
        level->subscribe(2);
        return 0;
    });
    events.waitFor(2);
    std::atomic<bool> stop{false};
    std::thread publishing([&] {
        for (int i = 0; !stop.load(); ++i)
            libRouterPresetDebugSetParameter(b, "/Level", i % 2 == 0 ? "-1" : "-2");
    });
    while (events.waitFor(1).empty())
        std::this_thread::yield();
    libDeviceDestroy(a);
    stop.store(true);
    publishing.join();
    EXPECT_EQ(level->get(2), IClient::kDetached);
    EXPECT_EQ(router->count(a, "removed"), 1u);
    EXPECT_EQ(router->links(), 0u);
    for (;;) {
        DeviceLock locked = lockDevice(b);
        if (locked.device()->simulationServer()->subscriptions().size() == 0)
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(BothSigns, TwoDeviceRoadTest, ::testing::Values(1, -1),
                         [](const auto& info) { return info.param > 0 ? "binary" : "json"; });

} // namespace
} // namespace XModel
