// One client's "version" round trip against the gateway's local WebSocket
// server, idle and under each attack a red team ran against the service:
// messages of 16 MiB of JSON values, clients that never read their replies,
// a flood of connections beyond the client bound, and clients that
// subscribe to thousands of devices that never come and then leave. The
// figures are the median, 99th percentile and longest round trip of each
// phase; the target is a longest round trip under 50 ms. Run pinned, in
// Release, e.g.
//   taskset -c 2-7 build-bench/bench/bench_gateway_attacks
#include "Percentiles.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPhase = std::chrono::seconds(3);
const std::string kVersion = R"({"type":"version"})";

struct Figures {
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    size_t trips = 0;
};

// The measuring client's round trips for one phase while `attack` runs on
// threads of its own until told to stop.
Figures Measure(unsigned short port, const std::function<void(const std::atomic<bool>& stop)>& attack, int attackers)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; attack && i < attackers; ++i)
        threads.emplace_back([&] { attack(stop); });
    // The attack gets going first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> trips;
    {
        WsTestClient client(port);
        const Clock::time_point end = Clock::now() + kPhase;
        while (Clock::now() < end) {
            const Clock::time_point sent = Clock::now();
            client.Send(kVersion);
            if (client.Read().empty())
                break;
            trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    Figures figures;
    figures.trips = trips.size();
    figures.p50Ms = benchfig::Percentile(trips, 0.5);
    figures.p99Ms = benchfig::Percentile(trips, 0.99);
    figures.maxMs = benchfig::Percentile(trips, 1.0);
    return figures;
}

std::string Guid(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "6f1c2a8e-3b4d-4e5f-9a6b-%012d", n);
    return text;
}

void Report(benchmark::State& state, const char* phase, const Figures& figures)
{
    state.counters[std::string(phase) + "_p50_ms"] = figures.p50Ms;
    state.counters[std::string(phase) + "_p99_ms"] = figures.p99Ms;
    state.counters[std::string(phase) + "_max_ms"] = figures.maxMs;
    std::fprintf(stderr, "%-14s %6zu trips  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  [%s]\n", phase, figures.trips,
                 figures.p50Ms, figures.p99Ms, figures.maxMs, figures.maxMs < 50 ? "under 50 ms" : "OVER 50 ms");
}

void BM_VersionUnderAttack(benchmark::State& state)
{
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const unsigned short port = GatewayTestHost::FreePort();
    GatewayTestHost host({{"/gateway/connectioninfo/webendpointport", std::to_string(port)},
                          {"/configuration/device/guid", "0a1b2c3d-0000-4000-8000-00000000abcd"}},
                         ABS_WARNING);
    if (!host.Start()) {
        state.SkipWithError("the gateway did not start");
        return;
    }
    // 16 MiB of values in one message.
    std::string values = "[0";
    while (values.size() < 16u * 1024u * 1024u - 4)
        values += ",0";
    values += "]";
    for (auto _ : state) {
        Report(state, "idle", Measure(port, nullptr, 0));
        Report(state, "values_16MiB", Measure(port, [&](const std::atomic<bool>& stop) {
            WsTestClient attacker(port);
            while (!stop) {
                attacker.Send(values);
                attacker.Read();
            }
        }, 2));
        Report(state, "no_readers", Measure(port, [&](const std::atomic<bool>& stop) {
            // Asks and never reads: the replies pile up in the gateway.
            WsTestClient attacker(port);
            const std::string padded = R"({"type":"version","pad":")" + std::string(60000, 'x') + R"("})";
            while (!stop) {
                try {
                    attacker.Send(padded);
                } catch (...) {
                    return;
                }
            }
        }, 24));
        Report(state, "connections", Measure(port, [&](const std::atomic<bool>& stop) {
            // Beyond the client bound, over and over.
            while (!stop) {
                std::vector<std::unique_ptr<WsTestClient>> held;
                for (int i = 0; i < 100 && !stop; ++i) {
                    try {
                        held.push_back(std::make_unique<WsTestClient>(port, 2));
                    } catch (...) {
                    }
                }
            }
        }, 6));
        Report(state, "subscriptions", Measure(port, [&](const std::atomic<bool>& stop) {
            // Thousands of devices that never come, then gone.
            while (!stop) {
                WsTestClient attacker(port);
                std::string ids;
                for (int i = 0; i < 3000; ++i)
                    ids += (i ? ",\"" : "\"") + Guid(i) + "\"";
                attacker.Send(R"({"command":"subscribe","data":{"subscriptions":[{"subscriptiontype":"onchange",)"
                              R"("deviceid":[)" + ids + R"(],"request":[{"path":"/a","format":"variant"}]}]}})");
                attacker.Read();
            }
        }, 2));
    }
}

BENCHMARK(BM_VersionUnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
