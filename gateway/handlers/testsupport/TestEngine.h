#pragma once

#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "engine/QuintrelDriver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <memory>
#include <string>

// Whether the engine dumps traffic now: one received line is offered to its
// dump, and its log (taken for the moment) is looked at.
inline bool EngineDumpsTraffic(Quintrel::IQuintrelDriver& driver)
{
    auto& engine = static_cast<Quintrel::QuintrelDriver&>(driver);
    uint64_t info = 4;
    engine.SetLogLevel(info);
    engine.SetWriteConsole(false);
    // Shared: the engine's own thread may log at the same time.
    auto seen = std::make_shared<std::atomic<bool>>(false);
    engine.RegisterExternalLogger([seen](std::string& line) {
        if (line.find("probe-line") != std::string::npos)
            *seen = true;
    });
    engine.DumpTcpTraffic(true, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 1),
                          "probe-line", false);
    engine.RegisterExternalLogger(nullptr);
    return *seen;
}

// The process's protocol engine for one test, on a loop that nobody runs.
// Ended (DestroyDriver, DeleteDriver) with the object.
class TestEngine {
public:
    TestEngine() : _engine(static_cast<Quintrel::QuintrelDriver*>(Quintrel::CreateDriver(_loop)))
    {
    }

    ~TestEngine()
    {
        Quintrel::DestroyDriver();
        Quintrel::DeleteDriver();
    }

    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    Quintrel::QuintrelDriver& Engine() { return *_engine; }
    boost::asio::io_context& Loop() { return _loop; }

    bool DumpsTraffic() { return EngineDumpsTraffic(*_engine); }

private:
    boost::asio::io_context _loop;
    Quintrel::QuintrelDriver* _engine;
};
