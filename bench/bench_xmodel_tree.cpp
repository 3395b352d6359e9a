// The model tree's two hot paths, each beside a baseline measured in the
// same run:
//  - findMember among 1,000 parameters of one object, beside a lookup of the
//    same names in a std::unordered_map<std::string, ...>;
//  - a notifying set of a float parameter on a leaf four levels below the
//    device, with two listeners on the device for changes below it, beside
//    the same clamp and store followed by the same three walks up an
//    equal-depth chain of std::function calls (about to change, take-over
//    question, change report), the last one ending in two listener calls.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_tree
//   taskset -c 2 build-bench/bench/bench_xmodel_tree --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "Structure/Devices/Device.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace XModel;

constexpr int kMembers = 1000;

void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(benchcount::allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}

std::vector<std::string> names()
{
    std::vector<std::string> out;
    for (int i = 0; i < kMembers; ++i)
        out.push_back("param" + std::to_string(i * 7919 % kMembers));
    return out;
}

struct Tree {
    Tree() : context(testsupport::makeContext()), device(context.get(), 1, "velmor.bench.Box", "dev")
    {
        definition =
            testsupport::makeDefinition(testsupport::DefinitionFields<float>{.min = 0.0f, .max = 100.0f,
                                                                             .defaultValue = 0.0f, .step = 0.5f,
                                                                             .law = ""}, context.get());
    }

    ModelObject& child(ModelObject& parent, const std::string& name)
    {
        auto* o = new ModelObject(0, "velmor.bench.Box", name);
        parent.addChild(o);
        return *o;
    }

    Parameter<float>& parameter(ModelObject& owner, std::uint16_t index, const std::string& name)
    {
        auto* p = new Parameter<float>(definition.get(), index, &owner);
        p->setName(name);
        owner.addParameter(p, name);
        return *p;
    }

    std::unique_ptr<LibContext> context;
    std::unique_ptr<ParameterDefinition<float>> definition;
    Device device;
};

void BM_UnorderedMapLookup(benchmark::State& state)
{
    std::unordered_map<std::string, void*> map;
    for (int i = 0; i < kMembers; ++i)
        map.emplace("param" + std::to_string(i), &map);
    const std::vector<std::string> keys = names();
    std::size_t i = 0;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        auto found = map.find(keys[i++ % kMembers]);
        benchmark::DoNotOptimize(found);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_UnorderedMapLookup);

void BM_FindMember(benchmark::State& state)
{
    Tree t;
    ModelObject& o = t.child(t.device.getRootObject(), "big");
    for (int i = 0; i < kMembers; ++i)
        t.parameter(o, static_cast<std::uint16_t>(i), "param" + std::to_string(i));
    const std::vector<std::string> keys = names();
    std::size_t i = 0;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        MemberRef ref = o.findMember(keys[i++ % kMembers], MemberKind::Parameter, kAdministratorAddress);
        benchmark::DoNotOptimize(ref);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_FindMember);

float nextValue(std::size_t i) { return static_cast<float>((i * 37) % 200) * 0.5f; }

void BM_StdFunctionChain(benchmark::State& state)
{
    // Five links (leaf, three objects, top) up to the device, which calls two
    // listeners on the change report.
    int heard = 0;
    std::function<void(float&)> listenerA = [&](float&) { ++heard; };
    std::function<void(float&)> listenerB = [&](float&) { ++heard; };
    std::vector<std::function<void(float&)>> up(6);
    up[5] = [&](float& v) {
        listenerA(v);
        listenerB(v);
    };
    for (int level = 4; level >= 0; --level)
        up[static_cast<std::size_t>(level)] = [&, level](float& v) { up[static_cast<std::size_t>(level) + 1](v); };
    std::vector<std::function<bool(float&)>> ask(6);
    ask[5] = [](float&) { return false; };
    for (int level = 4; level >= 0; --level)
        ask[static_cast<std::size_t>(level)] = [&, level](float& v) { return ask[static_cast<std::size_t>(level) + 1](v); };
    float stored = 0.0f;
    std::size_t i = 0;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        float v = nextValue(i++);
        benchmark::DoNotOptimize(v);
        ask[0](v); // about to change
        v = std::clamp(v, 0.0f, 100.0f);
        if (!ask[0](v)) { // take-over question
            const bool changed = v != stored;
            stored = v;
            benchmark::DoNotOptimize(changed);
        }
        up[0](v); // change report
    }
    reportAllocations(state, before);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_StdFunctionChain);

void BM_DeepParameterSet(benchmark::State& state)
{
    Tree t;
    ModelObject& a = t.child(t.device.getRootObject(), "a");
    ModelObject& b = t.child(a, "b");
    ModelObject& c = t.child(b, "c");
    Parameter<float>& leaf = t.parameter(c, 0, "gain");
    int heard = 0;
    const char keys[2] = {};
    for (const char& key : keys)
        t.device.listeners().add<ObjectEvent::ChildParameterChanged>(
            t.device, &key, [&](ModelObject&, ParameterBase&, bool, const GlobalAddress&) { ++heard; });
    t.device.setActive(true);
    std::size_t i = 0;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state)
        leaf.setValue(nextValue(i++), kAdministratorAddress, {.notify = true});
    reportAllocations(state, before);
    state.counters["listener calls/iter"] =
        benchmark::Counter(static_cast<double>(heard), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DeepParameterSet);

} // namespace
