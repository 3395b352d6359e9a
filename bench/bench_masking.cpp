// The masking every log line passes, on lines as long as the line cap: a
// single code value, many short members of which every one is masked, many
// that are not, and a line without a quote (the common case, one search).
#include "messages/MaskSecretMembers.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr std::size_t LineCap = 1024 * 1024;

std::string MakeLine(int kind)
{
    std::string line;
    switch (kind) {
    case 0:
        return "authenticate {\"code\":\"" + std::string(LineCap - 32, 'A') + "\"}";
    case 1:
        while (line.size() < LineCap - 16)
            line += "\"new\":\"xy\",";
        return line;
    case 2:
        while (line.size() < LineCap - 16)
            line += "\"name\":\"value\",";
        return line;
    default:
        return std::string(LineCap, 'x');
    }
}

void BM_MaskLineCap(benchmark::State& state)
{
    const std::string line = MakeLine(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Quintrel::MaskSecretMembers(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

} // namespace

// 0: one code of 1 MiB; 1: short secret members; 2: short plain members; 3: no quote.
BENCHMARK(BM_MaskLineCap)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
