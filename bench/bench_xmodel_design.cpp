// Reading and building a design of 51,200 parameters from class and design
// XML, beside its floor in the same run: TinyXML parsing the same two texts
// and the name index of the built tree's parameters made, the least a build
// that makes every parameter findable by name does (the parse alone is shown
// too); and the model-stream record of the built tree written and read back,
// beside a MemoryStream taking the same number of bytes raw, and the floor of
// the read: the name index built alone. The class is a strip of
// 64 channels with 16 parameters each; the design holds 50 strips.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_design && taskset -c 2 build-bench/bench/bench_xmodel_design
#include "Structure/Classes/ClassRegistry.h"
#include "Context/LibContext.h"
#include "Structure/Configurations/Configuration.h"
#include "Structure/Devices/Device.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"
#include "Stream/MemoryStream.h"
#include "Structure/Classes/ModelObjectStructure.h"
#include "Structure/XMLParserClasses/DesignParser.h"
#include "ClassReader/POParser.h"
#include "ObjectRecord/ObjectRecord.h"

#include "AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using namespace XModel;

constexpr int kStrips = 50;
constexpr int kChannels = 64;
constexpr int kParametersPerChannel = 16;

std::string classXml()
{
    std::string xml = "<ProcessingObject Version=\"1\" ClassName=\"velmor.bench.Strip\">\n"
                      "<PerChannel NumberScript=\"" +
                      std::to_string(kChannels) + "\">\n";
    for (int p = 0; p < kParametersPerChannel; ++p)
        xml += "<Parameter Name=\"P" + std::to_string(p) +
               "\" ClassName=\"velmor.common.float\" Min=\"-100\" Max=\"10\" Default=\"0\"/>\n";
    xml += "</PerChannel>\n</ProcessingObject>\n";
    return xml;
}

std::string designXml()
{
    std::string xml = "<Design Version=\"1\"><QuintrelDevice Name=\"Bench\" ClassName=\"velmor.bench.Box\">\n"
                      "<ObjectInstance Name=\"Audio\" ClassName=\"velmor.bench.Box\">\n";
    for (int s = 0; s < kStrips; ++s)
        xml += "<ObjectInstance Name=\"Strip" + std::to_string(s) +
               "\" ClassName=\"velmor.bench.Strip\"><ParameterValue Name=\"Channel_1_P0\" "
               "Format=\"number\">-3</ParameterValue></ObjectInstance>\n";
    xml += "</ObjectInstance></QuintrelDevice></Design>\n";
    return xml;
}

struct Built {
    std::unique_ptr<LibContext> context = std::make_unique<LibContext>();
    std::unique_ptr<Device> device;

    Built()
    {
        context->initialize();
        classRegistryOf(*context).registerClass("velmor.bench.Box", ModelObjectStructure(context.get()));
        device = std::make_unique<Device>(context.get(), 1, "velmor.bench.Box", "Bench");
    }

    void build(const std::string& classes, const std::string& design)
    {
        CPOParser parser(context.get());
        CPOClassInfo info;
        parser.parseXml(info, classes);
        std::vector<DesignDeviceInstance> devices;
        CDesignParser(*context, &parser).parseXml(design, devices);
        Configuration::buildObjects(devices.at(0), *device, std::nullopt, false);
    }
};

void BM_ReadAndBuildDesign(benchmark::State& state)
{
    const std::string classes = classXml();
    const std::string design = designXml();
    std::size_t parameters = 0;
    for (auto _ : state) {
        Built built;
        built.build(classes, design);
        parameters = 0;
        for (const ModelObject* strip : built.device->getRootObject().getChildren().front()->getChildren())
            parameters += strip->getParameters().size();
    }
    state.counters["parameters"] = static_cast<double>(parameters);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(parameters));
}
BENCHMARK(BM_ReadAndBuildDesign)->Unit(benchmark::kMillisecond);

// TinyXML parsing the class and the design text, nothing more.
void parseBoth(const std::string& classes, const std::string& design)
{
    TiXmlDocument a;
    a.Parse(classes.c_str());
    TiXmlDocument b;
    b.Parse(design.c_str());
    benchmark::DoNotOptimize(a.RootElement());
    benchmark::DoNotOptimize(b.RootElement());
}

// TinyXML parsing the same two texts, nothing more.
void BM_TinyXmlParseOnly(benchmark::State& state)
{
    const std::string classes = classXml();
    const std::string design = designXml();
    for (auto _ : state)
        parseBoth(classes, design);
}
BENCHMARK(BM_TinyXmlParseOnly)->Unit(benchmark::kMillisecond);

Built& builtTree()
{
    static Built built = [] {
        Built b;
        b.build(classXml(), designXml());
        return b;
    }();
    return built;
}

