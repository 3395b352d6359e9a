// How long an upgrade script's device wait takes to return once the engine
// delivers the net-state event it waits for. One qntldev device on loopback;
// a script alternates WaitForOffline(0) and WaitForOnline(0) and reports
// after each return. The benchmark kills the device and starts it again on
// its port, and notes when the engine hands each event to its callbacks,
// from a callback registered ahead of the script's. The engine lets a lost
// device's record go only after its loss time, so a cycle takes about half
// a minute: 20 cycles, 40 samples. Beside it, in the same run, the floor: a bare
// condition-variable hand-off between two threads, to a waiter that has just
// run and to one that has been idle, as the script's wait is.
//
// Run pinned, e.g. taskset -c 2,3 build-bench/bench/bench_gateway_upgrade_wait
// Each qntldev it starts is moved to the cores the benchmark was not given,
// so that the device's own start-up and traffic do not queue behind the
// threads being measured.
#include "Percentiles.h"
#include "deploy/PackageValidator.h"
#include "deploy/ScriptVM.h"
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/TempFolder.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Cycles = 20;

// Every thread of the process onto the cores this process may not use; none
// when it may use them all.
void MoveOffOurCores(pid_t pid)
{
    cpu_set_t ours;
    if (pid <= 0 || ::sched_getaffinity(0, sizeof ours, &ours) != 0)
        return;
    cpu_set_t others;
    CPU_ZERO(&others);
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    for (int core = 0; core < cores; ++core)
        if (!CPU_ISSET(core, &ours))
            CPU_SET(core, &others);
    if (CPU_COUNT(&others) == 0)
        return;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        ::sched_setaffinity(static_cast<pid_t>(std::stol(task.path().filename().string())), sizeof others, &others);
}

void Report(benchmark::State& state, const std::vector<double>& microseconds)
{
    state.counters["p50_us"] = benchfig::Percentile(microseconds, 0.50);
    state.counters["p90_us"] = benchfig::Percentile(microseconds, 0.90);
    state.counters["p99_us"] = benchfig::Percentile(microseconds, 0.99);
    state.counters["samples"] = static_cast<double>(microseconds.size());
}

// The net-state events the engine delivered and the script's returns, in
// arrival order; a return is matched to the event of its kind before it.
class Timeline {
public:
    void Event(Quintrel::DeviceNetState newState)
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (newState == Quintrel::DeviceNetState::Disconnected)
            _offline = Clock::now();
        else if (newState == Quintrel::DeviceNetState::Connected)
            _online = Clock::now();
    }
    void Returned(bool online)
    {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> guard(_lock);
        const auto event = online ? _online : _offline;
        _samples.push_back(std::chrono::duration<double, std::micro>(now - event).count());
        (online ? _onlineSamples : _offlineSamples).push_back(_samples.back());
        ++_returns;
        _changed.notify_all();
    }
    bool WaitReturns(int count, std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(_lock);
        return _changed.wait_for(lock, limit, [&] { return _returns >= count; });
    }
    std::vector<double> Samples(int kind = -1)
    {
        std::lock_guard<std::mutex> guard(_lock);
        return kind < 0 ? _samples : kind ? _onlineSamples : _offlineSamples;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    Clock::time_point _offline;
    Clock::time_point _online;
    std::vector<double> _samples;
    std::vector<double> _offlineSamples;
    std::vector<double> _onlineSamples;
    int _returns = 0;
};

