#pragma once

#include "engine/QuintrelDriver.h"
#include "transport/testsupport/LoopbackAdapters.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace Quintrel::Testing {

// An engine that sees only the loopback adapter, and the thread that runs
// its loop. Whoever holds objects the engine points at (a store, a device
// state) calls Stop before they go; the destructor stops it otherwise.
class EngineOnLoop {
public:
    EngineOnLoop() : driver(std::make_unique<QuintrelDriver>(io))
    {
        driver->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
    }
    ~EngineOnLoop() { Stop(); }
    EngineOnLoop(const EngineOnLoop&) = delete;
    EngineOnLoop& operator=(const EngineOnLoop&) = delete;

    void StartLoop()
    {
        loop = std::thread([this] { driver->Run(); });
    }

    // Shuts the engine down, joins its loop and destroys it; safe to call twice.
    void Stop()
    {
        if (!driver)
            return;
        driver->Shutdown();
        if (loop.joinable())
            loop.join();
        driver.reset();
    }

    // Runs the work on the loop's thread and waits for it.
    void OnLoop(const std::function<void()>& work)
    {
        std::promise<void> done;
        driver->Post([&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    boost::asio::io_context io;
    std::unique_ptr<QuintrelDriver> driver;
    std::thread loop;
};

} // namespace Quintrel::Testing
