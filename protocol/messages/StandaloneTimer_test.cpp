#include "messages/StandaloneTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>

namespace {

using Quintrel::StandaloneTimer;

TEST(StandaloneTimer, RefusesBadStartsAndRestartsAfterStop)
{
    StandaloneTimer timer;
    EXPECT_FALSE(timer.Start(10, {}));
    EXPECT_FALSE(timer.Start(0, [] {}));
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(1, [&] { ++calls; }));
    EXPECT_FALSE(timer.Start(1, [] {}));
    timer.Stop();
    timer.Stop(); // a second stop does nothing
    EXPECT_TRUE(timer.Start(1, [] {}));
}

TEST(StandaloneTimer, CallsPeriodicallyOnItsOwnThread)
{
    StandaloneTimer timer;
    std::promise<std::thread::id> third;
    int calls = 0; // only the timer thread touches it before Stop returns
    ASSERT_TRUE(timer.Start(1, [&] {
        if (++calls == 3)
            third.set_value(std::this_thread::get_id());
    }));
    EXPECT_NE(third.get_future().get(), std::this_thread::get_id());
    timer.Stop();
    EXPECT_GE(calls, 3);
}

TEST(StandaloneTimer, StopWaitsForRunningCallback)
{
    StandaloneTimer timer;
    std::promise<void> entered;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(1, [&] {
        if (++calls == 1) {
            entered.set_value();
            releaseFuture.wait();
            finished = true;
        }
    }));
    entered.get_future().wait();
    std::thread stopper([&] { timer.Stop(); });
    release.set_value();
    stopper.join();
    EXPECT_TRUE(finished);
}

TEST(StandaloneTimer, StopFromOwnCallbackIsRefused)
{
    StandaloneTimer timer;
    std::promise<bool> refused;
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(1, [&] {
        if (++calls != 1)
            return;
        try {
            timer.Stop();
            refused.set_value(false);
        } catch (const std::system_error&) {
            refused.set_value(true);
        }
    }));
    EXPECT_TRUE(refused.get_future().get());
    timer.Stop();
}

TEST(StandaloneTimer, ThrowingCallbackKeepsThreadAlive)
{
    StandaloneTimer timer;
    std::promise<void> second;
    std::atomic<int> calls{0};
    ASSERT_TRUE(timer.Start(1, [&] {
        const int n = ++calls;
        if (n == 2)
            second.set_value();
        if (n == 1)
            throw std::runtime_error("callback failure");
    }));
    second.get_future().wait();
    timer.Stop();
}

} // namespace
