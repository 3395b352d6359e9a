#include "Ryn/RynDACommon/XtpTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace XtpTransportTimer {

using Bytes = std::vector<std::uint8_t>;

// Keeps the handle of each frame sent; a device that never answers.
struct SilentLink : ryn::XtpDeviceLink {
    std::mutex mutex;
    std::vector<std::uint64_t> handles;
    void send(std::uint64_t handle, const std::uint8_t*, std::size_t) override
    {
        const std::lock_guard lock(mutex);
        handles.push_back(handle);
    }
};

const ryn::XtpAddress kAddress{2, 0, 1, 0x0102, 0, 0x10};
constexpr auto kGuard = std::chrono::seconds(30);

ryn::XtpTransport::Limits shortDeadline()
{
    return ryn::XtpTransport::Limits{std::chrono::milliseconds(20), 8, {}};
}

// A timed-out request whose handler destroys its transport, on the timer
// thread: the process goes on, and every other request still pending is
// failed once.
TEST(XtpTransportTimerTest, AHandlerOfATimedOutRequestMayDestroyTheTransport)
{
    SilentLink link;
    auto transport = std::make_unique<ryn::XtpTransport>(nullptr, shortDeadline());
    transport->setLink(2, &link);
    std::promise<void> destroyed;
    std::atomic<int> otherCalls{0};
    std::promise<void> otherFailed;
    transport->readWords(ryn::XtpMessageId::Read, kAddress, 1, [&](const std::vector<float>&, std::exception_ptr e) {
        EXPECT_TRUE(e);
        transport.reset();
        destroyed.set_value();
    });
    for (int i = 0; i < 3; ++i)
        transport->readWords(ryn::XtpMessageId::Read, kAddress, 1,
                             [&](const std::vector<float>&, std::exception_ptr e) {
                                 EXPECT_TRUE(e);
                                 if (++otherCalls == 3)
                                     otherFailed.set_value();
                             });
    ASSERT_EQ(destroyed.get_future().wait_for(kGuard), std::future_status::ready);
    ASSERT_EQ(otherFailed.get_future().wait_for(kGuard), std::future_status::ready);
    EXPECT_EQ(otherCalls.load(), 3);
}

// The dispatcher is set while requests time out on the timer thread: each
// handler runs once, through whichever dispatcher was set when it ran.
TEST(XtpTransportTimerTest, TheDispatcherMayBeSetFromAnyThreadWhileRequestsEnd)
{
    SilentLink link;
    ryn::XtpTransport transport(nullptr, shortDeadline());
    transport.setLink(2, &link);
    constexpr int kRequests = 200;
    std::atomic<int> calls{0};
    std::atomic<int> dispatched{0};
    std::promise<void> all;
    std::thread setter([&] {
        for (int i = 0; i < kRequests; ++i)
            transport.setDispatcher([&](std::uint8_t, std::function<void()> work) {
                ++dispatched;
                work();
            });
    });
    for (int i = 0; i < kRequests; ++i)
        transport.readWords(ryn::XtpMessageId::Read, kAddress, 1, [&](const std::vector<float>&, std::exception_ptr) {
            if (++calls == kRequests)
                all.set_value();
        });
    setter.join();
    ASSERT_EQ(all.get_future().wait_for(kGuard), std::future_status::ready);
    EXPECT_EQ(calls.load(), kRequests);
    EXPECT_LE(dispatched.load(), kRequests);
}

// One request times out and the timer finds the map empty and sleeps; a
// second request, with nothing sent after it, ends at its own deadline all
// the same: the timer is woken when a request enters the empty map.
TEST(XtpTransportTimerTest, ARequestFiledIntoAnEmptyMapWakesTheSleepingTimer)
{
    std::mutex mutex;
    std::condition_variable changed;
    int idles = 0;
    SilentLink link;
    ryn::XtpTransport transport(nullptr, shortDeadline());
    transport.setTimerIdleHook([&] {
        const std::lock_guard lock(mutex);
        ++idles;
        changed.notify_all();
    });
    transport.setLink(2, &link);
    const float w = 0.5f;
    auto first = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1);
    // While the first is filed the timer does not go idle: the next idle
    // comes once it was taken out.
    int before = 0;
    {
        const std::lock_guard lock(mutex);
        before = idles;
    }
    ASSERT_EQ(first.wait_for(kGuard), std::future_status::ready);
    EXPECT_THROW(first.get(), std::runtime_error);
    // The idle call is made under the transport's lock, which the timer
    // gives up only as it sleeps: the second request is filed after that.
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kGuard, [&] { return idles > before; })) << "the timer never slept";
    }
    const auto sent = ryn::XtpTransport::Clock::now();
    auto second = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1);
    ASSERT_EQ(second.wait_for(kGuard), std::future_status::ready) << "the timer slept on";
    EXPECT_GE(ryn::XtpTransport::Clock::now() - sent, std::chrono::milliseconds(20)) << "ended before its deadline";
    try {
        second.get();
        ADD_FAILURE() << "an unanswered write gave a count";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "XTP request timed out");
    }
}

// A write's completion is told once how the write ended: null for an
// acknowledged write, the failure for a refused one; the future agrees.
TEST(XtpTransportTimerTest, AnAnsweredWriteCallsItsCompletionOnce)
{
    const Bytes ack{0x61, 2, 0, 1, 0x01, 0x02, 0, 0, 0, 0, 0x10, 4};
    const Bytes refused{0xED, 0x07, 0x01};
    for (const Bytes* answer : {&ack, &refused}) {
        SilentLink link;
        ryn::XtpTransport transport(nullptr);
        transport.setLink(2, &link);
        std::vector<std::exception_ptr> told;
        const float w = 0.5f;
        auto done = transport.writeWords(ryn::XtpMessageId::Write, kAddress, &w, 1,
                                         [&](std::exception_ptr e) { told.push_back(e); });
        ASSERT_EQ(link.handles.size(), 1u);
        transport.deliver(link.handles[0], answer->data(), answer->size());
        ASSERT_EQ(told.size(), 1u);
        if (answer == &ack) {
            EXPECT_FALSE(told[0]);
            EXPECT_EQ(done.get(), 1u);
        } else {
            EXPECT_TRUE(told[0]);
            EXPECT_THROW(done.get(), ryn::XtpProtocolException);
        }
    }
}

} // namespace XtpTransportTimer
