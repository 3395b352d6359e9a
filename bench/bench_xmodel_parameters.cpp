// A float parameter's set and get through an owner that counts every hook,
// each beside a bare clamp-and-store loop over the same values in the same
// run. The set runs the whole path: write access, the owner's state, the
// about-to-change hook, the law's clamp and snap to the step, the change
// test, the take-over hook and the change report; the get checks read
// access and runs the read and get hooks. Every heap allocation is counted
// by a replacing operator new and reported per iteration, and the size of a
// parameter without override is reported as a counter.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_parameters
//   taskset -c 2 build-bench/bench/bench_xmodel_parameters --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "Structure/testsupport/RecordingOwner.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using XModel::InternalAddress;
using XModel::Parameter;
using XModel::ParameterDefinition;
using XModel::testsupport::DefinitionFields;
using XModel::testsupport::RecordingOwner;

constexpr float kLo = -80.0f;
constexpr float kHi = 10.0f;
constexpr float kStep = 0.5f;

std::vector<float> values()
{
    std::vector<float> v;
    for (int i = 0; i < 1024; ++i)
        v.push_back(-100.0f + static_cast<float>(i * 37 % 1024) * 0.125f);
    return v;
}

// A definition without a law of its own takes the library's default float
// law, which clamps; "velmor.common.float" also snaps to the step.
struct Fixture {
    explicit Fixture(const char* law = "") : context(XModel::testsupport::makeContext())
    {
        owner.record = false;
        owner.grant(7, 3);
        owner.context = context.get();
        auto filled =
            XModel::testsupport::makeDefinition(DefinitionFields<float>{.min = kLo, .max = kHi, .defaultValue = 0.0f,
                                                                        .step = kStep, .law = law}, context.get());
        definition = *law ? XModel::testsupport::registered(*filled, *context) : std::move(filled);
        parameter = std::make_unique<Parameter<float>>(definition.get(), 1, &owner);
    }

    std::unique_ptr<XModel::LibContext> context;
    RecordingOwner owner;
    std::unique_ptr<ParameterDefinition<float>> definition;
    std::unique_ptr<Parameter<float>> parameter;
};

const InternalAddress kUser(7);

void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(benchcount::allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}

void BM_BareClampAndStore(benchmark::State& state)
{
    const std::vector<float> xs = values();
    float stored = 0.0f;
    std::size_t i = 0;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        float v = xs[i++ & 1023];
        benchmark::DoNotOptimize(v);
        stored = std::clamp(v, kLo, kHi);
        benchmark::DoNotOptimize(stored);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_BareClampAndStore);

void setThroughOwner(benchmark::State& state, const char* law)
{
    Fixture f(law);
    const std::vector<float> xs = values();
    std::size_t i = 0;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state)
        f.parameter->setValue(xs[i++ & 1023], kUser, {.notify = true});
    reportAllocations(state, before);
    benchmark::DoNotOptimize(f.parameter->storedValue());
    state.counters["hooks/iter"] = benchmark::Counter(
        static_cast<double>(f.owner.count(RecordingOwner::Hook::Changed)), benchmark::Counter::kAvgIterations);
    state.counters["sizeof(Parameter<float>)"] = static_cast<double>(sizeof(Parameter<float>));
}

void BM_ParameterSet(benchmark::State& state)
{
    setThroughOwner(state, "");
}
BENCHMARK(BM_ParameterSet);

void BM_ParameterSetSnapping(benchmark::State& state)
{
    setThroughOwner(state, "velmor.common.float");
}
BENCHMARK(BM_ParameterSetSnapping);

void BM_ParameterGet(benchmark::State& state)
{
    Fixture f;
    f.parameter->setValue(3.5f, kUser, {});
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        float v = f.parameter->getValue(kUser, {.notifyRead = true});
        benchmark::DoNotOptimize(v);
    }
    reportAllocations(state, before);
    state.counters["hooks/iter"] = benchmark::Counter(
        static_cast<double>(f.owner.count(RecordingOwner::Hook::OverrideGet)), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ParameterGet);

} // namespace
