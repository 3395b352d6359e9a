#include "messages/SecureRandom.h"

#include <gtest/gtest.h>

TEST(SecureRandom, GivesRequestedSizeAndDiffers)
{
    const std::string a = Quintrel::SecureRandomBytes(32);
    const std::string b = Quintrel::SecureRandomBytes(32);
    ASSERT_EQ(a.size(), 32u);
    ASSERT_EQ(b.size(), 32u);
    // Two equal 256-bit draws would mean the generator is broken.
    EXPECT_NE(a, b);
    EXPECT_TRUE(Quintrel::SecureRandomBytes(nullptr, 0));
    EXPECT_TRUE(Quintrel::SecureRandomBytes(0).empty());
}
