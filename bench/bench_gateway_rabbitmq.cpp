// "version" round trips through a RabbitMQ broker: the cloud's side publishes
// {"command":"version"} to the gateway's command queue and waits for the
// reply on the queue bound to the gateway's event exchange, against the
// gateway started by its host (the cloud link with the RabbitMQ transport,
// polled every 40 ms, the command end point, the version handler). The
// baseline in the same run, on the same broker: a bare rabbitmq-c publish to
// the exchange and consume of the same message from that queue. Both take
// turns, five rounds each; the figures are the medians over the rounds of
// the 50th and 99th percentile round trip. Needs rabbitmq-server; the
// broker is a private node (scripts/rmq-broker.sh). Run pinned, e.g.
//   taskset -c 2-7 build-bench/bench/bench_gateway_rabbitmq
// The target: the gateway's p50 at most the baseline's plus one poll period
// (40 ms) plus 5 ms.
//
// Beside it, a WebSocket client's "version" round trips while the gateway is
// linked to the broker through a relay, first flowing, then hung (it reads
// and answers nothing): the link is restarted against the hung broker (the
// heartbeat wait shortened to 4 s, so that the restart falls into the hung
// phase), its connections' closes and the new logins wait their time-outs.
// Target: the longest round trip under 50 ms in
// both phases.
#include "Percentiles.h"
#include "cloud/CloudConnectionMgr.h"
#include "cloud/testsupport/RabbitMQBroker.h"
#include "cloud/testsupport/StallingProxy.h"
#include "core/testsupport/TempFolder.h"
#include "entry/testsupport/BrokerCloud.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr int GatewayTrips = 60;
constexpr int BareTrips = 300;

const std::string CommandStream = "/gateway/connectioninfo/gatewaycommandstream/connectiondetails/";
const std::string EventStream = "/gateway/connectioninfo/gatewayeventstream/connectiondetails/";

struct Figures {
    double p50Ms = 0;
    double p99Ms = 0;
    int failures = 0;
};

// The cloud's side: consumes the event queue and publishes on the same
// connection.
class Cloud {
public:
    explicit Cloud(int port)
        : _peer(port)
    {
        _open = _peer.Open() && _peer.Consume(RabbitMQBroker::EventQueue);
    }

    bool Open() const { return _open; }

    bool Publish(const std::string& exchange, const std::string& key, const std::string& body)
    {
        return _peer.Publish(exchange, key, body);
    }

