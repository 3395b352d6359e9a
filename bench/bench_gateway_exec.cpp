// "deviceexec" on ten qntldev devices on loopback, sent by a WebSocket client
// through the gateway as its host runs it, timed to the request's final
// reply; beside it, in the same run, the same ten exec requests sent
// straight through IDevice::Exec on the engine's loop, timed to the last
// answer. Both use the devices' "send" command on "Device/Presets". Target:
// the gateway's time at most 1.5 times the direct time. Run pinned, e.g.
//   taskset -c 2-7 build-bench/bench/bench_gateway_exec
#include "core/ConfigManager.h"
#include "core/testsupport/SettingsStore.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "vdevice/testsupport/QntldevNode.h"

#include <benchmark/benchmark.h>
#include <boost/asio/post.hpp>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDevices = 10;

std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

// Ten devices, the gateway on them and one client, for the whole run.
struct Network {
    Network()
    {
        for (int i = 0; i < kDevices; ++i) {
            nodes.push_back(std::make_unique<Node>("gwbench", "BenchDev" + std::to_string(i), 20 + i));
            if (!nodes.back()->Start())
                std::fprintf(stderr, "device %d did not start\n", i);
            guids.push_back(GuidFor(20 + i).substr(1, 36));
        }
        Json::Value root;
        {
            std::istringstream in(SettingsStore::Document(
                {{"/gateway/connectioninfo/webendpointport", std::to_string(port)},
                 {"/configuration/device/name", "BenchGateway"},
                 {"/configuration/device/guid", "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4f}"}}));
            Json::CharReaderBuilder builder;
            std::string errors;
            Json::parseFromStream(builder, in, &root, &errors);
        }
        std::vector<uint16_t> ports;
        for (const auto& node : nodes)
            ports.push_back(node->port);
        root["configuration"]["network"][".kind"] = "obj";
        root["configuration"]["network"]["routes"] = StaticRoutes(ports);
        host = std::make_unique<GatewayTestHost>(SettingsStore::DocumentText{Compact(root)}, ABS_WARNING);
        host->Start([this] { host->Engine().GetDiscoveryService()->SetDiscoSend(true); });
        for (int i = 0; i < kDevices; ++i)
            for (int tick = 0; tick < 600 && !(Device(i) && Device(i)->IsConnected()); ++tick)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        client = std::make_unique<WsTestClient>(port);
        Json::Value request;
        request["type"] = "deviceexec";
        for (const std::string& guid : guids)
            request["data"]["deviceid"].append(guid);
        request["data"]["path"] = "Device/Presets";
        request["data"]["subcommand"] = "send";
        request["data"]["arguments"] = "x";
        execText = Compact(request);
        // The first exec also gives the engine its command interface, which
        // the direct requests need for their answers too.
        client->Send(execText);
        client->ReadJson();
    }

    std::shared_ptr<Quintrel::IDevice> Device(int i)
    {
        return host->Engine().GetDiscoveryService()->GetDeviceList()->FindDeviceByGuid(guids[i]);
    }

    unsigned short port = GatewayTestHost::FreePort();
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::string> guids;
    std::unique_ptr<GatewayTestHost> host;
    std::unique_ptr<WsTestClient> client;
    std::string execText;
};

Network& Net()
{
    static Network network;
    return network;
}

void BM_DeviceExecThroughGateway(benchmark::State& state)
{
    Network& net = Net();
    for (auto _ : state) {
        net.client->Send(net.execText);
        const Json::Value reply = net.client->ReadJson();
        if (reply["status"] != 0 || reply["data"]["deviceid"].size() != kDevices) {
            state.SkipWithError(("unexpected reply: " + Compact(reply)).c_str());
            break;
        }
    }
}

void BM_DirectExec(benchmark::State& state)
{
    Network& net = Net();
    std::mutex lock;
    std::condition_variable answered;
    int answers = 0;
    std::vector<std::shared_ptr<Quintrel::IDevice>> devices;
    for (int i = 0; i < kDevices; ++i)
        devices.push_back(net.Device(i));
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> guard(lock);
            answers = 0;
        }
        boost::asio::post(net.host->Io(), [&] {
            for (const auto& device : devices) {
                device->SetExecCallback([&](const std::string&, const std::string&, bool, const std::string&,
                                            const std::string&) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (++answers == kDevices)
                        answered.notify_one();
                });
                device->Exec("Device/Presets", "send", std::string("x"), "direct", nullptr);
            }
        });
        std::unique_lock<std::mutex> guard(lock);
        if (!answered.wait_for(guard, std::chrono::seconds(10), [&] { return answers == kDevices; })) {
            state.SkipWithError("devices did not answer");
            break;
        }
    }
    // The callbacks refer to this frame.
    std::promise<void> cleared;
    boost::asio::post(net.host->Io(), [&] {
        for (const auto& device : devices)
            device->SetExecCallback(nullptr);
        cleared.set_value();
    });
    cleared.get_future().wait();
}

// The devices run for two minutes at most: the rounds stay well inside.
BENCHMARK(BM_DirectExec)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeviceExecThroughGateway)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DirectExec)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DeviceExecThroughGateway)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
