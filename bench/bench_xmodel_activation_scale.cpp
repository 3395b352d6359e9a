// What an activation through the C interface costs as a design grows in one
// direction, each size beside the smallest in the same run: a class of N
// sibling objects (10,000 to 100,000), and one object of K device
// abstractions (1,000 to 16,000). The counter "per_item" is the time of one
// activation divided by the objects or abstractions it built: flat over the
// sizes when an activation costs what it builds.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON
//   cmake --build build-rel --target bench_xmodel_activation_scale
//   taskset -c 2 build-rel/bench/bench_xmodel_activation_scale
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <malloc.h>
#include <string>

namespace {

const char* const kDesign = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"wide\" "
                            "ClassName=\"velmor.bench.Box\"><ObjectInstance Name=\"W\" "
                            "ClassName=\"velmor.bench.Wide\"/></QuintrelDevice></Design>";

// The bytes the heap has handed out and not had back.
double heapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

// Activates one device of "velmor.bench.Wide", made of `members` (the class
// text's body), and answers whether the activation held; `grown` is what
// the activation added to the heap.
bool activateWide(const std::string& members, double& grown)
{
    XModel::registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    libXDataFreePointer(libContextAddClassXML(
        context, "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Leaf\"/>", false));
    libXDataFreePointer(
        libContextAddClassXML(context, "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Box\"/>", false));
    const std::string wide = "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Wide\">" + members +
                             "</ProcessingObject>";
    libXDataFreePointer(libContextAddClassXML(context, wide.c_str(), false));
    const std::int32_t device = libDeviceCreate(context, "wide", "velmor.bench.Box", 0);
    const double before = heapInUse();
    const bool held = libDeviceActivateDesignFile(device, kDesign, 0);
    grown = heapInUse() - before;
    libDeviceDestroy(device);
    libContextDestroy(context);
    return held;
}

void run(benchmark::State& state, const std::string& members)
{
    double grown = 0;
    for (auto _ : state)
        if (!activateWide(members, grown))
            state.SkipWithError("the activation failed");
    state.counters["bytes_per_item"] = grown / static_cast<double>(state.range(0));
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_SiblingObjects(benchmark::State& state)
{
    std::string members;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        members += "<ObjectInstance Name=\"o" + std::to_string(i) + "\" ClassName=\"velmor.bench.Leaf\"/>";
    run(state, members);
}
BENCHMARK(BM_SiblingObjects)->Arg(10'000)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DeviceAbstractionsInOneObject(benchmark::State& state)
{
    std::string members;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        members += "<DeviceAbstraction Name=\"v" + std::to_string(i) + "\" TypeName=\"KelZorvaVolumeDA\"/>";
    run(state, members);
}
BENCHMARK(BM_DeviceAbstractionsInOneObject)->Arg(10'000)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ParametersInOneObject(benchmark::State& state)
{
    std::string members;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        members += "<Parameter Name=\"p" + std::to_string(i) +
                   "\" ClassName=\"velmor.common.float\"/>";
    run(state, members);
}
BENCHMARK(BM_ParametersInOneObject)->Arg(6'000)->Arg(60'000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
