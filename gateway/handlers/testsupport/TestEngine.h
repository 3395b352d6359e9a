#pragma once

#include "engine/CreateDriver.h"
#include "engine/IQuintrelDriver.h"
#include "engine/QuintrelDriver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <mutex>
#include <string>
#include <vector>

// The process's protocol engine for one test, on a loop that nobody runs,
// with its log lines kept. Ended (DestroyDriver, DeleteDriver) with the
// object.
class TestEngine {
public:
    TestEngine() : _engine(static_cast<Quintrel::QuintrelDriver*>(Quintrel::CreateDriver(_loop)))
    {
        uint64_t info = 4;
        _engine->SetLogLevel(info);
        _engine->SetWriteConsole(false);
        _engine->RegisterExternalLogger([this](std::string& line) {
            std::lock_guard<std::mutex> guard(_lock);
            _lines.push_back(line);
        });
    }

    ~TestEngine()
    {
        _engine->RegisterExternalLogger(nullptr);
        Quintrel::DestroyDriver();
        Quintrel::DeleteDriver();
    }

    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    Quintrel::QuintrelDriver& Engine() { return *_engine; }
    boost::asio::io_context& Loop() { return _loop; }

    // Whether the engine dumps traffic now: one received line is offered
    // to its dump and the log is looked at.
    bool DumpsTraffic()
    {
        const std::size_t before = Lines().size();
        _engine->DumpTcpTraffic(true, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 1),
                                "probe-line", false);
        for (std::size_t i = before; i < Lines().size(); ++i)
            if (Lines()[i].find("probe-line") != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _lines;
    }

private:
    boost::asio::io_context _loop;
    Quintrel::QuintrelDriver* _engine;
    std::mutex _lock;
    std::vector<std::string> _lines;
};
