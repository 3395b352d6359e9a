// The cloud link's send queue into a transport that takes every message and
// does nothing with it, beside the baseline of jsoncpp writing the same
// messages as they leave (stamped with the three ids and a correlation id,
// compact, one reused writer). Two sizes: a heartbeat and a "get" reply with
// ten parameters. Two callers: a handler on the gateway strand (the message
// leaves inside the call) and a worker thread (queued, sent by the strand,
// which the same thread turns every 64 messages). Run pinned, e.g.
//   taskset -c 2 build-bench/bench/bench_gateway_sendqueue
#include "cloud/CloudConnectionMgr.h"
#include "cloud/CloudTransportFactory.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// Up at once and takes everything.
class NullTransport : public ICloudConnection {
public:
    bool InitSender() override
    {
        if (_events)
            _events(SenderConnected);
        return true;
    }
    bool Send(const std::string& text, const MessageProperties& properties) override
    {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(properties.data());
        return true;
    }
    bool InitReceiver() override
    {
        if (_events)
            _events(ReceiverConnected);
        return true;
    }
    void SetMessageHandler(std::function<void(const std::string&)>) override {}
    void SetEventHandler(std::function<void(EventType)> handler) override { _events = std::move(handler); }
    void DeInit() override {}
    void Poll() override {}

private:
    std::function<void(EventType)> _events;
};

Json::Value Heartbeat()
{
    Json::Value message(Json::objectValue);
    message["type"] = "heartbeat";
    return message;
}

Json::Value GetReply()
{
    Json::Value message(Json::objectValue);
    message["status"] = 0;
    message["command"] = "get";
    message["message"] = "Success";
    message["context"]["requestid"] = "client-4711";
    Json::Value& data = message["data"];
    data["deviceid"] = "6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5";
    for (int i = 0; i < 10; ++i) {
        Json::Value param(Json::objectValue);
        param["path"] = "/processing/channel" + std::to_string(i) + "/gain";
        param["value"] = -12.5 + i;
        param["format"] = "float";
        data["params"].append(param);
    }
    return message;
}

Json::Value MessageOf(int64_t size) { return size == 0 ? Heartbeat() : GetReply(); }

// A link whose sender is up, on a context of its own.
struct LiveLink {
    LiveLink()
        : quiet(ABS_ERROR)
        , store({{"/gateway/connectioninfo/gatewaycommandstream/providername", "azureservicebus"},
                 {"/gateway/connectioninfo/systemid", "sys-1"},
                 {"/gateway/connectioninfo/tenantid", "ten-1"},
                 {"/configuration/device/guid", "6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5"},
                 {"/configuration/device/version", "4.2.0"}})
    {
        SetGatewayIoContext(&io);
        CloudTransportFactory::Register("azureservicebus", {[] { return std::make_shared<NullTransport>(); }, false});
        link = CloudConnectionMgr::Create();
        CloudLinkTiming timing;
        timing.heartbeatPeriod = std::chrono::hours(24);
        timing.heartbeatWait = std::chrono::hours(48);
        link->SetTiming(timing);
        link->Init();
        io.poll();
    }

    ~LiveLink()
    {
        link->Shutdown();
        io.poll();
        link.reset();
        CloudTransportFactory::Unregister("azureservicebus");
        SetGatewayIoContext(nullptr);
    }

    boost::asio::io_context io;
    LogCapture quiet;
    SettingsStore store;
    std::shared_ptr<CloudConnectionMgr> link;
};

void BM_JsoncppWrite(benchmark::State& state)
{
    Json::Value message = MessageOf(state.range(0));
    message["systemid"] = "sys-1";
    message["tenantid"] = "ten-1";
    message["gatewayid"] = "6f1c2d3e-0a4b-4c5d-8e9f-a0b1c2d3e4f5";
    message["correlationid"] = "0b7c1f7e-3d52-4c8e-9a41-5f2b8e6d9c10";
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    for (auto _ : state) {
        std::ostringstream out;
        writer->write(message, &out);
        std::string text = std::move(out).str();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SendQueueOnStrand(benchmark::State& state)
{
    LiveLink live;
    const Json::Value message = MessageOf(state.range(0));
    boost::asio::post(GetGatewayStrand(), [&] {
        for (auto _ : state)
            live.link->SendMessage(message);
    });
    live.io.poll();
    state.SetItemsProcessed(state.iterations());
}

void BM_SendQueueFromWorker(benchmark::State& state)
{
    LiveLink live;
    const Json::Value message = MessageOf(state.range(0));
    int64_t n = 0;
    for (auto _ : state) {
        live.link->SendMessage(message);
        if (++n % 64 == 0) {
            live.io.restart();
            live.io.poll();
        }
    }
    live.io.restart();
    live.io.poll();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Argument: 0 a heartbeat, 1 a "get" reply.
BENCHMARK(BM_JsoncppWrite)->Arg(0)->Arg(1);
BENCHMARK(BM_SendQueueOnStrand)->Arg(0)->Arg(1);
BENCHMARK(BM_SendQueueFromWorker)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