void BM_RecordWrite(benchmark::State& state)
{
    const ModelObject& audio = *builtTree().device->getRootObject().getChildren().front();
    std::uint32_t bytes = 0;
    for (auto _ : state) {
        MemoryStream stream(1u << 20);
        ObjectRecord::writeChild(stream, audio);
        bytes = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["record_bytes"] = bytes;
}
BENCHMARK(BM_RecordWrite)->Unit(benchmark::kMillisecond);

// The removal of a read tree leaves its many small blocks in glibc's fast
// bins, and glibc merges them back on the next large request, which would
// fall in the next timed read. One large request right after the removal
// pays that merge where the removal is, outside the timing.
void settleFreedMemory()
{
    void* block = std::malloc(4096);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

void BM_RecordRead(benchmark::State& state)
{
    Built& built = builtTree();
    ModelObject& audio = *built.device->getRootObject().getChildren().front();
    MemoryStream record;
    ObjectRecord::writeChild(record, audio);
    Built target;
    ModelObject& top = target.device->getRootObject();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        record.rewind();
        const std::uint64_t before = benchcount::allocations.load();
        ModelObject& read = ObjectRecord::readChild(record, top, *target.device);
        allocations += benchcount::allocations.load() - before;
        state.PauseTiming();
        top.removeChild(read.getObjectId(), true);
        settleFreedMemory();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record.size()));
    state.counters["allocs/iter"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RecordRead)->Unit(benchmark::kMillisecond);

// The parameter names of each strip of the built tree.
std::vector<std::vector<std::string>> stripNames()
{
    std::vector<std::vector<std::string>> strips;
    for (const ModelObject* strip : builtTree().device->getRootObject().getChildren().front()->getChildren()) {
        std::vector<std::string>& names = strips.emplace_back();
        for (const ParameterBase* parameter : strip->getParameters())
            names.push_back(parameter->getName());
    }
    return strips;
}

struct NameHash {
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using NameIndex = std::pmr::unordered_map<std::pmr::string, std::array<void*, 6>, NameHash>;

// The name index of each strip, its names hashed and inserted into a table
// sized for them at once, its nodes bump-allocated from the arena; answers
// the number of names.
std::size_t buildNameIndices(const std::vector<std::vector<std::string>>& strips,
                             std::pmr::memory_resource* arena, std::vector<NameIndex>& indices)
{
    indices.reserve(strips.size());
    std::size_t names = 0;
    for (const std::vector<std::string>& strip : strips) {
        NameIndex& index = indices.emplace_back(arena);
        index.reserve(strip.size());
        for (const std::string& name : strip)
            index.try_emplace(std::pmr::string(name, arena));
        names += index.size();
    }
    return names;
}

// The timed loop of the floors: first what the floor does besides (timed),
// then the name index of every strip; the tables go outside the timing, as
// a built or read tree's do. Answers the number of names.
template <class Besides>
std::size_t nameIndexLoop(benchmark::State& state, Besides&& besides)
{
    const std::vector<std::vector<std::string>> strips = stripNames();
    std::vector<std::byte> block(16u << 20);
    std::size_t names = 0;
    for (auto _ : state) {
        besides();
        auto arena = std::make_unique<std::pmr::monotonic_buffer_resource>(block.data(), block.size());
        std::vector<NameIndex> indices;
        names = buildNameIndices(strips, arena.get(), indices);
        benchmark::DoNotOptimize(indices.data());
        state.PauseTiming();
        indices.clear();
        arena.reset();
        state.ResumeTiming();
    }
    return names;
}

// The floor of the build: the two texts parsed and every parameter's name
// made findable, nothing else.
void BM_ReadAndBuildDesignFloor(benchmark::State& state)
{
    const std::string classes = classXml();
    const std::string design = designXml();
    const std::size_t names = nameIndexLoop(state, [&] { parseBoth(classes, design); });
    state.counters["parameters"] = static_cast<double>(names);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names));
}
BENCHMARK(BM_ReadAndBuildDesignFloor)->Unit(benchmark::kMillisecond);

// The floor of a read that makes every parameter findable by its name: only
// the name index of each strip. Nothing is read from a stream and no
// parameter is made.
void BM_NameIndexFloor(benchmark::State& state)
{
    state.counters["names"] = static_cast<double>(nameIndexLoop(state, [] {}));
}
BENCHMARK(BM_NameIndexFloor)->Unit(benchmark::kMillisecond);

// The floor: the same number of bytes written raw, in 64-byte pieces.
void BM_MemoryStreamRaw(benchmark::State& state)
{
    MemoryStream probe;
    ObjectRecord::writeChild(probe, *builtTree().device->getRootObject().getChildren().front());
    const std::uint32_t total = probe.size();
    const std::vector<unsigned char> piece(64, 0x5A);
    for (auto _ : state) {
        MemoryStream stream(1u << 20);
        for (std::uint32_t written = 0; written < total; written += 64)
            stream.writeRaw(piece.data(), 64);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}
BENCHMARK(BM_MemoryStreamRaw)->Unit(benchmark::kMillisecond);

} // namespace
