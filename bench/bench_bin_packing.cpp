// Bin packing of generated designs of the platform's types onto enough DSPs:
// how many DSPs it uses beside a lower bound from the same cost model, how
// its time grows with the design, and how concurrent packings on one shared
// framework scale.
//
//   bench_bin_packing --benchmark_counters_tabular=true
//
// Counters: "dsps" used, "bound" the lower bound (for every resource the
// ceiling of the design's total need over what one DSP offers after the
// framework's share; the largest of these), "limit" 1.25 x bound + 1.

#include "Compiler/Core/BinPacking.h"
#include "ZorvaPackingFigures.h"
#include "Compiler/Ryn/RynDspFramework.h"
#include "Compiler/ZorvaPlatform/ZorvaDspFramework.h"
#include "Compiler/ZorvaPlatform/testsupport/ZorvaDesigns.h"
#include "Log/Log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr XModel::DspSettings kBenchSettings{48000, 32};

zorva::ZorvaDspFramework& sharedFramework()
{
    static zorva::ZorvaDspFramework framework;
    return framework;
}

struct Design {
    std::vector<std::shared_ptr<XModel::ModelGraph>> graphs;
    std::size_t bound = 0;
    std::size_t dsps = 0; // offered
};

const Design& design(std::size_t objects)
{
    static std::mutex mutex;
    static std::map<std::size_t, Design> designs;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = designs.find(objects);
    if (it == designs.end()) {
        Design d;
        d.graphs = zorva::testsupport::generatedDesign(objects, 20261220);
        d.bound = benchpack::lowerBound(sharedFramework().ryn(), kBenchSettings, d.graphs,
                                          zorva::testsupport::designDsp(1)->capacity());
        d.dsps = 2 * d.bound + 4;
        it = designs.emplace(objects, std::move(d)).first;
    }
    return it->second;
}

void BM_BinPack(benchmark::State& state)
{
    const Design& d = design(static_cast<std::size_t>(state.range(0)));
    std::size_t used = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto graphs = zorva::testsupport::copies(d.graphs);
        auto devices = zorva::testsupport::designDsps(d.dsps);
        state.ResumeTiming();
        const bool ok = XModel::binPack(graphs, devices, std::vector<XModel::ResourceSet>(devices.size()),
                                        sharedFramework().ryn(), kBenchSettings, {},
                                        std::make_shared<XModel::Log::NullLogWriter>(), "bench");
        if (!ok)
            state.SkipWithError("packing failed");
        used = benchpack::usedDsps(devices);
    }
    state.counters["objects"] = static_cast<double>(state.range(0));
    state.counters["graphs"] = static_cast<double>(d.graphs.size());
    state.counters["dsps"] = static_cast<double>(used);
    state.counters["bound"] = static_cast<double>(d.bound);
    state.counters["limit"] = 1.25 * static_cast<double>(d.bound) + 1;
    state.SetItemsProcessed(state.iterations());
}

// k packings at once on k threads, each of its own copies, on one shared
// framework; the time is the wall time from start to the last one's end.
// Items are packings, so items_per_second compares with k = 1.
void BM_BinPackConcurrent(benchmark::State& state)
{
    const Design& d = design(static_cast<std::size_t>(state.range(0)));
    const auto k = static_cast<std::size_t>(state.range(1));
    for (auto _ : state) {
        std::vector<std::vector<std::shared_ptr<XModel::ModelGraph>>> graphs;
        std::vector<std::vector<std::shared_ptr<XModel::CompileTarget::Device>>> devices;
        for (std::size_t t = 0; t < k; ++t) {
            graphs.push_back(zorva::testsupport::copies(d.graphs));
            devices.push_back(zorva::testsupport::designDsps(d.dsps));
        }
        std::vector<char> ok(k, 0);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < k; ++t)
            threads.emplace_back([&, t] {
                ok[t] = XModel::binPack(graphs[t], devices[t], std::vector<XModel::ResourceSet>(devices[t].size()),
                                        sharedFramework().ryn(), kBenchSettings, {},
                                        std::make_shared<XModel::Log::NullLogWriter>(), "bench");
            });
        for (auto& thread : threads)
            thread.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (std::count(ok.begin(), ok.end(), 0) != 0)
            state.SkipWithError("packing failed");
    }
    state.counters["threads"] = static_cast<double>(k);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(k));
}

const int kThreads = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));

} // namespace

BENCHMARK(BM_BinPack)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BinPackConcurrent)->Args({1000, 1})->Args({1000, kThreads})->UseManualTime()->Unit(
    benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BinPackConcurrent)->Args({10000, 1})->Args({10000, kThreads})->UseManualTime()->Unit(
    benchmark::kMillisecond)->Iterations(2);
