#include "core/GatewayIoContext.h"
#include "core/GatewayStrand.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace {

class GatewayStrandTest : public ::testing::Test {
protected:
    GatewayStrandTest() { SetGatewayIoContext(&_io); }
    ~GatewayStrandTest() override { SetGatewayIoContext(nullptr); }

    boost::asio::io_context _io;
};

TEST_F(GatewayStrandTest, EveryCallerGetsTheSameStrand)
{
    const GatewayStrand first = GetGatewayStrand();
    const GatewayStrand second = GetGatewayStrand();
    EXPECT_TRUE(first == second);
    bool onSecond = false;
    boost::asio::post(first, [&] { onSecond = second.running_in_this_thread(); });
    _io.run();
    EXPECT_TRUE(onSecond);
}

TEST_F(GatewayStrandTest, ANewContextGetsANewStrand)
{
    auto other = std::make_unique<boost::asio::io_context>();
    SetGatewayIoContext(other.get());
    const GatewayStrand strand = GetGatewayStrand();
    bool ran = false;
    boost::asio::post(strand, [&] { ran = true; });
    other->run();
    EXPECT_TRUE(ran);
    SetGatewayIoContext(&_io);
    EXPECT_FALSE(GetGatewayStrand() == strand);
}

TEST_F(GatewayStrandTest, RunFromAForeignThreadWaitsForTheLoop)
{
    auto guard = boost::asio::make_work_guard(_io);
    std::thread loop([&] { _io.run(); });
    bool onStrand = false;
    std::thread::id where;
    RunOnGatewayStrand([&] {
        onStrand = GetGatewayStrand().running_in_this_thread();
        where = std::this_thread::get_id();
    });
    EXPECT_TRUE(onStrand);
    EXPECT_EQ(where, loop.get_id());
    guard.reset();
    _io.stop();
    loop.join();
}

TEST_F(GatewayStrandTest, RunOnTheStrandItselfIsInline)
{
    int depth = 0;
    boost::asio::post(GetGatewayStrand(), [&] {
        RunOnGatewayStrand([&] { depth = 1; });
        EXPECT_EQ(depth, 1);
        depth = 2;
    });
    _io.run();
    EXPECT_EQ(depth, 2);
}

TEST_F(GatewayStrandTest, WithoutALoopTheCallerRunsItOnceAfterItsPatience)
{
    int runs = 0;
    RunOnGatewayStrand([&] { ++runs; }, 20);
    EXPECT_EQ(runs, 1);
    _io.run(); // the posted copy finds the work done
    EXPECT_EQ(runs, 1);
}

TEST_F(GatewayStrandTest, StoppedContextRunsAtOnce)
{
    _io.stop();
    int runs = 0;
    RunOnGatewayStrand([&] { ++runs; }, 60000);
    EXPECT_EQ(runs, 1);
}

TEST_F(GatewayStrandTest, WhatTheWorkThrowsReachesTheCaller)
{
    auto guard = boost::asio::make_work_guard(_io);
    std::thread loop([&] { _io.run(); });
    EXPECT_THROW(RunOnGatewayStrand([] { throw std::runtime_error("fault"); }), std::runtime_error);
    guard.reset();
    _io.stop();
    loop.join();
}

TEST(GatewayStrandWithoutContext, RunsOnTheCallerAndTheStrandIsRefused)
{
    SetGatewayIoContext(nullptr);
    int runs = 0;
    RunOnGatewayStrand([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_THROW(GetGatewayStrand(), std::logic_error);
}

} // namespace
