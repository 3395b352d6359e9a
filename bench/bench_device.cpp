// A "get" through a device handle against the same request written on a
// raw engine connection. Both wait for the reply before the next request,
// so the figure is the round trip over loopback plus each path's own work.

#include "device/DeviceImpl.h"
#include "device/testsupport/TableService.h"
#include "messages/MessageSignalData.h"
#include "messages/ObjectParamContainer.h"
#include "messages/QuintrelLog.h"
#include "engine/DriverDeviceEngine.h"
#include "engine/QuintrelDriver.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LineClient.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "discovery/testsupport/MapStorage.h"

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace Quintrel;
using namespace Quintrel::Testing;

namespace {

// One engine on its own thread; answer: whether it answers get and set.
struct Engine {
    Engine(const std::string& name, bool answer)
    {
        driver = std::make_unique<QuintrelDriver>(io);
        driver->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
        ServiceFactory factory;
        factory.discovery = [name](QuintrelDriver&, IStorage*) { return std::make_shared<FakeDiscovery>(name); };
        factory.folderModification = [answer](QuintrelDriver&, IStorage*) {
            return std::make_unique<TableService>(answer);
        };
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(&store);
    }
    void Start()
    {
        // Kept apart from the constructor so that Fixture can add the device's listener before the
        // loop thread runs.
        loop = std::thread([this] { driver->Run(); });
    }
    ~Engine()
    {
        driver->Shutdown();
        // An engine that was never started has no thread to join. One that was started must be
        // joined, since destroying a joinable std::thread ends the program.
        if (loop.joinable())
            loop.join();
    }
    // Members are destroyed in reverse order, so the driver goes before the store and the
    // io_context it was given.
    boost::asio::io_context io;
    MapStorage store;
    std::unique_ptr<QuintrelDriver> driver;
    std::thread loop;
};

// Two engines in one process, joined over loopback: the device answers requests and the controller
// sends them. Both benchmarks use the same connection and the same count of replies.
struct Fixture {
    Fixture() : device("dev", true), controller("ctl", false)
    {
        QuintrelLog::Instance().SetLevel(1);
        port = FreeLoopbackPort();
        device.driver->AddListener("127.0.0.1", port);
        device.Start();
        controller.Start();
        DeviceRecord record(DeviceRecord::Guid{});
        record.ipAddress = boost::asio::ip::make_address("127.0.0.1");
        record.info.name = "dev";
        record.info.guid = "guid-dev";
        record.info.port = port;
        handle = std::make_shared<DeviceImpl>(std::make_shared<DriverDeviceEngine>(*controller.driver), record, 0);
        handle->SetGetCallback([this](const ObjectParamContainer&) { Done(); });
        handle->Connect();
        // Polls every millisecond, with no time limit, until the handle is connected; the raw path
        // then borrows the handle's own connection.
        while (!handle->IsConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        connection = handle->GetConnection(false);
        // This handler also sees the replies to the handle's requests. The rawMode check keeps
        // those from being counted twice, once here and once in the handle's callback.
        raw = controller.driver->ConnectMessageHandler("get", [this](MessageSignalData& d) {
            if (d.GetCommand() && d.GetCommand()->GetIsReply() && rawMode)
                Done();
        });
        // Asks for "gain" under /ch1 as a number, the same parameter that the raw line names as
        // /ch1/gain.
        ContainerFormatValue entry;
        entry.AddContainer("gain", "", "number", false, false);
        request.AddContainers("/ch1", entry);
    }
    void Done()
    {
        std::lock_guard<std::mutex> lock(m);
        ++replies;
        cv.notify_all();
    }
    void Await(uint64_t n)
    {
        std::unique_lock<std::mutex> lock(m);
        // The count only grows, so a reply that arrives before the wait is not lost: if n is 42
        // and replies is already 42, this returns at once.
        cv.wait(lock, [&] { return replies >= n; });
    }

    Engine device;
    Engine controller;
    uint16_t port = 0;
    std::shared_ptr<DeviceImpl> handle;
    std::shared_ptr<TcpSocket> connection;
    boost::signals2::scoped_connection raw;
    ObjectParamContainer request;
    std::atomic<bool> rawMode{false};
    std::mutex m;
    std::condition_variable cv;
    uint64_t replies = 0;
};

Fixture& Shared()
{
    // Built on first use and kept until the program ends, so repeated calls of the benchmark
    // functions do not connect again.
    static Fixture f;
    return f;
}

void BM_GetThroughDevice(benchmark::State& state)
{
    auto& f = Shared();
    f.rawMode = false;
    for (auto _ : state) {
        uint64_t n;
        {
            std::lock_guard<std::mutex> lock(f.m);
            // The target is taken before the request goes out. Taken afterwards, it could already
            // include a fast reply, and Await would wait for one that never comes.
            n = f.replies + 1;
        }
        f.handle->Get(f.request);
        f.Await(n);
    }
}
// The thread sleeps while it waits for the reply, so its CPU time would leave out most of the
// round trip.
BENCHMARK(BM_GetThroughDevice)->UseRealTime();

void BM_GetOnRawConnection(benchmark::State& state)
{
    auto& f = Shared();
    f.rawMode = true;
    // The handle's own callback would count too: the raw path must not.
    f.handle->SetGetCallback(nullptr);
    const std::string line = "get [{\"format\":\"number\",\"path\":\"/ch1/gain\"}]\n";
    for (auto _ : state) {
        uint64_t n;
        {
            std::lock_guard<std::mutex> lock(f.m);
            n = f.replies + 1;
        }
        // The posted job holds the connection weakly, so a job still in the queue does not keep a
        // closed one alive.
        std::weak_ptr<TcpSocket> weak = f.connection;
        f.controller.driver->Post([weak, line] {
            if (auto c = weak.lock())
                c->SendData(line, true, false);
        });
        f.Await(n);
    }
    // The fixture is shared, so the callback is put back: without it, a later BM_GetThroughDevice
    // would wait forever for its first reply.
    f.handle->SetGetCallback([&f](const ObjectParamContainer&) { f.Done(); });
    f.rawMode = false;
}
BENCHMARK(BM_GetOnRawConnection)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
