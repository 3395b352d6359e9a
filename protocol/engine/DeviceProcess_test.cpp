// A controller (this process) drives a device process through a device
// handle over loopback: connect, get, set, loss after the device dies; a
// subscription that the device publishes to; TLS started through the
// handle, then a listing over it.

#include "device/DeviceImpl.h"
#include "device/testsupport/DeviceImplTestAccess.h"

#include "device/testsupport/TableService.h"
#include "messages/MessageSignalData.h"
#include "messages/ObjectParamContainer.h"
#include "engine/StoreServiceFactory.h"
#include "engine/DriverDeviceEngine.h"
#include "engine/QuintrelDriver.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/HostProcess.h"
#include "transport/testsupport/LineClient.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "discovery/testsupport/MapStorage.h"
#include "testsupport/BuildPath.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

using namespace Quintrel;
using namespace Quintrel::Testing;
using S = DeviceNetState;

namespace {

// The device host on the port, ended by SIGKILL.
std::unique_ptr<HostProcess> StartDevice(uint16_t port, std::vector<std::string> extra = {})
{
    extra.insert(extra.begin(), {"--port", std::to_string(port)});
    return std::make_unique<HostProcess>(HostProcess::Built("protocol/qntl_device_host"), extra,
                                         HostProcess::ErrorOutput::Merged, HostProcess::Ending::Kill);
}

// The controller's engine on loopback: a fake discovery and the services
// `add` puts in.
std::unique_ptr<QuintrelDriver> ControllerEngine(boost::asio::io_context& io, MapStorage& store,
                                                 const std::function<void(ServiceFactory&)>& add)
{
    auto driver = std::make_unique<QuintrelDriver>(io);
    driver->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    ServiceFactory factory;
    factory.discovery = [](QuintrelDriver&, IStorage*) { return std::make_shared<FakeDiscovery>("ctl"); };
    add(factory);
    driver->SetServiceFactory(factory);
    driver->InitDiscovery(&store);
    return driver;
}

// A handle of the device host listening on the port.
std::shared_ptr<DeviceImpl> HandleOn(QuintrelDriver& driver, uint16_t port)
{
    DeviceRecord record(DeviceRecord::Guid{});
    record.ipAddress = boost::asio::ip::make_address("127.0.0.1");
    record.info.name = "dev";
    record.info.guid = "guid-dev";
    record.info.ipAddress = "127.0.0.1";
    record.info.port = port;
    return std::make_shared<DeviceImpl>(std::make_shared<DriverDeviceEngine>(driver), record, 0);
}

// The engine's loop on a thread of its own, shut down and joined however
// the test ends (a failed assertion returns early; a thread still joinable
// at its destruction would abort the whole program).
class EngineThread {
public:
    explicit EngineThread(QuintrelDriver& driver) : _driver(driver), _thread([&driver] { driver.Run(); }) {}
    ~EngineThread() { Stop(); }
    void Stop()
    {
        if (!_thread.joinable())
            return;
        _driver.Shutdown();
        _thread.join();
    }

private:
    QuintrelDriver& _driver;
    std::thread _thread;
};

// Waits for a condition that the engine's thread makes true.
class Waiter {
public:
    // Called with _m held by the notifier.
    void Notify() { _cv.notify_all(); }
    template <typename P>
    bool WaitFor(P predicate)
    {
        std::unique_lock<std::mutex> lock(_m);
        return _cv.wait_for(lock, std::chrono::seconds(10), predicate);
    }
    std::mutex _m;

private:
    std::condition_variable _cv;
};

TEST(DeviceProcess, ControllerConnectsGetsSetsAndSeesTheDeviceLost)
{
    const uint16_t port = FreeLoopbackPort();
    auto device = StartDevice(port);
    ASSERT_TRUE(device->WaitFor("READY")) << device->Output();

    boost::asio::io_context io;
    MapStorage store;
    auto driver = ControllerEngine(io, store, [](ServiceFactory& factory) {
        factory.folderModification = [](QuintrelDriver&, IStorage*) { return std::make_unique<TableService>(false); };
    });
    EngineThread loop(*driver);

    auto handle = HandleOn(*driver, port);

    Waiter waiter;
    std::vector<S> states;
    std::vector<std::string> gets, sets;
    handle->SetNetworkEvent([&](S n, S) {
        std::lock_guard<std::mutex> lock(waiter._m);
        states.push_back(n);
        waiter.Notify();
    });
    // Standing in for discovery: a closed connection is removed.
    auto closed = driver->ConnectionResults().connect([&](ConnectionResult& r) {
        if (!r.connected && r.connHandle && handle->HasConnection(r.connHandle.get()))
            handle->RemoveConnection(r.connHandle);
    });
    auto record2 = [&](std::vector<std::string>& to) {
        return [&](const ObjectParamContainer& values) {
            std::lock_guard<std::mutex> lock(waiter._m);
            to.push_back(values.ToString());
            waiter.Notify();
        };
    };
    handle->SetGetCallback(record2(gets));
    handle->SetSetCallback(record2(sets));

    int64_t now = TcpSocket::NowTicks();
    handle->SetClock([&] { return now; });
    handle->SetLastSeen(now / 10000000);
    handle->SetState(S::New);
    handle->Connect();
    ASSERT_TRUE(waiter.WaitFor([&] { return !states.empty() && states.back() == S::Connected; }));
    EXPECT_EQ(states, (std::vector<S>{S::New, S::Connecting, S::Connected}));

    ObjectParamContainer set;
    ContainerFormatValue gain;
    gain.AddContainer("gain", Json::Value(7), "number", false, false);
    set.AddContainers("/ch1", gain);
    ASSERT_TRUE(handle->Set(set));
    ASSERT_TRUE(waiter.WaitFor([&] { return sets.size() == 1; }));
    ObjectParamContainer get;
    ContainerFormatValue ask;
    ask.AddContainer("gain", "", "number", false, false);
    get.AddContainers("/ch1", ask);
    ASSERT_TRUE(handle->Get(get));
    ASSERT_TRUE(waiter.WaitFor([&] { return gets.size() == 1; }));
    EXPECT_NE(gets[0].find("7"), std::string::npos) << gets[0];
    EXPECT_GT(handle->ConnectionCount(), 0u);

    device->Kill();
    ASSERT_TRUE(waiter.WaitFor([&] { return states.back() == S::Disconnected; }));
    // Silent for more than 30 s on the handle's clock: lost.
    now += 31LL * 10000000;
    EXPECT_GT(DeviceImplTestAccess::SecondsSinceLastSeen(*handle), 30);
    handle->SetState(S::Lost);
    handle->Shutdown();
    EXPECT_EQ(states.back(), S::Lost);

    closed.disconnect();
    loop.Stop();
}

// The device has a real store: a value set through the handle is published
// to the handle's subscription of it.
TEST(DeviceProcess, SubscriptionThroughTheHandleReceivesTheDevicesPublish)
{
    const uint16_t port = FreeLoopbackPort();
    auto device = StartDevice(port, {"--store", std::string(QNTL_TEST_DATA_DIR) + "/device.json"});
    ASSERT_TRUE(device->WaitFor("READY")) << device->Output();

    boost::asio::io_context io;
    MapStorage store;
    auto driver = ControllerEngine(io, store, [](ServiceFactory& factory) {
        // The controller's own subscription service owns "subscribe" and "publish".
        AddStoreServices(factory);
    });
    EngineThread loop(*driver);

    auto handle = HandleOn(*driver, port);

    Waiter waiter;
    bool connected = false;
    std::vector<std::string> subscribed, published;
    handle->SetNetworkEvent([&](S n, S) {
        std::lock_guard<std::mutex> lock(waiter._m);
        connected = connected || n == S::Connected;
        waiter.Notify();
    });
    auto into = [&](std::vector<std::string>& to) {
        return [&](const ObjectParamContainer& values) {
            std::lock_guard<std::mutex> lock(waiter._m);
            to.push_back(values.ToString());
            waiter.Notify();
        };
    };
    handle->SetSubscribeCallback(into(subscribed));
    handle->SetPublishCallback(into(published));
    handle->SetState(S::New);
    handle->Connect();
    ASSERT_TRUE(waiter.WaitFor([&] { return connected; }));

    ObjectParamContainer level;
    ContainerFormatValue entry;
    entry.AddContainer("Level", "", "number", false, false);
    level.AddContainers("/Dev", entry);
    ASSERT_TRUE(handle->Subscribe(level));
    // Subscribed before the set is sent, so the set cannot overtake it.
    ASSERT_TRUE(waiter.WaitFor([&] { return subscribed.size() == 1; }));
    EXPECT_NE(subscribed[0].find("Level"), std::string::npos) << subscribed[0];

    ObjectParamContainer set;
    ContainerFormatValue seven;
    seven.AddContainer("Level", Json::Value(7), "number", false, false);
    set.AddContainers("/Dev", seven);
    ASSERT_TRUE(handle->Set(set));
    ASSERT_TRUE(waiter.WaitFor([&] { return !published.empty(); }));
    EXPECT_NE(published[0].find("Level"), std::string::npos) << published[0];
    EXPECT_NE(published[0].find("7"), std::string::npos) << published[0];

    handle->Shutdown();
    loop.Stop();
}

TEST(DeviceProcess, StartTlsThroughTheHandleThenAListingOverIt)
{
    const uint16_t port = FreeLoopbackPort();
    auto device = StartDevice(port, {"--store", std::string(QNTL_TEST_DATA_DIR) + "/device.json"});
    ASSERT_TRUE(device->WaitFor("READY")) << device->Output();

    boost::asio::io_context io;
    MapStorage store;
    auto driver = ControllerEngine(io, store, [](ServiceFactory& factory) {
        factory.folderNavigator = DefaultServiceFactory().folderNavigator;
    });
    // Standing in for discovery: the device took "starttls", so this side
    // starts the handshake as the client.
    driver->AddMessageHandler("starttls", [](MessageSignalData& data) {
        auto connection = data.ConnHandle();
        if (!connection || !data.Command() || !data.Command()->GetIsReply() ||
            !data.Command()->GetParamValue("error").empty())
            return;
        connection->SetTlsClient(true);
        connection->StartTls();
    });
    EngineThread loop(*driver);
    // Connections belong to the loop's thread: their flags are read there.
    auto onLoop = [&](const std::function<bool()>& question) {
        std::promise<bool> answer;
        driver->Post([&] { answer.set_value(question()); });
        return answer.get_future().get();
    };

    auto handle = HandleOn(*driver, port);

    Waiter waiter;
    bool connected = false;
    std::vector<ObjectParamContainer> listings;
    handle->SetNetworkEvent([&](S n, S) {
        std::lock_guard<std::mutex> lock(waiter._m);
        connected = connected || n == S::Connected;
        waiter.Notify();
    });
    handle->SetLsCallback([&](const ObjectParamContainer& values) {
        std::lock_guard<std::mutex> lock(waiter._m);
        listings.push_back(values);
        waiter.Notify();
    });
    handle->SetState(S::New);
    handle->Connect();
    ASSERT_TRUE(waiter.WaitFor([&] { return connected; }));
    EXPECT_FALSE(onLoop([&] { return handle->IsSecure(); }));

    ASSERT_TRUE(handle->StartTLS());
    bool secure = false;
    for (int i = 0; i < 500 && !secure; ++i) {
        secure = onLoop([&] { return handle->IsSecure(); });
        if (!secure)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(secure);
    EXPECT_FALSE(handle->StartTLS()); // nothing more to start

    ASSERT_TRUE(handle->Ls("/Dev"));
    ASSERT_TRUE(waiter.WaitFor([&] { return listings.size() == 1; }));
    EXPECT_EQ(listings[0].GetContainerNames(), std::vector<std::string>{"/Dev"});
    const std::string text = listings[0].ToString();
    for (const char* item : {"/Dev/Gain", "/Dev/Level", "/Dev/Mute"})
        EXPECT_NE(text.find(item), std::string::npos) << item << " in " << text;
    EXPECT_TRUE(onLoop([&] { return handle->IsSecure(); }));

    handle->Shutdown();
    loop.Stop();
}

} // namespace
