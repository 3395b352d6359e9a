// The model library's value core: encoding and decoding a million mixed
// values in the binary model stream, beside memcpy of the same bytes and
// cereal's binary archive of the same values; and copying and assigning
// scalar AnyValues beside copying a plain 16-byte struct, with every heap
// allocation counted by a replacing operator new.
//
// Run by hand on a Release build:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_values && build-bench/bench/bench_xmodel_values
#include "Stream/MemoryStream.h"
#include "Values/AnyValue.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/variant.hpp>
#include <cereal/types/vector.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <variant>
#include <vector>


namespace {

using XModel::AnyValue;
using XModel::MemoryStream;

// Builds one list of a million AnyValues on first use and derives from it a std::variant copy, the
// model stream's bytes and cereal's bytes. Each is held in a function-local static, so the encode
// and decode rows all work on the same data. Those rows end in setRate, which gives them a common
// byte and item count. The scalar rows at the end use small values of their own; the AnyValue ones
// read the allocation counter just before the timed loop and pass that reading to
// reportAllocations right after it.
constexpr std::size_t kValues = 1'000'000;

// The same values as cereal sees them.
using Plain = std::variant<signed char, unsigned char, short, unsigned short, int, unsigned int, float, double,
                           std::vector<unsigned char>, std::string, long long, unsigned long long, bool,
                           std::vector<std::string>, std::monostate>;

// A mix like a parameter snapshot: mostly numbers and flags, some texts.
std::vector<AnyValue> mixedValues()
{
    std::vector<AnyValue> v;
    v.reserve(kValues);
    // Every case appends exactly one value, so i equals v.size() and each of the ten kinds gets
    // 100,000 entries. The content depends on i alone, which makes every run encode the same
    // bytes.
    for (std::size_t i = 0; v.size() < kValues; ++i) {
        switch (i % 10) {
        case 0: v.emplace_back(static_cast<int>(i)); break;
        case 1: v.emplace_back(static_cast<float>(i) * 0.5f); break;
        case 2: v.emplace_back(static_cast<double>(i) / 3.0); break;
        case 3: v.emplace_back(i % 3 == 0); break;
        // The shift spreads the values beyond 32 bits: i = 4 gives 4,194,304, while i = 4104
        // already gives 4,303,355,904.
        case 4: v.emplace_back(static_cast<unsigned long long>(i) << 20); break;
        // Only i ending in 5 gets here, so i % 100 yields ten different texts, "Gain 5" to "Gain
        // 95".
        case 5: v.emplace_back(XModel::MString("Gain " + std::to_string(i % 100))); break;
        case 6: v.emplace_back(static_cast<unsigned char>(i)); break;
        case 7: v.emplace_back(-static_cast<long long>(i)); break;
        // The cast wraps above 65,535, so i = 65,538 is stored as 2; the unsigned char case wraps
        // the same way at 256.
        case 8: v.emplace_back(static_cast<unsigned short>(i)); break;
        default: v.emplace_back(static_cast<unsigned int>(i)); break;
        }
    }
    return v;
}

// The return type of as<> picks the variant alternative, so each value keeps its width and
// signedness in cereal's copy. The cases must cover what mixedValues() emits: a kind added there
// without a case here would fall into the default and be read as unsigned int.
Plain toPlain(const AnyValue& a)
{
    switch (a.getType()) {
    case XModel::TypeLong: return a.as<int>();
    case XModel::TypeFloat32: return a.as<float>();
    case XModel::TypeFloat64: return a.as<double>();
    case XModel::TypeBoolean: return a.as<bool>();
    case XModel::TypeULong64: return a.as<unsigned long long>();
    case XModel::TypeString: return std::string(a.as<XModel::MString>());
    case XModel::TypeUByte: return a.as<unsigned char>();
    case XModel::TypeLong64: return a.as<long long>();
    case XModel::TypeUWord: return a.as<unsigned short>();
    default: return a.as<unsigned int>();
    }
}

const std::vector<AnyValue>& values()
{
    static const std::vector<AnyValue> v = mixedValues();
    return v;
}

const std::vector<Plain>& plainValues()
{
    static const std::vector<Plain> p = [] {
        std::vector<Plain> out;
        out.reserve(kValues);
        for (const AnyValue& a : values())
            out.push_back(toPlain(a));
        return out;
    }();
    return p;
}

const MemoryStream& encoded()
{
    static const MemoryStream s = [] {
        MemoryStream m(0);
        for (const AnyValue& v : values())
            m << v;
        return m;
    }();
    return s;
}

const std::string& cerealEncoded()
{
    static const std::string bytes = [] {
        std::ostringstream os;
        {
            cereal::BinaryOutputArchive ar(os);
            ar(plainValues());
        }
        return os.str();
    }();
    return bytes;
}

// Throughput in every row is counted on the model stream's bytes, so the
// MB/s of all rows compare the same million values.
void setRate(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * encoded().size());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kValues);
}

