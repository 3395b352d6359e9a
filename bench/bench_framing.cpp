// Line framing throughput: 64 KiB chunks of typical protocol lines, cut and
// cleaned as a TCP connection receives them.
#include "transport/LineFramer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// A stream of lines of mixed length, the way a busy connection carries
// replies and publishes; cut into 64 KiB chunks so lines straddle chunks.
std::vector<std::string> MakeChunks(std::size_t lineLength)
{
    std::string stream;
    const std::size_t total = 4 * 1024 * 1024;
    int i = 0;
    while (stream.size() < total) {
        std::string line = "[ctl][dev1] @get {\"objects\":[{\"name\":\"gain" + std::to_string(i++) + "\",\"value\":\"";
        if (line.size() + 4 < lineLength)
            line.append(lineLength - line.size() - 4, 'v');
        line += "\"}]}\n";
        stream += line;
    }
    std::vector<std::string> chunks;
    for (std::size_t pos = 0; pos < stream.size(); pos += 64 * 1024)
        chunks.push_back(stream.substr(pos, 64 * 1024));
    return chunks;
}

void BM_FrameChunks(benchmark::State& state)
{
    const auto chunks = MakeChunks(static_cast<std::size_t>(state.range(0)));
    Quintrel::LineFramer framer;
    std::size_t bytes = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        for (const auto& chunk : chunks) {
            framer.Feed(chunk.data(), chunk.size(), [&](std::string_view line) {
                lines += Quintrel::LineFramer::IsReply(line) ? 1 : 0;
                return true;
            });
            bytes += chunk.size();
        }
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

} // namespace

BENCHMARK(BM_FrameChunks)->Arg(64)->Arg(200)->Arg(1000)->Arg(16000);

BENCHMARK_MAIN();
