// What an activation through the C interface costs as a design grows in one
// direction, each size beside the smallest in the same run: a class of N
// sibling objects, one object of N device abstractions (10,000 to 100,000
// each) and one of N parameters (6,000 and 60,000). The counter "per_item"
// is the time of one activation divided by the members it built: flat over
// the sizes when an activation costs what it builds. "bytes_per_item" is
// what the activation added to the heap, divided the same way: the figures
// the design budget's weights stand on.
//
// Beside them, one object created through the C interface on a device that
// already holds 1,000 to 100,000 objects (BM_ObjectCreatedOneByOne, 2,000
// creates timed after 100 untimed; medians of 3 runs, one core, load 4-5).
// Each create's class build weighs the tree it joins: while that walked the
// whole tree, a create beside 1,000 / 10,000 / 50,000 / 100,000 objects took
// 111 / 278 / 2,262 / 5,677 us (into an empty folder of the same tree 99 /
// 283 / 1,851 / 4,882 us), so N creates one by one cost N^2; with the weight
// the root keeps, 8.9 / 10.2 / 10.5 / 15.0 us (into the empty folder 15.1 /
// 14.7 / 10.7 / 10.4 us), flat over the tree's size.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON
//   cmake --build build-rel --target bench_xmodel_activation_scale
//   taskset -c 2 build-rel/bench/bench_xmodel_activation_scale
#include "DeviceManager/StartupRegistration.h"
#include "Host/ZorvaInterCom.h"
#include "Host/ZorvaInterComAccess.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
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
// text's body) and the class "velmor.bench.Leaf" of `leaf`, and answers
// whether the activation held; `grown` is what the activation added to the
// heap.
bool activateWide(const std::string& members, const std::string& leaf, double& grown)
{
    XModel::registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    const std::string leafClass = "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Leaf\">" + leaf +
                                  "</ProcessingObject>";
    libXDataFreePointer(libContextAddClassXML(context, leafClass.c_str(), false));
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

void run(benchmark::State& state, const std::string& members, const std::string& leaf = {})
{
    double grown = 0;
    for (auto _ : state)
        if (!activateWide(members, leaf, grown))
            state.SkipWithError("the activation failed");
    state.counters["bytes_per_item"] = grown / static_cast<double>(state.range(0));
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// Runs the activation of a class body of range(0) members, the i-th of
// them the element's text for i.
std::string repeated(std::int64_t count, const std::function<std::string(const std::string&)>& element)
{
    std::string members;
    for (std::int64_t i = 0; i < count; ++i)
        members += element(std::to_string(i));
    return members;
}

void runRepeated(benchmark::State& state, const std::function<std::string(const std::string&)>& element)
{
    run(state, repeated(state.range(0), element));
}

std::string parameterElement(const std::string& i)
{
    return "<Parameter Name=\"p" + i + "\" ClassName=\"velmor.common.float\"/>";
}

void BM_SiblingObjects(benchmark::State& state)
{
    runRepeated(state, [](const std::string& i) {
        return "<ObjectInstance Name=\"o" + i + "\" ClassName=\"velmor.bench.Leaf\"/>";
    });
}
BENCHMARK(BM_SiblingObjects)->Arg(10'000)->Arg(25'000)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_DeviceAbstractionsInOneObject(benchmark::State& state)
{
    runRepeated(state, [](const std::string& i) {
        return "<DeviceAbstraction Name=\"v" + i + "\" TypeName=\"KelZorvaVolumeDA\"/>";
    });
}
BENCHMARK(BM_DeviceAbstractionsInOneObject)
    ->Arg(10'000)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_PortsInOneObject(benchmark::State& state)
{
    runRepeated(state, [](const std::string& i) { return "<Input Name=\"in" + i + "\" Type=\"Audio\"/>"; });
}
BENCHMARK(BM_PortsInOneObject)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Parameter indexes are 16 bits: 60,000 is near the most one object holds.
void BM_ParametersInOneObject(benchmark::State& state)
{
    runRepeated(state, parameterElement);
}
BENCHMARK(BM_ParametersInOneObject)->Arg(6'000)->Arg(60'000)->Unit(benchmark::kMillisecond)->Iterations(1);

// range(0) objects of a class of 1,000 parameters: "per_item" and
// "bytes_per_item" per parameter.
void BM_ObjectsOfAThousandParameters(benchmark::State& state)
{
    const std::string objects = repeated(state.range(0), [](const std::string& i) {
        return "<ObjectInstance Name=\"o" + i + "\" ClassName=\"velmor.bench.Leaf\"/>";
    });
    run(state, objects, repeated(1000, parameterElement));
    state.counters["bytes_per_item"] = state.counters["bytes_per_item"] / 1000.0;
    state.counters["per_item"] = benchmark::Counter(static_cast<double>(state.range(0) * 1000),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ObjectsOfAThousandParameters)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One object of a class of 10 parameters created through the C interface,
// one call a create, on a device whose design already holds range(0)
// objects in its folder "Audio" (a class build outside an activation
// weighs the tree as it starts): flat over the sizes when a create costs
// what it builds. The new objects go into "Audio" beside the others
// (range(1) 0) or into the empty folder "Logic" (1).
void BM_ObjectCreatedOneByOne(benchmark::State& state)
{
    XModel::registerPlatformStartup();
    const std::int32_t context = libContextCreate(0);
    const std::string leafClass = "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Leaf\">" +
                                  repeated(10, parameterElement) + "</ProcessingObject>";
    libXDataFreePointer(libContextAddClassXML(context, leafClass.c_str(), false));
    libXDataFreePointer(
        libContextAddClassXML(context, "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Box\"/>", false));
    const std::string wide = "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Wide\">" +
                             repeated(state.range(0),
                                      [](const std::string& i) {
                                          return "<ObjectInstance Name=\"o" + i +
                                                 "\" ClassName=\"velmor.bench.Box\"/>";
                                      }) +
                             "</ProcessingObject>";
    libXDataFreePointer(libContextAddClassXML(context, wide.c_str(), false));
    const std::int32_t device = libDeviceCreate(context, "wide", "velmor.bench.Box", 0);
    // Objects are created under the folders "Audio" and "Logic".
    const char* const design = "<Design Version=\"1\" Name=\"d\"><QuintrelDevice Name=\"wide\" "
                               "ClassName=\"velmor.bench.Box\"><ObjectInstance Name=\"Audio\" "
                               "ClassName=\"velmor.bench.Wide\"/><ObjectInstance Name=\"Logic\" "
                               "ClassName=\"velmor.bench.Box\"/></QuintrelDevice></Design>";
    if (!libDeviceActivateDesignFile(device, design, 0))
        state.SkipWithError("the activation failed");
    // A settings record of no pairs: its count alone.
    char noPairs[4] = {0, 0, 0, 0};
    XData none{noPairs, 4, 0, nullptr};
    const std::string folder = state.range(1) == 0 ? "/Audio/n" : "/Logic/n";
    std::int64_t made = 0;
    // The first creates after the activation pay the heap's tidying of
    // what the activation freed: a cost once, not one of a create.
    for (int i = 0; i < 100; ++i)
        libRouterObjectCreate(device, (folder + std::to_string(made++)).c_str(), "velmor.bench.Leaf", &none);
    for (auto _ : state) {
        const std::string path = folder + std::to_string(made++);
        if (!libRouterObjectCreate(device, path.c_str(), "velmor.bench.Leaf", &none))
            state.SkipWithError("the create failed");
    }
    libDeviceDestroy(device);
    libContextDestroy(context);
}
BENCHMARK(BM_ObjectCreatedOneByOne)
    ->ArgsProduct({{1'000, 10'000, 50'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

} // namespace