    // The next delivery whose body holds `mark`, within five seconds.
    bool WaitFor(const std::string& mark)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            const std::optional<std::string> body = _peer.NextBody(1);
            if (body && body->find(mark) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    RabbitMQPeer _peer;
    bool _open = false;
};

Figures Measure(int trips, const std::function<bool(int)>& trip)
{
    Figures figures;
    std::vector<double> all;
    for (int i = 0; i < trips; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!trip(i)) {
            ++figures.failures;
            continue;
        }
        all.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    figures.p50Ms = benchfig::Percentile(all, 0.5);
    figures.p99Ms = benchfig::Percentile(all, 0.99);
    return figures;
}

Figures Median(std::vector<Figures> rounds)
{
    Figures figures;
    figures.p50Ms = benchfig::MiddleOf(rounds, &Figures::p50Ms);
    figures.p99Ms = benchfig::MiddleOf(rounds, &Figures::p99Ms);
    for (const Figures& round : rounds)
        figures.failures += round.failures;
    return figures;
}

Figures gBare;
Figures gGateway;

void BM_VersionThroughBrokerBesideBareRoundTrip(benchmark::State& state)
{
    RabbitMQBroker* broker = RabbitMQBroker::Shared();
    if (!broker) {
        state.SkipWithError("no RabbitMQ node could be started");
        return;
    }
    broker->Purge();
    const std::string port = std::to_string(broker->Port());
    GatewayTestHost host(
        {
            {"/configuration/device/guid", "bench-gw"},
            {"/configuration/device/version", "4.2.0"},
            {"/gateway/connectioninfo/webendpointport", std::to_string(GatewayTestHost::FreePort())},
            {"/gateway/connectioninfo/gatewaycommandstream/providername", "rabbitmq"},
            {"/gateway/connectioninfo/systemid", "sys"},
            {"/gateway/connectioninfo/tenantid", "ten"},
            {CommandStream + "hostname", "127.0.0.1"},
            {CommandStream + "username", RabbitMQBroker::User},
            {CommandStream + "password", RabbitMQBroker::Password},
            {CommandStream + "virtualhostname", RabbitMQBroker::VirtualHost},
            {CommandStream + "queuename", RabbitMQBroker::CommandQueue},
            {CommandStream + "port", port},
            {EventStream + "hostname", "127.0.0.1"},
            {EventStream + "username", RabbitMQBroker::User},
            {EventStream + "password", RabbitMQBroker::Password},
            {EventStream + "virtualhostname", RabbitMQBroker::VirtualHost},
            {EventStream + "exchangename", RabbitMQBroker::Exchange},
            {EventStream + "exchangetype", "topic"},
            {EventStream + "eventroutingkey", "gw.event"},
            {EventStream + "port", port},
        },
        ABS_WARNING);
    host.Start();
    Cloud cloud(broker->Port());
    if (!cloud.Open() || !cloud.WaitFor("gatewayversion")) {
        state.SkipWithError("the gateway's link did not come up on the broker");
        return;
    }
    std::vector<Figures> bare;
    std::vector<Figures> gateway;
    for (auto _ : state) {
        for (int round = 0; round < Rounds; ++round) {
            bare.push_back(Measure(BareTrips, [&](int i) {
                const std::string mark = "bare-" + std::to_string(round) + "-" + std::to_string(i);
                return cloud.Publish(RabbitMQBroker::Exchange, "gw.event", R"({"mark":")" + mark + R"("})") &&
                       cloud.WaitFor(mark);
            }));
            gateway.push_back(Measure(GatewayTrips, [&](int i) {
                const std::string mark = "gw-" + std::to_string(round) + "-" + std::to_string(i);
                return cloud.Publish("", RabbitMQBroker::CommandQueue,
                                     R"({"command":"version","context":{"mark":")" + mark + R"("}})") &&
                       cloud.WaitFor(mark);
            }));
        }
    }
    gBare = Median(bare);
    gGateway = Median(gateway);
    state.counters["bare_p50_ms"] = gBare.p50Ms;
    state.counters["bare_p99_ms"] = gBare.p99Ms;
    state.counters["gw_p50_ms"] = gGateway.p50Ms;
    state.counters["gw_p99_ms"] = gGateway.p99Ms;
    state.counters["failures"] = static_cast<double>(gBare.failures + gGateway.failures);
}

BENCHMARK(BM_VersionThroughBrokerBesideBareRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// WebSocket round trips for `span`, one every 2 ms.
std::vector<double> WebSocketTrips(unsigned short port, std::chrono::seconds span)
{
    std::vector<double> trips;
    WsTestClient client(port);
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        const auto sent = std::chrono::steady_clock::now();
        client.Send(R"({"type":"version"})");
        if (client.Read().empty())
            break;
        trips.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return trips;
}

void ReportTrips(benchmark::State& state, const char* phase, const std::vector<double>& trips)
{
    const double p50 = benchfig::Percentile(trips, 0.5);
    const double p99 = benchfig::Percentile(trips, 0.99);
    const double max = benchfig::Percentile(trips, 1.0);
    state.counters[std::string(phase) + "_p50_ms"] = p50;
    state.counters[std::string(phase) + "_p99_ms"] = p99;
    state.counters[std::string(phase) + "_max_ms"] = max;
    std::fprintf(stderr, "%-8s %6zu trips  p50 %7.3f ms  p99 %7.3f ms  max %7.3f ms  [%s]\n", phase, trips.size(), p50,
                 p99, max, max < 50 ? "under 50 ms" : "OVER 50 ms");
}

void BM_WebSocketVersionBesideAHungBroker(benchmark::State& state)
{
    RabbitMQBroker* broker = RabbitMQBroker::Shared();
    if (!broker) {
        state.SkipWithError("no RabbitMQ node could be started");
        return;
    }
    broker->Purge();
    StallingProxy proxy(broker->Port());
    TempFolder data;
    const unsigned short wsPort = GatewayTestHost::FreePort();
    std::vector<SettingsStore::Setting> settings = {
        {"/gateway/datapath", data.Path().string()},
        {"/configuration/device/guid", "bench-gw-hung"},
        {"/configuration/device/version", "4.2.0"},
        {"/gateway/connectioninfo/webendpointport", std::to_string(wsPort)},
    };
    for (SettingsStore::Setting& setting : BrokerLinkSettings(proxy.Port(), "sys", "ten"))
        settings.push_back(std::move(setting));
    CloudLinkTiming timing;
    // The restart falls into the hung phase, which starts 3 s after the link.
    timing.heartbeatPeriod = std::chrono::milliseconds(2000);
    timing.heartbeatWait = std::chrono::milliseconds(4000);
    CloudConnectionMgr::GetInstance()->SetTiming(timing);
    GatewayTestHost host(settings, ABS_WARNING);
    host.Start();
    CloudSide cloud(broker->Port());
    if (!cloud.Open() || !cloud.WaitFor("gatewayversion", 30)) {
        state.SkipWithError("the gateway's link did not come up on the broker");
        return;
    }
    for (auto _ : state) {
        ReportTrips(state, "linked", WebSocketTrips(wsPort, std::chrono::seconds(3)));
        proxy.Stall();
        ReportTrips(state, "hung", WebSocketTrips(wsPort, std::chrono::seconds(15)));
        proxy.Resume();
    }
    state.counters["restarts"] = static_cast<double>(host.log.Count("CloudConnectionMgr: Restarting connection"));
    state.counters["failed_logins"] = static_cast<double>(host.log.Count("RabbitMQClient: Failed to Login!!"));
    CloudConnectionMgr::GetInstance()->SetTiming(CloudLinkTiming{});
}

BENCHMARK(BM_WebSocketVersionBesideAHungBroker)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double limit = gBare.p50Ms + 40.0 + 5.0;
    std::fprintf(stderr, "gateway p50 %.3f ms (p99 %.3f ms) vs bare p50 %.3f ms (p99 %.3f ms): p50 %s (target <= %.3f ms)\n",
                 gGateway.p50Ms, gGateway.p99Ms, gBare.p50Ms, gBare.p99Ms, gGateway.p50Ms <= limit ? "met" : "MISSED",
                 limit);
    return 0;
}
