// A deployment script's SetValue and GetValue against one real device,
// beside the same sets and gets sent straight through the device handle.
// Each iteration runs 200 sets and 200 gets; the counters give the median
// per call in microseconds. The script's calls are timed from their first
// log line to their status line, the direct ones from the send to the
// reply.
//
// Run pinned, e.g. taskset -c 2,3 build-bench/bench/bench_gateway_deploy
#include "deploy/DeployScript.h"
#include "core/WriteToAbsLog.h"
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/TempFolder.h"
#include "messages/ObjectParamContainer.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Calls = 200;
const char* const Path = "/configuration/device/location";

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

DeviceNetwork& Network()
{
    static DeviceNetwork net({"BenchDev"}, {}, 30);
    static const bool started = net.Start();
    if (!started)
        std::abort();
    return net;
}

Quintrel::ObjectParamContainer Request(const std::string* value)
{
    Json::Value json;
    json["path"] = Path;
    json["format"] = "string";
    if (value)
        json["value"] = *value;
    Quintrel::ObjectParamContainer container;
    container.FromJson(json);
    return container;
}

void BM_DirectSetGet(benchmark::State& state)
{
    WriteToAbsLog::GetInstance()->SetLevel(ABS_ERROR);
    DeviceNetwork& net = Network();
    auto device = net.Device(0);
    std::mutex lock;
    std::condition_variable replied;
    int replies = 0;
    const auto onReply = [&](const Quintrel::ObjectParamContainer&) {
        std::lock_guard<std::mutex> guard(lock);
        ++replies;
        replied.notify_one();
    };
    device->SetSetCallback(onReply);
    device->SetGetCallback(onReply);
    std::vector<double> sets, gets;
    const auto call = [&](bool set, int i) {
        const std::string value = "rack " + std::to_string(i);
        auto container = Request(set ? &value : nullptr);
        std::unique_lock<std::mutex> guard(lock);
        const int before = replies;
        const auto start = Clock::now();
        guard.unlock();
        set ? device->Set(container) : device->Get(container);
        guard.lock();
        replied.wait(guard, [&] { return replies > before; });
        (set ? sets : gets).push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    };
    for (auto _ : state)
        for (int i = 0; i < Calls; ++i) {
            call(true, i);
            call(false, i);
        }
    state.counters["set_p50_us"] = Median(sets);
    state.counters["get_p50_us"] = Median(gets);
}

void BM_ScriptSetGet(benchmark::State& state)
{
    DeviceNetwork& net = Network();
    // Start and end of each native call, from its log lines.
    std::mutex lock;
    std::vector<double> sets, gets;
    Clock::time_point started;
    auto previous = WriteToAbsLog::GetInstance()->ExchangeObserver([&](uint64_t, const std::string& text) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> guard(lock);
        if (text.find("DEPLOY: SetValue path:") != std::string::npos ||
            text.find("DEPLOY: GetValue path:") != std::string::npos)
            started = now;
        else if (text.find("DEPLOY: Set command status:") != std::string::npos)
            sets.push_back(std::chrono::duration<double, std::micro>(now - started).count());
        else if (text.find("DEPLOY: Get command response:") != std::string::npos)
            gets.push_back(std::chrono::duration<double, std::micro>(now - started).count());
    });
    WriteToAbsLog::GetInstance()->SetLevel(ABS_INFO);
    TempFolder package;
    std::ofstream(package.Path() / "bench.js") << "for (var i = 0; i < " << Calls << "; ++i) {"
                                               << " SetValue('" << Path << "', 'rack ' + i, 10);"
                                               << " GetValue('" << Path << "', 10); }";
    for (auto _ : state) {
        std::mutex doneLock;
        std::condition_variable ended;
        bool done = false;
        auto script = DeployScript::Create(
            [&] {
                std::lock_guard<std::mutex> guard(doneLock);
                done = true;
                ended.notify_one();
            },
            {}, {});
        script->SetDeviceId(net.guids[0]);
        script->Execute(package.Path() / "bench.js", "");
        std::unique_lock<std::mutex> guard(doneLock);
        ended.wait(guard, [&] { return done; });
    }
    WriteToAbsLog::GetInstance()->SetLevel(ABS_ERROR);
    WriteToAbsLog::GetInstance()->ExchangeObserver(std::move(previous));
    std::lock_guard<std::mutex> guard(lock);
    state.counters["set_p50_us"] = Median(sets);
    state.counters["get_p50_us"] = Median(gets);
}

BENCHMARK(BM_DirectSetGet)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptSetGet)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