void BM_NetStateToNativeReturn(benchmark::State& state)
{
    LogCapture quiet(ABS_ERROR);
    for (auto _ : state) {
        DeviceNetwork net({"WaitBench"});
        if (!net.Start()) {
            state.SkipWithError("the device did not connect");
            return;
        }
        MoveOffOurCores(net.nodes[0]->process.Pid());
        Timeline timeline;
        net.Engine().GetDiscoveryService()->GetDeviceList()->AddDeviceNetStateCallback(
            Quintrel::IDeviceList::StateCallback2(
                [&timeline](std::shared_ptr<Quintrel::IDevice>, Quintrel::DeviceNetState newState) {
                    timeline.Event(newState);
                }));
        TempFolder package;
        std::ofstream(package.Path() / "upgrade.js")
            << "for (var i = 0; i < " << Cycles << "; i++) {"
            << "  WaitForOffline(0); SendProgressToClient(1, 'off');"
            << "  WaitForOnline(0); SendProgressToClient(2, 'on');"
            << "}";
        auto vm = ScriptVM::Create(net.guids[0]);
        vm->OnUpdate([&timeline](const std::string& info, uint32_t) { timeline.Returned(info == "on"); });
        PackageManifest manifest;
        manifest.version = "1.0.0";
        if (!vm->ExecuteScript(package.Path() / "upgrade.js", package.Path(), net.guids[0], manifest, false)) {
            state.SkipWithError("the script did not start");
            return;
        }
        for (int cycle = 0; cycle < Cycles; ++cycle) {
            // The script is waiting for the drop once it has reported the
            // previous return; a short pause lets it arm.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            net.nodes[0]->process.Kill();
            if (!timeline.WaitReturns(2 * cycle + 1, std::chrono::seconds(30))) {
                state.SkipWithError("the script missed a drop");
                vm->Stop();
                return;
            }
            // The device comes back on its port, from a new process.
            const uint16_t port = net.nodes[0]->port;
            net.nodes[0] = std::make_unique<Node>("gw", "WaitBench", 40);
            net.nodes[0]->port = port;
            net.nodes[0]->conf = CommonConf(port, "WaitBench", 40);
            if (!net.nodes[0]->Start()) {
                state.SkipWithError("the device did not start again");
                vm->Stop();
                return;
            }
            MoveOffOurCores(net.nodes[0]->process.Pid());
            if (!timeline.WaitReturns(2 * cycle + 2, std::chrono::seconds(90))) {
                state.SkipWithError("the script missed a reconnection");
                vm->Stop();
                return;
            }
        }
        Report(state, timeline.Samples());
        // Each direction's worst, to tell a slow drop from a slow return.
        state.counters["offline_max_us"] = benchfig::Percentile(timeline.Samples(0), 1.0);
        state.counters["online_max_us"] = benchfig::Percentile(timeline.Samples(1), 1.0);
        vm->Stop();
    }
}

// The floor: one thread stamps and notifies, the other wakes and stamps.
void BM_ConditionVariableHandOff(benchmark::State& state)
{
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable changed;
        Clock::time_point sent;
        int round = 0;
        int seen = 0;
        std::vector<double> samples;
        std::thread waiter([&] {
            std::unique_lock<std::mutex> guard(lock);
            for (int i = 1; i <= 1000; ++i) {
                changed.wait(guard, [&] { return round >= i; });
                samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
                seen = i;
                changed.notify_all();
            }
        });
        for (int i = 1; i <= 1000; ++i) {
            std::unique_lock<std::mutex> guard(lock);
            sent = Clock::now();
            round = i;
            changed.notify_all();
            changed.wait(guard, [&] { return seen >= i; });
        }
        waiter.join();
        Report(state, samples);
    }
}

// The same hand-off to a waiter that has been idle for half a second before
// each notify, as the script is between two net-state events: on a virtual
// machine waking an idle thread costs far more, and far more unevenly, than
// waking one that has just run.
void BM_IdleConditionVariableHandOff(benchmark::State& state)
{
    constexpr int Samples = 2 * Cycles;
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable changed;
        Clock::time_point sent;
        int round = 0;
        std::vector<double> samples;
        std::thread waiter([&] {
            std::unique_lock<std::mutex> guard(lock);
            for (int i = 1; i <= Samples; ++i) {
                changed.wait(guard, [&] { return round >= i; });
                samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
        });
        for (int i = 1; i <= Samples; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::lock_guard<std::mutex> guard(lock);
            sent = Clock::now();
            round = i;
            changed.notify_all();
        }
        waiter.join();
        Report(state, samples);
    }
}

BENCHMARK(BM_NetStateToNativeReturn)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ConditionVariableHandOff)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleConditionVariableHandOff)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
