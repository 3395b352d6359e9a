// The device handle on the library's own engine, without a peer: attempts
// that the engine cannot start end at once.

#include "device/DeviceImpl.h"

#include "device/testsupport/DeviceImplTestAccess.h"
#include "transport/ConnectionResult.h"
#include "transport/HostAdapters.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "discovery/testsupport/MapStorage.h"
#include "engine/DriverDeviceEngine.h"
#include "engine/ServiceFactory.h"
#include "engine/QuintrelDriver.h"
#include "messages/ScopedLogCapture.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace Quintrel;
using namespace Quintrel::Testing;
using S = DeviceNetState;

namespace {

// True when some adapter of this host would carry a connect to the IPv6
// address (on the named adapter only, when one is named): its /64 prefix
// is the address's.
bool HostHasAdapterFor(const std::string& address, const std::string& network)
{
    const auto wanted = boost::asio::ip::make_address_v6(address).to_bytes();
    std::vector<ListenerInfo> adapters;
    HostAdapters::TableSource()(adapters);
    return std::any_of(adapters.begin(), adapters.end(), [&](const ListenerInfo& a) {
        boost::system::error_code ec;
        const auto own = boost::asio::ip::make_address_v6(a.ipv6, ec);
        if (ec || (!network.empty() && a.name != network))
            return false;
        const auto bytes = own.to_bytes();
        return std::equal(bytes.begin(), bytes.begin() + 8, wanted.begin());
    });
}

struct NoAdapterCase {
    const char* what;
    const char* address;
    const char* network;
};

const NoAdapterCase NoAdapterCases[] = {
    {"a prefix no adapter has", "2001:db8:7:9::1", ""},
    {"loopback on an adapter that does not exist", "::1", "no-such-adapter"},
};

// Without an adapter on the destination's prefix the engine starts no
// connect; the handle must not wait for a result that never comes.
TEST(DeviceImplOnEngine, ConnectToAnIpv6AddressWithoutAnAdapterEndsDisconnected)
{
    for (const auto& c : NoAdapterCases) {
        SCOPED_TRACE(c.what);
        if (HostHasAdapterFor(c.address, c.network))
            GTEST_SKIP() << "this host has an adapter on the prefix of " << c.address;
        boost::asio::io_context io;
        QuintrelDriver driver(io);
        EXPECT_EQ(driver.Connect(c.address, 4197, [](std::shared_ptr<TcpSocket>, const boost::system::error_code&) {
            ADD_FAILURE() << "the callback of an attempt that never started ran";
        }, c.network), nullptr);

        DeviceRecord record(DeviceRecord::Guid{});
        record.ipAddress = boost::asio::ip::make_address(c.address);
        record.info.name = "dev";
        record.info.guid = "guid-dev";
        record.info.ipAddress = c.address;
        record.info.port = 4197;
        record.networkName = c.network;
        auto device = std::make_shared<DeviceImpl>(std::make_shared<DriverDeviceEngine>(driver), record, 0);
        std::vector<std::pair<S, S>> reports;
        device->SetNetworkEvent([&](S n, S o) { reports.emplace_back(n, o); });
        device->SetState(S::New);
        reports.clear();

        device->Connect();
        EXPECT_EQ(device->GetState(), S::Disconnected);
        EXPECT_EQ(reports, (std::vector<std::pair<S, S>>{{S::Connecting, S::New}, {S::Disconnected, S::Connecting}}));
        EXPECT_EQ(DeviceImplTestAccess::PendingConnection(*device), nullptr);
        // A later attempt starts again (and ends the same way).
        reports.clear();
        device->SetState(S::New);
        device->Connect();
        EXPECT_EQ(device->GetState(), S::Disconnected);
        EXPECT_EQ(reports.back(), std::make_pair(S::Disconnected, S::Connecting));
        device->Shutdown();
    }
}

// The controller's engine on loopback with a stand-in discovery, its loop
// on a thread of its own, and a listener the handles connect to (the
// kernel completes their connects; nobody needs to accept them).
class DeviceImplOnRunningEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = std::make_unique<QuintrelDriver>(io);
        driver->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
        ServiceFactory factory;
        factory.discovery = [](QuintrelDriver&, IStorage*) { return std::make_shared<FakeDiscovery>("ctl"); };
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(&store);
        results = driver->ConnectionResults().connect([this](ConnectionResult& r) {
            if (r.connected)
                return;
            std::lock_guard<std::mutex> lock(m);
            closedOn.push_back(std::this_thread::get_id());
            cv.notify_all();
        });
        loop = std::thread([this] { driver->Run(); });
        std::promise<std::thread::id> id;
        driver->Post([&id] { id.set_value(std::this_thread::get_id()); });
        loopThread = id.get_future().get();
    }
    void TearDown() override
    {
        results.disconnect();
        driver->Shutdown();
        loop.join();
    }
    // A handle connected to the listener.
    std::shared_ptr<DeviceImpl> Connected()
    {
        DeviceRecord record(DeviceRecord::Guid{});
        record.ipAddress = boost::asio::ip::make_address("127.0.0.1");
        record.info.name = "dev";
        record.info.guid = "guid-dev";
        record.info.ipAddress = "127.0.0.1";
        record.info.port = listener.local_endpoint().port();
        auto device = std::make_shared<DeviceImpl>(std::make_shared<DriverDeviceEngine>(*driver), record, 0);
        device->SetNetworkEvent([this](S n, S) {
            std::lock_guard<std::mutex> lock(m);
            connected = connected || n == S::Connected;
            cv.notify_all();
        });
        device->SetState(S::New);
        device->Connect();
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [this] { return connected; }));
        connected = false;
        return device;
    }

    boost::asio::io_context io;
    boost::asio::io_context listenerIo;
    boost::asio::ip::tcp::acceptor listener{listenerIo, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    MapStorage store;
    std::unique_ptr<QuintrelDriver> driver;
    std::thread loop;
    std::thread::id loopThread;
    boost::signals2::connection results;
    std::mutex m;
    std::condition_variable cv;
    bool connected = false;
    std::vector<std::thread::id> closedOn;
};

// Retired from another thread, the handle closes its connection on the
// loop (where the connection's reads and writes run) and returns only once
// it is closed.
TEST_F(DeviceImplOnRunningEngine, RetireFromAnotherThreadClosesOnTheLoopBeforeItReturns)
{
    auto device = Connected();
    ASSERT_EQ(device->ConnectionCount(), 1u);
    device->Shutdown();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(closedOn, std::vector<std::thread::id>{loopThread});
    EXPECT_EQ(device->ConnectionCount(), 0u);
}

// Retired on the loop itself (as discovery does when it loses a device),
// the handle closes at once instead of waiting for the loop it blocks.
TEST_F(DeviceImplOnRunningEngine, RetireOnTheLoopClosesAtOnce)
{
    auto device = Connected();
    std::promise<std::vector<std::thread::id>> seen;
    const auto start = std::chrono::steady_clock::now();
    driver->Post([&] {
        device->Shutdown();
        std::lock_guard<std::mutex> lock(m);
        seen.set_value(closedOn);
    });
    auto result = seen.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Waiting on itself would have taken the loop's give-up time (seconds).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(result.get(), std::vector<std::thread::id>{loopThread});
}

} // namespace
