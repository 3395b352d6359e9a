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
#include "Percentiles.h"
#include "cloud/testsupport/RabbitMQBroker.h"
#include "entry/testsupport/GatewayTestHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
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
