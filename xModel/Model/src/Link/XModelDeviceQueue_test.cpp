#include "Link/XModelDeviceQueue.h"

#include "Exceptions/ModelExceptions.h"
#include "Link/ICMessageCodec.h"
#include "Link/testsupport/RecordingLinkDevice.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace XModel {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeDevice;

// Time moves only when the test says so; a waiting worker looks again every
// millisecond, so a move is seen without the test waiting on the clock.
class ManualClock final : public LinkClock {
public:
    TimePoint now() const override
    {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, TimePoint deadline,
                   const std::function<bool()>& ready) override
    {
        for (;;) {
            if (ready())
                return true;
            if (now() >= deadline)
                return false;
            condition.wait_for(lock, 1ms);
        }
    }
    void advance(std::chrono::milliseconds by)
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }

private:
    mutable std::mutex mutex_;
    TimePoint now_{std::chrono::system_clock::time_point() + std::chrono::hours(1000)};
};

template <class Kind>
std::shared_ptr<Kind> record()
{
    return std::make_shared<Kind>();
}

// A record whose handler writes one line, to see where the worker is.
ICMessagePtr marker(const std::string& path)
{
    auto get = record<ICMessageGet>();
    get->path = path;
    return get;
}

using Lines = std::vector<std::string>;

