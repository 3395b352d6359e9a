// XTP writes and a device abstraction's grid record, by hand:
//   build-bench/bench/bench_ryn_xtp --benchmark_counters_tabular=true
// Floor: per write what the transport cannot avoid (the frame in a fresh
// 100-byte stream, a shared promise, a heap handler, one map insert, find
// and erase under a mutex, the acknowledgement handled). A gate's change
// through an acknowledging link should stay within 2x of it; over loopback
// UDP within the floor plus the same sendto, at 70%. A 16,384-element grid
// should write at half and read at a third of a hand-written big-endian
// loop over its values and bits. Activating a 128 x 128 matrix through the
// acknowledging link should cost at most 2x the floor per crosspoint, and a
// 64-channel, 16-aux mixer at most 2x the floor per write; a 256-channel
// level monitor's poll round over loopback at most 2x a raw loop of the same
// read frames at p99; configure is timed per call for each type.
#include "AllocationCounter.h"
#include "Percentiles.h"

#include "DeviceAbstraction/DeviceAbstraction.h"
#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Ryn/RynDACommon/XtpTransport.h"
#include "Ryn/ZorvaDA/DA_KelZorvaAGC.h"
#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"
#include "Ryn/ZorvaDA/DA_KelZorvaCompressor.h"
#include "Ryn/ZorvaDA/DA_KelZorvaEqualizers.h"
#include "Ryn/ZorvaDA/DA_KelZorvaExpander.h"
#include "Ryn/ZorvaDA/DA_KelZorvaFilters.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"
#include "Ryn/ZorvaDA/DA_KelZorvaGenerators.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"
#include "Ryn/ZorvaDA/DA_KelZorvaLimiter.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMatrixMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"
#include "Ryn/ZorvaDA/DA_KelZorvaSignalPath.h"
#include "Stream/MemoryStream.h"

#include <arpa/inet.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The 2 and the 0x0102 are the same values BenchHost returns from deviceId and objectId.
const ryn::XtpAddress kAddress{2, 0, 1, 0x0102, 0, 0};

// Builds a 12-byte acknowledgement: the first 11 bytes of the frame, then the number of bytes
// written, here 4 for one float. The frame must have at least 11 bytes.
std::vector<std::uint8_t> ackFor(const std::uint8_t* frame)
{
    std::vector<std::uint8_t> ack(frame, frame + 11);
    ack.push_back(4);
    return ack;
}

// Takes the counter's value from before the loop and must be called after it, when iterations()
// covers the whole run. It divides by iterations, so it fits only loops that make one write each:
// 6,000,000 allocations in 1,000,000 iterations show as 6.
void reportAllocations(benchmark::State& state, std::uint64_t before)
{
    state.counters["allocs/write"] = benchmark::Counter(
        static_cast<double>(benchcount::allocations - before) / static_cast<double>(state.iterations()));
}

// What every write pays at least.
void BM_WriteFloor(benchmark::State& state)
{
    std::mutex mutex;
    // Holds raw pointers, so whoever takes an entry out also deletes the handler.
    std::map<std::uint64_t, std::function<void(const std::uint8_t*, std::size_t)>*> pending;
    std::uint64_t handle = 0;
    const std::uint64_t before = benchcount::allocations;
    for (auto _ : state) {
        XModel::MemoryStream frame(100);
        // No values are passed with the request; the single float is appended by the next line.
        xtp::writeRequest(frame, ryn::XtpMessageId::Write, kAddress, nullptr, 0);
        frame.writeFloat(1.0f);
        // Shared because std::function needs a copyable callable, and a promise can only be moved.
        auto promise = std::make_shared<std::promise<std::uint64_t>>();
        auto future = promise->get_future();
        // The last byte of the acknowledgement is a byte count; shifted right by two it gives
        // words, 4 >> 2 = 1.
        auto* handler = new std::function<void(const std::uint8_t*, std::size_t)>(
            [promise](const std::uint8_t* ack, std::size_t n) { promise->set_value(ack[n - 1] >> 2); });
        {
            std::lock_guard<std::mutex> lock(mutex);
            pending.emplace(++handle, handler);
        }
        const std::vector<std::uint8_t> ack = ackFor(frame.data());
        // The entry is found and erased under the mutex but called after the lock is released, so
        // a handler never runs with the table locked.
        std::function<void(const std::uint8_t*, std::size_t)>* found = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = pending.find(handle);
            found = it->second;
            pending.erase(it);
        }
        (*found)(ack.data(), ack.size());
        delete found;
        // Does not block: the handler above has already set the value on this thread.
        benchmark::DoNotOptimize(future.get());
    }
    reportAllocations(state, before);
}
// As many iterations as the gate line through the acknowledging link, so the two are compared over
// equal runs.
BENCHMARK(BM_WriteFloor)->Iterations(1000000);

