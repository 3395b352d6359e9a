// The host's set of a parameter through the C interface beside the C++ set
// it wraps, in the same run: libSetParameterFromUnits on a running device
// (member address record, API log off) against the parameter's own
// setFromNumber with the same originator, once under the device's lock as
// the export takes it and once bare. Each reports its heap allocations per
// call; the export's target is at most 1.5 times the C++ set and no
// allocation of its own (the set's listeners make one in every variant).
// The last cases are floors: that of any export of a handle, the bare set
// with the address read, one table lookup, one uncontended lock and the
// parameter found at the address; and that of the interface's two locks,
// the handle's stripe and the device's own mutex, in place of the one.
//
// Where a call goes (callgrind, instructions a call, the set itself about
// 770 of them, the device's two locks 210): the export on top of the locked
// set pays about 95: the frame (the statement's head kept for the failure
// paths, the call's own entry and exit), reading the member address record
// and the host's originator about 70; the parameter found at the two ids
// inline (ModelRoot::parameterAt: the object's table slot and its parameter
// list, no access question for the administrator) about 20; the API log's
// test with logging off 2. For the instruction counts:
//   valgrind --tool=callgrind build-bench/bench/bench_xmodel_host_set --benchmark_filter=BM_HostSetFromUnits
// and the inclusive cost of BM_HostSetFromUnits over the calls of
// libSetParameterFromUnits (likewise BM_HostSetBaselineCppSetLocked over
// those of setFromNumber).
//
// Run by hand on a Release build, pinned, as medians of several rounds:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --parallel 3 --target bench_xmodel_host_set
//   taskset -c 2 build-bench/bench/bench_xmodel_host_set --benchmark_repetitions=7
#include "AllocationCounter.h"

#include "Address/LocalObjectAddress.h"
#include "DeviceManager/DeviceManager.h"
#include "DeviceManager/StartupRegistration.h"
#include "Exports/ArgumentReaders.h"
#include "Host/XData.h"
#include "Host/ZorvaInterCom.h"
#include "Stream/MemoryStream.h"
#include "ParameterCore/ParameterBase.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace {

using namespace XModel;

const char* const kClass = R"(<ProcessingObject Version="1" ClassName="velmor.bench.Amp">)"
                           R"(<Parameter Name="Level" ID="1" ClassName="velmor.common.float" Min="-40" Max="0"/>)"
                           R"(</ProcessingObject>)";

struct Bench {
    std::int32_t device = 0;
    MemoryStream address;
    XData member{};
    ParameterBase* level = nullptr;
};

Bench& bench()
{
    static Bench* made = [] {
        auto* b = new Bench;
        // Linked from the static archive, whose load-time registration
        // nothing here would pull in.
        registerPlatformStartup();
        const std::int32_t context = libContextCreate(0);
        libXDataFreePointer(libContextAddClassXML(context, kClass, false));
        b->device = libDeviceCreate(context, "amp", "velmor.bench.Amp", 0);
        libDeviceActivateDesignFile(b->device,
                                    R"(<Design Version="1" Name="d"><QuintrelDevice Name="amp" )"
                                    R"(ClassName="velmor.bench.Amp"/></Design>)",
                                    15);
        DeviceLock locked = lockDevice(b->device);
        ModelObject& top = locked.device()->getRootObject();
        b->level = top.findParameter("Level", true, internalAdminAddress);
        // The member address record: the parameter's 16-bit id, then the
        // 32-bit object id, big-endian.
        b->address.writeUInt16(static_cast<std::uint16_t>(top.getParameterIndex("Level", internalAdminAddress)));
        b->address.writeUInt32(top.getObjectId());
        b->member.data = reinterpret_cast<char*>(const_cast<unsigned char*>(b->address.buffer().data()));
        b->member.length = static_cast<std::int32_t>(b->address.buffer().size());
        b->member.self = &b->member;
        return b;
    }();
    return *made;
}

void countAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs/call"] = benchmark::Counter(
        static_cast<double>(benchcount::allocations.load() - before) / static_cast<double>(state.iterations()));
}

void BM_HostSetFromUnits(benchmark::State& state)
{
    Bench& b = bench();
    libApiLoggingEnable(false);
    double x = -10;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        x = x == -10 ? -20 : -10;
        benchmark::DoNotOptimize(libSetParameterFromUnits(b.device, &b.member, x, nullptr));
    }
    countAllocations(state, before);
}
BENCHMARK(BM_HostSetFromUnits)->Repetitions(7)->ReportAggregatesOnly(true);

// The floors: the C++ set the export wraps, under the device's lock as the
// export takes it, and bare, what the model itself costs.
template <bool Locked>
void BM_HostSetBaselineCppSet(benchmark::State& state)
{
    Bench& b = bench();
    double x = -10;
    const InternalAddress by(Session::kAdministrator, nullptr);
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        x = x == -10 ? -20 : -10;
        if constexpr (Locked) {
            DeviceLock locked = lockDevice(b.device);
            b.level->setFromNumber(x, by, {.notify = true});
        } else {
            b.level->setFromNumber(x, by, {.notify = true});
        }
    }
    countAllocations(state, before);
}
BENCHMARK(BM_HostSetBaselineCppSet<true>)->Name("BM_HostSetBaselineCppSetLocked")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_HostSetBaselineCppSet<false>)->Name("BM_HostSetBaselineCppSetBare")->Repetitions(7)->ReportAggregatesOnly(true);

// The least any export of a handle can cost, with what the call must do:
// the member address read from the record, one lookup of the handle in a
// table of the manager's kind, one uncontended lock of a recursive mutex
// like the device's own and the parameter found at the address, then the
// set; nothing else guards the device against its removal. The second
// floor is what the locks of the C interface ask of every device export on
// top of that: the handle's stripe, a recursive mutex held for the lookup
// and the whole call, then the device's own mutex, which its worker takes.
template <bool StripeToo>
void BM_HostSetFloor(benchmark::State& state)
{
    Bench& b = bench();
    ICDevice* device = nullptr;
    {
        DeviceLock locked = lockDevice(b.device);
        device = locked.device();
    }
    std::map<std::int32_t, ICDevice*> table{{b.device, device}};
    std::recursive_mutex mutex;
    double x = -10;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        x = x == -10 ? -20 : -10;
        std::int32_t handle = b.device;
        benchmark::DoNotOptimize(handle);
        const Interop::MemberAddress address = Interop::readMemberAddress(&b.member);
        std::unique_lock held(mutex);
        auto found = table.find(handle);
        std::unique_lock<std::recursive_mutex> own;
        if constexpr (StripeToo)
            own = std::unique_lock(found->second->mutex());
        ParameterBase& parameter = found->second->getParameterAt(
            LocalObjectAddress(LocalObjectAddress(static_cast<std::int32_t>(address.objectId)), address.memberId),
            internalAdminAddress);
        parameter.setFromNumber(x, InternalAddress(Session::kAdministrator, nullptr), {.notify = true});
    }
    countAllocations(state, before);
}
BENCHMARK(BM_HostSetFloor<false>)->Name("BM_HostSetFloorLookupAndOneLock")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_HostSetFloor<true>)->Name("BM_HostSetFloorStripeAndDeviceLock")->Repetitions(7)->ReportAggregatesOnly(true);

} // namespace
