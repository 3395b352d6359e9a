// Poll subscriptions against real devices: `devices` qntldev processes on
// loopback, each polled by 5 clients (one poll group each) at the 1 s
// interval, for 10 s. Reports the gateway process's CPU over the window as
// a share of one core (the qntldev processes are children, not counted)
// and the tick drift: how far the mean spacing of each poll's replies lies
// from the interval. The per-device figures scale to larger counts as long
// as one core is not saturated. Beside it, the same run with no
// subscription at all: the engine's own keep-alive work.
//
// Run pinned, e.g. taskset -c 2,3 build-bench/bench/bench_gateway_polls
#include "core/testsupport/DeviceNetwork.h"
#include "core/testsupport/LogCapture.h"
#include "core/GatewayStrand.h"
#include "subscriptions/SubscriptionManager.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <sys/resource.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when each poll's events arrive.
class TimingClient : public IClientConnection {
public:
    bool Send(const Json::Value& message) override
    {
        if (message["type"] != "deviceparameter")
            return true;
        std::lock_guard<std::mutex> lock(_mutex);
        _arrivals.push_back(Clock::now());
        return true;
    }
    void SendText(const std::string&, const Json::Value&) override {}
    std::vector<Clock::time_point> Arrivals()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _arrivals;
    }

private:
    std::mutex _mutex;
    std::vector<Clock::time_point> _arrivals;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Run(benchmark::State& state, bool subscribe)
{
    LogCapture quiet(ABS_ERROR);
    const int devices = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < devices; ++i)
        names.push_back("PollDev" + std::to_string(i));
    DeviceNetwork net(names, {{"/gateway/quintrel/poll", "1000"}}, 10);
    if (!net.Start()) {
        state.SkipWithError("devices did not start");
        return;
    }
    std::shared_ptr<SubscriptionManager> manager;
    RunOnGatewayStrand([&] { manager = std::make_shared<SubscriptionManager>(); });
    std::vector<std::shared_ptr<TimingClient>> clients;
    const char* paths[] = {"/Audio/Main/Gain", "/Audio/Main/Mute", "/Audio/Main/Mode", "/Audio/Main/Name",
                           "/Audio/Main/Delay"};
    int request = 0;
    if (subscribe)
        for (int d = 0; d < devices; ++d)
            for (const char* path : paths) {
                auto client = std::make_shared<TimingClient>();
                clients.push_back(client);
                Json::Value command;
                Json::CharReaderBuilder builder;
                std::string errors;
                std::istringstream in(R"({"command":"subscribe","data":{"subscriptions":[{"subscriptiontype":"poll",)"
                                      R"("deviceid":[")" + net.guids[d] + R"("],"format":"variant","interval":1000,)"
                                      R"("request":{"path":[")" + std::string(path) + R"("]}}]}})");
                Json::parseFromStream(builder, in, &command, &errors);
                RunOnGatewayStrand([&] {
                    manager->ProcessRequest("b" + std::to_string(++request), Json::Value(command), client,
                                            [client](Reply reply, bool) { return client->Send(reply.Tree()); });
                });
            }
    // Settle: every poll made and read once.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (auto _ : state) {
        const double cpuBefore = CpuSeconds();
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu = CpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
        state.counters["cpu_ms_per_device_s"] = 1000.0 * cpu / wall / devices;
    }
    if (subscribe) {
        double worst = 0, sum = 0;
        int counted = 0;
        for (const auto& client : clients) {
            const auto arrivals = client->Arrivals();
            if (arrivals.size() < 6)
                continue;
            // Spacing over the replies after the first few (the one-off
            // first readings come early).
            const auto first = arrivals[3];
            const auto last = arrivals.back();
            const double mean = std::chrono::duration<double, std::milli>(last - first).count() /
                                double(arrivals.size() - 4);
            const double drift = 100.0 * std::abs(mean - 1000.0) / 1000.0;
            worst = std::max(worst, drift);
            sum += drift;
            ++counted;
        }
        state.counters["polls_measured"] = counted;
        state.counters["drift_mean_pct"] = counted ? sum / counted : -1;
        state.counters["drift_worst_pct"] = worst;
    }
    RunOnGatewayStrand([&] { manager.reset(); });
}

void BM_PollTicks(benchmark::State& state) { Run(state, true); }
void BM_IdleDevices(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_PollTicks)->Arg(10)->Arg(40)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleDevices)->Arg(10)->Arg(40)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
