// The console's two hot paths, each beside a baseline measured in the same
// run:
//  - the compact JSON descriptor of a device with 16 x 16 nested arrays of
//    objects holding N float parameters each (N = 20, 40, 78: about 5k, 10k
//    and 20k parameters), beside jsoncpp's FastWriter writing the equal
//    Json::Value (all alike, so one prototype per level) and writing the
//    document with every element expanded; the descriptor should stay
//    within 4x of the expanded one and grow linearly;
//  - findParameter on a four-level path ("/A/B/C/Gain"), beside a chain of
//    four std::map lookups of the same names.
// BM_DescriptorDistinctFields is the descriptor of a device whose
// neighbouring parameters all differ, the case where nothing is reused.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_console
//   taskset -c 2 build-bench/bench/bench_xmodel_console --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "Console/QuintrelDescriptorWriter.h"
#include "Console/QuintrelPathUtils.h"
#include "Structure/Devices/Device.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"

#include <benchmark/benchmark.h>

#include <json/writer.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace XModel;

struct Design {
    // With distinct, the parameters of a leaf each have a definition of
    // their own default, so no two neighbours have the same descriptor.
    explicit Design(int perLeaf, bool distinct = false)
        : context(testsupport::makeContext()), device(context.get(), 1, "velmor.test.Box", "dev")
    {
        for (int k = 0; k < (distinct ? perLeaf : 1); ++k) {
            const float defaultValue = 1.0f + 0.5f * static_cast<float>(k % 16);
            testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f + static_cast<float>(k),
                                                        .defaultValue = defaultValue, .step = 0.5f,
                                                        .law = "velmor.common.float"};
            definitions.push_back(testsupport::registered(*testsupport::makeDefinition(fields), *context));
        }
        ModelObject& bank = add(device.getRootObject(), "Bank");
        for (int i = 1; i <= 16; ++i) {
            ModelObject& row = add(bank, std::to_string(i));
            for (int j = 1; j <= 16; ++j) {
                ModelObject& leaf = add(row, std::to_string(j));
                for (int k = 0; k < perLeaf; ++k)
                    parameter(leaf, static_cast<std::uint16_t>(k), "p" + std::to_string(k),
                              *definitions[distinct ? k : 0]);
            }
        }
        ModelObject& c = add(add(add(device.getRootObject(), "A"), "B"), "C");
        parameter(c, 0, "Gain", *definitions[0]);
    }

    ModelObject& add(ModelObject& parent, const std::string& name)
    {
        auto* object = new ModelObject(0, "velmor.test.Box", name);
        parent.addChild(object);
        return *object;
    }

    void parameter(ModelObject& owner, std::uint16_t index, const std::string& name,
                   ParameterDefinition<float>& definition)
    {
        auto p = std::make_unique<Parameter<float>>(&definition, index, &owner);
        p->setName(name);
        owner.addParameter(p.get(), name);
        p.release();
    }

    std::unique_ptr<LibContext> context;
    std::vector<std::unique_ptr<ParameterDefinition<float>>> definitions;
    Device device;
};

void writeDescriptors(benchmark::State& state, bool distinct)
{
    Design design(static_cast<int>(state.range(0)), distinct);
    for (auto _ : state) {
        QuintrelDescriptorWriter writer(design.context.get(), true, false);
        writer.writeObject(design.device.getRootObject(), kAdministratorAddress);
        std::string text;
        writer.toString(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["parameters"] = static_cast<double>(256 * state.range(0));
}

void BM_Descriptor(benchmark::State& state) { writeDescriptors(state, false); }
BENCHMARK(BM_Descriptor)->Arg(20)->Arg(40)->Arg(78)->Unit(benchmark::kMillisecond);

// The same with no two neighbouring parameters alike: the descriptor writer
// can reuse nothing from one parameter to the next.
void BM_DescriptorDistinctFields(benchmark::State& state) { writeDescriptors(state, true); }
BENCHMARK(BM_DescriptorDistinctFields)->Arg(78)->Unit(benchmark::kMillisecond);

// Baseline: jsoncpp writing the same document, built beforehand.
void BM_JsoncppWrite(benchmark::State& state)
{
    Design design(static_cast<int>(state.range(0)));
    const Json::Value document =
        QuintrelDescriptorWriter::objectDescriptor(design.device.getRootObject(), kAdministratorAddress);
    for (auto _ : state) {
        Json::FastWriter writer;
        std::string text = writer.write(document);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["parameters"] = static_cast<double>(256 * state.range(0));
}
BENCHMARK(BM_JsoncppWrite)->Arg(20)->Arg(40)->Arg(78)->Unit(benchmark::kMillisecond);

// Baseline of the same size: every element written out, the 16 x 16 leaf
// descriptors as nested JSON arrays, so the writer meets all 20k
// parameters' texts.
void BM_JsoncppWriteExpanded(benchmark::State& state)
{
    Design design(static_cast<int>(state.range(0)));
    ModelObject& bank = *design.device.getRootObject().getChildren().front();
    Json::Value document(Json::objectValue);
    Json::Value rows(Json::arrayValue);
    for (ModelObject* row : bank.getChildren()) {
        Json::Value leaves(Json::arrayValue);
        for (ModelObject* leaf : row->getChildren())
            leaves.append(QuintrelDescriptorWriter::objectDescriptor(*leaf, kAdministratorAddress));
        rows.append(std::move(leaves));
    }
    document["Bank"] = std::move(rows);
    for (auto _ : state) {
        Json::FastWriter writer;
        std::string text = writer.write(document);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["parameters"] = static_cast<double>(256 * state.range(0));
}
BENCHMARK(BM_JsoncppWriteExpanded)->Arg(20)->Arg(40)->Arg(78)->Unit(benchmark::kMillisecond);

void BM_FindParameter(benchmark::State& state)
{
    Design design(1);
    QuintrelPathUtils utils(design.device);
    const std::string path = "/A/B/C/Gain";
    for (auto _ : state)
        benchmark::DoNotOptimize(&utils.findParameter(path));
}
BENCHMARK(BM_FindParameter);

// Baseline: the same four names looked up in a chain of std::maps.
void BM_MapChain(benchmark::State& state)
{
    struct Node {
        std::map<std::string, Node> children;
        int value = 0;
    };
    Node root;
    for (int i = 0; i < 8; ++i)
        root.children["x" + std::to_string(i)];
    root.children["A"].children["B"].children["C"].children["Gain"].value = 1;
    const std::string names[] = {"A", "B", "C", "Gain"};
    for (auto _ : state) {
        const Node* node = &root;
        for (const std::string& name : names)
            node = &node->children.at(name);
        benchmark::DoNotOptimize(node);
    }
}
BENCHMARK(BM_MapChain);

} // namespace
