#include "Compiler/Core/RangeMaxTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

namespace XModel {
namespace {

// Random range additions against a plain array of the same values, on sizes
// that fill a power of two and sizes that do not: a position past the size
// must never count, negative values included.
TEST(RangeMaxTreeTest, TellsTheLargestValueAfterEveryRangeAddition)
{
    std::mt19937 random(5);
    for (const std::size_t size : {1u, 2u, 3u, 5u, 8u, 13u, 64u, 100u}) {
        RangeMaxTree tree(size);
        std::vector<std::int64_t> values(size, 0);
        EXPECT_EQ(tree.largest(), 0) << size;
        for (int step = 0; step < 400; ++step) {
            std::size_t first = random() % size;
            std::size_t last = random() % size;
            if (first > last)
                std::swap(first, last);
            const std::int64_t delta = static_cast<std::int64_t>(random() % 7) - 4;
            tree.add(first, last, delta);
            for (std::size_t i = first; i <= last; ++i)
                values[i] += delta;
            ASSERT_EQ(tree.largest(), *std::max_element(values.begin(), values.end()))
                << "size " << size << " step " << step;
        }
    }
}

TEST(RangeMaxTreeTest, AllBelowZeroStaysBelowZero)
{
    RangeMaxTree tree(3);
    tree.add(0, 2, -5);
    EXPECT_EQ(tree.largest(), -5);
    tree.add(1, 1, 2);
    EXPECT_EQ(tree.largest(), -3);
}

TEST(RangeMaxTreeTest, RefusesRangesOutsideThePositions)
{
    RangeMaxTree tree(4);
    EXPECT_THROW(tree.add(2, 4, 1), std::out_of_range);
    EXPECT_THROW(tree.add(3, 2, 1), std::out_of_range);
    RangeMaxTree empty;
    EXPECT_EQ(empty.largest(), 0);
    EXPECT_THROW(empty.add(0, 0, 1), std::out_of_range);
}

} // namespace
} // namespace XModel
