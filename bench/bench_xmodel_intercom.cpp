// The C interface's own costs, each beside the floor it stands on, measured
// in the same run:
// - a trivial export (libContextFind of a present device) with the API log
//   off, beside the manager lookup it wraps, lock included;
// - handing out a 1 KB result record, beside malloc and memcpy of the bytes;
// - one million requests queued by a device thread and drained by a host
//   thread through libRouterRequestWaitFor, beside a bare mutex and
//   condition-variable queue of strings doing the same.
//
// Run by hand on a Release build, pinned:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_intercom
//   taskset -c 2,3 build-bench/bench/bench_xmodel_intercom
#include "DeviceManager/DeviceManager.h"
#include "Host/HostRequest.h"
#include "Stream/MemoryStream.h"
#include "Host/XData.h"
#include "Host/ZorvaInterCom.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace XModel;

std::int32_t benchDevice()
{
    static const std::int32_t handle = [] {
        DeviceManager& manager = DeviceManager::instance();
        const std::int32_t context = libContextCreate(0);
        const std::int32_t device = manager.nextDeviceHandle();
        manager.insertDevice(context,
                             std::make_unique<ICDevice>(manager.getContext(context).get(), device, "QuintrelRoot",
                                                        "Bench", device),
                             device);
        return device;
    }();
    return handle;
}

void BM_ExportLogOff(benchmark::State& state)
{
    const std::int32_t device = benchDevice();
    libApiLoggingEnable(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(libContextFind(device));
}
BENCHMARK(BM_ExportLogOff);

void BM_ExportBaselineDirectCall(benchmark::State& state)
{
    const std::int32_t device = benchDevice();
    DeviceManager& manager = DeviceManager::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.contextOfDevice(device));
}
BENCHMARK(BM_ExportBaselineDirectCall);

void BM_HandOut1KRecord(benchmark::State& state)
{
    MemoryStream stream(100);
    const std::string kilobyte(1020, 'x');
    stream.writeString(kilobyte);
    for (auto _ : state) {
        XData* record = Interop::streamResult(stream);
        benchmark::DoNotOptimize(record);
        Interop::freeHanded(record);
    }
}
BENCHMARK(BM_HandOut1KRecord);

void BM_HandOutBaselineMallocMemcpy(benchmark::State& state)
{
    MemoryStream stream(100);
    stream.writeString(std::string(1020, 'x'));
    for (auto _ : state) {
        void* block = std::malloc(stream.size());
        std::memcpy(block, stream.data(), stream.size());
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_HandOutBaselineMallocMemcpy);

constexpr int kRequests = 1'000'000;

int drained = 0;
void onRequest(std::int32_t, std::int32_t, std::int32_t, const char*, std::int32_t length)
{
    drained += length > 0 ? 1 : 0;
}

void BM_HostQueueMillion(benchmark::State& state)
{
    libRouterServiceActive(true);
    for (auto _ : state) {
        drained = 0;
        std::thread host([] {
            while (drained < kRequests)
                libRouterRequestWaitFor(1000, &onRequest);
        });
        for (int i = 0; i < kRequests; ++i)
            enqueueHostRequestSend(2, 1, "payload-bytes");
        host.join();
    }
    libRouterServiceActive(false);
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_HostQueueMillion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_HostQueueBaselineBareQueue(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> queue;
    for (auto _ : state) {
        std::thread host([&] {
            for (int taken = 0; taken < kRequests;) {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !queue.empty(); });
                std::string item = std::move(queue.front());
                queue.pop_front();
                lock.unlock();
                benchmark::DoNotOptimize(item);
                ++taken;
            }
        });
        for (int i = 0; i < kRequests; ++i) {
            {
                std::lock_guard lock(mutex);
                queue.emplace_back("payload-bytes");
            }
            ready.notify_one();
        }
        host.join();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(BM_HostQueueBaselineBareQueue)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
