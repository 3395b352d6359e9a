// Discovery figures, run by hand:
//  - one "Disco" tick (the loss step) and one "DiscoResponder" tick with
//    1,000 known devices;
//  - the pacing of UDP disco replies: 150 requests that arrive together,
//    answered one per 10 ms tick of a real timer, oldest first.

#include "discovery/DiscoveryService.h"
#include "discovery/testsupport/FakeDiscoveredDevice.h"
#include "discovery/testsupport/FakeDiscoveryEngine.h"
#include "messages/Disco.h"
#include "messages/Timer.h"
#include "discovery/testsupport/MapStorage.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace Quintrel;

namespace {

// The time the service reads through SetClock. Nothing moves it on, so the devices grow no older
// however many ticks run.
int64_t g_now = 1000000;

// A service with 1,000 known devices, all heard just now and none
// connected, so every tick walks the whole list without removing any.
struct ThousandDevices {
    ThousandDevices()
    {
        store.values["/configuration/device/guid"] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
        service = std::make_shared<DiscoveryService>(&engine, &store);
        // The clock and the device factory are set before Start and before the first addDevice, so
        // every device is a fake one and is timed by the fixed clock.
        service->SetClock([] { return g_now; });
        service->SetDeviceFactory([](const DeviceRecord& r, uint64_t, bool s) {
            return std::make_shared<Testing::FakeDiscoveredDevice>(r, s);
        });
        service->Start();
        for (int i = 0; i < 1000; ++i) {
            DeviceRecord::Guid g{};
            // Spreads i over two bytes to give each device its own id: 999 becomes 3 and 231. The
            // first byte stays at 3 or below, so none can equal the service's own id, which begins
            // with aa.
            g[0] = static_cast<uint8_t>(i >> 8);
            g[1] = static_cast<uint8_t>(i);
            DeviceRecord r(g);
            r.info.name = "dev" + std::to_string(i);
            service->addDevice(r);
        }
    }
    // The service holds pointers to the store and the engine, so both are declared before it and
    // outlive it.
    Testing::MapStorage store;
    Testing::FakeDiscoveryEngine engine;
    std::shared_ptr<DiscoveryService> service;
};

void BM_DiscoTick1000(benchmark::State& state)
{
    ThousandDevices f;
    for (auto _ : state) {
        f.service->OnDeviceLost();
        // The fake engine records broadcasts; emptying the list keeps it from growing over the
        // many passes.
        f.engine.broadcasts.clear();
    }
    // Should read 1000; a lower figure means that ticks removed devices and later passes walked a
    // shorter list.
    state.counters["devices"] = static_cast<double>(f.service->DeviceCount());
}
BENCHMARK(BM_DiscoTick1000)->Unit(benchmark::kMicrosecond);

void BM_ResponderTick1000(benchmark::State& state)
{
    ThousandDevices f;
    for (auto _ : state)
        f.service->DiscoResponderTick();
}
BENCHMARK(BM_ResponderTick1000)->Unit(benchmark::kMicrosecond);

// The fake engine with real timers and a real loop, recording when each
// reply frame leaves.
class TimedEngine : public Testing::FakeDiscoveryEngine {
public:
    explicit TimedEngine(boost::asio::io_context& io) : _io(io) {}
    void Post(std::function<void()> job) override { boost::asio::post(_io, std::move(job)); }
    Timer* CreateTimer(const std::string& name) override
    {
        // The engine owns the timers and the caller gets a plain pointer. DestroyTimer only stops
        // a timer and leaves it in the list, so that pointer stays valid as long as the engine
        // lives.
        timers.push_back(std::make_shared<Timer>(_io, name));
        return timers.back().get();
    }
    void DestroyTimer(Timer* t) override
    {
        if (t)
            t->Stop();
    }
    void SendFrame(const std::string& line, const boost::asio::ip::address& d, uint16_t port, uint16_t local,
                   const std::string& network) override
    {
        // The base class records the frame first, so the count checked below includes this one.
        // Stopping at the wanted count lets io.run() return although the service's timers may
        // still be active.
        FakeDiscoveryEngine::SendFrame(line, d, port, local, network);
        sentAt.push_back(std::chrono::steady_clock::now());
        if (frames.size() == wanted)
            _io.stop();
    }
    std::vector<std::shared_ptr<Timer>> timers;
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    size_t wanted = 0;

private:
    boost::asio::io_context& _io;
};

// A socket that carries no data and only gives a request its sender. It reports itself as
// unreliable, as UDP is, and has a remote port of its own by which its reply can be recognised.
class UdpSource : public Socket {
public:
    UdpSource(boost::asio::io_context& io, uint16_t port) : Socket(io, 4197, "BNCH"), _port(port) {}
    void Close() override {}
    bool IsOpen() const override { return true; }
    bool IsReliable() const override { return false; }
    boost::asio::ip::address LocalAddress() const override { return boost::asio::ip::address_v4::any(); }
    uint16_t LocalPort() const override { return 4197; }
    boost::asio::ip::address RemoteAddress() const override { return boost::asio::ip::make_address("10.99.0.20"); }
    uint16_t RemotePort() const override { return _port; }
    void DoReceive() override {}

private:
    uint16_t _port;
};

void BM_DiscoPacing150(benchmark::State& state)
{
    constexpr int kRequests = 150;
    for (auto _ : state) {
        // Everything is new in each pass, so no waiting reply or running timer carries over. The
        // io_context comes first because the engine, the service and the sources use it and must
        // be gone before it.
        boost::asio::io_context io;
        TimedEngine engine(io);
        engine.AddNetwork("10.99.0.1", "eth0", 4197);
        engine.wanted = kRequests;
        Testing::MapStorage store;
        store.values["/configuration/device/guid"] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
        auto service = std::make_shared<DiscoveryService>(&engine, &store);
        service->Start();
        std::vector<std::unique_ptr<UdpSource>> sources;
        std::chrono::steady_clock::time_point start;
        // All requests are delivered within one job on the loop, so no timer can fire between them
        // and the whole batch is waiting before the first tick. The clock starts here, which
        // leaves the setup out.
        boost::asio::post(io, [&] {
            start = std::chrono::steady_clock::now();
            for (int i = 0; i < kRequests; ++i) {
                sources.push_back(std::make_unique<UdpSource>(io, static_cast<uint16_t>(5000 + i)));
                auto* m = new Disco;
                std::string error;
                m->FromNetworkFormat(true, R"({"params":["guid","name"],"replyport":)" + std::to_string(5000 + i) + "}",
                                     error);
                MessageSignalData data(sources.back().get(), nullptr, false, m);
                service->OnSignal(data);
            }
        });
        io.run();
        // Time from the first request to the last reply: 150 replies at one per 10 ms tick come to
        // about 1.5 seconds.
        const double seconds = std::chrono::duration<double>(engine.sentAt.back() - start).count();
        bool inOrder = true;
        // Request i came from port 5000 + i, so frame i must go to that port; a single swapped
        // pair turns in_order to 0.
        for (int i = 0; i < kRequests; ++i)
            inOrder = inOrder && engine.frames[i].port == 5000 + i;
        state.SetIterationTime(seconds);
        state.counters["seconds"] = seconds;
        state.counters["in_order"] = inOrder ? 1 : 0;
        state.counters["replies"] = static_cast<double>(engine.frames.size());
        service->Stop();
    }
}
// The time reported is the one given to SetIterationTime. The count is fixed at three because each
// pass waits on real timers for over a second.
BENCHMARK(BM_DiscoPacing150)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
