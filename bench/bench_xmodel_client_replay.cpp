// The client side's deferred requests: 1,000 "get"s asked for before the
// connection to the other device exists, sent when the host reports it
// open, beside the same 1,000 asked for on a connection already open, in
// the same run. Both are taken off the host request queue as a host does.
//
// Run by hand, pinned: taskset -c 2 ./bench_xmodel_client_replay
#include "DeviceManager/DeviceManager.h"
#include "Host/HostRequest.h"
#include "Link/ParameterClient.h"
#include "DeviceLink/SimulationClientAdapter.h"
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"

#include <benchmark/benchmark.h>

using namespace XModel;

namespace {

constexpr int kRequests = 1000;
constexpr std::int32_t kConnection = 7;

int sent = 0;
void countSend(std::int32_t kind, std::int32_t, std::int32_t, const char*, std::int32_t)
{
    sent += kind == static_cast<std::int32_t>(HostRequestKind::Send);
}

void drain()
{
    while (hostRequestQueue().size() > 0)
        libRouterRequestWaitFor(0, &countSend);
}

// A device of the library with its client side; nothing runs on its worker,
// the benchmark plays both the model object and the host.
struct ClientDevice {
    ClientDevice()
    {
        registerPlatformStartup();
        context = libContextCreate(0);
        handle = libDeviceCreate(context, "A", "QuintrelRoot", 0);
        libRouterServiceActive(true);
    }
    SimulationClientAdapter& client() { return *DeviceManager::instance().getDevice(handle)->simulationClient(); }
    std::int32_t context = 0;
    std::int32_t handle = 0;
};

ClientDevice& clientDevice()
{
    static ClientDevice device;
    return device;
}

void BM_DeferredRequestsReplayedAfterOneConnect(benchmark::State& state)
{
    ClientDevice& device = clientDevice();
    for (auto _ : state) {
        DeviceLock locked = lockDevice(device.handle);
        SimulationClientAdapter& client = device.client();
        auto level = client.getParameterClient("//B/Level");
        for (int i = 0; i < kRequests; ++i)
            level->get(2);
        sent = 0;
        client.handleConnection(kConnection, "B");
        drain();
        if (sent != kRequests)
            state.SkipWithError("not every deferred request was sent");
        client.handleClose(kConnection);
        level.reset();
        drain();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void BM_DirectRequestsOnAnOpenConnection(benchmark::State& state)
{
    ClientDevice& device = clientDevice();
    DeviceLock locked = lockDevice(device.handle);
    SimulationClientAdapter& client = device.client();
    auto level = client.getParameterClient("//B/Level");
    client.handleConnection(kConnection, "B");
    drain();
    for (auto _ : state) {
        sent = 0;
        for (int i = 0; i < kRequests; ++i)
            level->get(2);
        drain();
        if (sent != kRequests)
            state.SkipWithError("not every request was sent");
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
    client.handleClose(kConnection);
    level.reset();
    drain();
}

} // namespace

BENCHMARK(BM_DirectRequestsOnAnOpenConnection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeferredRequestsReplayedAfterOneConnect)->Unit(benchmark::kMicrosecond);
