// The store of many object links at once: the texts a store of N new object
// links hands the linking storage ("Object/L<i>", the record of a link over
// two objects), as one batch of the folder storage (its journal written and
// synced, the files written, one sync of the file system, the journal
// removed), against the same-run baseline of one whole write per link (each
// file written beside, synced and renamed, its folder synced), as a store
// made them before. 8,000 and 100,000 links; the baseline at 8,000 only (at
// 100,000 it runs for minutes). The counter "per_link" is the time of the
// store divided by its links.
#include "Storage/PresetStorage.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace XModel;

namespace {

std::vector<IPresetStorage::Change> objectLinks(int count)
{
    std::vector<IPresetStorage::Change> changes;
    changes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string name = "L" + std::to_string(i);
        changes.push_back({"Object", std::string(), name,
                           R"({"enabled":1,"name":")" + name + R"(","objects":[{"path":"/O)" + std::to_string(i) +
                               R"("},{"path":"/O)" + std::to_string(i + 1) + R"("}],"type":0})"});
    }
    return changes;
}

void store(benchmark::State& state, bool batch)
{
    const auto changes = objectLinks(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<QntlTestSupport::TempFolder>("link-store");
        auto storage = std::make_unique<PresetStorageFile>(folder->Path().string(), "Linking");
        state.ResumeTiming();
        bool stored = true;
        if (batch) {
            stored = storage->apply(changes);
        } else {
            for (const auto& c : changes)
                stored = storage->write(c.type, c.group, c.name, *c.text) && stored;
        }
        state.PauseTiming();
        storage.reset();
        folder.reset();
        state.ResumeTiming();
        if (!stored) {
            state.SkipWithError("the links were not stored");
            break;
        }
    }
    state.counters["per_link"] = benchmark::Counter(static_cast<double>(changes.size()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ObjectLinksOneBatch(benchmark::State& state) { store(state, true); }
void BM_ObjectLinksOneWriteEach(benchmark::State& state) { store(state, false); }

} // namespace

BENCHMARK(BM_ObjectLinksOneWriteEach)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ObjectLinksOneBatch)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
