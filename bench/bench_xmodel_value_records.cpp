// Value records of 100k Float32 parameters (type id 6, then the 32-bit
// pattern, big-endian) written and read through the parameters, each
// beside a hand-written big-endian store and load loop over the same
// values in the same run. Writing takes each value through the parameter's
// read (access check, read hooks) into the stream; reading checks the type
// id and sets each value through the whole set path (access, hooks, clamp,
// change report). Each is measured record by record and in one pass over
// the parameters, and in one pass for parameters whose owner declares it
// has no read hooks, set hooks or change reports. Two floors stand beside
// the writes: each parameter's stored value loaded through its pointer,
// and everything the write without hooks reads of each parameter. Items
// per second count records; allocations are counted per iteration.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_value_records
//   taskset -c 2 build-bench/bench/bench_xmodel_value_records --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "Structure/testsupport/RecordingOwner.h"
#include "Stream/MemoryStream.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using XModel::InternalAddress;
using XModel::MemoryStream;
using XModel::Parameter;
using XModel::testsupport::DefinitionFields;
using XModel::testsupport::RecordingOwner;

constexpr std::size_t kCount = 100000;
constexpr std::size_t kRecord = 5;
constexpr float kLo = -80.0f;
constexpr float kHi = 10.0f;

const InternalAddress kUser(7);

float valueOf(std::size_t i)
{
    return -70.0f + static_cast<float>(i * 37 % 640) * 0.125f;
}

struct Fixture {
    Fixture() : context(XModel::testsupport::makeContext())
    {
        for (RecordingOwner* o : {&owner, &quietOwner}) {
            o->record = false;
            o->grant(7, 3);
            o->context = context.get();
        }
        quietOwner.declareMissing(XModel::ParameterOwner::kNoHooks);
        definition = XModel::testsupport::makeDefinition(DefinitionFields<float>{.min = kLo, .max = kHi,
                                                                                 .defaultValue = 0.0f,
                                                                                 .step = 0.0f}, context.get());
        // Each set made in one run, so that its parameters lie together.
        for (auto [set, o] : {std::pair{&parameters, &owner}, std::pair{&quietParameters, &quietOwner}}) {
            set->reserve(kCount);
            for (std::size_t i = 0; i < kCount; ++i) {
                set->push_back(std::make_unique<Parameter<float>>(definition.get(), 1, o));
                set->back()->setValue(valueOf(i), kUser, {});
            }
        }
    }

    std::vector<float> plainValues() const
    {
        std::vector<float> v;
        for (std::size_t i = 0; i < kCount; ++i)
            v.push_back(valueOf(i));
        return v;
    }

    std::vector<Parameter<float>*> pointers(bool quiet = false) const
    {
        std::vector<Parameter<float>*> out;
        for (const auto& parameter : quiet ? quietParameters : parameters)
            out.push_back(parameter.get());
        return out;
    }

    std::unique_ptr<XModel::LibContext> context;
    RecordingOwner owner;
    // An owner without hooks: its parameters skip the hook calls.
    RecordingOwner quietOwner;
    std::unique_ptr<XModel::ParameterDefinition<float>> definition;
    std::vector<std::unique_ptr<Parameter<float>>> parameters;
    std::vector<std::unique_ptr<Parameter<float>>> quietParameters;
};

Fixture& fixture()
{
    static Fixture* f = new Fixture();
    return *f;
}

void finish(benchmark::State& state, std::uint64_t before)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
    state.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(benchcount::allocations.load() - before),
                                                       benchmark::Counter::kAvgIterations);
}

void BM_HandStoreLoop(benchmark::State& state)
{
    const std::vector<float> values = fixture().plainValues();
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        std::vector<unsigned char> out(kCount * kRecord);
        unsigned char* p = out.data();
        for (float v : values) {
            const std::uint32_t bits = __builtin_bswap32(std::bit_cast<std::uint32_t>(v));
            p[0] = 6;
            std::memcpy(p + 1, &bits, 4);
            p += kRecord;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    finish(state, before);
}
BENCHMARK(BM_HandStoreLoop);

// The floor of any record path through the parameters: each parameter's
// stored value loaded once through its pointer, nothing written. The bits
// are folded by integer xor, one cycle a step: a float sum chains float
// adds of several cycles each, which caps it at one parameter every few
// cycles however fast the loads come.
void BM_TouchEachParameter(benchmark::State& state)
{
    const std::vector<Parameter<float>*> parameters = fixture().pointers(true);
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        std::uint32_t folded = 0;
        for (const Parameter<float>* parameter : parameters)
            folded ^= std::bit_cast<std::uint32_t>(parameter->storedValue());
        benchmark::DoNotOptimize(folded);
    }
    finish(state, before);
}
BENCHMARK(BM_TouchEachParameter);

