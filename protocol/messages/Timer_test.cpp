#include "messages/Timer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using Quintrel::Timer;

// Each case runs the loop on the test thread until it has no more work: a
// timer that is still armed would keep run() from returning, so a return
// shows that the series ended.
class TimerTest : public ::testing::Test {
protected:
    boost::asio::io_context _loop;
};

TEST_F(TimerTest, PeriodicUntilStopInsideCallback)
{
    auto timer = std::make_shared<Timer>(_loop, "tick");
    EXPECT_EQ(timer->Name(), "tick");
    int calls = 0;
    timer->Start(5, [&] {
        if (++calls == 3)
            timer->Stop();
    });
    _loop.run();
    EXPECT_EQ(calls, 3);
}

TEST_F(TimerTest, ZeroIntervalRunsEveryTurn)
{
    auto timer = std::make_shared<Timer>(_loop, "spin");
    int calls = 0;
    timer->Start(0, [&] {
        if (++calls == 20)
            timer->Stop();
    });
    _loop.run();
    EXPECT_EQ(calls, 20);
}

TEST_F(TimerTest, RestartInsideCallbackReplacesCallback)
{
    auto timer = std::make_shared<Timer>(_loop, "swap");
    int first = 0, second = 0;
    timer->Start(1, [&] {
        ++first;
        timer->Start(1, [&] {
            if (++second == 2)
                timer->Stop();
        });
    });
    _loop.run();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(TimerTest, SecondStartCancelsFirstWait)
{
    auto timer = std::make_shared<Timer>(_loop, "twice");
    int slow = 0, fast = 0;
    timer->Start(3600 * 1000, [&] { ++slow; });
    timer->Start(0, [&] {
        ++fast;
        timer->Stop();
    });
    _loop.run();
    EXPECT_EQ(slow, 0);
    EXPECT_EQ(fast, 1);
}

TEST_F(TimerTest, StartWithIntervalOnlyKeepsCallback)
{
    auto timer = std::make_shared<Timer>(_loop, "keep");
    int calls = 0;
    timer->Start(3600 * 1000, [&] {
        ++calls;
        timer->Stop();
    });
    timer->Start(0);
    _loop.run();
    EXPECT_EQ(calls, 1);
}

TEST_F(TimerTest, EmptyCallbackKeepsRunning)
{
    auto timer = std::make_shared<Timer>(_loop, "empty");
    timer->Start(0, {});
    int turns = 0;
    // The timer keeps the loop busy; a posted job ends the series.
    std::function<void()> later = [&] {
        if (++turns == 5)
            timer->Stop();
        else
            boost::asio::post(_loop, later);
    };
    boost::asio::post(_loop, later);
    _loop.run();
    EXPECT_EQ(turns, 5);
}

TEST_F(TimerTest, FinalizeMakesExpiriesInert)
{
    auto timer = std::make_shared<Timer>(_loop, "final");
    int calls = 0;
    timer->Start(0, [&] { ++calls; });
    timer->Finalize();
    _loop.run();
    EXPECT_EQ(calls, 0);

    _loop.restart();
    timer->Start(0, [&] { ++calls; });
    _loop.run();
    EXPECT_EQ(calls, 0);
}

TEST_F(TimerTest, ThrowingCallbackDoesNotEndTheLoop)
{
    auto timer = std::make_shared<Timer>(_loop, "throws");
    int calls = 0;
    timer->Start(0, [&] {
        if (++calls == 2)
            timer->Stop();
        throw std::runtime_error("callback failure");
    });
    EXPECT_NO_THROW(_loop.run());
    EXPECT_EQ(calls, 2);
}

TEST_F(TimerTest, NotOwnedBySharedPointer)
{
    Timer timer(_loop, "bare");
    EXPECT_THROW(timer.Start(1, [] {}), std::bad_weak_ptr);
}

TEST_F(TimerTest, StartAndStopFromAnotherThread)
{
    auto work = boost::asio::make_work_guard(_loop);
    std::thread loopThread([this] { _loop.run(); });

    auto timer = std::make_shared<Timer>(_loop, "remote");
    std::promise<std::thread::id> firstCall;
    int calls = 0; // touched only on the loop thread
    timer->Start(1, [&] {
        if (++calls == 3)
            firstCall.set_value(std::this_thread::get_id());
    });
    const auto callbackThread = firstCall.get_future().get();
    EXPECT_EQ(callbackThread, loopThread.get_id());

    timer->Stop();
    // With the guard gone the loop only returns when no wait is pending,
    // so joining proves the stop reached the timer.
    work.reset();
    loopThread.join();
    EXPECT_GE(calls, 3);
}

TEST_F(TimerTest, DroppedTimerLivesUntilItsWaitEnds)
{
    int calls = 0;
    {
        auto timer = std::make_shared<Timer>(_loop, "orphan");
        std::weak_ptr<Timer> weak = timer;
        timer->Start(0, [&calls, weak] {
            ++calls;
            if (auto t = weak.lock())
                t->Stop();
        });
    }
    _loop.run();
    EXPECT_EQ(calls, 1);
}

} // namespace
