// Presets on a 10,000-parameter model (100 objects of 100 float
// parameters), each figure beside a baseline measured in the same run:
//  - loading a preset's text (path lookup and value conversion of every
//    entry), beside a bare jsoncpp parse of the same text; the load should
//    stay within 5x of the parse;
//  - recalling the preset with no host callbacks registered, beside 10,000
//    direct setFromAnyValue calls with the same values; within 2x;
//  - one checkModified tick at 10 ms (a chunk of the entries) and one full
//    pass (interval 0), for the record.
//
// Run by hand on a Release build, pinned to one core:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_BENCH=ON -DQNTL_TESTS=OFF
//   cmake --build build-bench --target bench_xmodel_presets
//   taskset -c 2 build-bench/bench/bench_xmodel_presets --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "Structure/Devices/Device.h"
#include "Structure/Parameters/Parameter.h"
#include "Structure/testsupport/Definitions.h"
#include "Presets/ParameterPreset.h"

#include <benchmark/benchmark.h>

#include <json/reader.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace XModel;

constexpr int kObjects = 100;
constexpr int kPerObject = 100;

struct Model {
    Model() : context(testsupport::makeContext()), device(context.get(), 1, "velmor.test.Box", "dev")
    {
        testsupport::DefinitionFields<float> fields{.min = 0.0f, .max = 10.0f, .defaultValue = 1.0f, .step = 0.5f,
                                                    .law = "velmor.common.float"};
        definition = testsupport::registered(*testsupport::makeDefinition(fields), *context);
        for (int i = 0; i < kObjects; ++i) {
            auto* object = new ModelObject(0, "velmor.test.Box", "o" + std::to_string(i));
            device.getRootObject().addChild(object);
            for (int k = 0; k < kPerObject; ++k) {
                auto p = std::make_unique<Parameter<float>>(definition.get(), static_cast<std::uint16_t>(k), object);
                const std::string name = "p" + std::to_string(k);
                p->setName(name);
                object->addParameter(p.get(), name);
                parameters.push_back(p.release());
            }
        }
        ParameterPreset captured(&device, "c");
        for (std::size_t i = 0; i < parameters.size(); ++i)
            captured.addEntry({parameters[i], AnyValue(static_cast<float>(i % 20) * 0.5f)});
        captured.writeValuesJson();
        text = captured.getText();
    }

    std::unique_ptr<LibContext> context;
    std::unique_ptr<ParameterDefinition<float>> definition;
    Device device;
    std::vector<ParameterBase*> parameters;
    std::string text;
};

Model& model()
{
    static Model* m = new Model();
    return *m;
}

void BM_JsonParseBaseline(benchmark::State& state)
{
    const std::string& text = model().text;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value root;
        std::string errors;
        benchmark::DoNotOptimize(reader->parse(text.data(), text.data() + text.size(), &root, &errors));
    }
}
BENCHMARK(BM_JsonParseBaseline)->Unit(benchmark::kMillisecond);

void BM_PresetLoad(benchmark::State& state)
{
    ParameterPreset preset(&model().device, "p");
    preset.setText(model().text);
    for (auto _ : state)
        benchmark::DoNotOptimize(preset.load(false));
    state.counters["entries"] = static_cast<double>(preset.entries().size());
}
BENCHMARK(BM_PresetLoad)->Unit(benchmark::kMillisecond);

void BM_SetValueBaseline(benchmark::State& state)
{
    ParameterPreset preset(&model().device, "p");
    preset.setText(model().text);
    preset.load(false);
    for (auto _ : state)
        for (const auto& entry : preset.entries())
            benchmark::DoNotOptimize(
                entry.parameter->setFromAnyValue(entry.value, kAdministratorAddress, {.notify = true, .force = true}));
}
BENCHMARK(BM_SetValueBaseline)->Unit(benchmark::kMillisecond);

void BM_PresetRecall(benchmark::State& state)
{
    ParameterPreset preset(&model().device, "p");
    preset.setText(model().text);
    preset.load(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(preset.recall());
}
BENCHMARK(BM_PresetRecall)->Unit(benchmark::kMillisecond);

void BM_CheckModified(benchmark::State& state)
{
    const auto interval = static_cast<unsigned>(state.range(0));
    ParameterPreset preset(&model().device, "p");
    preset.setText(model().text);
    preset.load(false);
    preset.recall();
    for (auto _ : state)
        preset.checkModified(interval);
    if (preset.isModified())
        state.SkipWithError("values moved");
}
BENCHMARK(BM_CheckModified)->Arg(10)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
