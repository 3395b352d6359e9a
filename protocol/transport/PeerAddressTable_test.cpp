/*
 * Checks which addresses share a record, which record gives way when the table is full, and that
 * the size stays bounded under many peers. The tests write a number into a record through Touch
 * and read it back through Find, which neither makes records nor changes their order of use.
 */
#include "transport/PeerAddressTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Quintrel::PeerAddressTable;
using boost::asio::ip::make_address;

struct Count {
    int n = 0;
};

// The two rules decide whether the oldest record may be dropped: the first refuses each time, the
// second agrees when the count is 0.
const auto kNeverForget = [](const Count&) { return false; };
const auto kForgetIdle = [](const Count& c) { return c.n == 0; };

TEST(PeerAddressTable, OnePeerPerIpv4AddressAndPerIpv6Prefix)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1", true},
        {"10.0.0.1", "10.0.0.2", false},
        {"10.0.0.1", "::ffff:10.0.0.1", true},
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff::7", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.2", false},
    };
    for (const auto& c : cases) {
        PeerAddressTable<Count> table(8);
        table.Touch(make_address(c.a), kNeverForget).n = 1;
        // The second address is only looked up, so a result that is not null means both addresses
        // lead to the same key.
        const Count* other = table.Find(make_address(c.b));
        EXPECT_EQ(other != nullptr, c.same) << c.a << " " << c.b;
        EXPECT_EQ(table.Size(), 1u);
    }
}

TEST(PeerAddressTable, FullTableGivesTheOldestIdlePlaceOrSharesTheOverflow)
{
    PeerAddressTable<Count> table(2);
    table.Touch(make_address("10.0.0.1"), kNeverForget).n = 1;
    table.Touch(make_address("10.0.0.2"), kNeverForget).n = 0;
    // 10.0.0.1 used again: 10.0.0.2 is now the least recently used.
    table.Touch(make_address("10.0.0.1"), kNeverForget);
    // Starting from true shows that Touch itself clears the flag when the peer gets its own
    // record.
    bool shared = true;
    table.Touch(make_address("10.0.0.3"), kForgetIdle, &shared).n = 5;
    EXPECT_FALSE(shared);
    EXPECT_EQ(table.Find(make_address("10.0.0.2")), nullptr);
    ASSERT_NE(table.Find(make_address("10.0.0.3")), nullptr);
    // Nothing idle left: the next peer shares the overflow record, and the
    // records that were there stay.
    Count& overflow = table.Touch(make_address("10.0.0.4"), kForgetIdle, &shared);
    EXPECT_TRUE(shared);
    EXPECT_EQ(&overflow, &table.Overflow());
    EXPECT_EQ(table.Find(make_address("10.0.0.4")), nullptr);
    EXPECT_EQ(table.Find(make_address("10.0.0.1"))->n, 1);
    EXPECT_EQ(table.Size(), 2u);
    table.SetCapacity(1);
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_NE(table.Find(make_address("10.0.0.3")), nullptr) << "the most recently used stays";
}

TEST(PeerAddressTable, AHundredThousandPeersStayWithinTheCapacity)
{
    PeerAddressTable<Count> table(1000);
    for (uint32_t i = 0; i < 100000; ++i) {
        const auto address = boost::asio::ip::address_v4(0x0A000000u + i);
        // Counts run 0, 1, 2 and only those below 2 may go. Peers 1000 and 1001 replace peers 0
        // and 1; then peer 2, with count 2, is the oldest and stays, so the later peers share the
        // overflow record.
        table.Touch(address, [](const Count& c) { return c.n < 2; }).n = static_cast<int>(i % 3);
        ASSERT_LE(table.Size(), 1000u);
    }
    EXPECT_EQ(table.Size(), 1000u);
}

} // namespace
