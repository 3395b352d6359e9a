// One client's "version" round trip against the gateway's local WebSocket
// server, idle and under each attack a red team ran against the service:
// messages of 16 MiB of JSON values, clients that never read their replies,
// a flood of connections beyond the client bound, clients that
// subscribe to thousands of devices that never come and then leave, and
// clients that send 15 MiB commands whose replies carry their 15 MiB
// "context" back, read at once or slowly. The figures are the median, 95th
// and 99th percentile and longest round trip of each phase, of a 100-byte
// request (and of a 70 KiB one beside the large messages, and beside
// messages of just under a mebibyte); the target is a
// 95th percentile under 50 ms. BM_PlacesUnderAttack counts how many honest
// clients get a place (connect, ask, answered) while attackers hold the
// places: from 127.0.0.1 without a word, from 127.0.0.1 having subscribed
// (520 for the 500 places), or from two other addresses having said one
// thing and then only answering pings. BM_ManyValuesUnderAttack: gets of
// many device ids times many paths (up to ninety thousand devices), and
// subscribes and unsubscribes of ninety thousand devices, beside an honest
// get, show the bound of values and the slices a large request goes in, the
// medians of five rounds. Run pinned, in
// Release, e.g.
//   taskset -c 2-7 build-bench/bench/bench_gateway_attacks
#include "Percentiles.h"
#include "entry/testsupport/GatewayTestHost.h"
#include "entry/testsupport/WsTestClient.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPhase = std::chrono::seconds(3);
const std::string kVersion = R"({"type":"version"})";

struct Figures {
    double p50Ms = 0;
    double p95Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
    size_t trips = 0;
};

// The measuring client's round trips for one phase while `attack` runs on
// threads of its own until told to stop.
Figures Measure(unsigned short port, const std::function<void(const std::atomic<bool>& stop)>& attack, int attackers,
                const std::string& request = kVersion)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; attack && i < attackers; ++i)
        threads.emplace_back([&] { attack(stop); });
    // The attack gets going first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> trips;
    // At the bound the measuring client may be refused a place: it tries
    // again, as a user would.
    std::unique_ptr<WsTestClient> connected;
    for (int attempt = 0; !connected && attempt < 100; ++attempt) {
        try {
            connected = std::make_unique<WsTestClient>(port);
        } catch (...) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (connected) {
        WsTestClient& client = *connected;
        const Clock::time_point end = Clock::now() + kPhase;
        while (Clock::now() < end) {
            const Clock::time_point sent = Clock::now();
            client.Send(request);
            if (client.Read().empty())
                break;
            trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    Figures figures;
    figures.trips = trips.size();
    figures.p50Ms = benchfig::Percentile(trips, 0.5);
    figures.p95Ms = benchfig::Percentile(trips, 0.95);
    figures.p99Ms = benchfig::Percentile(trips, 0.99);
    figures.maxMs = benchfig::Percentile(trips, 1.0);
    return figures;
}

std::string Guid(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "6f1c2a8e-3b4d-4e5f-9a6b-%012d", n);
    return text;
}

void Report(benchmark::State& state, const char* phase, const Figures& figures)
{
    state.counters[std::string(phase) + "_p50_ms"] = figures.p50Ms;
    state.counters[std::string(phase) + "_p95_ms"] = figures.p95Ms;
    state.counters[std::string(phase) + "_p99_ms"] = figures.p99Ms;
    state.counters[std::string(phase) + "_max_ms"] = figures.maxMs;
    std::fprintf(stderr, "%-22s %6zu trips  p50 %7.3f ms  p95 %7.3f ms  p99 %7.3f ms  max %7.3f ms  [%s]\n", phase,
                 figures.trips, figures.p50Ms, figures.p95Ms, figures.p99Ms, figures.maxMs,
                 figures.p95Ms < 50 ? "p95 under 50 ms" : "p95 OVER 50 ms");
}

// The gateway on `port`, with as many descriptors as the system allows
// for the attackers' connections; null, the benchmark told, when it did not
// start.
std::unique_ptr<GatewayTestHost> StartGateway(benchmark::State& state, unsigned short port)
{
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    const std::vector<GatewayTestHost::Setting> settings = {
        {"/gateway/connectioninfo/webendpointport", std::to_string(port)},
        {"/configuration/device/guid", "0a1b2c3d-0000-4000-8000-00000000abcd"}};
    auto host = std::make_unique<GatewayTestHost>(settings, ABS_WARNING);
    if (!host->Start()) {
        state.SkipWithError("the gateway did not start");
        return nullptr;
    }
    return host;
}

// An attacker that sends `text` over and over, reading each reply (after
// 300 ms when `slow`, so that its reply waits in the gateway's socket); one
// that the gateway drops (its bound of all clients' memory) comes back.
std::function<void(const std::atomic<bool>&)> Sender(unsigned short port, const std::string& text, bool slow = false)
{
    return [port, &text, slow](const std::atomic<bool>& stop) {
        while (!stop) {
            try {
                WsTestClient attacker(port);
                while (!stop) {
                    attacker.Send(text);
                    if (slow)
                        std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    if (attacker.Read().empty())
                        break;
                }
            } catch (...) {
            }
        }
    };
}

// A request of about 100 bytes, and one of 70 KiB (parsed off the loop);
// their replies carry the "context" back.
const std::string kSmall = R"({"type":"version","context":")" + std::string(70, 'c') + "\"}";
const std::string kMid = R"({"type":"version","context":")" + std::string(70 * 1024, 'c') + "\"}";

