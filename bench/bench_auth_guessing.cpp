// Guessing the verification code across connections, run by hand: a
// guesser opens a fresh connection for every try, at the connection rate
// the red team reached (13,035 a second), from one address and from many.
// The figure is the proofs the device still looks at per second of the
// guesser's time, after the first minute, through the per-peer count the
// discovery service asks before it checks a proof; and the time one
// decision takes.

#include "discovery/PeerProofFailures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

using namespace Quintrel;

namespace {

constexpr int64_t kConnectionsPerSecond = 13035;

// Checked proofs per second over `seconds` of the guesser's time, from
// `addresses` addresses taken in turn.
double CheckedPerSecond(uint32_t addresses, int64_t seconds)
{
    PeerProofFailures failures;
    const auto step = std::chrono::nanoseconds(1000000000 / kConnectionsPerSecond);
    PeerProofFailures::TimePoint now{};
    const auto warmEnd = now + std::chrono::seconds(60);
    const auto end = warmEnd + std::chrono::seconds(seconds);
    uint64_t checked = 0;
    for (uint64_t i = 0; now < end; ++i, now += step) {
        const boost::asio::ip::address_v4 peer(0x0A000000u + static_cast<uint32_t>(i % addresses));
        if (!failures.MayCheck(peer, now))
            continue;
        failures.Fail(peer, now);
        if (now >= warmEnd)
            ++checked;
    }
    return static_cast<double>(checked) / static_cast<double>(seconds);
}

void BM_GuessesPerSecondAcrossConnections(benchmark::State& state)
{
    const auto addresses = static_cast<uint32_t>(state.range(0));
    double rate = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rate = CheckedPerSecond(addresses, 600));
    state.counters["checked_per_s"] = rate;
}
BENCHMARK(BM_GuessesPerSecondAcrossConnections)->Arg(1)->Arg(100)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OneDecision(benchmark::State& state)
{
    PeerProofFailures failures;
    PeerProofFailures::TimePoint now{};
    uint32_t i = 0;
    for (auto _ : state) {
        const boost::asio::ip::address_v4 peer(0x0A000000u + (++i % 100000));
        now += std::chrono::microseconds(77);
        if (failures.MayCheck(peer, now))
            failures.Fail(peer, now);
    }
}
BENCHMARK(BM_OneDecision);

} // namespace

BENCHMARK_MAIN();
