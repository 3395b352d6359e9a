// The XML layer's guard on hostile texts: 100,000 nested elements behind a
// vertical tab (refused before the parser runs), 40,000 attributes on one
// element (refused), and an element at the attribute cap (parsed), beside a
// plain class text of the same size for scale.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_xml_guard && taskset -c 2 build-bench/bench/bench_xmodel_xml_guard
#include "Xml/XmlElement.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using XModel::XmlDocument;
using XModel::XmlException;

std::string repeated(const std::string& piece, int count)
{
    std::string text;
    text.reserve(piece.size() * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

std::string withAttributes(int count)
{
    std::string text = "<a";
    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text + "/>";
}

void parseOrRefuse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        bool refused = false;
        try {
            XmlDocument document = XmlDocument::parse(text);
            benchmark::DoNotOptimize(document);
        } catch (const XmlException&) {
            refused = true;
        }
        benchmark::DoNotOptimize(refused);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_RefuseNestedBehindVerticalTab(benchmark::State& state)
{
    parseOrRefuse(state, repeated("<a\v>", 100'000));
}
BENCHMARK(BM_RefuseNestedBehindVerticalTab)->Unit(benchmark::kMillisecond);

void BM_Refuse40kAttributes(benchmark::State& state)
{
    parseOrRefuse(state, withAttributes(40'000));
}
BENCHMARK(BM_Refuse40kAttributes)->Unit(benchmark::kMillisecond);

void BM_ParseAttributesAtTheCap(benchmark::State& state)
{
    parseOrRefuse(state, withAttributes(XmlDocument::kMaxAttributes));
}
BENCHMARK(BM_ParseAttributesAtTheCap)->Unit(benchmark::kMicrosecond);

void BM_ParseFlatElementsOfTheSameSize(benchmark::State& state)
{
    parseOrRefuse(state, "<r>" + repeated("<a x=\"1\"/>", 40'000) + "</r>");
}
BENCHMARK(BM_ParseFlatElementsOfTheSameSize)->Unit(benchmark::kMillisecond);

} // namespace
