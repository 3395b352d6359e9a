#include "messages/Random.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Quintrel::Random;

const Random::State kSeed = {0x11111111, 0x22222222, 0x12345678, 0x9abcdef0, 0x0badf00d, 0xdeadbeef, 0x00000003};

TEST(Random, SequenceForFixedState)
{
    // Worked out by hand from the generator's recurrence, independently of
    // this implementation.
    const std::vector<uint32_t> expected = {0xb2c811b5, 0xf4a3e4e3, 0x851362b4, 0x6a9fcdcc, 0xa9d15c86, 0xc4fa94f0};
    Random r(kSeed);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(r.Rand(), expected[i]) << "step " << i;
    const Random::State after = {0x383c455b, 0x3242b039, 0x664f4e32, 0x2c689685, 0x36366731, 0x3242b039, 0x0};
    EXPECT_EQ(r.GetState(), after);
}

TEST(Random, SameStateSameSequence)
{
    Random a;
    Random b(a.GetState());
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(a.Rand(), b.Rand());
}

TEST(Random, RandInRange)
{
    struct Case {
        uint32_t low, high;
        bool steps;
    };
    const Case cases[] = {{5, 5, false}, {9, 3, false}, {0, 0, false}, {10, 11, true}};
    for (const auto& c : cases) {
        Random r(kSeed);
        EXPECT_EQ(r.RandInRange(c.low, c.high), c.low);
        EXPECT_EQ(r.GetState() != kSeed, c.steps) << c.low << ".." << c.high;
    }

    Random r(kSeed), ref(kSeed);
    for (int i = 0; i < 50; ++i) {
        const uint32_t v = r.RandInRange(100, 107);
        EXPECT_EQ(v, 100 + ref.Rand() % 7);
    }
}

TEST(Random, InitSeedsRelatedWords)
{
    Random r;
    const auto& w = r.GetState();
    EXPECT_EQ(w[6], 0u);
    const uint32_t x = w[2] ^ 1;
    EXPECT_EQ(w[3], x ^ 2);
    EXPECT_EQ(w[4], x ^ 4);
    EXPECT_EQ(w[5], x ^ 8);
}

TEST(Random, SystemTimeFieldsInRange)
{
    Quintrel::SystemTime t;
    Random::GetSystemTime(&t);
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_LE(t.dayOfWeek, 6);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    EXPECT_LE(t.second, 60);
    EXPECT_LE(t.milliseconds, 999);
}

} // namespace
