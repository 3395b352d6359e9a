// A firmware package of 200 MB (QCVGTWY_BENCH_MB) end to end on loopback,
// each step beside the tool that does the same job in the same run:
//   - the download over HTTPS (DownloadManager, into a file) beside
//     `curl -o /dev/null` from the same server (and curl into a file);
//   - the MD5 of the package (GetFileChecksum) beside `openssl dgst -md5`;
//   - the extraction (ExtractZipArchive) beside `unzip -q`.
// Run pinned, e.g.
//   taskset -c 2-5 build-bench/bench/bench_gateway_package
// The files live in a temporary folder removed at the end.
#include "deploy/DownloadManager.h"
#include "cloud/HttpSession.h"
#include "cloud/testsupport/HttpsTestServer.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayUtils.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "core/testsupport/TempFolder.h"
#include "core/testsupport/ZipBuilder.h"

#include "messages/FileChecksum.h"

#include <benchmark/benchmark.h>

#include <boost/asio/executor_work_guard.hpp>

#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

// The cast comes before the multiplication, so the product is formed in size_t: 2048 MB gives
// 2147483648, one more than a 32-bit int holds. With the variable unset the result is 200 * 1024 *
// 1024 = 209715200 bytes.
std::size_t PackageBytes()
{
    const char* mb = std::getenv("QCVGTWY_BENCH_MB");
    return static_cast<std::size_t>(mb ? std::atoi(mb) : 200) * 1024 * 1024;
}

// A firmware image: incompressible but for a run of padding, as images are.
std::string Image(std::size_t size)
{
    // The string starts as zeros and the loop overwrites the first three quarters, so the last
    // quarter is the padding. For 209715200 bytes that is 157286400 generated and 52428800 zero.
    std::string image(size, '\0');
    // A fixed seed gives the same image on every run, which keeps runs comparable. It must not be
    // zero: the shifts and xors below would then yield zero for ever.
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    // The bound checks the end of the 8-byte word, not its start, so no write passes the
    // three-quarter mark; a size under 11 gets no generated bytes at all.
    for (std::size_t i = 0; i + 8 <= size * 3 / 4; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&image[i], &x, 8);
    }
    return image;
}

void Run(const std::string& command)
{
    // The exit status is the only sign of failure left once the output is discarded. A failed tool
    // ends the whole run, so its time is not reported as a result.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        std::abort();
}

// The package, its server and the gateway's event loop, once per run.
struct World {
    World()
        : store({{HttpsCaFilePath, certificates.CaFile()}, {"/gateway/filedownload/retryenable", "false"}})
    {
        {
            // The inner scope frees the image as soon as the archive is written, so it takes no
            // memory during the measurements.
            const std::string image = Image(PackageBytes());
            ZipBuilder().File("Manifest.json", "{}").File("fw.bin", image).Write(package);
        }
        server.emplace(&certificates, "server", [this](const HttpsTestServer::Request&) {
            HttpsTestServer::Reply reply;
            reply.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(std::filesystem::file_size(package)) +
                        "\r\n\r\n";
            // The body is streamed from disk in pieces of 1 MiB, so the server does not hold the
            // package in memory.
            reply.more = [this](const HttpsTestServer::Send& send) {
                std::ifstream in(package, std::ios::binary);
                std::string chunk(1 << 20, '\0');
                // The last read usually falls short and sets the stream's fail state, yet its
                // bytes still count through gcount. For 2.5 MiB: two full chunks, a failed read
                // with 524288 bytes that is still sent, then a read of 0 that ends the loop.
                while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
                    if (!send(chunk.substr(0, static_cast<std::size_t>(in.gcount()))))
                        return;
            };
            return reply;
        });
        url = "https://localhost:" + std::to_string(server->Port()) + "/fw/package.zip";
        // The context is registered before the loop thread starts and before any benchmark can
        // create a download.
        SetGatewayIoContext(&io);
        loop = std::thread([this] { io.run(); });
    }
    ~World()
    {
        // The order matters: while the work guard exists run() does not return and the join would
        // block. The context is unregistered only after the loop thread has ended.
        busy.reset();
        loop.join();
        SetGatewayIoContext(nullptr);
    }

