// Decoding of received device link records beside same-run floors: the
// binary "set" against copying its bytes and making the record's shared
// pointer (the least any decoder does), the JSON "set" against a bare
// in-memory parse of the same text by the JSON library. Run by hand,
// pinned: taskset -c 2 ./bench_xmodel_link
//
// The JSON archives come first so that this program sees the JSON library
// with the same settings as the decoder it measures.
#include <cereal/archives/json.hpp>

#include "Link/ICMessageCodec.h"
#include "Link/LinkSubscriptions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace XModel;

ICMessageSet sampleSet()
{
    ICMessageSet set;
    set.path = "//dev/level";
    set.format = FormatVariant;
    set.value = ValueWithMembers(AnyValue(-6.0f));
    return set;
}

const std::string& binarySet()
{
    static const std::string bytes = encodeICMessageBinary(sampleSet());
    return bytes;
}

const std::string& jsonSet()
{
    static const std::string text = encodeICMessageJson(sampleSet());
    return text;
}

void BM_BinaryDecodeSet(benchmark::State& state)
{
    const std::string& bytes = binarySet();
    for (auto _ : state) {
        ICMessagePtr record = decodeICMessageBinary(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(record.get());
    }
}
BENCHMARK(BM_BinaryDecodeSet);

void BM_FloorMemcpyMakeShared(benchmark::State& state)
{
    const std::string& bytes = binarySet();
    for (auto _ : state) {
        std::unique_ptr<char[]> copy(new char[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.get());
        ICMessagePtr record = std::make_shared<ICMessageSet>();
        benchmark::DoNotOptimize(record.get());
    }
}
BENCHMARK(BM_FloorMemcpyMakeShared);

void BM_JsonDecodeSet(benchmark::State& state)
{
    const std::string& text = jsonSet();
    for (auto _ : state) {
        ICMessagePtr record = decodeICMessageJson(text.data(), text.size());
        benchmark::DoNotOptimize(record.get());
    }
}
BENCHMARK(BM_JsonDecodeSet);

void BM_FloorBareJsonParse(benchmark::State& state)
{
    const std::string& text = jsonSet();
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseFullPrecisionFlag | rapidjson::kParseNanAndInfFlag>(text.data(), text.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
}
BENCHMARK(BM_FloorBareJsonParse);

// The subscription walk of one parameter change over N subscriptions, every
// tenth of which covers the changed path; the fit should be linear. Its
// floor walks N paths and compares only their first segment.
void BM_PublishFanOut(benchmark::State& state)
{
    LinkSubscriptions subscriptions;
    const auto count = static_cast<std::int32_t>(state.range(0));
    for (std::int32_t i = 0; i < count; ++i)
        subscriptions.add(i % 10 == 0 ? ModelPath("/mixer") : ModelPath("/mixer/ch" + std::to_string(i)), i, 0);
    const ModelPath changed("/mixer/gain");
    for (auto _ : state) {
        std::int64_t matched = 0;
        subscriptions.forEachMatch(changed, [&](const LinkSubscriptions::Entry&) { ++matched; });
        benchmark::DoNotOptimize(matched);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PublishFanOut)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);

void BM_FloorPathWalk(benchmark::State& state)
{
    std::vector<ModelPath> paths;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        paths.emplace_back("/mixer/ch" + std::to_string(i));
    const ModelPath changed("/mixer/gain");
    for (auto _ : state) {
        std::int64_t same = 0;
        for (const ModelPath& path : paths)
            same += path.segments.front() == changed.segments.front();
        benchmark::DoNotOptimize(same);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FloorPathWalk)->RangeMultiplier(10)->Range(10, 10000)->Complexity(benchmark::oN);

} // namespace
