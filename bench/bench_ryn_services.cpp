// Device-service clients, run by hand: per response and per request against
// the floor the framework cannot go below in the same run (a jsoncpp parse
// of the payload, plus the parse and masked compact write of the request log
// line), logs on, to a null writer; and a response waiting on a held device
// lock against one 10 ms retry plus the overshoot of a bare sleep_for(10 ms).
#include "Ryn/DeviceServices/VoipDevice.h"
#include "Ryn/RynDACommon/DA_ryn.h"
#include "Ryn/RynDACommon/XtpTransport.h"

#include "bench/Percentiles.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Counts the responses that get as far as the typed callback. The counter is atomic because in the
// held-lock part a second thread raises it while main polls it.
struct CountingVoip : sdi::VoipDevice {
    // Called here because the override and the counter still exist at this point; in the base
    // destructor they would be gone.
    ~CountingVoip() override { retire(); }
    void OnGetCallStatusRsp(std::uint16_t) override { ++calls; }
    std::atomic<int> calls{0};
};

// Ignores both handlers, so nothing ever comes back through it, and only adds up the payload
// sizes.
struct DroppingChannel : ryn::ServiceChannel {
    void setErrorHandler(Handler) override {}
    void setResponseHandler(Handler) override {}
    void send(const std::string&, std::int32_t, const std::string& payload) override { bytes += payload.size(); }
    std::size_t bytes = 0;
};

// Hands out one recording channel.
struct ChannelHost : ryn::RynHost {
    ryn::XtpTransport xtp{nullptr};
    // The channel opened last, kept so that main can read its byte count after the sends.
    DroppingChannel* opened = nullptr;
    ryn::XtpTransport& transport() override { return xtp; }
    std::optional<std::uint16_t> objectId(std::uint8_t, const std::string&) override { return 0; }
    double convertToFS(double v) override { return v; }
    double convertFromFS(double v) override { return v; }
    std::string addressText(const std::string&) override { return {}; }
    XModel::Variant objectValue(const std::string&, const std::string&, const XModel::Variant& f) override { return f; }
    std::optional<std::uint8_t> deviceId(const std::string&) override { return 0; }
    const std::vector<DeviceRecord>& devices() override { return records; }
    ryn::ServiceChannel* openServiceChannel(const std::string&) override { return opened = new DroppingChannel(); }
    void deviceAbstractionDestroyed(ryn::DA_ryn*) override {}
    std::vector<DeviceRecord> records;
};

// Samples per distribution; about 100 of them lie above the p99.
constexpr int kMessages = 10000;

} // namespace

int main()
{
    auto null = std::make_shared<XModel::Log::NullLogWriter>();
    std::recursive_mutex deviceLock;
    CountingVoip voip;
    voip.setLogWriter(null);
    // Hands the client the very mutex that main holds further down, which is how a busy device is
    // imitated.
    voip.setLockProvider([&]() -> std::recursive_mutex& { return deviceLock; });
    const std::string payload = "{\"status\":5}\n";

    std::vector<double> floor, delivered;
    // The floor: parse, read the one member, log, all on the same payload the client gets.
    for (int i = 0; i < kMessages; ++i) {
        const auto t = Clock::now();
        sdi::JsonCppInput in = sdi::JsonCppInput::parse(payload);
        std::uint16_t status = 0;
        in.readNamed("status", status);
        sdi::logAction(null, "GetCallStatusRsp", 1, payload);
        floor.push_back(microsSince(t));
    }
    for (int i = 0; i < kMessages; ++i) {
        const auto t = Clock::now();
        // Called directly on this thread with the client's own context id. Nobody else holds the
        // device lock here, so no retry is part of these times.
        voip.OnResponse("GetCallStatusRsp", static_cast<std::int32_t>(voip.contextId()), payload);
        delivered.push_back(microsSince(t));
    }
    std::printf("responses, lock free: p50 %.2f us (floor %.2f), p99 %.2f us (floor %.2f)\n",
                benchfig::Percentile(delivered, 0.5), benchfig::Percentile(floor, 0.5),
                benchfig::Percentile(delivered, 0.99), benchfig::Percentile(floor, 0.99));

    // Requests: the floor is the compact write of the same record plus the
    // log line; the client adds only its lookups and the channel call.
    ChannelHost host;
    XModel::DeviceAbstractionInterface declaration{"BenchOwnerDA"};
    ryn::DA_OAryn owner(&host, 1, "owner", declaration, nullptr);
    voip.SetPath("Voip1");
    voip.Connect(&owner);
    std::vector<double> sendFloor, sent;
    for (int i = 0; i < kMessages; ++i) {
        const auto t = Clock::now();
        // The floor builds and writes {"rxgain":0.5} afresh for each sample.
        Json::Value v(Json::objectValue);
        v["rxgain"] = 0.5;
        const std::string text = sdi::compactText(v);
        sdi::logAction(null, "SetRxGain", 1, text);
        sendFloor.push_back(microsSince(t));
    }
    for (int i = 0; i < kMessages; ++i) {
        const auto t = Clock::now();
        voip.SetGain("RxGain", 0.5f);
        sent.push_back(microsSince(t));
    }
    // Without an opened channel the byte count is printed as 0, which shows that the sends reached
    // no channel.
    std::printf("SetRxGain built, sent and logged: p50 %.2f us (floor %.2f), %zu bytes sent\n",
                benchfig::Percentile(sent, 0.5), benchfig::Percentile(sendFloor, 0.5),
                host.opened != nullptr ? host.opened->bytes : 0);

    // Milliseconds slept beyond the 10 asked for: a sleep of 10,080 us gives 0.08.
    std::vector<double> overshoot;
    for (int i = 0; i < 50; ++i) {
        const auto t = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        overshoot.push_back(microsSince(t) / 1000.0 - 10.0);
    }
    std::vector<double> late;
    for (int round = 0; round < 20; ++round) {
        // The response has to come from another thread, because a recursive mutex would let this
        // one straight in.
        std::unique_lock<std::recursive_mutex> held(deviceLock);
        const int before = voip.calls.load();
        std::thread responder([&] {
            voip.OnResponse("GetCallStatusRsp", static_cast<std::int32_t>(voip.contextId()), payload);
        });
        // Long enough for the responder to be waiting already. If its retries fall at 10, 20 and
        // 30 ms, a release at 25 ms is noticed about 5 ms later.
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const auto released = Clock::now();
        held.unlock();
        // Waits for the counter and not for the join, so the end of the thread is not measured.
        while (voip.calls.load() == before)
            std::this_thread::yield();
        late.push_back(microsSince(released) / 1000.0);
        // A thread still joinable at the end of the round would terminate the program.
        responder.join();
    }
    std::printf("held 25 ms: delivery after release p50 %.2f ms, max %.2f ms (bound 10 ms + sleep p99 overshoot %.2f ms)\n",
                benchfig::Percentile(late, 0.5), benchfig::Percentile(late, 1.0),
                benchfig::Percentile(overshoot, 0.99));
    // The exit code says only that responses were delivered, not that a time stayed within its
    // bound.
    return voip.calls.load() > 0 ? 0 : 1;
}
