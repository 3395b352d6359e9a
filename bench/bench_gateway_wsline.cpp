// The line a WebSocket session sends for a "get" reply of one and of ten
// parameters: WebSocketSession::StampedLine, which writes the reply in place
// with the gateway's id among its members, beside the baseline of a copy of
// the reply with the id set, written whole by one reused jsoncpp writer into
// a reused stream (how the session made the line before). Both make the same
// text. Run pinned, e.g.
//   taskset -c 2 build-bench/bench/bench_gateway_wsline
#include "cloud/WebSocketSession.h"

#include <benchmark/benchmark.h>

#include <json/writer.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

const std::string kGatewayId = "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a09}";

Json::Value GetReply(int64_t parameters)
{
    Json::Value entry;
    entry["deviceid"] = "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}";
    for (int64_t i = 0; i < parameters; ++i) {
        Json::Value param;
        param["path"] = "/configuration/device/name" + std::to_string(i);
        param["format"] = "variant";
        param["value"] = "BenchGet" + std::to_string(i);
        entry["params"].append(param);
    }
    Json::Value reply;
    reply["command"] = "get";
    reply["status"] = 0;
    reply["message"] = "Success";
    reply["data"]["response"].append(entry);
    return reply;
}

void BM_CopyStampedAndWritten(benchmark::State& state)
{
    const Json::Value reply = GetReply(state.range(0));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    for (auto _ : state) {
        Json::Value stamped(reply);
        stamped["gatewayid"] = kGatewayId;
        out.str(std::string());
        out.clear();
        writer->write(stamped, &out);
        out << '\n';
        std::string text = out.str();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StampedLine(benchmark::State& state)
{
    const Json::Value reply = GetReply(state.range(0));
    for (auto _ : state) {
        std::string text = WebSocketSession::StampedLine(reply, kGatewayId);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CopyStampedAndWritten)->Arg(1)->Arg(10);
BENCHMARK(BM_StampedLine)->Arg(1)->Arg(10);

} // namespace

BENCHMARK_MAIN();
