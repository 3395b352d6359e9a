#pragma once

#include "cloud/CloudConnectionMgr.h"
#include "cloud/testsupport/RecordingTransport.h"
#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"
#include "core/testsupport/LogCapture.h"
#include "core/testsupport/SettingsStore.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One cloud link of its own on a gateway io_context that the test turns
// itself, with recording transports under both provider names and a
// registered gateway ("sys-1", "ten-1", "gw-1", version "4.2.0").
class CloudLinkFixture : public ::testing::Test {
protected:
    static constexpr const char* ProviderPath = "/gateway/connectioninfo/gatewaycommandstream/providername";

    // Reconnects and polls short enough for a test. The heartbeat timers
    // never come due: a test that checks what the link sent, in order, would
    // otherwise see a heartbeat of the timer's whenever the machine held it
    // back longer than a period. The tests of the timers take
    // HeartbeatTiming.
    static CloudLinkTiming ShortTiming()
    {
        CloudLinkTiming timing;
        timing.heartbeatPeriod = std::chrono::hours(1);
        timing.heartbeatWait = std::chrono::hours(2);
        timing.reconnectDelay = std::chrono::milliseconds(20);
        timing.pollPeriod = std::chrono::milliseconds(5);
        return timing;
    }
    // The heartbeat timers short enough for a test, far enough apart that
    // one wait never overtakes the other.
    static CloudLinkTiming HeartbeatTiming()
    {
        CloudLinkTiming timing = ShortTiming();
        timing.heartbeatPeriod = std::chrono::milliseconds(60);
        timing.heartbeatWait = std::chrono::milliseconds(150);
        return timing;
    }

    CloudLinkFixture()
    {
        SetGatewayIoContext(&io);
        link = CloudConnectionMgr::Create();
        link->SetTiming(ShortTiming());
    }

    ~CloudLinkFixture() override
    {
        OnStrand([this] { link->Shutdown(); });
        Settle();
        link.reset();
        SetGatewayIoContext(nullptr);
    }

    // The settings of a registered gateway with the provider, and more.
    void Store(const std::string& provider, std::vector<SettingsStore::Setting> more = {})
    {
        std::vector<SettingsStore::Setting> settings = {
            {ProviderPath, provider},
            {"/gateway/connectioninfo/systemid", "sys-1"},
            {"/gateway/connectioninfo/tenantid", "ten-1"},
            {"/configuration/device/guid", "gw-1"},
            {"/configuration/device/version", "4.2.0"},
        };
        settings.insert(settings.end(), more.begin(), more.end());
        store.reset();
        store = std::make_unique<SettingsStore>(settings);
    }

    // Stores the settings and starts the link; the transport it made.
    std::shared_ptr<RecordingTransport> Start(const std::string& provider, std::vector<SettingsStore::Setting> more = {})
    {
        Store(provider, std::move(more));
        link->Init();
        return transports.Last();
    }

    // Runs what is ready on the context, without waiting for timers.
    void Settle()
    {
        for (;;) {
            if (io.stopped())
                io.restart();
            if (io.poll() == 0)
                return;
        }
    }

    // Turns the context until `done` holds; false when it does not within
    // `limit`.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (io.stopped())
                io.restart();
            io.run_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Turns the context for a while, whatever happens.
    void RunFor(std::chrono::milliseconds span)
    {
        const auto deadline = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < deadline) {
            if (io.stopped())
                io.restart();
            io.run_for(std::chrono::milliseconds(2));
        }
    }

    // Runs `work` on the gateway strand and returns when it has run.
    void OnStrand(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        boost::asio::post(GetGatewayStrand(), [&] {
            work();
            done = true;
        });
        RunUntil([&] { return done.load(); });
    }

    // Declared first: outlives everything that holds timers on it.
    boost::asio::io_context io;
    LogCapture log{ABS_DEBUG};
    RecordingTransports transports;
    std::unique_ptr<SettingsStore> store;
    std::shared_ptr<CloudConnectionMgr> link;
};
