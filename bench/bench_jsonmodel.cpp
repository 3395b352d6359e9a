// The parameter store on generated descriptors of 1,000, 10,000 and 100,000
// parameters: single get (against a bare jsoncpp member chain to the same
// value), single float set with its change report, recursive get of "/",
// and the recall of a 1,000-parameter preset while 10 presets are recorded.
//
// Run by hand on a Release build: cmake -DQNTL_BENCH=ON -DCMAKE_BUILD_TYPE=Release

#include "device/JsonModel.h"
#include "messages/ObjectParamContainer.h"
#include "messages/QuintrelLog.h"
#include "services/ISubscriptionService.h"
#include "testsupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using Quintrel::IStorage;
using Quintrel::JsonModel;

constexpr int kParamsPerChannel = 10;
constexpr int kChannelsPerGroup = 20;

// A change handler that does what a real one must at least do: look at the
// report.
class CountingHandler : public Quintrel::ISubscriptionService {
public:
    void ValueChanged(const char* path, const char*, const char* value, const char*, bool) override
    {
        _bytes += std::char_traits<char>::length(path) + std::char_traits<char>::length(value);
        ++_count;
    }
    void ValueChanged(const char* path, const char*, const char*, bool) override
    {
        _bytes += std::char_traits<char>::length(path);
        ++_count;
    }
    size_t _count = 0;
    size_t _bytes = 0;
};

std::string ParamPath(int index)
{
    const int channel = index / kParamsPerChannel;
    const int param = index % kParamsPerChannel;
    return "/Dev/G" + std::to_string(channel / kChannelsPerGroup) + "/C" + std::to_string(channel % kChannelsPerGroup) +
           "/P" + std::to_string(param);
}

// Ten parameters per channel, twenty channels per group, of the usual types:
// floats, integers, a boolean, an enum and a text.
std::string Descriptor(int parameters)
{
    Json::Value root(Json::objectValue);
    Json::Value& dev = root["Dev"];
    dev[".kind"] = "obj";
    for (int i = 0; i < parameters; ++i) {
        const int channel = i / kParamsPerChannel;
        Json::Value& group = dev["G" + std::to_string(channel / kChannelsPerGroup)];
        group[".kind"] = "obj";
        Json::Value& ch = group["C" + std::to_string(channel % kChannelsPerGroup)];
        ch[".kind"] = "obj";
        Json::Value p(Json::objectValue);
        p[".kind"] = "param";
        switch (i % kParamsPerChannel) {
        case 1:
            p[".type"] = "integer";
            p[".min"] = 0;
            p[".max"] = 100;
            p[".value"] = 50;
            break;
        case 2:
            p[".type"] = "boolean";
            p[".value"] = false;
            break;
        case 3:
            p[".type"] = "enum";
            p[".enums"].append("Low");
            p[".enums"].append("Mid");
            p[".enums"].append("High");
            p[".value"] = 0;
            break;
        case 4:
            p[".type"] = "string";
            p[".max"] = 32;
            p[".value"] = "Channel";
            break;
        default:
            p[".type"] = "float";
            p[".min"] = -100;
            p[".max"] = 12;
            p[".value"] = "0x0p+0";
            p[".flags"].append("met");
            break;
        }
        ch["P" + std::to_string(i % kParamsPerChannel)] = p;
    }
    Json::StreamWriterBuilder builder;
    return Json::writeString(builder, root);
}

JsonModel& Model(int parameters)
{
    static std::map<int, std::unique_ptr<JsonModel>> models;
    auto& m = models[parameters];
    if (!m)
        m = std::make_unique<JsonModel>(Descriptor(parameters));
    return *m;
}

void Quiet()
{
    QuintrelLog::Instance().SetLevel(0);
    QuintrelLog::Instance().SetWriteFile(false);
    QuintrelLog::Instance().SetWriteConsole(false);
}

void BM_GetSingle(benchmark::State& state)
{
    Quiet();
    JsonModel& m = Model(static_cast<int>(state.range(0)));
    const std::string path = ParamPath(static_cast<int>(state.range(0)) / 2 / kParamsPerChannel * kParamsPerChannel);
    Json::Value result;
    for (auto _ : state) {
        result = Json::Value();
        benchmark::DoNotOptimize(m.GetValueForPath(path.c_str(), "variant", result));
        benchmark::DoNotOptimize(result);
    }
    if (!result.isNumeric())
        state.SkipWithError("get gave no number");
}

// The same value through a bare member chain, as the lower bound of a get.
void BM_BareJsoncppChain(benchmark::State& state)
{
    Quiet();
    JsonModel& m = Model(static_cast<int>(state.range(0)));
    const int channel = static_cast<int>(state.range(0)) / 2 / kParamsPerChannel;
    const std::string group = "G" + std::to_string(channel / kChannelsPerGroup);
    const std::string ch = "C" + std::to_string(channel % kChannelsPerGroup);
    const Json::Value& root = m.GetRoot();
    Json::Value result;
    for (auto _ : state) {
        result = root["Dev"][group][ch]["P0"][".value"];
        benchmark::DoNotOptimize(result);
    }
    if (!result.isString())
        state.SkipWithError("chain found no value");
}