// Answers every frame at once.
struct AckLink : ryn::XtpDeviceLink {
    // Not owned; it must be set before the first send, which uses it unchecked.
    ryn::XtpTransport* transport = nullptr;
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t) override
    {
        const std::vector<std::uint8_t> ack = ackFor(data);
        // Delivered from inside send, so the acknowledgement is handled on the same thread before
        // send returns, and no waiting or wake-up enters the times.
        transport->deliver(handle, ack.data(), ack.size());
    }
};

// Resolves each name to object 0x0102 on device 2, which is why the benchmarks install their links
// under 2. Level conversions return their input, so they add next to nothing to a write.
struct BenchHost : ryn::RynHost {
    ryn::XtpTransport xtp{nullptr};
    ryn::XtpTransport& transport() override { return xtp; }
    std::optional<std::uint16_t> objectId(std::uint8_t, const std::string&) override { return 0x0102; }
    double convertToFS(double v) override { return v; }
    double convertFromFS(double v) override { return v; }
    std::string addressText(const std::string&) override { return "dev:0:1:gate:0"; }
    XModel::Variant objectValue(const std::string&, const std::string&, const XModel::Variant& f) override { return f; }
    std::optional<std::uint8_t> deviceId(const std::string&) override { return 2; }
    const std::vector<DeviceRecord>& devices() override { return records; }
    ryn::ServiceChannel* openServiceChannel(const std::string&) override { return nullptr; }
    void deviceAbstractionDestroyed(ryn::DA_ryn*) override {}
    std::vector<DeviceRecord> records;
};

// Parent for the abstractions: contributes a fixed path and answers true to each value it is told
// of.
struct Owner : XModel::DeviceAbstractionOwner {
    void appendPath(std::string& text) const override { text += "/dev"; }
    bool onDeviceAbstractionValue(std::int32_t, std::uint32_t, const XModel::DAParameterIndex&,
                                  XModel::DAParameterBase&) override
    {
        return true;
    }
};

// An active gate of the host whose range changes once per iteration.
void changeGateRange(benchmark::State& state, BenchHost& host, bool countAllocations)
{
    Owner owner;
    zorva::DA_KelZorvaGate gate(&host, 1, "gate", nullptr);
    gate.setParentPO(&owner);
    gate.initialize();
    // Sends the whole set once before the allocation counter is read, so activation does not count
    // towards the changes.
    gate.sendAllParameters();
    double x = 0.0;
    const std::uint64_t before = benchcount::allocations;
    for (auto _ : state) {
        // Runs 1, 2, up to 61, then 0 and again from 1. Neighbouring values always differ, so no
        // iteration sets the value the gate already has.
        x = x > 60.0 ? 0.0 : x + 1.0;
        gate.setParameterNumber(4, x, {0, 0});
    }
    // The loopback variant passes false and reports time only.
    if (countAllocations)
        reportAllocations(state, before);
}

void BM_GateChangeThroughAckingLink(benchmark::State& state)
{
    BenchHost host;
    AckLink link;
    link.transport = &host.xtp;
    host.xtp.setLink(2, &link);
    changeGateRange(state, host, true);
    // The link is declared after the host and so is destroyed first; taking it out here keeps the
    // transport from holding a dead pointer. The gate is already gone by then, as it lives inside
    // changeGateRange.
    host.xtp.setLink(2, nullptr);
}
BENCHMARK(BM_GateChangeThroughAckingLink)->Iterations(1000000);

