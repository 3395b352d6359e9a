// The store of many object links at once: the texts a store of N new object
// links hands the linking storage ("Object/L<i>", the record of a link over
// two objects), as one batch of the folder storage (its journal written and
// synced, the files written, one sync of the file system, the journal
// removed), against the same-run baseline of one whole write per link (each
// file written beside, synced and renamed, its folder synced), as a store
// made them before. 8,000 and 100,000 links; the baseline at 8,000 only (at
// 100,000 it runs for minutes). The counter "per_link" is the time of the
// store divided by its links.
//
// And the same through the C interface as a host meets it: a device whose
// design holds "/Linking", N object links over /Audio/G1 and /Audio/G2 made
// with libRouterLinkingObjectCreate, then libDeviceDestroy, which stores
// them all (timed: the destroy alone, the removal of the stored files left
// out; 0 links is its baseline). Making 100,000 links takes minutes of its
// own (each create weighs the whole tree), so 30,000 is the middle row.
//
// Figures (Release, clang, this shared machine at load 9-19; medians of 3
// rounds, the two builds taking turns in one run; wall / CPU):
//   one batch 8,000:          before 1046 / 395 ms, after 571 / 326 ms
//   one batch 100,000:        before 6538 / 4677 ms, after 5544 / 3780 ms
//   destroy, 8,000 links:     before 890 / 471 ms, after 1613 / 397 ms
//   destroy, 30,000 links:    before 2695 / 1847 ms, after 3331 / 1630 ms
//   destroy, 100,000 (1 run): before 9404 / 7279 ms, after 8832 / 5357 ms
// "before" checked the links on each name's way with the root made
// canonical per name (20 % of a batch's samples in perf, 1 % after). The
// destroy's wall time beyond its CPU is the store's syncs, which vary with
// what else this disk writes. The teardown of the link nodes is linear and
// small (at 30,000 links 0.3 s CPU of the destroy's 2.1 s); the 28 s once
// measured for 100,000 counted the removal of the stored files.
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"
#include "Storage/PresetStorage.h"
#include "linking/testsupport/LinkingClasses.h"
#include "testsupport/TempFolder.h"
#include "xModelInterCom/src/Host/testsupport/HostRecords.h"

#include <filesystem>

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

void BM_ObjectLinksStoredAtDeviceDestroy(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // What the shared library does when it is loaded.
    registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    for (const char* const* text = testsupport::kLinkingClassTexts; *text != nullptr; ++text)
        libXDataFreePointer(libContextAddClassXML(context, *text, false));
    for (const char* const* text = testsupport::kLinkedDeviceClassTexts; *text != nullptr; ++text)
        libXDataFreePointer(libContextAddClassXML(context, *text, false));
    const char* const design =
        R"(<Design Version="1" Name="d"><QuintrelDevice Name="ls" ClassName="velmor.linktest.Device"/></Design>)";
    for (auto _ : state) {
        state.PauseTiming();
        // Removed with the timing paused: the removal of N files is no part
        // of the destroy.
        auto kept = std::make_unique<QntlTestSupport::TempFolder>("link-destroy");
        const QntlTestSupport::TempFolder& folder = *kept;
        const std::string store = (folder.Path() / "store").string();
        const std::int32_t device = libDeviceCreate(context, "ls", "velmor.linktest.Device", 0);
        bool made = device != 0 && libDeviceActivateDesignBegin(device, design) &&
            libDeviceActivateDesignLinkingStorage(device, store.c_str()) && libDeviceActivateDesignComplete(device) &&
            libDeviceActivateDesignEnableBusinessLogic(device);
        auto objects = testsupport::textListRecord({"/Audio/G1", "/Audio/G2"});
        for (int i = 0; made && i < count; ++i)
            made = libRouterLinkingObjectCreate(device, ("L" + std::to_string(i)).c_str(), 0, &objects);
        if (!made) {
            state.SkipWithError("the links were not made");
            break;
        }
        state.ResumeTiming();
        libDeviceDestroy(device);
        state.PauseTiming();
        std::size_t files = 0;
        std::error_code none;
        for (std::filesystem::directory_iterator it(folder.Path() / "store" / "Linking" / "Object", none), end;
             !none && it != end; it.increment(none))
            ++files;
        kept.reset();
        state.ResumeTiming();
        if (files != static_cast<std::size_t>(count)) {
            state.SkipWithError("not every link was stored");
            break;
        }
    }
    libContextDestroy(context);
    state.counters["per_link"] = benchmark::Counter(static_cast<double>(count),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
void BM_ObjectLinksOneWriteEach(benchmark::State& state) { store(state, false); }

} // namespace

BENCHMARK(BM_ObjectLinksOneWriteEach)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ObjectLinksOneBatch)->Arg(8000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ObjectLinksStoredAtDeviceDestroy)
    ->Arg(0)
    ->Arg(8000)
    ->Arg(30000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
