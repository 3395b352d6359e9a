// Pipelined "get"s through the C interface as a host drives it: the host
// thread posts a window of requests with libOnRouteMessage, the device's
// worker answers each from the model, and the host takes the replies with
// libRouterRequestWaitFor. Beside it, in the same run, an echo through the
// same two hand-offs (the device queue in, the host request queue out)
// whose server side answers a fixed reply without touching the model.
//
// A file read of 1 MiB in 64 KiB blocks through the same road, the host
// thread's client transfer acknowledging each block, beside the bound it
// stands on in the same run: one "get" at a time through the model, whose
// round trips per second times the block size are what a transfer that
// waits for each block could reach. Each read is followed by as many single
// gets as the file has blocks, timed apart, so that both figures see the
// same load ("share_of_bound" is the read's rate over the bound's).
//
// Run by hand, pinned: taskset -c 2,3 ./bench_xmodel_pipeline
#include "DeviceManager/DeviceManager.h"
#include "Host/HostRequest.h"
#include "DeviceLink/ClientFileTransfer.h"
#include "Link/ICMessageCodec.h"
#include "DeviceManager/LinkQueues.h"
#include "DeviceLink/LinkSend.h"
#include "Link/XModelDeviceQueue.h"
#include "Link/testsupport/RecordingLinkDevice.h"
#include "DeviceManager/StartupRegistration.h"
#include "Storage/MemDataBlockProvider.h"
#include "Host/ZorvaInterCom.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace XModel;

namespace {

constexpr int kWindow = 64;
constexpr std::uint64_t kFileBlock = 64 * 1024;
constexpr std::size_t kFileSize = 1024 * 1024;
constexpr std::int32_t kEchoHandle = 0x7000'0001;

int replies = 0;
void countReply(std::int32_t kind, std::int32_t, std::int32_t, const char*, std::int32_t)
{
    replies += kind == static_cast<std::int32_t>(HostRequestKind::Send);
}

// One running device with a float parameter "/Level", its two peers
// accepted: 5 (binary) and -5 (JSON).
struct ModelDevice {
    ModelDevice()
    {
        // The static library's start-up registration is not linked in by
        // itself.
        registerPlatformStartup();
        context = libContextCreate(0);
        libXDataFreePointer(libContextAddClassXML(
            context,
            R"(<ProcessingObject Version="1" ClassName="velmor.bench.Amp">)"
            R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/></ProcessingObject>)",
            false));
        handle = libDeviceCreate(context, "amp", "velmor.bench.Amp", 0);
        running = libDeviceActivateDesignFile(
            handle, R"(<Design Version="1" Name="d"><QuintrelDevice Name="amp" ClassName="velmor.bench.Amp"/></Design>)",
            0);
        libRouterServiceActive(true);
        libOnAccept(handle, 5, "peer");
        libOnAccept(handle, -5, "peer");
    }
    std::int32_t context = 0;
    std::int32_t handle = 0;
    bool running = false;
};

ModelDevice& modelDevice()
{
    static ModelDevice device;
    return device;
}

// The echo: a queue of its own whose server side answers every "get" with
// a fixed reply.
struct EchoDevice {
    EchoDevice()
    {
        device.server.onGet = [](std::int32_t connection, const std::string& path, std::int32_t format) {
            auto reply = std::make_shared<ICMessageGetRsp>();
            reply->path = path;
            reply->format = format;
            reply->value = ValueWithMembers(AnyValue(-12.5));
            sendICMessage(kEchoHandle, connection, reply);
        };
        registerDeviceQueue(kEchoHandle, &queue);
        queue.startWorker();
    }
    testsupport::FakeDevice device;
    XModelDeviceQueue queue{&device, 0};
};

EchoDevice& echoDevice()
{
    static EchoDevice device;
    return device;
}

void pipeline(benchmark::State& state, std::int32_t handle, int window = kWindow)
{
    const std::int32_t connection = static_cast<std::int32_t>(state.range(0));
    ICMessageGet get;
    get.path = "/Level";
    get.format = 2;
    const std::string bytes = encodeICMessage(connection, get);
    for (auto _ : state) {
        replies = 0;
        for (int i = 0; i < window; ++i)
            libOnRouteMessage(handle, connection, bytes.data(), static_cast<std::int32_t>(bytes.size()));
        while (replies < window)
            libRouterRequestWaitFor(100, &countReply);
    }
    state.SetItemsProcessed(state.iterations() * window);
    state.SetLabel(connection < 0 ? "json" : "binary");
}

void BM_PipelinedGetThroughTheModel(benchmark::State& state)
{
    if (!modelDevice().running) {
        state.SkipWithError("the device did not activate");
        return;
    }
    pipeline(state, modelDevice().handle);
}
void BM_EchoWithTheSameHandOffs(benchmark::State& state)
{
    modelDevice();
    echoDevice();
    pipeline(state, kEchoHandle);
}