// A 128 x 128 matrix made active through the acknowledging link: one forced
// write per crosspoint, to hold against the floor times the writes made
// (at most 2x).
void BM_MatrixActivation(benchmark::State& state)
{
    BenchHost host;
    AckLink link;
    link.transport = &host.xtp;
    host.xtp.setLink(2, &link);
    Owner owner;
    const auto n = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        // Building and sizing the matrix is kept out of the time; only sendAllParameters is
        // measured.
        state.PauseTiming();
        auto matrix = std::make_unique<zorva::DA_KelZorvaMatrixMixer>(&host, 1, "matrix", nullptr);
        matrix->setParentPO(&owner);
        // The sized abstractions here are set up in one order: size properties, resizeParameters,
        // initialize, and only then sending or polling.
        matrix->setProperty("inputs", XModel::AnyValue(n));
        matrix->setProperty("outputs", XModel::AnyValue(n));
        matrix->resizeParameters();
        matrix->initialize();
        state.ResumeTiming();
        matrix->sendAllParameters();
        state.PauseTiming();
        // Destruction is untimed as well; the timer has to run again before the iteration ends.
        matrix.reset();
        state.ResumeTiming();
    }
    // Worked out from the size, not counted: 128 x 128 gives 16,384 writes per activation.
    const double writes = static_cast<double>(n) * n;
    state.counters["writes"] = writes;
    // A rate inverted is time per write. 20 iterations make 327,680 writes; if they took 0.32768 s
    // the counter would show 1 us.
    state.counters["per write"] =
        benchmark::Counter(writes * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    host.xtp.setLink(2, nullptr);
}
BENCHMARK(BM_MatrixActivation)->Arg(128)->Iterations(20)->Unit(benchmark::kMillisecond);

// configure of a compile-use abstraction with its declaration's settings.
template <class DA>
void BM_Configure(benchmark::State& state)
{
    // Made without a host, so what configure does here cannot depend on a transport or a link. The
    // object is reused, and only the call itself is timed.
    DA da(nullptr, 0, "compilerDA", nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(da.configure("obj", XModel::DspSettings{}));
}
// One line per type with a fixed iteration count, so the types can be read against each other.
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaExpander)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaCompressor)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaLimiter)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaAGC)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaDucker)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaBiQuadEqualizer)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaBiQuadParameter)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaProEqualizer)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaGraphicEqualizer)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaCrossover)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaFirFilter)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaIIRFilter)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaPhaseFilter)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaAdder)->Iterations(10000);
BENCHMARK_TEMPLATE(BM_Configure, zorva::DA_KelZorvaMatrixMixer)->Iterations(10000);

// Loopback UDP both ways: a socket pair on 127.0.0.1 whose far end echoes
// an acknowledgement; the transport's receive side runs on this thread.
struct UdpPair {
    int near = -1;
    int far = -1;
    // Binds both ends, learns their ports and connects each to the other. After that plain send
    // and recv need no address, and each end takes datagrams only from its peer.
    UdpPair()
    {
        near = ::socket(AF_INET, SOCK_DGRAM, 0);
        far = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays 0, so the system picks a free one for each socket and the same structure
        // serves both binds.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(near, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::bind(far, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sockaddr_in n{}, f{};
        socklen_t len = sizeof n;
        ::getsockname(near, reinterpret_cast<sockaddr*>(&n), &len);
        // getsockname writes the length back, so it is set again before the second call.
        len = sizeof f;
        ::getsockname(far, reinterpret_cast<sockaddr*>(&f), &len);
        ::connect(near, reinterpret_cast<sockaddr*>(&f), sizeof f);
        ::connect(far, reinterpret_cast<sockaddr*>(&n), sizeof n);
    }
    ~UdpPair()
    {
        ::close(near);
        ::close(far);
    }
};

// Carries one write through the kernel and back inside send. Pair and transport are held by
// reference and must outlive the link.
struct UdpLink : ryn::XtpDeviceLink {
    UdpPair& pair;
    ryn::XtpTransport& transport;
    UdpLink(UdpPair& p, ryn::XtpTransport& t) : pair(p), transport(t) {}
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        std::uint8_t out[128];
        // The handle travels in front of the frame in host byte order, which is enough because the
        // same process reads it back. With these 8 bytes the buffer leaves room for a frame of up
        // to 120.
        std::memcpy(out, &handle, 8);
        std::memcpy(out + 8, data, length);
        ::send(pair.near, out, 8 + length, 0);
        // The far end: take it, acknowledge it.
        std::uint8_t in[128];
        // Blocking, but the datagram sent just before is what it waits for, so one thread can play
        // both ends.
        const ssize_t n = ::recv(pair.far, in, sizeof in, 0);
        // 8 bytes of handle, 11 of frame header and 1 for the count.
        std::uint8_t ack[20];
        std::memcpy(ack, in, 8 + 11);
        // What remains after handle and header is the payload: a one-float write arrives as 23
        // bytes and gives 23 - 8 - 11 = 4.
        ack[19] = static_cast<std::uint8_t>((n - 8 - 11));
        ::send(pair.far, ack, sizeof ack, 0);
        std::uint8_t back[32];
        const ssize_t m = ::recv(pair.near, back, sizeof back, 0);
        std::uint64_t h;
        std::memcpy(&h, back, 8);
        // The handle is taken from the reply, not from the argument, so the match is made through
        // the data that made the trip. The transport gets the 12 bytes behind it.
        transport.deliver(h, back + 8, static_cast<std::size_t>(m - 8));
    }
};

