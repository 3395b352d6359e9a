#include "discovery/NonceMemory.h"

#include <gtest/gtest.h>

#include <string>

namespace Quintrel {
namespace {

std::string Nonce(int n)
{
    std::string s(32, '\0');
    s[0] = static_cast<char>(n & 0xff);
    s[1] = static_cast<char>((n >> 8) & 0xff);
    return s;
}

TEST(NonceMemory, ASecondUseOfANonceIsAReplay)
{
    NonceMemory memory;
    EXPECT_TRUE(memory.Remember(Nonce(1)));
    EXPECT_TRUE(memory.Remember(Nonce(2)));
    EXPECT_FALSE(memory.Remember(Nonce(1)));
    EXPECT_FALSE(memory.Remember(Nonce(2)));
    // Nonces are bytes: one differing in its last byte is another nonce,
    // and a NUL inside does not end it.
    std::string last = Nonce(1);
    last.back() = '\x01';
    EXPECT_TRUE(memory.Remember(last));
    EXPECT_EQ(memory.Size(), 3u);
}

TEST(NonceMemory, TheOldestIsForgottenPastTheCapacity)
{
    NonceMemory memory(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(memory.Remember(Nonce(i)));
    EXPECT_TRUE(memory.Remember(Nonce(3)));
    EXPECT_EQ(memory.Size(), 3u);
    EXPECT_FALSE(memory.Knows(Nonce(0)));
    EXPECT_TRUE(memory.Knows(Nonce(1)));
    EXPECT_FALSE(memory.Remember(Nonce(3)));
    // A refused replay does not push anything out.
    EXPECT_TRUE(memory.Knows(Nonce(1)));
}

TEST(NonceMemory, ShrinkingForgetsOldestAtOnce)
{
    NonceMemory memory(10);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(memory.Remember(Nonce(i)));
    memory.SetCapacity(4);
    EXPECT_EQ(memory.Size(), 4u);
    EXPECT_FALSE(memory.Knows(Nonce(5)));
    EXPECT_TRUE(memory.Knows(Nonce(6)));
    memory.SetCapacity(0);
    EXPECT_EQ(memory.Capacity(), 1u);
    EXPECT_TRUE(memory.Knows(Nonce(9)));
}

TEST(NonceMemory, DefaultCapacityHoldsThatManyNonces)
{
    NonceMemory memory;
    for (int i = 0; i < static_cast<int>(NonceMemory::DefaultCapacity); ++i)
        ASSERT_TRUE(memory.Remember(Nonce(i)));
    EXPECT_EQ(memory.Size(), NonceMemory::DefaultCapacity);
    EXPECT_FALSE(memory.Remember(Nonce(0)));
    EXPECT_TRUE(memory.Remember(Nonce(static_cast<int>(NonceMemory::DefaultCapacity))));
    EXPECT_FALSE(memory.Knows(Nonce(0)));
}

} // namespace
} // namespace Quintrel