// A "version" of `bytes` in all, whose reply is as large.
std::string VersionOf(std::size_t bytes)
{
    const std::string head = R"({"type":"version","context":")";
    return head + std::string(bytes - head.size() - 2, 'c') + "\"}";
}

void BM_VersionUnderAttack(benchmark::State& state)
{
    const unsigned short port = GatewayTestHost::FreePort();
    const std::unique_ptr<GatewayTestHost> host = StartGateway(state, port);
    if (!host)
        return;
    // 16 MiB of values in one message.
    std::string values = "[0";
    while (values.size() < 16u * 1024u * 1024u - 4)
        values += ",0";
    values += "]";
    const std::string& small = kSmall;
    const std::string& mid = kMid;
    // 15 MiB: the reply is as large. Plain letters, or line feeds the
    // reply must escape.
    const std::string large = R"({"type":"version","context":")" + std::string(15u * 1024u * 1024u, 'c') + "\"}";
    std::string escaped = R"({"type":"version","context":")";
    while (escaped.size() < 15u * 1024u * 1024u)
        escaped += "\\n";
    escaped += "\"}";
    const auto largeSenders = [&](bool slow, const std::string* message = nullptr) {
        return Sender(port, message ? *message : large, slow);
    };
    for (auto _ : state) {
        Report(state, "idle", Measure(port, nullptr, 0));
        Report(state, "idle_100B", Measure(port, nullptr, 0, small));
        Report(state, "idle_70KiB", Measure(port, nullptr, 0, mid));
        Report(state, "large_8x15MiB_100B", Measure(port, largeSenders(false), 8, small));
        Report(state, "large_8x15MiB_70KiB", Measure(port, largeSenders(false), 8, mid));
        Report(state, "slow_8x15MiB_100B", Measure(port, largeSenders(true), 8, small));
        Report(state, "escaped_8x15MiB_100B", Measure(port, largeSenders(false, &escaped), 8, small));
        Report(state, "escaped_8x15MiB_70KiB", Measure(port, largeSenders(false, &escaped), 8, mid));
        Report(state, "values_16MiB", Measure(port, [&](const std::atomic<bool>& stop) {
            WsTestClient attacker(port);
            while (!stop) {
                attacker.Send(values);
                attacker.Read();
            }
        }, 2));
        Report(state, "no_readers", Measure(port, [&](const std::atomic<bool>& stop) {
            // Asks and never reads: the replies pile up in the gateway.
            WsTestClient attacker(port);
            const std::string padded = R"({"type":"version","pad":")" + std::string(60000, 'x') + R"("})";
            while (!stop) {
                try {
                    attacker.Send(padded);
                } catch (...) {
                    return;
                }
            }
        }, 24));
        Report(state, "connections", Measure(port, [&](const std::atomic<bool>& stop) {
            // Beyond the client bound, over and over.
            while (!stop) {
                std::vector<std::unique_ptr<WsTestClient>> held;
                for (int i = 0; i < 100 && !stop; ++i) {
                    try {
                        held.push_back(std::make_unique<WsTestClient>(port, 2));
                    } catch (...) {
                    }
                }
            }
        }, 6));
        Report(state, "subscriptions", Measure(port, [&](const std::atomic<bool>& stop) {
            // Thousands of devices that never come, then gone.
            while (!stop) {
                WsTestClient attacker(port);
                std::string ids;
                for (int i = 0; i < 3000; ++i)
                    ids += (i ? ",\"" : "\"") + Guid(i) + "\"";
                attacker.Send(R"({"command":"subscribe","data":{"subscriptions":[{"subscriptiontype":"onchange",)"
                              R"("deviceid":[)" + ids + R"(],"request":[{"path":"/a","format":"variant"}]}]}})");
                attacker.Read();
            }
        }, 2));
    }
}

