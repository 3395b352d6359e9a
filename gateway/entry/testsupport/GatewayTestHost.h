#pragma once

#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"
#include "entry/GatewayEntry.h"

#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "engine/QuintrelDriver.h"
#include "services/testsupport/PlainDeviceState.h"
#include "transport/testsupport/FreePort.h"
#include "transport/testsupport/LoopbackAdapters.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The gateway as its host runs it, for tests: an io_context, the real
// protocol engine made on it by CreateDriver (seeing the loopback adapter
// alone, with its discovery on the store), a JsonModel store holding the
// given gateway settings, QCVGW_Init, the engine's loop on one thread, and
// the device state its file transfer needs, and at the end QCVGW_DeInit, DestroyDriver, the join and DeleteDriver.
//
//     GatewayTestHost host({{"/gateway/connectioninfo/webendpointport", std::to_string(port)}});
//     ASSERT_TRUE(host.Start());
//     ... talk to 127.0.0.1:port ...
//     host.Stop();   // or let the destructor do it
//
// The gateway log (up to `logLevel`) goes to `log` for the host's lifetime.
class GatewayTestHost {
public:
    using Setting = SettingsStore::Setting;

    explicit GatewayTestHost(const std::vector<Setting>& settings, uint64_t logLevel = ABS_DEBUG)
        : log(logLevel)
        , _store(settings)
        , _engine(Quintrel::CreateDriver(_io))
    {
        Prepare();
    }

    // A store made from a whole model document (static routes and such).
    explicit GatewayTestHost(const SettingsStore::DocumentText& document, uint64_t logLevel = ABS_DEBUG)
        : log(logLevel)
        , _store(document)
        , _engine(Quintrel::CreateDriver(_io))
    {
        Prepare();
    }
    ~GatewayTestHost() { Stop(); }

    GatewayTestHost(const GatewayTestHost&) = delete;
    GatewayTestHost& operator=(const GatewayTestHost&) = delete;

    // QCVGW_Init's result; the loop runs afterwards whatever it was.
    // `beforeLoop` runs after QCVGW_Init, before the engine's loop starts.
    bool Start(const std::function<void()>& beforeLoop = {})
    {
        const bool started = QCVGW_Init(_engine, &_store.Model(), _io);
        if (beforeLoop)
            beforeLoop();
        // The engine's loop ends when it runs out of work; a gateway with
        // no client and no cloud link would leave it idle.
        _busy.emplace(_io.get_executor());
        _loop = std::thread([this] { _engine->Run(); });
        _running = true;
        return started;
    }

    void Stop()
    {
        if (!_running)
            return;
        _running = false;
        QCVGW_DeInit();
        // The server closes its sessions on the gateway strand; let that
        // work run before the loop stops.
        RunOnGatewayStrand([] {});
        Quintrel::DestroyDriver();
        _loop.join();
        _busy.reset();
        Quintrel::DeleteDriver();
        SetGatewayIoContext(nullptr);
    }

    Quintrel::IQuintrelDriver& Engine() { return *_engine; }
    SettingsStore& Store() { return _store; }
    // A stored setting, read on the gateway strand while the gateway runs
    // (the gateway writes its settings there), straight from the store
    // otherwise.
    std::string Read(const std::string& path)
    {
        if (!_running)
            return _store.Read(path);
        std::string value;
        RunOnGatewayStrand([&] { value = _store.Read(path); }, 10000);
        return value;
    }
    boost::asio::io_context& Io() { return _io; }

    // A port nothing listens on at the moment of the call, on loopback.
    static unsigned short FreePort() { return Quintrel::Testing::FreePort(); }

    LogCapture log;

private:
    void Prepare()
    {
        static_cast<Quintrel::QuintrelDriver*>(_engine)->SetAdapterSource(&Quintrel::Testing::LoopbackOnly,
                                                                          &Quintrel::Testing::LoopbackOnly);
        _engine->InitDiscovery(&_store.Model());
        // Device state for the services a controller uses too (file transfer).
        _engine->RegisterDeviceState(&_deviceState);
    }

    Quintrel::Testing::PlainDeviceState _deviceState;
    boost::asio::io_context _io;
    SettingsStore _store;
    Quintrel::IQuintrelDriver* _engine;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> _busy;
    std::thread _loop;
    bool _running = false;
};
