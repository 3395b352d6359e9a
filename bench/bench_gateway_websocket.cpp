// 20 WebSocket clients, each sending {"type":"version"} and waiting for its
// reply in a loop, against the gateway's local server (the library started
// by its host, the command end point, the version handler) and, as the
// baseline in the same run, against a bare Boost.Beast echo server on one
// thread that sends each text straight back. Both servers run on one
// thread, as the gateway service runs its event loop. The two take turns,
// five rounds of two seconds each; the figures are the medians over the
// rounds of replies per second and of the 50th and 99th percentile round
// trip. Run pinned, e.g.
//   taskset -c 2-7 build-bench/bench/bench_gateway_websocket
// The gateway log is kept at WARNING, so the per-command INFO record is
// filtered. The targets: the gateway's rate at least half the echo
// server's, its p99 at most twice the echo server's p99 plus 1 ms.
#include "Percentiles.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "WsEchoServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using benchws::EchoServer;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 20;
constexpr auto kRunTime = std::chrono::seconds(2);
constexpr int kRounds = 5;
const std::string kCommand = R"({"type":"version"})";

struct Figures {
    double repliesPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    uint64_t failures = 0;
};

// The clients' closed loops against the server at `port`.
Figures Drive(unsigned short port)
{
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<uint64_t> failures{0};
    std::vector<std::unique_ptr<WsTestClient>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<WsTestClient>(port));
    const Clock::time_point start = Clock::now();
    const Clock::time_point stop = start + kRunTime;
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            std::vector<double>& mine = latencies[i];
            mine.reserve(200000);
            while (Clock::now() < stop) {
                const Clock::time_point sent = Clock::now();
                clients[i]->Send(kCommand);
                if (clients[i]->Read().empty()) {
                    ++failures;
                    return;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& one : latencies)
        all.insert(all.end(), one.begin(), one.end());
    Figures figures;
    figures.failures = failures;
    figures.repliesPerSecond = static_cast<double>(all.size()) / seconds;
    figures.p50Ms = benchfig::Percentile(all, 0.5);
    figures.p99Ms = benchfig::Percentile(all, 0.99);
    clients.clear();
    return figures;
}

Figures gEcho;
Figures gGateway;

// The middle figure of each kind over the rounds.
Figures Median(std::vector<Figures> rounds)
{
    Figures figures;
    figures.repliesPerSecond = benchfig::MiddleOf(rounds, &Figures::repliesPerSecond);
    figures.p50Ms = benchfig::MiddleOf(rounds, &Figures::p50Ms);
    figures.p99Ms = benchfig::MiddleOf(rounds, &Figures::p99Ms);
    for (const Figures& round : rounds)
        figures.failures += round.failures;
    return figures;
}

// The two servers side by side, in alternating rounds, so a change of the
// machine's load during the run weighs on both alike.
void BM_GatewayBesideEcho(benchmark::State& state)
{
    EchoServer echo;
    const unsigned short port = GatewayTestHost::FreePort();
    GatewayTestHost host({{"/gateway/connectioninfo/webendpointport", std::to_string(port)},
                          {"/configuration/device/guid", "0a1b2c3d-0000-4000-8000-00000000abcd"}},
                         ABS_WARNING);
    if (!host.Start()) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    std::vector<Figures> echoRounds;
    std::vector<Figures> gatewayRounds;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            echoRounds.push_back(Drive(echo.Port()));
            gatewayRounds.push_back(Drive(port));
        }
    }
    gEcho = Median(echoRounds);
    gGateway = Median(gatewayRounds);
    state.counters["echo_replies_per_s"] = gEcho.repliesPerSecond;
    state.counters["echo_p50_ms"] = gEcho.p50Ms;
    state.counters["echo_p99_ms"] = gEcho.p99Ms;
    state.counters["gw_replies_per_s"] = gGateway.repliesPerSecond;
    state.counters["gw_p50_ms"] = gGateway.p50Ms;
    state.counters["gw_p99_ms"] = gGateway.p99Ms;
    state.counters["failures"] = static_cast<double>(gEcho.failures + gGateway.failures);
}

BENCHMARK(BM_GatewayBesideEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool rate = gGateway.repliesPerSecond >= 0.5 * gEcho.repliesPerSecond;
    const bool tail = gGateway.p99Ms <= 2 * gEcho.p99Ms + 1.0;
    std::fprintf(stderr,
                 "gateway %.0f replies/s (p99 %.3f ms) vs echo %.0f replies/s (p99 %.3f ms): rate %.0f%% of echo "
                 "[%s, target >= 50%%], p99 %s (target <= %.3f ms)\n",
                 gGateway.repliesPerSecond, gGateway.p99Ms, gEcho.repliesPerSecond, gEcho.p99Ms,
                 gEcho.repliesPerSecond > 0 ? 100.0 * gGateway.repliesPerSecond / gEcho.repliesPerSecond : 0.0,
                 rate ? "met" : "MISSED", tail ? "met" : "MISSED", 2 * gEcho.p99Ms + 1.0);
    return 0;
}
