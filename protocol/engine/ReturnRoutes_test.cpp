#include "engine/ReturnRoutes.h"

#include "transport/TcpSocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <gtest/gtest.h>

using namespace Quintrel;

namespace {

// Connections that are never opened: the table only compares and holds them.
class ReturnRoutesTest : public ::testing::Test {
protected:
    std::shared_ptr<TcpSocket> Connection() { return std::make_shared<TcpSocket>(io, tls, false, 4197); }

    boost::asio::io_context io;
    boost::asio::ssl::context tls{boost::asio::ssl::context::tls};
    ReturnRoutes routes;
    std::shared_ptr<TcpSocket> device = Connection();
    std::shared_ptr<TcpSocket> c1 = Connection();
    std::shared_ptr<TcpSocket> c2 = Connection();
};

TEST_F(ReturnRoutesTest, DefaultsAreGenerous)
{
    EXPECT_EQ(routes.Limit(), 1000u);
    EXPECT_EQ(routes.TimeoutMs(), 60000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(routes.Add(device, c1, "c1", i), ReturnRoutes::Admission::Added) << i;
    EXPECT_EQ(routes.Add(device, c1, "c1", 1000), ReturnRoutes::Admission::RefusedFirst);
    EXPECT_EQ(routes.Pending(device.get()), 1000u);
}

TEST_F(ReturnRoutesTest, RepliesGoToTheOldestSenderWaitingUnderTheirName)
{
    routes.Add(device, c1, "c1", 0);
    routes.Add(device, c2, "c2", 1);
    routes.Add(device, c1, "c1", 2);
    EXPECT_EQ(routes.Take(device, "c2", 3), c2);
    EXPECT_EQ(routes.Take(device, "c1", 3), c1);
    // A name nobody waits under takes nothing, and the waiting stay.
    EXPECT_EQ(routes.Take(device, "c9", 3), nullptr);
    EXPECT_EQ(routes.Pending(device.get()), 1u);
    EXPECT_EQ(routes.Take(device, "c1", 3), c1);
    EXPECT_FALSE(routes.Holds(device));
    EXPECT_EQ(routes.Take(device, "c1", 3), nullptr);
}

// A device that never answers: the senders stop at the limit, the first
// refusal is the one reported, and waits that time out make room again.
TEST_F(ReturnRoutesTest, LimitRefusesAndTimeOutMakesRoom)
{
    routes.SetLimits(3, 1000);
    EXPECT_EQ(routes.Add(device, c1, "c1", 0), ReturnRoutes::Admission::Added);
    EXPECT_EQ(routes.Add(device, c1, "c1", 100), ReturnRoutes::Admission::Added);
    EXPECT_EQ(routes.Add(device, c2, "c2", 200), ReturnRoutes::Admission::Added);
    EXPECT_EQ(routes.Add(device, c2, "c2", 300), ReturnRoutes::Admission::RefusedFirst);
    EXPECT_EQ(routes.Add(device, c2, "c2", 400), ReturnRoutes::Admission::Refused);
    EXPECT_EQ(routes.Add(device, c2, "c2", 999), ReturnRoutes::Admission::Refused);
    EXPECT_EQ(routes.Pending(device.get()), 3u);
    // At 1000 the first wait has lasted its time-out.
    EXPECT_EQ(routes.Add(device, c2, "c2", 1000), ReturnRoutes::Admission::Added);
    EXPECT_EQ(routes.Pending(device.get()), 3u);
    // Refused again: reported again, as a new episode.
    EXPECT_EQ(routes.Add(device, c2, "c2", 1001), ReturnRoutes::Admission::RefusedFirst);
    // Long after, everything has timed out: the late reply of a forgotten
    // request finds nobody instead of a later sender.
    EXPECT_EQ(routes.Take(device, "c1", 5000), nullptr);
    EXPECT_FALSE(routes.Holds(device));
    EXPECT_EQ(routes.Total(), 0u);
    // Other connections have limits of their own.
    auto other = Connection();
    routes.SetLimits(1, 1000);
    EXPECT_EQ(routes.Add(device, c1, "c1", 6000), ReturnRoutes::Admission::Added);
    EXPECT_EQ(routes.Add(other, c1, "c1", 6000), ReturnRoutes::Admission::Added);
    EXPECT_EQ(routes.Total(), 2u);
}

TEST_F(ReturnRoutesTest, GoneSendersAndClosedConnectionsLeaveNothingBehind)
{
    routes.SetLimits(2, 0);
    routes.Add(device, c1, "c1", 0);
    routes.Add(device, c2, "c2", 0);
    c1.reset();
    // The gone sender no longer holds a place, and no time-out ever expires
    // the other.
    EXPECT_EQ(routes.Add(device, c2, "c2", 1'000'000'000), ReturnRoutes::Admission::Added);
    EXPECT_EQ(routes.Take(device, "c1", 0), nullptr);
    EXPECT_EQ(routes.Pending(device.get()), 2u);
    routes.Forget(device);
    EXPECT_EQ(routes.Total(), 0u);
    // No limit at all.
    routes.SetLimits(0, 0);
    for (int i = 0; i < 5000; ++i)
        routes.Add(device, c2, "c2", i);
    EXPECT_EQ(routes.Pending(device.get()), 5000u);
}

TEST_F(ReturnRoutesTest, AClockThatGoesBackExpiresNothing)
{
    routes.SetLimits(2, 1000);
    routes.Add(device, c1, "c1", 5000);
    routes.Add(device, c2, "c2", 5000);
    EXPECT_EQ(routes.Add(device, c2, "c2", 100), ReturnRoutes::Admission::RefusedFirst);
    EXPECT_EQ(routes.Take(device, "c1", 100), c1);
}

} // namespace
