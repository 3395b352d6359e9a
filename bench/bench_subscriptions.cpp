// Cost of the subscription service per store change: with nobody subscribed
// (the check every change pays), and with one subscriber on a loopback
// connection, against building the same "publish" lines alone. The
// real-time cases are named with "/real_time" at the end: one is picked with
// e.g. --benchmark_filter='ChangesOneSubscriber/real_time$'.
#include "device/JsonModel.h"
#include "messages/MultiPublishValue.h"
#include "messages/QuintrelLog.h"
#include "services/SubscriptionService.h"
#include "engine/StoreServiceFactory.h"
#include "services/testsupport/FakeServiceEngine.h"
#include "services/testsupport/TimedLineClient.h"
#include "engine/QuintrelDriver.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LineClient.h"
#include "transport/testsupport/LoopbackAdapters.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace Quintrel;

namespace {

const char* const Document = R"({
    "Dev": {
        ".kind": "obj",
        "Level": { ".kind": "param", ".type": "integer", ".min": 0, ".max": 1000000, ".value": 5 },
        "Gain": { ".kind": "param", ".type": "float", ".min": -1, ".max": 1, ".value": 0.25 }
    }
})";

const char* const Texts[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The check alone: the call the store makes on every change.
void BM_ValueChangedNoSubscriber(benchmark::State& state)
{
    QuintrelLog::Instance().SetLevel(0);
    JsonModel store{std::string(Document)};
    testing::FakeServiceEngine engine;
    SubscriptionService service(&engine, &store);
    ISubscriptionService& handler = service;
    for (auto _ : state) {
        handler.ValueChanged("/Dev/Level", "variant", "7", "integer", true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueChangedNoSubscriber);

// A whole store change, without and with the service as its change handler.
void BM_StoreSet(benchmark::State& state)
{
    QuintrelLog::Instance().SetLevel(0);
    JsonModel store{std::string(Document)};
    testing::FakeServiceEngine engine;
    std::unique_ptr<SubscriptionService> service;
    if (state.range(0) != 0)
        service = std::make_unique<SubscriptionService>(&engine, &store);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.SetValueForPath("/Dev/Level", "variant", Texts[i++ % 10], true));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) != 0 ? "with the service, nothing subscribed" : "no change handler");
}
BENCHMARK(BM_StoreSet)->Arg(0)->Arg(1);

// The same lines the service sends, built alone: one value read and one
// "publish" line per change.
void BM_BuildPublishLines(benchmark::State& state)
{
    QuintrelLog::Instance().SetLevel(0);
    JsonModel store{std::string(Document)};
    std::size_t i = 0;
    for (auto _ : state) {
        store.SetValueForPath("/Dev/Level", "variant", Texts[i++ % 10], true);
        Json::Value value;
        store.GetValueForPath("/Dev/Level", "variant", value);
        MultiPublishValue message(true);
        const std::string text = value.asString();
        message.AddValue("/Dev/Level", text.c_str(), "variant", "integer", nullptr, false);
        benchmark::DoNotOptimize(message.Build(true));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildPublishLines);

// The service's own share with one subscriber: the change, the value read
// back, the publish message and its line, with an engine that drops it.
void BM_ChangesOneSubscriberNoNetwork(benchmark::State& state)
{
    QuintrelLog::Instance().SetLevel(0);
    JsonModel store{std::string(Document)};
    testing::FakeServiceEngine engine;
    SubscriptionService service(&engine, &store);
    service.GiveMessageMapToMessageReceiver(&engine);
    Socket* const peer = reinterpret_cast<Socket*>(0x1000);
    engine.Deliver("subscribe", "{\"path\":\"/Dev/Level\"}", false, peer);
    std::size_t i = 0;
    for (auto _ : state) {
        store.SetValueForPath("/Dev/Level", "variant", Texts[i++ % 10], true);
        if (engine.sent.size() > 4096)
            engine.sent.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChangesOneSubscriberNoNetwork);

// One device engine on its loop thread with one subscriber connection that
// reads every publish and answers it.
struct LoopbackDevice {
    LoopbackDevice() : store(std::string(Document))
    {
        driver = std::make_unique<QuintrelDriver>(io);
        driver->SetAdapterSource(&Testing::LoopbackOnly, &Testing::LoopbackOnly);
        ServiceFactory factory;
        factory.discovery = [](QuintrelDriver&, IStorage*) { return std::make_shared<Testing::FakeDiscovery>("dev"); };
        AddStoreServices(factory);
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(&store);
        port = Testing::FreeLoopbackPort();
        driver->AddListener("127.0.0.1", port);
        loop = std::thread([this] { driver->Run(); });
        subscriber = std::make_unique<testing::TimedLineClient>(port);
        subscriber->Ask("subscribe {\"path\":\"/Dev/Level\"}\n");
        reader = std::thread([this] {
            while (!stop) {
                const std::string line = subscriber->ReadLine(std::chrono::milliseconds(50));
                if (line.rfind("publish ", 0) == 0) {
                    subscriber->Send("@publish\n");
                    received.fetch_add(1);
                    const auto at = line.rfind("\"value\":");
                    if (at != std::string::npos)
                        lastValue.store(std::strtol(line.c_str() + at + 8, nullptr, 10));
                }
            }
        });
    }
    ~LoopbackDevice()
    {
        stop = true;
        reader.join();
        subscriber.reset();
        driver->Shutdown();
        loop.join();
        driver.reset();
    }
    // Makes the changes on the loop's thread (each a new value); returns
    // once the loop has also run the writes they posted.
    void Changes(int count)
    {
        std::promise<void> made;
        driver->Post([&] {
            for (int i = 0; i < count; ++i) {
                next = next % 1000000 + 1;
                store.SetValueForPath("/Dev/Level", "variant", std::to_string(next).c_str(), true);
            }
            driver->Post([&] { made.set_value(); });
        });
        made.get_future().wait();
    }
    // Until the subscriber has read the newest value. A subscriber that
    // answers slower than the changes come gets fewer lines, each with the
    // value newest when it left.
    void WaitNewest()
    {
        while (lastValue.load() != static_cast<long>(next))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    boost::asio::io_context io;
    JsonModel store;
    std::unique_ptr<QuintrelDriver> driver;
    uint16_t port = 0;
    std::thread loop;
    std::unique_ptr<testing::TimedLineClient> subscriber;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::atomic<long> lastValue{-1};
    std::size_t next = 0;
};

constexpr int Batch = 100;

// Store side: changes per second of the loop's thread with one subscriber,
// each change read back, built into its line and handed to the connection.
// Delivery (one answered publish at a time) is waited for outside the timing.
void BM_ChangesOneSubscriber(benchmark::State& state)
{
    QuintrelLog::Instance().SetLevel(0);
    LoopbackDevice device;
    for (auto _ : state) {
        device.Changes(Batch);
        state.PauseTiming();
        device.WaitNewest();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_ChangesOneSubscriber)->UseRealTime()->Unit(benchmark::kMillisecond);

// End to end: changes until the subscriber has read and answered the
// newest; "lines" counts the publish lines it read on the way.
void BM_ChangesDeliveredOneSubscriber(benchmark::State& state)
{
    QuintrelLog::Instance().SetLevel(0);
    LoopbackDevice device;
    const long before = device.received.load();
    for (auto _ : state) {
        device.Changes(Batch);
        device.WaitNewest();
    }
    state.SetItemsProcessed(state.iterations() * Batch);
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(device.received.load() - before), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChangesDeliveredOneSubscriber)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