BENCHMARK(BM_VersionUnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The honest requests of 100 bytes and of 70 KiB beside 8 clients that
// send 15 MiB messages, or messages of 1,048,000 bytes (just under the
// mebibyte from which a job never takes the parsers' first worker), back to
// back: with turns by client neither waits behind the others' streams.
// Rounds: --benchmark_repetitions.
void BM_TurnsUnderAttack(benchmark::State& state)
{
    const unsigned short port = GatewayTestHost::FreePort();
    const std::unique_ptr<GatewayTestHost> host = StartGateway(state, port);
    if (!host)
        return;
    const std::string large = VersionOf(15u * 1024u * 1024u);
    const std::string nearHuge = VersionOf(1048000);
    for (auto _ : state) {
        Report(state, "idle_70KiB", Measure(port, nullptr, 0, kMid));
        Report(state, "large_8x15MiB_100B", Measure(port, Sender(port, large), 8, kSmall));
        Report(state, "large_8x15MiB_70KiB", Measure(port, Sender(port, large), 8, kMid));
        Report(state, "near_8x1048000B_100B", Measure(port, Sender(port, nearHuge), 8, kSmall));
        Report(state, "near_8x1048000B_70KiB", Measure(port, Sender(port, nearHuge), 8, kMid));
    }
}

BENCHMARK(BM_TurnsUnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A get of many device ids times many paths (80 KB for a thousand of each)
// asked again as soon as it is answered; the honest client asks a get of its
// own on a session of its own. The ids name no device, so each is looked up
// and answered "Device Not Found". Five rounds of each phase; the figures
// are the medians of the rounds'.
void BM_ManyValuesUnderAttack(benchmark::State& state)
{
    const unsigned short port = GatewayTestHost::FreePort();
    const std::unique_ptr<GatewayTestHost> host = StartGateway(state, port);
    if (!host)
        return;
    const auto manyValues = [&](int devices, int paths) {
        std::string text = R"({"command":"get","data":{"deviceid":[)";
        for (int i = 0; i < devices; ++i)
            text += (i ? ",\"" : "\"") + Guid(i) + "\"";
        text += R"(],"request":[)";
        for (int i = 0; i < paths; ++i)
            text += std::string(i ? "," : "") + R"({"path":"/configuration/device/p)" + std::to_string(i) + "\"}";
        text += "]}}";
        return [text, port](const std::atomic<bool>& stop) {
            WsTestClient attacker(port);
            while (!stop) {
                attacker.Send(text);
                attacker.Read();
            }
        };
    };
    // An on-change subscribe (or unsubscribe) of many devices, asked again
    // as soon as it is answered: the client's first holds as many devices
    // as a client may, the rest are refused.
    const auto manySubscribed = [&](const std::string& command, int devices) {
        std::string text = R"({"command":")" + command +
                           R"(","data":{"subscriptions":[{"subscriptiontype":"onchange","deviceid":[)";
        for (int i = 0; i < devices; ++i)
            text += (i ? ",\"" : "\"") + Guid(i) + "\"";
        text += R"(],"request":[{"path":"/configuration/device/name","format":"variant"}]}]}})";
        return [text, port](const std::atomic<bool>& stop) {
            WsTestClient attacker(port);
            while (!stop) {
                attacker.Send(text);
                attacker.Read();
            }
        };
    };
    const std::string honestGet = R"({"command":"get","data":{"deviceid":[")" + Guid(999999) +
                                  R"("],"request":[{"path":"/configuration/device/name"}]}})";
    const auto rounds = [&](const char* phase, const std::function<void(const std::atomic<bool>&)>& attack,
                            int attackers) {
        std::vector<Figures> figures;
        for (int round = 0; round < 5; ++round)
            figures.push_back(Measure(port, attack, attackers, honestGet));
        Figures middle;
        middle.trips = benchfig::MiddleOf(figures, &Figures::trips);
        middle.p50Ms = benchfig::MiddleOf(figures, &Figures::p50Ms);
        middle.p95Ms = benchfig::MiddleOf(figures, &Figures::p95Ms);
        middle.p99Ms = benchfig::MiddleOf(figures, &Figures::p99Ms);
        middle.maxMs = benchfig::MiddleOf(figures, &Figures::maxMs);
        Report(state, phase, middle);
    };
    for (auto _ : state) {
        rounds("idle_get", nullptr, 0);
        rounds("get_1000x1000_get", manyValues(1000, 1000), 1);
        rounds("get_2x700x700_get", manyValues(700, 700), 2);
        rounds("get_2x100x1000_get", manyValues(100, 1000), 2);
        rounds("get_90000x1_get", manyValues(90000, 1), 1);
        rounds("get_2x90000x1_get", manyValues(90000, 1), 2);
        rounds("subscribe_2x90000x1_get", manySubscribed("subscribe", 90000), 2);
        rounds("unsubscribe_2x90000x1_get", manySubscribed("unsubscribe", 90000), 2);
    }
}