void BM_GateChangeOverLoopbackUdp(benchmark::State& state)
{
    BenchHost host;
    UdpPair pair;
    UdpLink link(pair, host.xtp);
    host.xtp.setLink(2, &link);
    // The same changes as through the acknowledging link, so the difference between the two lines
    // is the cost of the sockets.
    changeGateRange(state, host, false);
    host.xtp.setLink(2, nullptr);
}
BENCHMARK(BM_GateChangeOverLoopbackUdp)->Iterations(200000);

// The same sendto and recv pairs with nothing of the transport, to add to
// the floor.
void BM_LoopbackUdpAlone(benchmark::State& state)
{
    UdpPair pair;
    // The size of a one-float write with its handle, 8 + 11 + 4; the reply of 20 bytes matches the
    // acknowledgement of UdpLink.
    std::uint8_t frame[23] = {};
    std::uint8_t in[64];
    for (auto _ : state) {
        ::send(pair.near, frame, sizeof frame, 0);
        ::recv(pair.far, in, sizeof in, 0);
        ::send(pair.far, frame, 20, 0);
        benchmark::DoNotOptimize(::recv(pair.near, in, sizeof in, 0));
    }
}
BENCHMARK(BM_LoopbackUdpAlone)->Iterations(200000);

// A 64-channel mixer with 16 auxes (1396 words) activated through the
// acknowledging link: per write it should stay within 2x of the floor.
void BM_MixerActivation64x16(benchmark::State& state)
{
    BenchHost host;
    AckLink link;
    link.transport = &host.xtp;
    host.xtp.setLink(2, &link);
    Owner owner;
    zorva::DA_KelZorvaMixer mixer(&host, 1, "mixer", nullptr);
    mixer.setParentPO(&owner);
    // These sizes feed the write count further down; change them together.
    mixer.setProperty("channels", XModel::AnyValue(64u));
    mixer.setProperty("stereo", XModel::AnyValue(2u));
    mixer.setProperty("auxes", XModel::AnyValue(16u));
    mixer.resizeParameters();
    mixer.initialize();
    // Read after the setup, so only the activations are counted. One mixer is activated again and
    // again, unlike the matrix, which is made anew each time.
    const std::uint64_t before = benchcount::allocations;
    for (auto _ : state)
        mixer.sendAllParameters();
    // 320 + 4 + 1024 + 48 = 1396 writes for each activation.
    const double writes = 5.0 * 64 + 2.0 * 2 + 64.0 * 16 + 3.0 * 16;
    state.counters["writes"] = writes;
    state.counters["ns/write"] = benchmark::Counter(writes * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Divided by writes and not by iterations as in reportAllocations, since one iteration makes
    // 1396 of them.
    state.counters["allocs/write"] = benchmark::Counter(static_cast<double>(benchcount::allocations - before) /
                                                        (writes * static_cast<double>(state.iterations())));
    host.xtp.setLink(2, nullptr);
}
// Real time also becomes the base of the ns/write rate.
BENCHMARK(BM_MixerActivation64x16)->Iterations(200)->UseRealTime();

// The far end of the pair answers a read frame with its words (zeros).
std::size_t answerRead(UdpPair& pair, std::uint8_t* back, std::size_t size)
{
    std::uint8_t in[128];
    const ssize_t n = ::recv(pair.far, in, sizeof in, 0);
    // Room for ten words, so a read frame may ask for at most 40 bytes.
    std::uint8_t answer[8 + 11 + 4 * 10] = {};
    // Byte 19 is the one after the handle and the 11-byte header and holds the number of bytes
    // wanted: 40 gives ten words, 24 gives six. A frame too short to have it is answered without
    // words.
    const std::size_t words = n >= 20 ? in[19] / 4u : 0;
    std::memcpy(answer, in, 8 + 11);
    ::send(pair.far, answer, 8 + 11 + 4 * words, 0);
    // The length returned still includes the 8 bytes of handle: 59 for a full answer of ten words.
    return static_cast<std::size_t>(::recv(pair.near, back, size, 0));
}

// As UdpLink, but the far end answers with data in place of a byte count. The read is complete
// before send returns.
struct UdpReadLink : ryn::XtpDeviceLink {
    UdpPair& pair;
    ryn::XtpTransport& transport;
    UdpReadLink(UdpPair& p, ryn::XtpTransport& t) : pair(p), transport(t) {}
    void send(std::uint64_t handle, const std::uint8_t* data, std::size_t length) override
    {
        std::uint8_t out[128];
        std::memcpy(out, &handle, 8);
        std::memcpy(out + 8, data, length);
        ::send(pair.near, out, 8 + length, 0);
        std::uint8_t back[128];
        const std::size_t m = answerRead(pair, back, sizeof back);
        std::uint64_t h;
        std::memcpy(&h, back, 8);
        // m counts the handle too, which the transport must not see as part of the frame.
        transport.deliver(h, back + 8, m - 8);
    }
};

constexpr int kPollRounds = 500; // 10 s at 50 Hz

// A 256-channel level monitor polled at 50 Hz for 10 s over loopback: the
// p99 of a round (26 reads) should stay within 2x of the raw loop below,
// with nothing left pending after a round.
void BM_LevelMonitorPoll256(benchmark::State& state)
{
    BenchHost host;
    UdpPair pair;
    UdpReadLink link(pair, host.xtp);
    host.xtp.setLink(2, &link);
    zorva::DA_KelZorvaLevelMonitor level(&host, 1, "level", nullptr);
    level.setProperty("channels", XModel::AnyValue(256u));
    level.resizeParameters();
    level.initialize();
    std::vector<double> rounds;
    std::size_t leftPending = 0;
    for (auto _ : state) {
        // Deadlines are advanced from the planned time and not from the end of the poll, so a slow
        // round does not shift the later ones.
        auto next = std::chrono::steady_clock::now();
        for (int r = 0; r < kPollRounds; ++r) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(20);
            const auto start = std::chrono::steady_clock::now();
            level.poll(20);
            // Taken from after the wake-up, so neither the sleep nor its overshoot is part of a
            // round.
            rounds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            // Summed over all rounds, so a single read left waiting in any of them makes the
            // counter nonzero.
            leftPending += host.xtp.pendingCount();
        }
    }
    state.counters["p50_us"] = benchfig::Percentile(rounds, 0.5);
    state.counters["p99_us"] = benchfig::Percentile(rounds, 0.99);
    state.counters["pending_after"] = static_cast<double>(leftPending);
    host.xtp.setLink(2, nullptr);
}
// One iteration already holds 500 rounds. They are mostly sleep, so CPU time would say little
// about the run.
BENCHMARK(BM_LevelMonitorPoll256)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same 26 read frames on the same kind of socket pair, answered and
// collected, with nothing of the transport or the abstraction.
void BM_RawPollLoop256(benchmark::State& state)
{
    UdpPair pair;
    std::vector<double> rounds;
    // 8 bytes where the handle would be, then a 12-byte read request whose last byte is the size
    // wanted.
    std::uint8_t frame[8 + 12] = {};
    std::uint8_t back[128];
    for (auto _ : state) {
        auto next = std::chrono::steady_clock::now();
        for (int r = 0; r < kPollRounds; ++r) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(20);
            const auto start = std::chrono::steady_clock::now();
            // Offsets 0 to 250 in steps of ten make 26 frames: 25 ask for 40 bytes and the last
            // for the 6 words left, 24 bytes. The offset itself is not put in the frame, as
            // answerRead does not look at it.
            for (std::uint32_t off = 0; off < 256; off += 10) {
                frame[8] = 0x6A;
                frame[19] = static_cast<std::uint8_t>(4 * std::min<std::uint32_t>(10, 256 - off));
                ::send(pair.near, frame, sizeof frame, 0);
                // Uses the same far end as the monitor's link, so its cost is equal in both lines
                // and the difference is transport and abstraction.
                benchmark::DoNotOptimize(answerRead(pair, back, sizeof back));
            }
            rounds.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // The same counter names as in the monitor's line, so that the tabular output puts them in one
    // column.
    state.counters["p50_us"] = benchfig::Percentile(rounds, 0.5);
    state.counters["p99_us"] = benchfig::Percentile(rounds, 0.99);
}
BENCHMARK(BM_RawPollLoop256)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// configure of each eight-channel type, as the compiler calls it once per node.
template <class DA>
void BM_ConfigureEightChannels(benchmark::State& state)
{
    DA da(nullptr, 0, "compilerDA", nullptr);
    // Set once before the timing; each configure then works on the same eight-channel object.
    da.setProperty("channels", XModel::AnyValue(8u));
    for (auto _ : state)
        benchmark::DoNotOptimize(da.configure("node", XModel::DspSettings{}));
}
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaMixer>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaAutoMixer>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaRouter>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaSplitter>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaMute>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaVolume>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaDelay>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaDelayComp>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaLevelMonitor>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaEconomyLevel>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaAec>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaNoiseGenerator>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaSweepGenerator>)->Iterations(10000);
BENCHMARK(BM_ConfigureEightChannels<zorva::DA_KelZorvaToneGenerator>)->Iterations(10000);

