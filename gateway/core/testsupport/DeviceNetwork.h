#pragma once

#include "core/GatewayIoContext.h"
#include "core/testsupport/SettingsStore.h"

#include "discovery/IDevice.h"
#include "discovery/IDeviceList.h"
#include "discovery/IDiscoveryService.h"
#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "engine/QuintrelDriver.h"
#include "services/testsupport/PlainDeviceState.h"
#include "vdevice/testsupport/QntldevNode.h"
#include "transport/testsupport/LoopbackAdapters.h"
#include "transport/testsupport/RunOnLoop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The gateway's side of a small network for tests: qntldev processes on
// loopback (each from its own copy of the example folder, with its own port,
// GUID and name) and the process's real protocol engine, which reaches them
// by static routes held in a settings store together with the given gateway
// settings. The engine's loop is also the gateway's event loop, on one
// thread, as the host runs them. Everything ends with the object.
//
//     DeviceNetwork net({"XferA", "XferB"});
//     ASSERT_TRUE(net.Start());
//     auto device = net.Device(0);
class DeviceNetwork {
public:
    explicit DeviceNetwork(const std::vector<std::string>& names, std::vector<SettingsStore::Setting> settings = {},
                           int firstNumber = 40)
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            nodes.push_back(std::make_unique<Node>("gw", names[i], firstNumber + static_cast<int>(i)));
        for (std::size_t i = 0; i < names.size(); ++i)
            guids.push_back(GuidFor(firstNumber + static_cast<int>(i)));
        _settings = std::move(settings);
        _settings.push_back({"/configuration/device/name", "gateway"});
        _settings.push_back({"/configuration/device/guid", "{6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a09}"});
    }

    ~DeviceNetwork() { Stop(); }

    DeviceNetwork(const DeviceNetwork&) = delete;
    DeviceNetwork& operator=(const DeviceNetwork&) = delete;

    // Starts the devices, then the engine; true once every device is
    // connected.
    bool Start()
    {
        for (auto& node : nodes)
            if (!node->Start()) {
                std::cerr << "qntldev " << node->name << " did not start:\n" << node->process.Output() << "\n";
                return false;
            }
        Json::Value root;
        {
            std::istringstream in(SettingsStore::Document(_settings));
            Json::CharReaderBuilder builder;
            std::string errors;
            if (!Json::parseFromStream(builder, in, &root, &errors))
                return false;
        }
        root["configuration"][".kind"] = "obj";
        root["configuration"]["network"][".kind"] = "obj";
        std::vector<uint16_t> ports;
        for (const auto& node : nodes)
            ports.push_back(node->port);
        root["configuration"]["network"]["routes"] = StaticRoutes(ports);
        _store.emplace(SettingsStore::DocumentText{Json::writeString(Json::StreamWriterBuilder(), root)});

        _engine = static_cast<Quintrel::QuintrelDriver*>(Quintrel::CreateDriver(_io));
        _engine->SetAdapterSource(&Quintrel::Testing::LoopbackOnly, &Quintrel::Testing::LoopbackOnly);
        _engine->InitDiscovery(&_store->Model());
        _engine->RegisterDeviceState(&_state);
        if (auto* discovery = _engine->GetDiscoveryService())
        {
            // Replies to discovery are taken only while it sends requests.
            discovery->SetDiscoSend(true);
            discovery->SetKeepaliveDiscoInterval(1000);
        }
        if (_engine->AddListener("127.0.0.1", FreePort()) != 0)
            return false;
        SetGatewayIoContext(&_io);
        _busy.emplace(_io.get_executor());
        _loop = std::thread([this] { _engine->Run(); });
        _running = true;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (!WaitConnected(i, true)) {
                std::cerr << "device " << nodes[i]->name << " never connected:\n" << nodes[i]->process.Output() << "\n";
                return false;
            }
        return true;
    }

    void Stop()
    {
        if (!_running)
            return;
        _running = false;
        Quintrel::DestroyDriver();
        _loop.join();
        _busy.reset();
        Quintrel::DeleteDriver();
        SetGatewayIoContext(nullptr);
    }

    // The engine's handle of device i; empty when it is not known.
    std::shared_ptr<Quintrel::IDevice> Device(std::size_t i)
    {
        auto* discovery = _engine ? _engine->GetDiscoveryService() : nullptr;
        return discovery ? discovery->GetDeviceList()->FindDeviceByGuid(guids[i]) : nullptr;
    }

    // Runs f on the engine's loop, where the host runs every gateway call,
    // and gives its result. Not from the loop itself, and only while it runs.
    template <class F>
    auto OnLoop(F&& f) -> decltype(f())
    {
        return Quintrel::Testing::RunOnLoop(_io, std::forward<F>(f));
    }

    bool WaitConnected(std::size_t i, bool connected, int seconds = 30)
    {
        for (int tick = 0; tick < seconds * 20; ++tick) {
            // Connections change on the loop; they are asked there too.
            if (OnLoop([&] {
                    auto device = Device(i);
                    return (device && device->IsConnected()) == connected;
                }))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // A file below device i's storage root.
    std::filesystem::path Storage(std::size_t i) const { return nodes[i]->process.Dir() / "storage"; }

    Quintrel::QuintrelDriver& Engine() { return *_engine; }
    SettingsStore& Store() { return *_store; }

    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::string> guids;

private:
    std::vector<SettingsStore::Setting> _settings;
    boost::asio::io_context _io;
    std::optional<SettingsStore> _store;
    Quintrel::Testing::PlainDeviceState _state;
    Quintrel::QuintrelDriver* _engine = nullptr;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> _busy;
    std::thread _loop;
    bool _running = false;
};
