// The model library's control laws, each beside a bare baseline in the same
// run: a fader position through the "powergain" law (position, clamp, snap)
// beside the same arithmetic written out; the text of a dB value beside
// snprintf("%.1f"); reading "2.5 kHz" beside strtod; and filling a registry
// with the 83 built-in and 12 platform laws. Every heap allocation is
// counted by a replacing operator new and reported per iteration.
//
// Run by hand on a Release build:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_laws && build-bench/bench/bench_xmodel_laws
#include "Laws/ControlLaw.h"
#include "Laws/ControlLawRegistry.h"
#include "Laws/PlatformControlLaws.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>


namespace {

using XModel::ControlLaw;
using XModel::ControlLawRegistry;
using XModel::ControlLawStringFormat;

const ControlLawRegistry& registry()
{
    static const ControlLawRegistry* r = [] {
        auto* filled = new ControlLawRegistry;
        filled->registerBuiltInLaws();
        zorva::registerControlLaws(filled);
        return filled;
    }();
    return *r;
}

template <class T>
const ControlLaw<T>& law(const char* name)
{
    return dynamic_cast<const ControlLaw<T>&>(registry().find(name));
}

std::vector<double> positions()
{
    std::vector<double> p;
    for (int i = 0; i < 1024; ++i)
        p.push_back((i * 37 % 1024) / 1023.0);
    return p;
}

void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(benchcount::allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}

constexpr float kLo = -80.0f;
constexpr float kHi = 10.0f;
constexpr float kStep = 0.1f;

void BM_PowerGainFromNormalized(benchmark::State& state)
{
    const ControlLaw<float>& gain = law<float>("velmor.common.powergain");
    const std::vector<double> xs = positions();
    const ControlLawStringFormat format;
    std::size_t i = 0;
    float current = 0;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        float v = gain.normalizedToValue(xs[i++ & 1023], kLo, kHi, current);
        gain.clampValue(kLo, kHi, true, false, v);
        gain.snapToStep(kLo, kHi, kStep, true, false, current, v, format);
        current = v;
        benchmark::DoNotOptimize(current);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_PowerGainFromNormalized);

// The same arithmetic without a law: square-root travel, clamp, snap.
void BM_PowerGainBaseline(benchmark::State& state)
{
    const std::vector<double> xs = positions();
    std::size_t i = 0;
    for (auto _ : state) {
        const double x = xs[i++ & 1023];
        double d = x == 0 ? -1000.0 : kLo + std::pow(x, 0.5) * (kHi - kLo);
        d = std::clamp(d, -1000.0, 1000.0);
        const double k = d / kStep;
        float v = static_cast<float>(kStep * (k > 0 ? std::floor(k + 0.5) : std::ceil(k - 0.5)));
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_PowerGainBaseline);

void BM_DbText(benchmark::State& state)
{
    const ControlLaw<float>& db = law<float>("velmor.common.db");
    const ControlLawStringFormat format(0, ControlLawStringFormat::UseLawFormat, ControlLawStringFormat::Auto, 0);
    float v = -12.5f;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        std::string text = db.valueToText(v, -1000, 1000, false, false, format);
        benchmark::DoNotOptimize(text.data());
        v = v < 10 ? v + 0.1f : -60;
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_DbText);

void BM_DbTextBaseline(benchmark::State& state)
{
    float v = -12.5f;
    char buf[32];
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
        benchmark::DoNotOptimize(buf);
        v = v < 10 ? v + 0.1f : -60;
    }
}
BENCHMARK(BM_DbTextBaseline);

void BM_ParseKiloHertz(benchmark::State& state)
{
    const ControlLaw<float>& frequency = law<float>("velmor.common.frequency");
    const std::string text = "2.5 kHz";
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        float v = frequency.textToValue(text);
        benchmark::DoNotOptimize(v);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_ParseKiloHertz);

void BM_ParseKiloHertzBaseline(benchmark::State& state)
{
    const std::string text = "2.5 kHz";
    for (auto _ : state) {
        double v = std::strtod(text.c_str(), nullptr);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ParseKiloHertzBaseline);

void BM_FillRegistry(benchmark::State& state)
{
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        ControlLawRegistry r;
        r.registerBuiltInLaws();
        zorva::registerControlLaws(&r);
        benchmark::DoNotOptimize(r.size());
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_FillRegistry);

} // namespace
