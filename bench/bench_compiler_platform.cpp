// A platform description of 256 DSPs written as spans (one device entry,
// one input and one output port entry), read, validated and built into a
// compile target, beside a bare RapidJSON parse of the expanded file's
// bytes in the same run. Validation writes the description and reads it
// back, so it costs at least two parses of the expanded text.
// Run by hand: build with -DQNTL_BENCH=ON -DCMAKE_BUILD_TYPE=Release.
#include "Stream/JsonStringArchive.h"

#include <rapidjson/document.h>

#include "Compiler/Core/CompileTarget.h"
#include "Compiler/Platform/PlatformSpecification.h"
#include "Log/Log.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

using namespace XModel;

const std::string& spannedText()
{
    static const std::string text = R"({"Platform": {"Name": "P", "Version": {"Major": 1, "Minor": 0, "Patch": 0},
 "Supported Block Sizes": [16, 32, 64], "FPGA": {"Instance Name": "Router", "Num Inputs": 256,
 "Num Outputs": 256, "Latency": 2, "Supported Sample Rates": [48000, 96000], "IO ports": [
  {"Port Name": "dsp%_in", "Span": "[0, 256, 16]", "Direction": "Output", "Address": 0,
   "Port Resources": [{"Sample Rate": 48000, "Size": 16}, {"Sample Rate": 96000, "Size": 8}]},
  {"Port Name": "dsp%_out", "Span": "[0, 256, 16]", "Direction": "Input", "Address": 0,
   "Port Resources": [{"Sample Rate": 48000, "Size": 16}, {"Sample Rate": 96000, "Size": 8}]}]},
 "Devices": [{"Instance Name": "DSP%", "Span": "[0, 256]", "Model": "Z", "Type": "dsp",
  "Input Port": "dsp%_in", "Output Port": "dsp%_out", "Properties": {"Cycles Per Second": "double:400000000",
  "Internal Ram": "double:65536", "External Ram": "double:16777216"}}]}})";
    return text;
}

std::shared_ptr<Log::Writer> quiet() { return std::make_shared<Log::NullLogWriter>(); }

void BM_ReadSpanned(benchmark::State& state)
{
    const auto log = quiet();
    for (auto _ : state) {
        PlatformSpecification p(log);
        p.deserialize(spannedText());
        benchmark::DoNotOptimize(p.devices.data());
    }
}
BENCHMARK(BM_ReadSpanned)->Unit(benchmark::kMicrosecond);

void BM_ReadAndValidateSpanned(benchmark::State& state)
{
    const auto log = quiet();
    for (auto _ : state) {
        PlatformSpecification p(log);
        p.deserialize(spannedText());
        benchmark::DoNotOptimize(p.validate());
    }
}
BENCHMARK(BM_ReadAndValidateSpanned)->Unit(benchmark::kMicrosecond);

void BM_LoadTarget(benchmark::State& state)
{
    const auto log = quiet();
    for (auto _ : state) {
        CompileTarget::Target target;
        std::istringstream in(spannedText());
        target.load(in, 48000, log);
        benchmark::DoNotOptimize(target.devices.size());
    }
}
BENCHMARK(BM_LoadTarget)->Unit(benchmark::kMicrosecond);

// Baseline: RapidJSON alone over the expanded description's bytes.
void BM_BareParseOfExpanded(benchmark::State& state)
{
    PlatformSpecification p(quiet());
    p.deserialize(spannedText());
    const std::string expanded = p.serialize();
    state.counters["bytes"] = static_cast<double>(expanded.size());
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(expanded.data(), expanded.size());
        benchmark::DoNotOptimize(d.IsObject());
    }
}
BENCHMARK(BM_BareParseOfExpanded)->Unit(benchmark::kMicrosecond);

} // namespace
