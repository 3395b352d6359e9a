// The library context's services against plain baselines in the same run:
// 100k evaluations of a class-file condition through the script manager
// beside 100k luaL_loadbuffer + lua_pcall of the same chunk in one reused
// state; Base64 and MD5 beside OpenSSL's EVP on the same bytes; FNV-1a
// beside a plain byte-sum loop; table.sort of 50,000 numbers in the
// sandbox, laid out by McIlroy's adversary against Lua 5.1's quicksort and at
// random, beside Lua's own table.sort of the same numbers.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_scripts && taskset -c 2 build-bench/bench/bench_xmodel_scripts
#include "Hash/HashAlgorithm.h"
#include "Scripting/ScriptManager.h"
#include "Stream/MemoryStream.h"
#include "Values/Base64Text.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace XModel;

constexpr const char* kCondition = "NumChans > 2 and Mode == 1";
constexpr int kEvaluations = 100'000;
constexpr std::size_t kBytes = 1 << 16;

class ClassScope : public ScriptVariableContext {
public:
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        if (name == "NumChans") {
            value = AnyValue(8.0);
            return true;
        }
        if (name == "Mode") {
            value = AnyValue(1.0);
            return true;
        }
        return false;
    }
};

void BM_ManagerCondition(benchmark::State& state)
{
    ScriptManager manager;
    ClassScope scope;
    double sum = 0;
    for (auto _ : state)
        for (int i = 0; i < kEvaluations; ++i)
            sum += manager.evaluateNumber(kCondition, &scope, 0);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}
BENCHMARK(BM_ManagerCondition)->Unit(benchmark::kMillisecond);

// Baseline: the bare Lua work, variables as plain globals.
void BM_LuaLoadAndCall(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushnumber(L, 8);
    lua_setglobal(L, "NumChans");
    lua_pushnumber(L, 1);
    lua_setglobal(L, "Mode");
    const std::string chunk = std::string("return (") + kCondition + ")";
    double sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kEvaluations; ++i) {
            luaL_loadbuffer(L, chunk.data(), chunk.size(), "Temp");
            lua_pcall(L, 0, 1, 0);
            sum += lua_toboolean(L, -1);
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}
BENCHMARK(BM_LuaLoadAndCall)->Unit(benchmark::kMillisecond);

// ---- table.sort of 50,000 numbers ----

constexpr int kSortLength = 50'000;

// McIlroy's adversary against Lua 5.1's quicksort (median of the first, the
// middle and the last value as pivot, the smaller part first), replayed here
// on indexes: each comparison of two values not fixed yet fixes one as low
// as it can go. The values it fixes are the layout that drives that sort to
// n^2 comparisons.
class Adversary {
public:
    explicit Adversary(int n) : gas_(n), value_(static_cast<std::size_t>(n) + 1, n)
    {
        std::vector<int> a(static_cast<std::size_t>(n) + 1);
        for (int i = 1; i <= n; ++i)
            a[static_cast<std::size_t>(i)] = i;
        quicksort(a, 1, n);
    }
    std::vector<int> layout() const { return {value_.begin() + 1, value_.end()}; }

private:
    bool less(int x, int y)
    {
        int& vx = value_[static_cast<std::size_t>(x)];
        int& vy = value_[static_cast<std::size_t>(y)];
        if (vx == gas_ && vy == gas_)
            (x == candidate_ ? vx : vy) = solid_++;
        if (vx == gas_)
            candidate_ = x;
        else if (vy == gas_)
            candidate_ = y;
        return vx < vy;
    }
    void quicksort(std::vector<int>& a, int l, int u)
    {
        auto at = [&a](int i) -> int& { return a[static_cast<std::size_t>(i)]; };
        while (l < u) {
            if (less(at(u), at(l)))
                std::swap(at(l), at(u));
            if (u - l == 1)
                break;
            int i = (l + u) / 2;
            if (less(at(i), at(l)))
                std::swap(at(i), at(l));
            else if (less(at(u), at(i)))
                std::swap(at(i), at(u));
            if (u - l == 2)
                break;
            const int pivot = at(i);
            std::swap(at(i), at(u - 1));
            i = l;
            int j = u - 1;
            for (;;) {
                while (less(at(++i), pivot)) {
                }
                while (less(pivot, at(--j))) {
                }
                if (j < i)
                    break;
                std::swap(at(i), at(j));
            }
            std::swap(at(u - 1), at(i));
            if (i - l < u - i) {
                j = l;
                i = i - 1;
                l = i + 2;
            } else {
                j = i + 1;
                i = u;
                u = j - 2;
            }
            quicksort(a, j, i);
        }
    }

    int gas_;
    std::vector<int> value_;
    int solid_ = 0, candidate_ = 0;
};

