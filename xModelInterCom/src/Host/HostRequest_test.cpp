/*
 * Runs requests from the enqueue functions through the queue and out of libRouterRequestWaitFor,
 * which hands each one to hearRequest. That callback stores it in whichever vector requestsHeard
 * points to on the calling thread, so the pointer must be set before any wait that passes
 * hearRequest. The export returns 0 for a delivered request and for a time-out alike; a record of
 * kind 0 tells the time-out apart. Queue and service switch are process-wide, hence the draining
 * around every test.
 */
#include "Host/HostRequest.h"

#include "Host/ZorvaInterCom.h"
#include "xModelInterCom/src/Host/testsupport/ApiLogScope.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace XModel {
namespace {

// A copy of one callback's arguments; the defaulted comparison lets a test check a whole sequence
// at once.
struct RequestHeard {
    std::int32_t kind;
    std::int32_t device;
    std::int32_t connection;
    std::string data;
    bool operator==(const RequestHeard&) const = default;
};

// The callback takes no context, so this pointer says where to store. It is per thread, which lets
// a host thread collect into a vector of its own.
thread_local std::vector<RequestHeard>* requestsHeard = nullptr;
void hearRequest(std::int32_t kind, std::int32_t device, std::int32_t connection, const char* data, std::int32_t length)
{
    // The bytes are followed by a NUL, so texts can be read as they are.
    EXPECT_EQ(data[length], '\0');
    // Built from pointer and length, so NUL bytes inside the data survive.
    requestsHeard->push_back({kind, device, connection, std::string(data, static_cast<std::size_t>(length))});
}

// Each test starts with an inactive service and an empty queue and leaves
// them so.
class HostRequestTest : public ::testing::Test {
protected:
    void SetUp() override { drain(); }
    void TearDown() override { drain(); }
    static void drain()
    {
        // Switching off first refuses new requests, while those already queued can still be taken
        // out.
        libRouterServiceActive(false);
        std::vector<RequestHeard> ignored;
        requestsHeard = &ignored;
        // The size is tested before each call, because a wait on an empty queue would still report
        // a time-out record.
        while (hostRequestQueue().size() > 0)
            libRouterRequestWaitFor(0, &hearRequest);
        // The vector dies with this call, so the pointer must not outlive it.
        requestsHeard = nullptr;
    }
    std::vector<RequestHeard> received;
    void listen() { requestsHeard = &received; }
};

TEST_F(HostRequestTest, EverySendIsRefusedBeforeTheServiceIsActive)
{
    EXPECT_FALSE(enqueueHostRequestSend(2, 5, "bytes"));
    EXPECT_FALSE(enqueueHostRequestConnect(2, "other"));
    EXPECT_FALSE(enqueueHostRequestClose(2, 5));
    EXPECT_FALSE(enqueueHostRequestDeviceRemoved(2));
    EXPECT_FALSE(enqueueHostRequestText(2, "t"));
    EXPECT_EQ(hostRequestQueue().size(), 0u);
    listen();
    EXPECT_EQ(libRouterRequestWaitFor(0, &hearRequest), 0);
    // The time-out itself reaches the callback, as kind 0 with zero handles and empty data.
    EXPECT_EQ(received, (std::vector<RequestHeard>{{0, 0, 0, ""}}));
}

TEST_F(HostRequestTest, RequestsReachTheHostInQueueingOrderAcrossDevices)
{
    libRouterServiceActive(true);
    ASSERT_TRUE(enqueueHostRequestConnect(2, "Speaker"));
    ASSERT_TRUE(enqueueHostRequestSend(3, -4, "{\"json\":1}"));
    ASSERT_TRUE(enqueueHostRequestClose(2, 7));
    ASSERT_TRUE(enqueueHostRequestDeviceRemoved(3));
    ASSERT_TRUE(enqueueHostRequestText(2, "Amp"));
    // The length is given explicitly; from the bare literal the string would end at the leading
    // NUL and be empty.
    ASSERT_TRUE(enqueueHostRequestSend(2, 1, std::string("\0\1", 2)));
    // Switching off later does not withhold what was queued.
    libRouterServiceActive(false);
    listen();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(libRouterRequestWaitFor(1000, &hearRequest), 0);
    // The first number is the HostRequestKind value: the Send to device 3 on connection -4 comes
    // back as {4, 3, -4, ...}. Connection is 0 for kinds that carry none.
    const std::vector<RequestHeard> expected{{1, 2, 0, "Speaker"}, {4, 3, -4, "{\"json\":1}"}, {2, 2, 7, ""},
                                      {3, 3, 0, ""},        {5, 2, 0, "Amp"},           {4, 2, 1, std::string("\0\1", 2)}};
    EXPECT_EQ(received, expected);
}

TEST_F(HostRequestTest, EmptyQueueTimesOutAtOnceForNoWait)
{
    listen();
    EXPECT_EQ(libRouterRequestWaitFor(0, &hearRequest), 0);
    EXPECT_EQ(libRouterRequestWaitFor(-5, &hearRequest), 0);
    EXPECT_EQ(received, (std::vector<RequestHeard>{{0, 0, 0, ""}, {0, 0, 0, ""}}));
}

TEST_F(HostRequestTest, NullCallbackTakesNothing)
{
    testsupport::ApiLogScope log;
    libRouterServiceActive(true);
    ASSERT_TRUE(enqueueHostRequestText(2, "kept"));
    // Without a callback the call returns 2 before taking anything, so the request stays queued
    // for the later call that has one.
    EXPECT_EQ(libRouterRequestWaitFor(0, nullptr), 2);
    EXPECT_EQ(hostRequestQueue().size(), 1u);
    const std::string lines = log.lines();
    EXPECT_NE(lines.find("[Interop:Api]  Trace: libRouterRequestWaitFor: ms: 0\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[Interop:Api]  Error: libRouterRequestWaitFor: ms: 0, error: no callback\n"),
              std::string::npos)
        << lines;
    listen();
    EXPECT_EQ(libRouterRequestWaitFor(0, &hearRequest), 0);
    EXPECT_EQ(received, (std::vector<RequestHeard>{{5, 2, 0, "kept"}}));
}

TEST_F(HostRequestTest, ServiceSwitchIsLogged)
{
    testsupport::ApiLogScope log;
    libRouterServiceActive(true);
    libRouterServiceActive(false);
    EXPECT_EQ(log.lines(), "[Interop:Api]  Info: libRouterServiceActive: yes: 1\n"
                           "[Interop:Api]  Info: libRouterServiceActive: yes: 0\n");
}

// A waiting host thread is woken by each request and gets them in order,
// while devices queue from threads of their own.
TEST_F(HostRequestTest, HostThreadDrainsWhatDeviceThreadsQueue)
{
    libRouterServiceActive(true);
    constexpr int kPerDevice = 500;
    std::vector<RequestHeard> drained;
    std::thread host([&] {
        // Set inside the thread, since a value assigned by the test's own thread would not be seen
        // here.
        requestsHeard = &drained;
        while (drained.size() < 2 * kPerDevice)
            libRouterRequestWaitFor(1000, &hearRequest);
        requestsHeard = nullptr;
    });
    auto device = [](std::int32_t handle) {
        for (int i = 0; i < kPerDevice; ++i)
            enqueueHostRequestSend(handle, 1, std::to_string(i));
    };
    std::thread a(device, 2);
    std::thread b(device, 3);
    a.join();
    b.join();
    host.join();
    // Time-outs only if the host waited a whole second in between; skip them.
    std::vector<int> next(4, 0);
    for (const RequestHeard& h : drained) {
        if (h.kind == 0)
            continue;
        // Only the order within one device is fixed; how the two devices interleave is up to the
        // scheduler. Device 2 sending "0", "1" around device 3's "0" passes, as each handle
        // indexes its own counter.
        ASSERT_EQ(h.data, std::to_string(next[static_cast<std::size_t>(h.device)]));
        ++next[static_cast<std::size_t>(h.device)];
    }
}

} // namespace
} // namespace XModel