// The bound of a transfer that waits for each block: the counter
// "bound_bytes_per_second" is round trips per second times 64 KiB, in the
// same 1024-based units as the transfer's bytes_per_second.
void BM_OneGetAtATimeThroughTheModel(benchmark::State& state)
{
    if (!modelDevice().running) {
        state.SkipWithError("the device did not activate");
        return;
    }
    pipeline(state, modelDevice().handle, 1);
    state.counters["bound_bytes_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFileBlock, benchmark::Counter::kIsRate,
                           benchmark::Counter::OneK::kIs1024);
}

// One client transfer of the host thread against the device's server side:
// its records go in with libOnRouteMessage, the device's come back through
// libRouterRequestWaitFor.
struct HostTransfer {
    std::int32_t handle;
    std::int32_t connection;
    MemDataBlockProvider local;
    std::unique_ptr<ClientFileTransfer> transfer;
    ClientFileTransfer::Outcome outcome;

    static HostTransfer* current;
    static void hear(std::int32_t kind, std::int32_t, std::int32_t connection, const char* data, std::int32_t length)
    {
        if (kind != static_cast<std::int32_t>(HostRequestKind::Send) || current->outcome)
            return;
        const ICMessagePtr record = decodeICMessage(connection, data, static_cast<std::size_t>(length));
        if (record)
            current->outcome = current->transfer->handle(*record);
    }

    // Runs one copy to its end; its outcome.
    std::string copy(ClientFileTransfer::Direction direction, const std::string& path)
    {
        current = this;
        outcome.reset();
        transfer = std::make_unique<ClientFileTransfer>(
            direction, &local, path, kFileBlock, [this](const ICMessagePtr& record) {
                const std::string bytes = encodeLinkRecord(connection, *record);
                libOnRouteMessage(handle, connection, bytes.data(), static_cast<std::int32_t>(bytes.size()));
            });
        outcome = transfer->start();
        while (!outcome)
            libRouterRequestWaitFor(100, &hear);
        return *outcome;
    }
};
HostTransfer* HostTransfer::current = nullptr;

void BM_GetFile1MiBIn64KiBBlocks(benchmark::State& state)
{
    if (!modelDevice().running) {
        state.SkipWithError("the device did not activate");
        return;
    }
    HostTransfer host{modelDevice().handle, static_cast<std::int32_t>(state.range(0)), {}, {}, {}};
    std::string bytes(kFileSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    host.local.writeBlockFromString("/bench", bytes);
    if (host.copy(ClientFileTransfer::Direction::Put, "/bench") != "") {
        state.SkipWithError("the file could not be placed on the device");
        return;
    }
    ICMessageGet get;
    get.path = "/Level";
    get.format = 2;
    const std::string getBytes = encodeICMessage(host.connection, get);
    using Clock = std::chrono::steady_clock;
    Clock::duration readTime{};
    Clock::duration boundTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (host.copy(ClientFileTransfer::Direction::Get, "/bench") != "") {
            state.SkipWithError("the read failed");
            return;
        }
        const Clock::time_point read = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(read - start).count());
        readTime += read - start;
        for (std::size_t block = 0; block < kFileSize / kFileBlock; ++block) {
            replies = 0;
            libOnRouteMessage(host.handle, host.connection, getBytes.data(), static_cast<std::int32_t>(getBytes.size()));
            while (replies < 1)
                libRouterRequestWaitFor(100, &countReply);
        }
        boundTime += Clock::now() - read;
    }
    if (boundTime.count() > 0 && readTime.count() > 0) {
        const double bound = static_cast<double>(state.iterations()) * kFileSize /
                             std::chrono::duration<double>(boundTime).count();
        state.counters["bound_bytes_per_second"] = bound / (1024.0 * 1024 * 1024);
        state.counters["share_of_bound"] =
            std::chrono::duration<double>(boundTime).count() / std::chrono::duration<double>(readTime).count();
    }
    std::string copied;
    host.local.readBlockToString("/bench", copied);
    if (copied != bytes)
        state.SkipWithError("the copy differs");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    state.SetLabel(host.connection < 0 ? "json" : "binary");
}

} // namespace

BENCHMARK(BM_EchoWithTheSameHandOffs)->Arg(5)->Arg(-5)->UseRealTime();
BENCHMARK(BM_PipelinedGetThroughTheModel)->Arg(5)->Arg(-5)->UseRealTime();
BENCHMARK(BM_OneGetAtATimeThroughTheModel)->Arg(5)->Arg(-5)->UseRealTime();
BENCHMARK(BM_GetFile1MiBIn64KiBBlocks)->Arg(5)->Arg(-5)->UseManualTime()->Unit(benchmark::kMillisecond);