void BM_StreamEncode(benchmark::State& state)
{
    const auto& v = values();
    for (auto _ : state) {
        MemoryStream s(encoded().size());
        for (const AnyValue& x : v)
            s << x;
        benchmark::DoNotOptimize(s.data());
    }
    setRate(state);
}
BENCHMARK(BM_StreamEncode)->Unit(benchmark::kMillisecond);

void BM_StreamDecode(benchmark::State& state)
{
    // Extraction moves the read position, so decoding needs a stream of its own rather than the
    // shared const one.
    MemoryStream s(0);
    s.writeRaw(encoded().data(), encoded().size());
    std::vector<AnyValue> target(kValues);
    for (auto _ : state) {
        // Without the rewind, the second iteration would start at the end of the bytes. The target
        // slots are reused too: from the second pass on, each is overwritten by a value of the
        // type it already holds.
        s.rewind();
        for (AnyValue& x : target)
            s >> x;
        benchmark::DoNotOptimize(target.data());
    }
    setRate(state);
}
BENCHMARK(BM_StreamDecode)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state)
{
    const auto& src = encoded().buffer();
    std::vector<unsigned char> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        // Together with the escaped pointer above, this makes the compiler treat the copied bytes
        // as read, so it can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    setRate(state);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

void BM_CerealEncode(benchmark::State& state)
{
    const auto& p = plainValues();
    for (auto _ : state) {
        // A fresh stream per iteration starts empty, so the growth of its buffer is part of the
        // measured time.
        std::ostringstream os;
        {
            cereal::BinaryOutputArchive ar(os);
            ar(p);
        }
        benchmark::DoNotOptimize(os);
    }
    setRate(state);
    // The rate is based on the model stream's size, so cereal's real output size is reported
    // separately.
    state.counters["cereal_bytes"] = static_cast<double>(cerealEncoded().size());
}
BENCHMARK(BM_CerealEncode)->Unit(benchmark::kMillisecond);

void BM_CerealDecode(benchmark::State& state)
{
    std::vector<Plain> target(kValues);
    for (auto _ : state) {
        // The string stream takes its own copy of the encoded bytes, and that copy is timed along
        // with the decoding.
        std::istringstream is(cerealEncoded());
        cereal::BinaryInputArchive ar(is);
        ar(target);
        benchmark::DoNotOptimize(target.data());
    }
    setRate(state);
}
BENCHMARK(BM_CerealDecode)->Unit(benchmark::kMillisecond);

// --- scalar copies ---------------------------------------------------------

struct Plain16 {
    std::uint64_t a;
    std::uint64_t b;
};

// Fails the row when the timed loop allocated.
void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    // Read before the counters entry is made, since inserting into that map allocates as well. The
    // count is a total, not an average, so a single allocation among millions of iterations still
    // shows.
    const std::uint64_t n = benchcount::allocations.load() - before;
    state.counters["allocs"] = static_cast<double>(n);
    if (n != 0)
        state.SkipWithError("scalar AnyValue copies allocated");
}

void BM_CopyPlain16(benchmark::State& state)
{
    Plain16 src{1, 2};
    for (auto _ : state) {
        // Makes the compiler assume src may have changed, so the copy can't be folded into a
        // constant or moved out of the loop.
        benchmark::DoNotOptimize(src);
        Plain16 copy = src;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyPlain16);

void BM_CopyScalarAnyValue(benchmark::State& state)
{
    AnyValue src(2.5);
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        // The copy is also destroyed within the iteration, so the row measures construction and
        // destruction together.
        AnyValue copy(src);
        benchmark::DoNotOptimize(copy);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_CopyScalarAnyValue);

void BM_AssignScalarAnyValue(benchmark::State& state)
{
    AnyValue src(7);
    // Both sides hold an int, so this row covers assignment where the held type stays the same.
    AnyValue dst(9);
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(src);
        dst = src;
        benchmark::DoNotOptimize(dst);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_AssignScalarAnyValue);

void BM_AssignScalarAnyValueChangingType(benchmark::State& state)
{
    const AnyValue a(7);
    const AnyValue b(2.5);
    AnyValue dst;
    bool flip = false;
    const std::uint64_t before = benchcount::allocations.load();
    for (auto _ : state) {
        // The first pass assigns the double 2.5, the next the int 7, and so on in turn, so each
        // assignment replaces a value of another type.
        dst = flip ? a : b;
        flip = !flip;
        benchmark::DoNotOptimize(dst);
    }
    reportAllocations(state, before);
}
BENCHMARK(BM_AssignScalarAnyValueChangingType);

} // namespace