    // Declaration order is a dependency order: the store takes the CA file from certificates, and
    // package takes its path from folder. Destruction runs the other way, so the server goes
    // before the folder it reads from.
    LogCapture quiet{ABS_SILENT};
    TempFolder folder{"bench_package"};
    TestCertificates certificates;
    SettingsStore store;
    const std::string package = folder.File("package.zip");
    std::optional<HttpsTestServer> server;
    std::string url;
    boost::asio::io_context io;
    // Without this guard run() would return as soon as the loop had nothing to do, and later
    // downloads would find no thread serving it.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> busy{io.get_executor()};
    std::thread loop;
};

World& TheWorld()
{
    // Built on the first call, which each benchmark makes ahead of its timed loop, so creating the
    // package is not measured.
    static World world;
    return world;
}

void BM_Download(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false, ok = false;
        auto download = std::make_shared<DownloadManager>();
        // Both callbacks refer to locals of this iteration, which is why the iteration cannot end
        // before one has run. They notify with the lock held, so the waiter cannot wake and
        // destroy the condition variable in mid-call.
        download->SetCompletionCallback([&](const std::string&) {
                    std::lock_guard<std::mutex> guard(lock);
                    done = ok = true;
                    ended.notify_all();
                })
            .SetErrorCallback([&](int, const std::string&) {
                std::lock_guard<std::mutex> guard(lock);
                done = true;
                ended.notify_all();
            });
        download->DownloadToFile(world.folder.File("download"), world.url, "package.zip");
        download.reset();
        std::unique_lock<std::mutex> guard(lock);
        // The predicate also covers a download that ended before the wait began.
        ended.wait(guard, [&] { return done; });
        if (!ok)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(world.package)));
}

void BM_CurlDownload(benchmark::State& state)
{
    World& world = TheWorld();
    // With -f curl exits non-zero on an HTTP error, so Run stops instead of timing an error reply.
    // The time includes starting a shell and the tool, as for the other commands here.
    for (auto _ : state)
        Run("curl -sf --cacert " + world.certificates.CaFile() + " -o /dev/null " + world.url);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(world.package)));
}

// The same into a file of the folder the download writes to: what the disk
// adds.
void BM_CurlToFile(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state)
        Run("curl -sf --cacert " + world.certificates.CaFile() + " -o " + world.folder.File("curl.zip") + " " +
            world.url);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(world.package)));
}

void BM_Md5(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state) {
        std::string checksum;
        if (!GetFileChecksum(world.package, checksum))
            state.SkipWithError("checksum failed");
        benchmark::DoNotOptimize(checksum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(world.package)));
}

void BM_OpensslMd5(benchmark::State& state)
{
    World& world = TheWorld();
    for (auto _ : state)
        Run("openssl dgst -md5 " + world.package);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(world.package)));
}

void BM_Extract(benchmark::State& state)
{
    World& world = TheWorld();
    const std::string target = world.folder.File("extracted");
    for (auto _ : state) {
        // Clearing the target is kept off the clock, and each pass extracts into an empty folder.
        // On the first pass there is nothing to remove, which remove_all accepts.
        state.PauseTiming();
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        state.ResumeTiming();
        if (!ExtractZipArchive(world.package, target))
            state.SkipWithError("extraction failed");
    }
    // The rate counts the image written out, not the archive read as in the benchmarks above:
    // three passes at the default size make 629145600 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PackageBytes()));
}

void BM_Unzip(benchmark::State& state)
{
    World& world = TheWorld();
    const std::string target = world.folder.File("unzipped");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(target);
        std::filesystem::create_directories(target);
        state.ResumeTiming();
        // The -o keeps unzip from ever stopping to ask about an existing file.
        Run("unzip -q -o " + world.package + " -d " + target);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PackageBytes()));
}

// Wall time is used because much of the work runs in other threads or child processes, which the
// benchmark thread's CPU time would miss. The fixed count gives both sides of each comparison the
// same three passes.
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Md5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpensslMd5)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
