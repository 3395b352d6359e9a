#include "processing/SignalNameRouting.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace SignalNameRouting_test {

using namespace XModel::signalnaming;
using Outputs = std::vector<std::int32_t>;

TEST(SignalNameRouting, CrossoverInputFeedsItsBlockOfOutputs)
{
    struct Case {
        std::int32_t input, count, outputs;
        Outputs expected;
    };
    const std::vector<Case> cases{
        {1, 3, 8, {3, 4, 5}},
        {0, 3, 8, {0, 1, 2}},
        {1, 3, 4, {3}},            // only the outputs the object has
        {2, 3, 4, {}},
        {1, 0, 4, {1}},            // a count of 0 counts as 1
        {1, -5, 4, {1}},
        {1, std::numeric_limits<std::int32_t>::max(), 8, {}}, // no overflow, no long loop
        {std::numeric_limits<std::int32_t>::max(), 2, 8, {}},
        {-1, 2, 8, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crossoverOutputs(c.input, c.count, c.outputs), c.expected)
            << c.input << " " << c.count << " " << c.outputs;
}

TEST(SignalNameRouting, SelectorPositionPicksAGroupOfSlotsInputs)
{
    // Slots 2 at outputs 4 and 5 of an object with 6 inputs.
    EXPECT_EQ(selectorGroupStart(4, 2), 4);
    EXPECT_EQ(selectorGroupStart(5, 2), 4);
    EXPECT_EQ(selectorInputFor(4, 4, 2, 2, 6), std::optional<std::int32_t>(2));
    EXPECT_EQ(selectorInputFor(5, 4, 2, 2, 6), std::optional<std::int32_t>(3));
    EXPECT_EQ(selectorInputFor(4, 4, 2, 3, 6), std::optional<std::int32_t>(4));
    // Position 0 selects nothing; a position beyond the inputs neither.
    EXPECT_EQ(selectorInputFor(4, 4, 2, 0, 6), std::nullopt);
    EXPECT_EQ(selectorInputFor(4, 4, 2, 4, 6), std::nullopt);
    EXPECT_EQ(selectorInputFor(4, 4, 2, std::numeric_limits<std::int32_t>::max(), 6), std::nullopt);
    EXPECT_EQ(selectorInputFor(-2, selectorGroupStart(-2, 2), 2, 1, 6), std::nullopt);
    // A slot count of 0 counts as 1: each position selects one input.
    EXPECT_EQ(selectorGroupStart(5, 0), 5);
    EXPECT_EQ(selectorInputFor(5, 5, 0, 3, 6), std::optional<std::int32_t>(2));
}

TEST(SignalNameRouting, SelectorInputTestAgreesWithTheGroupRule)
{
    EXPECT_TRUE(selectorFeeds(2, 4, 2, 2));
    EXPECT_TRUE(selectorFeeds(3, 5, 2, 2));
    EXPECT_FALSE(selectorFeeds(2, 5, 2, 2));
    EXPECT_FALSE(selectorFeeds(2, 4, 2, 0));
    EXPECT_TRUE(selectorFeeds(1, 7, 0, 2)); // slots 0 counts as 1: no division by zero
    for (std::int32_t slots = 1; slots <= 3; ++slots)
        for (std::int32_t position = 1; position <= 3; ++position)
            for (std::int32_t output = 0; output < 9; ++output) {
                const auto input = selectorInputFor(output, selectorGroupStart(output, slots), slots, position, 9);
                for (std::int32_t a = 0; a < 9; ++a)
                    EXPECT_EQ(selectorFeeds(a, output, slots, position), input == a)
                        << a << " " << output << " " << slots << " " << position;
            }
}

} // namespace SignalNameRouting_test
