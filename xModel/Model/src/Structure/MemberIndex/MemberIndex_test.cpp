#include "Structure/MemberIndex/MemberIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace XModel {
namespace {

// Members stand for themselves by address; the index never reads them.
int memberA = 0;
int memberB = 0;

// A child and a parameter of one name share an entry, each under its kind;
// the first member of a kind and name stays found.
TEST(MemberIndexTable, KindsShareAnEntryAndTheFirstStays)
{
    MemberIndex index;
    EXPECT_EQ(index.find("gain"), nullptr);
    index.enter(MemberKind::Child, &memberA, "gain");
    index.enter(MemberKind::Parameter, &memberB, "gain");
    index.enter(MemberKind::Parameter, &memberA, "gain");
    const MemberIndex::Slots* slots = index.find("gain");
    ASSERT_NE(slots, nullptr);
    EXPECT_EQ((*slots)[MemberIndex::slotOf(MemberKind::Child)], &memberA);
    EXPECT_EQ((*slots)[MemberIndex::slotOf(MemberKind::Parameter)], &memberB);
    EXPECT_EQ(*index.nameOf(MemberKind::Parameter, &memberB), "gain");
    EXPECT_EQ(index.nameOf(MemberKind::Attribute, &memberB), nullptr);
}

// A claim on a name its kind already holds gives no slot and leaves the
// caller's name whole, for the refusal to name it; a new claim taken back
// leaves no entry.
TEST(MemberIndexTable, ClaimsAndTheirTakingBack)
{
    MemberIndex index;
    index.enter(MemberKind::Parameter, &memberA, "gain");
    std::string again = "gain";
    const MemberIndex::Claim taken = index.claim(MemberKind::Parameter, std::move(again));
    EXPECT_EQ(taken.slot, nullptr);
    EXPECT_FALSE(taken.added);
    EXPECT_EQ(*taken.name, "gain");

    const MemberIndex::Claim fresh = index.claim(MemberKind::Parameter, std::string("trim"));
    ASSERT_NE(fresh.slot, nullptr);
    EXPECT_TRUE(fresh.added);
    index.unclaim(fresh);
    EXPECT_EQ(index.find("trim"), nullptr);
}

// Removing a member puts the next of its kind and name in its place; the
// entry goes with its last member, and next() is not asked for a name
// without one.
TEST(MemberIndexTable, RemovalPutsTheNextInPlace)
{
    MemberIndex index;
    index.enter(MemberKind::Command, &memberA, "reset");
    index.remove(MemberKind::Command, "reset", [] { return static_cast<void*>(&memberB); });
    ASSERT_NE(index.find("reset"), nullptr);
    EXPECT_EQ((*index.find("reset"))[MemberIndex::slotOf(MemberKind::Command)], &memberB);
    index.remove(MemberKind::Command, "reset", [] { return static_cast<void*>(nullptr); });
    EXPECT_EQ(index.find("reset"), nullptr);
    bool asked = false;
    index.remove(MemberKind::Command, "none", [&] {
        asked = true;
        return static_cast<void*>(nullptr);
    });
    EXPECT_FALSE(asked);
}

} // namespace
} // namespace XModel
