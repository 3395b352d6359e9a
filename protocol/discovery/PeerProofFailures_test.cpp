#include "discovery/PeerProofFailures.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;

PeerProofFailures::Limits TestLimits()
{
    PeerProofFailures::Limits limits;
    limits.freeFailures = 3;
    limits.delayStep = 1000ms;
    limits.forgiveInterval = 10000ms;
    limits.peers = 100;
    return limits;
}

// The counter sees one guesser whatever connection each try comes on: past
// the free failures each check waits longer, and the count fades.
TEST(PeerProofFailures, FreeFailuresThenEachCheckWaitsLongerAndTheCountFades)
{
    PeerProofFailures failures(TestLimits());
    const auto peer = make_address("192.0.2.7");
    PeerProofFailures::TimePoint t{};
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(failures.MayCheck(peer, t)) << i;
        failures.Fail(peer, t);
    }
    EXPECT_TRUE(failures.MayCheck(peer, t)) << "the free failures cost no wait";
    failures.Fail(peer, t); // the fourth: one step
    EXPECT_FALSE(failures.MayCheck(peer, t));
    EXPECT_FALSE(failures.MayCheck(peer, t + 999ms));
    EXPECT_TRUE(failures.MayCheck(peer, t + 1000ms));
    failures.Fail(peer, t + 1000ms); // the fifth, 0.1 faded: two steps
    EXPECT_FALSE(failures.MayCheck(peer, t + 2999ms));
    EXPECT_TRUE(failures.MayCheck(peer, t + 3000ms));
    // Another peer is not held up.
    EXPECT_TRUE(failures.MayCheck(make_address("192.0.2.8"), t + 1000ms));
    // Long after, the count has faded: a failure is free again.
    const auto later = t + 3000ms + 60s;
    failures.Fail(peer, later);
    EXPECT_TRUE(failures.MayCheck(peer, later));
}

TEST(PeerProofFailures, AGuesserThatKeepsTryingGetsAboutOneCheckPerForgivingInterval)
{
    PeerProofFailures failures(TestLimits());
    const auto peer = make_address("192.0.2.9");
    PeerProofFailures::TimePoint t{};
    int checks = 0;
    // Tries every 10 ms for an hour, each on a fresh connection.
    for (auto now = t; now < t + 3600s; now += 10ms) {
        if (!failures.MayCheck(peer, now))
            continue;
        ++checks;
        failures.Fail(peer, now);
    }
    // About one per 10 s after the start: 360, and a few more early on.
    EXPECT_GE(checks, 300);
    EXPECT_LE(checks, 400);
}

TEST(PeerProofFailures, FirstFailureAndTalliesAreMarkedForTheLog)
{
    PeerProofFailures failures(TestLimits());
    const auto peer = make_address("192.0.2.10");
    PeerProofFailures::TimePoint t{};
    std::vector<uint64_t> logged;
    for (int i = 0; i < 1000; ++i) {
        const auto f = failures.Fail(peer, t);
        if (f.first || f.tally)
            logged.push_back(f.total);
        EXPECT_FALSE(f.first && i > 0);
    }
    EXPECT_EQ(logged, (std::vector<uint64_t>{1, 10, 100, 1000}));
}

TEST(PeerProofFailures, ARightProofStartsThePeerAfresh)
{
    PeerProofFailures failures(TestLimits());
    const auto peer = make_address("192.0.2.11");
    PeerProofFailures::TimePoint t{};
    for (int i = 0; i < 6; ++i)
        failures.Fail(peer, t);
    EXPECT_FALSE(failures.MayCheck(peer, t));
    failures.Forgive(peer);
    EXPECT_TRUE(failures.MayCheck(peer, t));
}

// 100,000 guessing addresses: the table keeps its size, the peers past it
// share one record and are held up together, and the peers that were
// counted first are not forgotten while they still wait.
TEST(PeerProofFailures, AHundredThousandPeersStayBoundedAndShareTheOverflow)
{
    PeerProofFailures failures(TestLimits());
    PeerProofFailures::TimePoint t{};
    const auto first = boost::asio::ip::address_v4(0x0A000000u);
    for (int i = 0; i < 5; ++i)
        failures.Fail(first, t);
    ASSERT_FALSE(failures.MayCheck(first, t));
    uint64_t checked = 0;
    uint64_t shared = 0;
    for (uint32_t i = 1; i < 100000; ++i) {
        const auto peer = boost::asio::ip::address_v4(0x0A000000u + i);
        if (!failures.MayCheck(peer, t))
            continue;
        ++checked;
        shared += failures.Fail(peer, t).shared ? 1 : 0;
        ASSERT_LE(failures.Peers(), 100u);
    }
    EXPECT_EQ(failures.Peers(), 100u);
    EXPECT_FALSE(failures.MayCheck(first, t)) << "a waiting peer keeps its record";
    // 99 peers with records of their own, one free failure each; the rest
    // share the overflow record, which is checked only its free failures
    // and then one (at the same moment) before it waits.
    EXPECT_EQ(checked, 99u + 4u);
    EXPECT_EQ(shared, 4u);
    // Once every record has faded, new peers take their places again.
    const auto later = t + 1h;
    EXPECT_FALSE(failures.Fail(boost::asio::ip::address_v4(0x0B000000u), later).shared);
}

} // namespace
} // namespace Quintrel
