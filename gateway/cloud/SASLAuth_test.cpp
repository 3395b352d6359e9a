#include "cloud/SASLAuth.h"

#include <gtest/gtest.h>

namespace {

// A broker's list names a mechanism only by the whole word; look-alikes that
// begin or end with the name, or hold it inside, are other mechanisms.
TEST(SASLAuth, OffersFindsOnlyTheWholeName)
{
    const struct {
        const char* offered;
        bool named;
    } cases[] = {
        {"MSSBCBS", true},
        {"PLAIN MSSBCBS", true},
        {"MSSBCBS PLAIN", true},
        {"ANONYMOUS MSSBCBS EXTERNAL", true},
        {"XMSSBCBS MSSBCBS", true},
        {"XMSSBCBS", false},
        {"MSSBCBSX", false},
        {"X-MSSBCBS", false},
        {"MSSBCBS-PLUS", false},
        {"PLAIN XMSSBCBS", false},
        {"PLAIN MSSBCBS2", false},
        {"XMSSBCBS MSSBCBSX", false},
        {"XMSSBCBSX", false},
        {"MSSBCB", false},
        {"SSBCBS", false},
        {"PLAIN", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SASLAuth::Offers(c.offered, "MSSBCBS"), c.named) << "[" << c.offered << "]";
    EXPECT_FALSE(SASLAuth::Offers("PLAIN", ""));
}

} // namespace
