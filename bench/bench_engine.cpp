// Engine benchmarks, run by hand (Release build, -DQNTL_BENCH=ON):
//  - round trip of a one-parameter "get" over loopback through the engine,
//    answered by the device's store services from its store, against a bare Boost.Asio echo of the same line in the same run; the
//    ratio is printed at the end (target: at most 1.25);
//  - resident memory per idle connection, 500 connections (target: at most
//    100 KiB each);
//  - 200 clients in lock-step, aggregate requests per second.
//
// Where a get goes on the engine's loop thread (callgrind with
// --toggle-collect='Quintrel::TcpSocket::OnRead*', instructions a get, all
// of it from the line read to the reply handed to the socket): about 17,600
// (40,600 before a get of one parameter per object path took its own way:
// its body read without a JSON tree, the store answering the parameter from
// its node without the container, and the reply written straight into its
// line). Of them, the get itself is some 10,800: the body read into the
// request's entry 3,000, the store's answer 4,250 (the path's look-up 1,400,
// the value read 1,150), the reply's line 2,150, its pair and the route's
// copy 1,000. The rest is the engine's frame, whatever the word: the read
// and framing 1,100, the dispatch (routing, gate, word, message, signal)
// 2,600, the request's teardown 700, the hand-over to the socket's send
// queue 2,400; beyond OnRead the loop spends some 3,000 more a get in the
// reactor. Malloc and free are about 2,000 of it (12 blocks through
// operator new a get, 25 before).
//
// The echo spends some 5,000 instructions a round trip on its thread; the
// loop thread about 20,800 (43,700 before). On the machine at rest (load
// 5-6) that is a few microseconds: the gets took 30-39 us against the
// echo's 28-34, the ratio's medians 1.07, 1.17 and 1.15 in three sets of 5
// runs. With other builds on the machine (load 10-21) the sets swing from
// 1.12 to 1.60: the loop's extra instructions are what a busy core delays.

#include "device/JsonModel.h"
#include "messages/Message.h"
#include "messages/QuintrelLog.h"
#include "engine/QuintrelDriver.h"
#include "engine/StoreServiceFactory.h"
#include "transport/TcpSocket.h"
#include "discovery/testsupport/FakeDiscovery.h"
#include "transport/testsupport/LineClient.h"
#include "transport/testsupport/LoopbackAdapters.h"

#include <benchmark/benchmark.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace Quintrel;
using namespace Quintrel::Testing;

namespace {

const std::string kGetLine = "get {\"format\":\"string\",\"path\":\"/configuration/device/name\"}\n";

// One engine on a thread of its own, listening on a loopback port.
struct Engine {
    Engine()
    {
        QuintrelLog::Instance().SetLevel(0);
        driver = std::make_unique<QuintrelDriver>(io);
        driver->SetAdapterSource(&LoopbackOnly, &LoopbackOnly);
        ServiceFactory factory;
        factory.discovery = [](QuintrelDriver&, IStorage*) { return std::make_shared<FakeDiscovery>("dev-a"); };
        // The device's own store services answer "get" from the store.
        AddStoreServices(factory);
        driver->SetServiceFactory(factory);
        driver->InitDiscovery(&store);
        port = FreeLoopbackPort();
        driver->AddListener("127.0.0.1", port);
        loop = std::thread([this] { driver->Run(); });
    }
    ~Engine()
    {
        driver->Shutdown();
        loop.join();
    }
    boost::asio::io_context io;
    JsonModel store{std::string(R"({
        "configuration": { ".kind": "obj",
            "device": { ".kind": "obj",
                "name": { ".kind": "param", ".type": "string", ".value": "dev-a" } } }
    })")};
    std::unique_ptr<QuintrelDriver> driver;
    uint16_t port = 0;
    std::thread loop;
};

// The same line echoed by plain Boost.Asio: one read, one write per line.
struct BareEcho {
    struct Session : std::enable_shared_from_this<Session> {
        explicit Session(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
        void Read()
        {
            auto self = shared_from_this();
            boost::asio::async_read_until(socket, buffer, '\n', [self](boost::system::error_code ec, std::size_t n) {
                if (ec)
                    return;
                auto line = std::make_shared<std::string>("@");
                line->append(boost::asio::buffers_begin(self->buffer.data()),
                             boost::asio::buffers_begin(self->buffer.data()) + static_cast<std::ptrdiff_t>(n));
                self->buffer.consume(n);
                boost::asio::async_write(self->socket, boost::asio::buffer(*line),
                                         [self, line](boost::system::error_code e, std::size_t) {
                                             if (!e)
                                                 self->Read();
                                         });
            });
        }
        boost::asio::ip::tcp::socket socket;
        boost::asio::streambuf buffer;
    };
    BareEcho() : acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        port = acceptor.local_endpoint().port();
        Accept();
        loop = std::thread([this] { io.run(); });
    }
    ~BareEcho()
    {
        io.stop();
        loop.join();
    }
    void Accept()
    {
        acceptor.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
            if (!ec)
                std::make_shared<Session>(std::move(s))->Read();
            Accept();
        });
    }
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor;
    uint16_t port = 0;
    std::thread loop;
};

void BM_EngineGetRoundTrip(benchmark::State& state)
{
    Engine engine;
    LineClient client(engine.port);
    if (const std::string answer = client.Ask(kGetLine); answer.rfind("@get", 0) != 0 || answer.find("dev-a") == std::string::npos) {
        state.SkipWithError("engine did not answer get with the stored name");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(client.Ask(kGetLine));
}
BENCHMARK(BM_EngineGetRoundTrip)->UseRealTime();

void BM_BareAsioEchoRoundTrip(benchmark::State& state)
{
    BareEcho echo;
    LineClient client(echo.port);
    for (auto _ : state)
        benchmark::DoNotOptimize(client.Ask(kGetLine));
}
BENCHMARK(BM_BareAsioEchoRoundTrip)->UseRealTime();

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_IdleConnections(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Engine engine;
        {
            LineClient warm(engine.port);
            warm.Ask(kGetLine);
        }
        const long before = ResidentKiB();
        std::vector<std::unique_ptr<LineClient>> clients;
        for (int i = 0; i < count; ++i)
            clients.push_back(std::make_unique<LineClient>(engine.port));
        // One exchange on the last one: every earlier accept has been handled.
        clients.back()->Ask(kGetLine);
        const long after = ResidentKiB();
        state.counters["KiB_per_connection"] = double(after - before) / count;
        state.counters["connections"] = count;
    }
}
BENCHMARK(BM_IdleConnections)->Arg(500)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_LockStepClients(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int perClient = 200;
    for (auto _ : state) {
        Engine engine;
        std::vector<std::thread> threads;
        std::atomic<int> answered{0};
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&] {
                LineClient client(engine.port);
                for (int i = 0; i < perClient; ++i)
                    if (client.Ask(kGetLine).rfind("@get", 0) == 0)
                        ++answered;
            });
        for (auto& t : threads)
            t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["requests_per_second"] = answered.load() / seconds;
        state.counters["answered"] = answered.load();
    }
}
BENCHMARK(BM_LockStepClients)->Arg(200)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the real time of each benchmark so that the ratio can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto engine = reporter.times.find("BM_EngineGetRoundTrip/real_time");
    auto bare = reporter.times.find("BM_BareAsioEchoRoundTrip/real_time");
    if (engine != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::cout << "engine/bare round-trip ratio: " << engine->second / bare->second << " (target <= 1.25)\n";
    benchmark::Shutdown();
    return 0;
}