TEST(XModelDeviceQueue, EveryCommandWordReachesItsHandlerWithItsFields)
{
    FakeDevice device;
    XModelDeviceQueue queue(&device, 0);
    const auto set = record<ICMessageSet>();
    set->path = "/a";
    set->format = 2;
    set->value = ValueWithMembers(AnyValue(1.5));
    const auto exec = record<ICMessageExec>();
    exec->path = "/";
    exec->command = "reboot";
    exec->args = {"now", "1"};
    const auto getRsp = record<ICMessageGetRsp>();
    getRsp->path = "//b/x";
    getRsp->value = ValueWithMembers("path-unknown");
    const auto files = record<ICMessageListFileRsp>();
    files->path = "/f";
    files->files = {"a", "b"};
    const unsigned char bytes[] = {1, 2, 3};
    const struct {
        ICMessagePtr record;
        std::int32_t connection;
        const char* line;
    } cases[] = {
        {marker("/level"), 4, "get 4 /level 0"},
        {set, -3, "set -3 /a 2 1.5"},
        {record<ICMessageSubscribe>(), 4, "subscribe 4  0"},
        {record<ICMessageUnsubscribe>(), 4, "unsubscribe 4  0"},
        {exec, 4, "exec 4 / reboot now,1"},
        {record<ICMessageListFile>(), 4, "listfiles 4 "},
        {record<ICMessageDeleteFile>(), 4, "deletefile 4 "},
        {record<ICMessageGetFile>(), 4, "getfile 4   0"},
        {record<ICMessagePutFile>(), 4, "putfile 4   0 0"},
        {std::make_shared<ICMessageBlock>(9, bytes, 3), 4, "block 4 9 3"},
        {std::make_shared<ICMessageBlockRsp>(9), 4, "@block 4 9 "},
        {getRsp, 5, "@get 5 //b/x 0 path-unknown"},
        {record<ICMessageSetRsp>(), 5, "@set 5  0 0"},
        {record<ICMessageSubscribeRsp>(), 5, "@subscribe 5  0 0"},
        {record<ICMessageUnsubscribeRsp>(), 5, "@unsubscribe 5  0"},
        {record<ICMessageExecRsp>(), 5, "@exec 5 "},
        {files, 5, "@listfiles 5 /f a,b "},
        {record<ICMessageDeleteFileRsp>(), 5, "@deletefile 5 "},
        {std::make_shared<ICMessageGetFileRsp>("gone"), 5, "@getfile 5 0 0 gone"},
        {record<ICMessagePutFileRsp>(), 5, "@putfile 5 0 "},
        {record<ICMessagePublish>(), 5, "publish 5  0 0"},
    };
    for (const auto& c : cases)
        queue.enqueue(c.record, c.connection);
    queue.postOnAccept(6, "peer");
    queue.postOnConnection(7, "other");
    queue.postOnConnectionError(111, "far");
    queue.postOnDeviceDiscovery("new", true);
    queue.postOnClose(6);
    // Kinds without a handler are taken out and dropped.
    queue.enqueue(record<ICMessageConnect>(), 1);
    queue.enqueue(record<ICMessageClose>(), 1);
    queue.enqueue(record<ICMessageCloseAll>(), 1);
    queue.enqueue(record<ICMessagePublishRsp>(), 1);
    queue.enqueue(marker("/end"), 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(queue.startWorker(), 0);
    Lines expected;
    for (const auto& c : cases)
        expected.push_back(c.line);
    for (const char* line : {"onAccept 6 peer", "onConnection 7 other", "onConnectionError far 111",
                             "onDeviceDiscovery new added", "client onClose 6", "server onClose 6", "get 1 /end 0"})
        expected.push_back(line);
    EXPECT_EQ(device.journal.waitFor(expected.size()), expected);
    queue.stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-- XModelDeviceQueue[dev1]::handler(const std::shared_ptr<ICMessageOnAccept>& pm\n");
}

TEST(XModelDeviceQueue, MissingSidesAreSkippedAndTheAcceptTraceStillWritten)
{
    FakeDevice device;
    device.withServer = false;
    XModelDeviceQueue queue(&device, 0);
    queue.postOnAccept(1, "peer");
    queue.enqueue(marker("/ignored"), 1);
    queue.postOnClose(1); // the client side still hears it
    device.withClient = true;
    testing::internal::CaptureStdout();
    queue.startWorker();
    EXPECT_EQ(device.journal.waitFor(1), (Lines{"client onClose 1"}));
    queue.stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-- XModelDeviceQueue[dev1]::handler(const std::shared_ptr<ICMessageOnAccept>& pm\n");
}

TEST(XModelDeviceQueue, TicksOnceAPeriodAndRecordsComeBetween)
{
    FakeDevice device;
    ManualClock clock;
    XModelDeviceQueue queue(&device, 100, clock);
    queue.startWorker();
    clock.advance(50ms);
    queue.enqueue(marker("/early"), 1); // runs at once; the tick keeps its deadline
    device.journal.waitFor(1);
    clock.advance(50ms); // the deadline equals now: passed
    device.journal.waitFor(2);
    queue.enqueue(marker("/between"), 1);
    device.journal.waitFor(3);
    clock.advance(100ms);
    device.journal.waitFor(4);
    queue.enqueue(marker("/last"), 1);
    EXPECT_EQ(device.journal.waitFor(5), (Lines{"get 1 /early 0", "tick 100", "get 1 /between 0", "tick 100", "get 1 /last 0"}));
}

TEST(XModelDeviceQueue, LateWorkerTicksBackToBackUntilTheDeadlineIsAhead)
{
    FakeDevice device;
    ManualClock clock;
    XModelDeviceQueue queue(&device, 100, clock);
    queue.startWorker();
    // The first deadline is now 350 ms in the past.
    clock.advance(450ms);
    device.journal.waitFor(4);
    queue.enqueue(marker("/after"), 1);
    EXPECT_EQ(device.journal.waitFor(5), (Lines{"tick 100", "tick 100", "tick 100", "tick 100", "get 1 /after 0"}));
}

TEST(XModelDeviceQueue, WaitingRecordsGoBeforeTicksAndDroppedKindsTakeAPass)
{
    FakeDevice device;
    ManualClock clock;
    XModelDeviceQueue queue(&device, 100, clock);
    queue.enqueue(marker("/first"), 1);
    queue.enqueue(record<ICMessageConnect>(), 1);
    queue.enqueue(marker("/second"), 1);
    clock.advance(1000ms); // only matters once the worker has set its deadline
    queue.startWorker();
    EXPECT_EQ(device.journal.waitFor(2), (Lines{"get 1 /first 0", "get 1 /second 0"}));
}

TEST(XModelDeviceQueue, ThrowingHandlerOrTickIsReportedAndTheWorkerGoesOn)
{
    FakeDevice device;
    ManualClock clock;
    XModelDeviceQueue queue(&device, 100, clock);
    device.throwingTicks = 1;
    queue.enqueue(marker("/throw"), 1);
    testing::internal::CaptureStdout();
    queue.startWorker();
    // The failed tick keeps its deadline, so the next pass ticks again.
    clock.advance(100ms);
    device.journal.waitFor(1);
    queue.enqueue(marker("/alive"), 1);
    EXPECT_EQ(device.journal.waitFor(2), (Lines{"tick 100", "get 1 /alive 0"}));
    queue.stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Timer exception! handler failed\nTimer exception! tick failed\n");
}

TEST(XModelDeviceQueue, CloseAllEndsTheWorkerAndARestartJoinsItFirst)
{
    FakeDevice device;
    XModelDeviceQueue queue(&device, 0);
    EXPECT_EQ(queue.startWorker(), 0);
    EXPECT_EQ(queue.startWorker(), 1) << "already running";
    queue.enqueue(marker("/before"), 1);
    queue.postOnCloseAll();
    queue.enqueue(marker("/after"), 1);
    device.journal.waitFor(1);
    while (queue.workerRunning())
        std::this_thread::yield();
    EXPECT_EQ(queue.queued(), 1u) << "records after the close stay queued";
    EXPECT_EQ(device.journal.lines(), (Lines{"get 1 /before 0"}));
    EXPECT_EQ(queue.startWorker(), 0);
    EXPECT_EQ(device.journal.waitFor(2), (Lines{"get 1 /before 0", "get 1 /after 0"}));
}

TEST(XModelDeviceQueue, NoTickWithoutAPeriodAndNegativePeriodsAreRefused)
{
    EXPECT_THROW(XModelDeviceQueue(nullptr, -1), std::invalid_argument);
    FakeDevice device;
    XModelDeviceQueue queue(&device, 0);
    queue.startWorker();
    queue.enqueue(marker("/one"), 1);
    queue.enqueue(marker("/two"), 1);
    EXPECT_EQ(device.journal.waitFor(2), (Lines{"get 1 /one 0", "get 1 /two 0"}));
    queue.stop();
    EXPECT_FALSE(queue.workerRunning());
}

TEST(XModelDeviceQueue, ReceivedBytesAreDecodedInTheConnectionsEncoding)
{
    FakeDevice device;
    XModelDeviceQueue queue(&device, 0);
    ICMessageGet get;
    get.path = "/bin";
    const std::string binary = encodeICMessage(3, get);
    get.path = "/json";
    const std::string json = encodeICMessage(-3, get);
    EXPECT_TRUE(queue.postRouteMessage(3, binary.data(), binary.size()));
    EXPECT_TRUE(queue.postRouteMessage(-3, json.data(), json.size()));
    EXPECT_THROW(queue.postRouteMessage(3, json.data(), json.size()), ModelStreamReadException);
    EXPECT_THROW(queue.postRouteMessage(-3, binary.data(), binary.size()), std::exception);
    EXPECT_THROW(queue.postRouteMessage(3, binary.data(), binary.size() - 1), ModelStreamReadException);
    const std::string unknown = std::string("\0\0\0\3got", 7);
    EXPECT_FALSE(queue.postRouteMessage(3, unknown.data(), unknown.size())) << "no record kind: dropped";
    EXPECT_EQ(queue.queued(), 2u);
    queue.startWorker();
    EXPECT_EQ(device.journal.waitFor(2), (Lines{"get 3 /bin 0", "get -3 /json 0"}));
}

// A peer that sends the host's own event records would open the accept gate
// for itself ("onAccept") or end the device's worker for every connection
// ("onCloseAll"): received bytes never carry one in, in either encoding.
TEST(XModelDeviceQueue, HostEventRecordsAreRefusedFromReceivedBytes)
{
    FakeDevice device;
    XModelDeviceQueue queue(&device, 0);
    queue.startWorker();
    ICMessageOnAccept accept;
    accept.source = "forged";
    ICMessageOnConnection connection;
    connection.destination = "forged";
    ICMessageOnConnectionError error;
    error.destination = "forged";
    ICMessageOnDeviceDiscovery discovery;
    discovery.device = "forged";
    const std::pair<const char*, std::function<std::string(std::int32_t)>> forged[] = {
        {"onAccept", [&](std::int32_t c) { return encodeICMessage(c, accept); }},
        {"onClose", [](std::int32_t c) { return encodeICMessage(c, ICMessageOnClose()); }},
        {"onCloseAll", [](std::int32_t c) { return encodeICMessage(c, ICMessageOnCloseAll()); }},
        {"onConnection", [&](std::int32_t c) { return encodeICMessage(c, connection); }},
        {"onConnectionError", [&](std::int32_t c) { return encodeICMessage(c, error); }},
        {"onDeviceDiscovery", [&](std::int32_t c) { return encodeICMessage(c, discovery); }},
    };
    for (const auto& [word, encode] : forged) {
        for (const std::int32_t conn : {4, -4}) {
            const std::string bytes = encode(conn);
            try {
                queue.postRouteMessage(conn, bytes.data(), bytes.size());
                ADD_FAILURE() << word << " on " << conn << " was taken";
            } catch (const XModelException& e) {
                EXPECT_NE(std::string(e.what()).find(std::string("\"") + word + "\" refused"), std::string::npos)
                    << e.what();
            }
        }
    }
    EXPECT_EQ(queue.queued(), 0u);
    // The host's own events still go in, and the worker still runs records.
    testing::internal::CaptureStdout();
    queue.postOnAccept(4, "real");
    queue.enqueue(marker("/after"), 4);
    EXPECT_EQ(device.journal.waitFor(2), (Lines{"onAccept 4 real", "get 4 /after 0"}));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(queue.workerRunning());
}

TEST(XModelDeviceQueue, ExportsAndTheWorkerNeverHoldTheDeviceAtOnce)
{
    FakeDevice device;
    XModelDeviceQueue queue(&device, 0);
    queue.startWorker();
    std::unique_lock held(device.mutex);
    queue.enqueue(marker("/waits"), 1);
    // The worker cannot run the record while another thread has the device.
    std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(device.journal.lines().empty());
    held.unlock();
    EXPECT_EQ(device.journal.waitFor(1), (Lines{"get 1 /waits 0"}));
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

// A removal waits for the worker to be stopped: an "onCloseAll" record from
// another thread ends the wait; a worker nobody stops lets it run out.
TEST(XModelDeviceQueue, AWaitForTheStopEndsWithCloseAllOrRunsOut)
{
    testsupport::FakeDevice device;
    XModelDeviceQueue queue(&device, 0);
    EXPECT_FALSE(queue.workerEverStarted());
    EXPECT_TRUE(queue.waitForStop(std::chrono::milliseconds(0))) << "a worker that never ran";
    queue.startWorker();
    EXPECT_TRUE(queue.workerEverStarted());
    EXPECT_FALSE(queue.waitForStop(std::chrono::milliseconds(1)));
    std::thread host([&] { queue.postOnCloseAll(); });
    EXPECT_TRUE(queue.waitForStop(std::chrono::hours(1)));
    host.join();
    EXPECT_FALSE(queue.workerRunning());
}

} // namespace
} // namespace XModel