// The floor of the write path itself: what it reads of each parameter of
// an owner without read hooks to write its record (the owner, the
// override, the definition, the value), folded the same way.
void BM_TouchWhatAWriteReads(benchmark::State& state)
{
    const std::vector<Parameter<float>*> parameters = fixture().pointers(true);
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        std::uintptr_t folded = 0;
        for (const Parameter<float>* parameter : parameters)
            folded ^= reinterpret_cast<std::uintptr_t>(parameter->getOwner()) ^
                      reinterpret_cast<std::uintptr_t>(parameter->findOverride()) ^
                      reinterpret_cast<std::uintptr_t>(parameter->getDefinition()) ^
                      std::bit_cast<std::uint32_t>(parameter->storedValue());
        benchmark::DoNotOptimize(folded);
    }
    finish(state, before);
}
BENCHMARK(BM_TouchWhatAWriteReads);

void BM_WriteValueRecords(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        MemoryStream out(kCount * kRecord);
        for (const auto& parameter : f.parameters)
            parameter->writeValue(out);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, before);
}
BENCHMARK(BM_WriteValueRecords);

// The same records in one pass over the parameters: access is asked once
// for the owner, each parameter's read hooks still run unless the owner has
// declared it has none.
void writeInOnePass(benchmark::State& state, bool withoutHooks)
{
    const std::vector<Parameter<float>*> parameters = fixture().pointers(withoutHooks);
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        MemoryStream out(kCount * kRecord);
        Parameter<float>::writeValues(out, parameters);
        benchmark::DoNotOptimize(out.data());
    }
    finish(state, before);
}

void BM_WriteValueRecordsInOnePass(benchmark::State& state)
{
    writeInOnePass(state, false);
}
BENCHMARK(BM_WriteValueRecordsInOnePass);

void BM_WriteValueRecordsWithoutHooks(benchmark::State& state)
{
    writeInOnePass(state, true);
}
BENCHMARK(BM_WriteValueRecordsWithoutHooks);

MemoryStream written()
{
    MemoryStream out(kCount * kRecord);
    for (const auto& parameter : fixture().parameters)
        parameter->writeValue(out);
    return out;
}

void BM_HandLoadLoop(benchmark::State& state)
{
    const MemoryStream in = written();
    std::vector<float> values(kCount);
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        const unsigned char* p = in.data();
        for (float& v : values) {
            if (p[0] != 6)
                state.SkipWithError("type");
            std::uint32_t bits;
            std::memcpy(&bits, p + 1, 4);
            v = std::clamp(std::bit_cast<float>(__builtin_bswap32(bits)), kLo, kHi);
            p += kRecord;
        }
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    finish(state, before);
}
BENCHMARK(BM_HandLoadLoop);

void BM_ReadValueRecords(benchmark::State& state)
{
    Fixture& f = fixture();
    MemoryStream in = written();
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        in.rewind();
        for (const auto& parameter : f.parameters)
            parameter->readValue(in, kUser);
    }
    finish(state, before);
}
BENCHMARK(BM_ReadValueRecords);

void readInOnePass(benchmark::State& state, bool withoutHooks)
{
    const std::vector<Parameter<float>*> parameters = fixture().pointers(withoutHooks);
    MemoryStream in = written();
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        in.rewind();
        Parameter<float>::readValues(in, parameters, kUser);
    }
    finish(state, before);
}

void BM_ReadValueRecordsInOnePass(benchmark::State& state)
{
    readInOnePass(state, false);
}
BENCHMARK(BM_ReadValueRecordsInOnePass);

void BM_ReadValueRecordsWithoutHooks(benchmark::State& state)
{
    readInOnePass(state, true);
}
BENCHMARK(BM_ReadValueRecordsWithoutHooks);

} // namespace
