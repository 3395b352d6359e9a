#include "cloud/SASLAuth.h"
#include "cloud/testsupport/MechanismLists.h"

#include <gtest/gtest.h>

namespace {

// A broker's list names a mechanism only by the whole word.
TEST(SASLAuth, OffersFindsOnlyTheWholeName)
{
    for (const auto& c : MssbcbsLists)
        EXPECT_EQ(SASLAuth::Offers(c.offered, "MSSBCBS"), c.namesMssbcbs) << "[" << c.offered << "]";
    EXPECT_FALSE(SASLAuth::Offers("", "MSSBCBS"));
    EXPECT_FALSE(SASLAuth::Offers("PLAIN", ""));
}

} // namespace