// An expression that sorts the numbers and gives the processor time of the
// sort alone (the sandbox's tests see to the order).
std::string timedSort(const std::vector<int>& numbers)
{
    std::string expression = "(function() local t = {";
    for (const int n : numbers)
        expression += std::to_string(n) + ",";
    expression += "} local c = os.clock() table.sort(t) return os.clock() - c end)()";
    return expression;
}

const std::string& adversarialSort()
{
    static const std::string e = timedSort(Adversary(kSortLength).layout());
    return e;
}

const std::string& randomSort()
{
    static const std::string e = [] {
        std::vector<int> numbers(kSortLength);
        std::mt19937 rng(11);
        for (int& n : numbers)
            n = static_cast<int>(rng() % 1'000'000);
        return timedSort(numbers);
    }();
    return e;
}

void sandboxSort(benchmark::State& state, const std::string& expression)
{
    ScriptManager manager;
    ClassScope scope;
    for (auto _ : state) {
        const double seconds = manager.evaluateNumber(expression, &scope, -1);
        if (seconds < 0) {
            state.SkipWithError("the sort was stopped");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Baseline: Lua's own table.sort in a plain state, as the sandbox ran it
// before.
void plainSort(benchmark::State& state, const std::string& expression)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string chunk = "return " + expression;
    for (auto _ : state) {
        luaL_loadbuffer(L, chunk.data(), chunk.size(), "Temp");
        lua_pcall(L, 0, 1, 0);
        state.SetIterationTime(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}

void BM_SandboxSortAdversary(benchmark::State& state) { sandboxSort(state, adversarialSort()); }
void BM_SandboxSortRandom(benchmark::State& state) { sandboxSort(state, randomSort()); }
void BM_LuaSortAdversary(benchmark::State& state) { plainSort(state, adversarialSort()); }
void BM_LuaSortRandom(benchmark::State& state) { plainSort(state, randomSort()); }
BENCHMARK(BM_SandboxSortAdversary)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SandboxSortRandom)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSortAdversary)->UseManualTime()->Iterations(1)->Repetitions(3)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSortRandom)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly()->Unit(benchmark::kMillisecond);

const std::vector<unsigned char>& bytes()
{
    static const std::vector<unsigned char> b = [] {
        std::vector<unsigned char> v(kBytes);
        std::mt19937 rng(7);
        for (auto& c : v)
            c = static_cast<unsigned char>(rng());
        return v;
    }();
    return b;
}

const std::string& text()
{
    static const std::string t = [] {
        std::string out((kBytes + 2) / 3 * 4, '\0');
        auto n = static_cast<std::int32_t>(kBytes);
        base64Encode(out.data(), bytes().data(), n);
        return out;
    }();
    return t;
}

void BM_Base64Encode(benchmark::State& state)
{
    std::string out((kBytes + 2) / 3 * 4, '\0');
    for (auto _ : state) {
        auto n = static_cast<std::int32_t>(kBytes);
        base64Encode(out.data(), bytes().data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_Base64Encode);

void BM_EvpEncodeBlock(benchmark::State& state)
{
    std::string out((kBytes + 2) / 3 * 4 + 1, '\0');
    for (auto _ : state) {
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes().data(), static_cast<int>(kBytes));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_EvpEncodeBlock);

void BM_Base64Decode(benchmark::State& state)
{
    std::vector<unsigned char> out(text().size() / 4 * 3);
    for (auto _ : state) {
        auto n = static_cast<std::int32_t>(text().size());
        base64Decode(out.data(), text().data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_Base64Decode);

void BM_EvpDecodeBlock(benchmark::State& state)
{
    std::vector<unsigned char> out(text().size() / 4 * 3);
    for (auto _ : state) {
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text().data()), static_cast<int>(text().size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_EvpDecodeBlock);

MemoryStream& stream()
{
    static MemoryStream* s = [] {
        auto* m = new MemoryStream(static_cast<std::uint32_t>(kBytes));
        m->writeRaw(bytes().data(), static_cast<std::uint32_t>(kBytes));
        return m;
    }();
    return *s;
}

void BM_Md5(benchmark::State& state)
{
    Hashmd5 h;
    MBlock out;
    for (auto _ : state) {
        h.compute(out, stream());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_Md5);

void BM_EvpMd5(benchmark::State& state)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(bytes().data(), kBytes, md, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_EvpMd5);

void BM_Fnv1a(benchmark::State& state)
{
    Hashfnv1a h;
    MBlock out;
    for (auto _ : state) {
        h.compute(out, stream());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_Fnv1a);

void BM_ByteSum(benchmark::State& state)
{
    for (auto _ : state) {
        std::uint32_t sum = 0;
        const unsigned char* p = stream().data();
        for (std::size_t i = 0; i < kBytes; ++i) {
            sum += p[i];
            benchmark::DoNotOptimize(sum); // keeps the loop one byte at a time, as the hash is
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_ByteSum);

} // namespace
