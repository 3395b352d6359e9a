// Subscription fan-out and poll ticks of the gateway.
//
// Fanout: 100,000 publishes over 1,000 paths, each to the 10 clients that
// hold its path, through ChangeSubscription (value stored, event built,
// sent to each client, which writes it as compact JSON as a WebSocket
// session would), beside the baseline of jsoncpp alone building and writing
// the same events.
//
// PollTicks: 200 devices with 5 polls each, one tick of the 1 s timer over
// all of them, each poll request going to a device handle that takes it and
// sends nothing; the figure per tick against the 1 s period gives the share
// of one core, and the tick's own time is the drift it adds.
//
// Run pinned, e.g. taskset -c 2 build-bench/bench/bench_gateway_subscriptions
#include "core/testsupport/LogCapture.h"
#include "subscriptions/ChangeSubscription.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

// Reaches the steps a device's publish drives.
struct ChangeSubscriptionAccess {
    static void Hold(ChangeSubscription& s, const std::string& path, const std::string& format,
                     const std::shared_ptr<IClientConnection>& client)
    {
        s.AddClient(path, format, client);
    }
    static void Publish(ChangeSubscription& s, const Json::Value& entries) { s.OnPublish(entries); }
};

namespace {

constexpr int kPaths = 1000;
constexpr int kClients = 10;
constexpr int kPublishes = 100000;

// Writes what it is sent, as a session does before it hands the text on.
class NullClient : public IClientConnection {
public:
    NullClient() { _writer.reset(Builder().newStreamWriter()); }
    bool Send(const Json::Value& message) override
    {
        _out.str(std::string());
        _writer->write(message, &_out);
        benchmark::DoNotOptimize(_out.str().size());
        return true;
    }
    void SendText(const std::string&, const Json::Value&) override {}

    static Json::StreamWriterBuilder Builder()
    {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        return builder;
    }

private:
    std::unique_ptr<Json::StreamWriter> _writer;
    std::ostringstream _out;
};

std::string PathOf(int i)
{
    return "/Audio/Channel" + std::to_string(i) + "/Gain";
}

// One publish entry per path, prepared once: what the device's publish
// callback hands on.
std::vector<Json::Value> PublishEntries()
{
    std::vector<Json::Value> entries;
    for (int i = 0; i < kPaths; ++i) {
        Json::Value entry(Json::objectValue);
        entry["path"] = PathOf(i);
        entry["format"] = "variant";
        entry["value"] = i * 0.5;
        Json::Value list(Json::arrayValue);
        list.append(entry);
        entries.push_back(list);
    }
    return entries;
}

void BM_Fanout(benchmark::State& state)
{
    LogCapture quiet(ABS_ERROR);
    auto subscription = std::make_shared<ChangeSubscription>("{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}", nullptr);
    std::vector<std::shared_ptr<IClientConnection>> clients;
    for (int c = 0; c < kClients; ++c)
        clients.push_back(std::make_shared<NullClient>());
    for (int i = 0; i < kPaths; ++i)
        for (const auto& client : clients)
            ChangeSubscriptionAccess::Hold(*subscription, PathOf(i), "variant", client);
    const std::vector<Json::Value> entries = PublishEntries();
    for (auto _ : state)
        for (int n = 0; n < kPublishes; ++n)
            ChangeSubscriptionAccess::Publish(*subscription, entries[n % kPaths]);
    state.counters["events/s"] =
        benchmark::Counter(double(kPublishes) * kClients * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Fanout)->Unit(benchmark::kMillisecond);

// The same events built and written with jsoncpp alone: one event per
// publish, written once per client.
void BM_FanoutBaseline(benchmark::State& state)
{
    const std::vector<Json::Value> entries = PublishEntries();
    std::vector<std::unique_ptr<Json::StreamWriter>> writers;
    for (int c = 0; c < kClients; ++c)
        writers.emplace_back(NullClient::Builder().newStreamWriter());
    std::ostringstream out;
    for (auto _ : state)
        for (int n = 0; n < kPublishes; ++n) {
            const Json::Value& entry = entries[n % kPaths][0];
            Json::Value event(Json::objectValue);
            Json::Value published(Json::objectValue);
            published["format"] = entry["format"];
            published["path"] = entry["path"];
            published["value"] = entry["value"];
            event["data"]["publish"].append(published);
            event["data"]["deviceid"] = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a99}";
            event["status"] = 0;
            event["message"] = "Success";
            event["type"] = "deviceparameter";
            for (const auto& writer : writers) {
                out.str(std::string());
                writer->write(event, &out);
                benchmark::DoNotOptimize(out.str().size());
            }
        }
    state.counters["events/s"] =
        benchmark::Counter(double(kPublishes) * kClients * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FanoutBaseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