// Must equal width times height in gridDeclaration, 128 x 128, or the items per second of the
// record lines are wrong.
constexpr std::uint32_t kGrid = 16384;

// One declaration for both record benchmarks, built on the first call and kept until the program
// ends.
XModel::DeviceAbstractionInterface& gridDeclaration()
{
    static XModel::DeviceAbstractionInterface d("Grid");
    // The initializer of a local static runs once, so later calls return the declaration without
    // adding p_grid a second time.
    static bool once = [] {
        d.addFloatParameter({.id = 1, .name = "p_grid", .min = -100.0f, .max = 100.0f, .defaultValue = 0.0f,
                             .width = 128, .height = 128});
        return true;
    }();
    (void)once;
    return d;
}

void BM_GridRecordWrite(benchmark::State& state)
{
    XModel::DeviceAbstraction da(0, "g", gridDeclaration(), nullptr);
    // Well above the 81,920 bytes that marks and values take by hand (5 for each of 16,384).
    XModel::MemoryStream out(200000);
    for (auto _ : state) {
        // Empties the stream so that each iteration writes one record and does not append to the
        // last.
        out.clear();
        da.serialize(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kGrid);
}
BENCHMARK(BM_GridRecordWrite);

void BM_GridRecordRead(benchmark::State& state)
{
    XModel::DeviceAbstraction da(0, "g", gridDeclaration(), nullptr);
    XModel::MemoryStream in(200000);
    // The record to read is written once by the same abstraction, so its layout fits what
    // deserialize expects.
    da.serialize(in);
    for (auto _ : state) {
        // The previous pass left the position at the end of the record.
        in.rewind();
        da.deserialize(in);
    }
    state.SetItemsProcessed(state.iterations() * kGrid);
}
BENCHMARK(BM_GridRecordRead);

// By hand: each value's bits most significant byte first, one byte per
// mark.
void BM_GridHandWrite(benchmark::State& state)
{
    std::vector<float> values(kGrid, 1.5f);
    std::vector<bool> marks(kGrid, false);
    // One byte per mark and four per value, with a little to spare.
    std::vector<std::uint8_t> out(5 * kGrid + 64);
    for (auto _ : state) {
        std::uint8_t* p = out.data();
        // All marks come first, then all values, which is also the order the hand-written read
        // takes them in.
        for (bool m : marks)
            *p++ = m ? 1 : 0;
        for (float v : values) {
            std::uint32_t b;
            // memcpy gets at the bits without breaking the aliasing rules. 1.5f is 0x3FC00000 and
            // goes out as 3F C0 00 00.
            std::memcpy(&b, &v, 4);
            b = htonl(b);
            std::memcpy(p, &b, 4);
            p += 4;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kGrid);
}
BENCHMARK(BM_GridHandWrite);

void BM_GridHandRead(benchmark::State& state)
{
    std::vector<std::uint8_t> in(5 * kGrid, 0);
    for (auto _ : state) {
        // Both vectors are made inside the loop, so their allocation and zero fill are part of the
        // time; the write loop makes its buffers beforehand.
        std::vector<bool> marks(kGrid);
        std::vector<float> values(kGrid);
        const std::uint8_t* p = in.data();
        for (std::uint32_t i = 0; i < kGrid; ++i)
            marks[i] = *p++ != 0;
        for (std::uint32_t i = 0; i < kGrid; ++i) {
            std::uint32_t b;
            std::memcpy(&b, p, 4);
            b = ntohl(b);
            std::memcpy(&values[i], &b, 4);
            p += 4;
        }
        benchmark::DoNotOptimize(values.data());
    }
    // Values, not bytes, as in the other three grid lines, so their rates can be divided directly.
    state.SetItemsProcessed(state.iterations() * kGrid);
}
BENCHMARK(BM_GridHandRead);

} // namespace