void BM_SetFloatWithReport(benchmark::State& state)
{
    Quiet();
    JsonModel& m = Model(static_cast<int>(state.range(0)));
    CountingHandler handler;
    m.SetStorageEventHandler(&handler);
    const std::string path = ParamPath(static_cast<int>(state.range(0)) / 2 / kParamsPerChannel * kParamsPerChannel);
    const char* values[] = {"-3.5", "1.25"};
    // A known start, so that every set below is a change (the model is kept
    // across the runs of the benchmark).
    m.SetValueForPath(path.c_str(), "variant", "0", false);
    handler._count = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.SetValueForPath(path.c_str(), "variant", values[i & 1], true));
        ++i;
    }
    m.SetStorageEventHandler(nullptr);
    if (handler._count != i)
        state.SkipWithError("a set was not reported");
}

void BM_RecursiveGetRoot(benchmark::State& state)
{
    Quiet();
    JsonModel& m = Model(static_cast<int>(state.range(0)));
    size_t entries = 0;
    for (auto _ : state) {
        Quintrel::ObjectParamContainer c;
        Quintrel::ContainerFormatValue entry;
        entry.AddContainer("/", Json::Value(), "variant", false, false);
        c.AddContainers("/", entry);
        m.GetObjectsParameters(c, true);
        entries = c.GetContainerNames().size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["objects"] = static_cast<double>(entries);
}

// The lower bound of a recursive get: one walk of the same tree that
// collects each parameter's path and value, and nothing else.
void BareWalk(const Json::Value& node, const std::string& path, std::vector<std::pair<std::string, Json::Value>>& out)
{
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string name = it.name();
        if (name.front() == '.' || !it->isObject())
            continue;
        const std::string child = path == "/" ? path + name : path + "/" + name;
        const Json::Value& kind = (*it)[".kind"];
        if (kind == "obj")
            BareWalk(*it, child, out);
        else if (kind == "param")
            out.emplace_back(child, (*it)[".value"]);
    }
}

void BM_BareWalkRoot(benchmark::State& state)
{
    Quiet();
    JsonModel& m = Model(static_cast<int>(state.range(0)));
    size_t entries = 0;
    for (auto _ : state) {
        std::vector<std::pair<std::string, Json::Value>> out;
        BareWalk(m.GetRoot(), "/", out);
        entries = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["parameters"] = static_cast<double>(entries);
}

// Preset files of 1,000 parameters each; the recall alternates between two
// of them so every value changes, while ten recorded presets keep the dirty
// marking busy.
class PresetFolder {
public:
    PresetFolder() { std::filesystem::create_directories(_root + "/Presets/Scene/G1"); }

    void Write(const std::string& name, int parameters, int first, double value)
    {
        Json::Value doc(Json::objectValue);
        Json::Value& list = doc["parameters"];
        list = Json::Value(Json::arrayValue);
        for (int i = 0; i < parameters; ++i) {
            const int index = first + i * kParamsPerChannel; // the float P0 of successive channels
            Json::Value e(Json::objectValue);
            e["path"] = ParamPath(index);
            e["value"] = std::to_string(value + (i % 7));
            list.append(e);
        }
        std::ofstream(_root + "/Presets/Scene/G1/" + name) << Json::writeString(Json::StreamWriterBuilder(), doc);
    }
    const std::string& Root() const { return _root; }

private:
    const QntlTestSupport::TempFolder _made{"qntl_bench_presets"};
    const std::string _root = _made.Path().string();
};

void BM_RecallPreset(benchmark::State& state)
{
    Quiet();
    const int n = static_cast<int>(state.range(0));
    JsonModel m(Descriptor(n));
    CountingHandler handler;
    m.SetStorageEventHandler(&handler);
    PresetFolder folder;
    m.SetPresetRoot(folder.Root());
    const int perPreset = std::min(1000, n / kParamsPerChannel);
    std::string result;
    // Ten stored presets, recalled once with the group so they are recorded.
    for (int k = 0; k < 10; ++k) {
        const std::string name = "stored" + std::to_string(k) + ".json";
        folder.Write(name, perPreset, 0, -50.0 + k);
        if (!m.RecallPreset("Presets", {{"preset name", name}, {"preset type", "Scene"}, {"group name", "G1"}},
                            result)) {
            state.SkipWithError("stored preset not recalled");
            return;
        }
    }
    folder.Write("a.json", perPreset, 0, -20.0);
    folder.Write("b.json", perPreset, 0, -10.0);
    size_t i = 0;
    for (auto _ : state) {
        const char* name = (i++ & 1) ? "b.json" : "a.json";
        if (!m.RecallPreset("Presets", {{"preset name", name}, {"preset type", "Scene"}, {"group name", "G1"}},
                            result)) {
            state.SkipWithError("recall failed");
            break;
        }
    }
    state.counters["parameters"] = perPreset;
}

BENCHMARK(BM_GetSingle)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_BareJsoncppChain)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SetFloatWithReport)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_RecursiveGetRoot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWalkRoot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecallPreset)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