BENCHMARK(BM_ManyValuesUnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Attackers' WebSocket connections on one loop of their own: each upgrades,
// sends `first` (none when empty), then reads for ever, so it answers the
// gateway's pings; one that is dropped is opened again at once.
class PlaceHolders {
public:
    PlaceHolders(unsigned short port, std::vector<std::string> from, int count, std::string first)
        : _port(port), _from(std::move(from)), _first(std::move(first))
    {
        for (int i = 0; i < count; ++i)
            _holders.push_back(std::make_unique<Holder>(_io));
        for (std::size_t i = 0; i < _holders.size(); ++i)
            Open(i);
        _loop = std::thread([this] { _io.run(); });
    }
    ~PlaceHolders()
    {
        _io.stop();
        _loop.join();
    }
    std::size_t Reopened() const { return _reopened.load(); }

private:
    using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;
    struct Holder {
        explicit Holder(boost::asio::io_context& io) : ws(std::make_unique<Stream>(io)) {}
        std::unique_ptr<Stream> ws;
        boost::beast::flat_buffer buffer;
    };

    void Open(std::size_t i)
    {
        Holder& h = *_holders[i];
        h.ws = std::make_unique<Stream>(_io);
        auto& socket = boost::beast::get_lowest_layer(*h.ws).socket();
        boost::system::error_code error;
        socket.open(boost::asio::ip::tcp::v4(), error);
        socket.bind({boost::asio::ip::make_address(_from[i % _from.size()]), 0}, error);
        const boost::asio::ip::tcp::endpoint gateway{boost::asio::ip::make_address("127.0.0.1"), _port};
        socket.async_connect(gateway, [this, i](boost::system::error_code e) {
            if (e)
                return Reopen(i);
            _holders[i]->ws->async_handshake("127.0.0.1", "/", [this, i](boost::system::error_code e) {
                if (e)
                    return Reopen(i);
                if (_first.empty())
                    return Read(i);
                const auto written = [this, i](boost::system::error_code e, std::size_t) {
                    if (e)
                        return Reopen(i);
                    Read(i);
                };
                _holders[i]->ws->async_write(boost::asio::buffer(_first), written);
            });
        });
    }
    void Read(std::size_t i)
    {
        Holder& h = *_holders[i];
        h.buffer.clear();
        h.ws->async_read(h.buffer, [this, i](boost::system::error_code e, std::size_t) {
            if (e)
                return Reopen(i);
            Read(i);
        });
    }
    void Reopen(std::size_t i)
    {
        ++_reopened;
        boost::asio::post(_io, [this, i] { Open(i); });
    }

    boost::asio::io_context _io;
    unsigned short _port;
    std::vector<std::string> _from;
    std::string _first;
    std::vector<std::unique_ptr<Holder>> _holders;
    std::atomic<std::size_t> _reopened{0};
    std::thread _loop;
};

struct Admission {
    std::size_t tried = 0;
    std::size_t served = 0;
    std::vector<double> tripsMs; // connect, ask and answer, of those served
};

// New honest clients one after another for `span`: each connects, asks
// "version" and closes.
Admission Admit(unsigned short port, std::chrono::seconds span)
{
    Admission admission;
    const Clock::time_point end = Clock::now() + span;
    while (Clock::now() < end) {
        ++admission.tried;
        const Clock::time_point start = Clock::now();
        try {
            WsTestClient honest(port, 2);
            honest.Send(kVersion);
            if (!honest.Read().empty()) {
                ++admission.served;
                admission.tripsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        } catch (...) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return admission;
}

void ReportAdmission(benchmark::State& state, const char* phase, const Admission& a)
{
    state.counters[std::string(phase) + "_served"] = static_cast<double>(a.served);
    state.counters[std::string(phase) + "_tried"] = static_cast<double>(a.tried);
    std::fprintf(stderr, "%-24s honest served %zu of %zu  connect+ask p50 %7.3f ms  p95 %7.3f ms  max %7.3f ms\n",
                 phase, a.served, a.tried, benchfig::Percentile(a.tripsMs, 0.5), benchfig::Percentile(a.tripsMs, 0.95),
                 benchfig::Percentile(a.tripsMs, 1.0));
}

void BM_PlacesUnderAttack(benchmark::State& state)
{
    const unsigned short port = GatewayTestHost::FreePort();
    const std::unique_ptr<GatewayTestHost> host = StartGateway(state, port);
    if (!host)
        return;
    const auto span = std::chrono::seconds(30);
    for (auto _ : state) {
        ReportAdmission(state, "none", Admit(port, std::chrono::seconds(3)));
        {
            PlaceHolders mute(port, {"127.0.0.1"}, 250, "");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ReportAdmission(state, "mute_250_loopback", Admit(port, span));
        }
        {
            // One on-change subscribe each, then only pongs: 20 more than the
            // places, from the honest client's own address.
            const std::string subscribe =
                R"({"command":"subscribe","data":{"subscriptions":[{"subscriptiontype":"onchange","deviceid":[")" +
                Guid(1) + R"("],"request":[{"path":"/configuration/device/name","format":"variant"}]}]}})";
            PlaceHolders subscribers(port, {"127.0.0.1"}, 520, subscribe);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            ReportAdmission(state, "subscribers_520_loopback", Admit(port, span));
            Report(state, "subscribers_520_talking", Measure(port, nullptr, 0));
        }
        {
            PlaceHolders pingers(port, {"127.0.0.2", "127.0.0.3"}, 500, kVersion);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            ReportAdmission(state, "pingers_500_two_addresses", Admit(port, span));
        }
    }
}

BENCHMARK(BM_PlacesUnderAttack)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
