#include "Structure/MemberIndex/NodePool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>

namespace XModel {
namespace {

TEST(NodePool, AFreedNodeIsTakenAgainAndOtherSizesGoElsewhere)
{
    NodePool pool;
    void* first = pool.allocate(96);
    void* second = pool.allocate(96);
    EXPECT_NE(first, second);
    pool.deallocate(first, 96);
    // Another size never gets the freed node, the node's size does.
    void* small = pool.allocate(8);
    EXPECT_NE(small, first);
    pool.deallocate(small, 8);
    EXPECT_EQ(pool.allocate(96), first);
    pool.deallocate(first, 96);
    pool.deallocate(second, 96);
}

// A map on the pool holds what a plain map holds through growth, erasure,
// reuse of the freed nodes and clearing.
TEST(NodePool, AMapOnThePoolKeepsItsEntries)
{
    NodePool pool;
    using Allocator = NodePoolAllocator<std::pair<const std::string, int>>;
    std::unordered_map<std::string, int, std::hash<std::string>, std::equal_to<>, Allocator> map(
        0, std::hash<std::string>{}, std::equal_to<>{}, Allocator(&pool));
    std::map<std::string, int> expected;
    const auto key = [](int i) { return "a key long enough to leave the string " + std::to_string(i); };
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 300; ++i) {
            map[key(i)] = i + round;
            expected[key(i)] = i + round;
        }
        for (int i = round; i < 300; i += 2) {
            map.erase(key(i));
            expected.erase(key(i));
        }
        ASSERT_EQ(map.size(), expected.size());
        for (const auto& [k, v] : expected)
            EXPECT_EQ(map.at(k), v) << k;
    }
    map.clear();
    map.emplace("again", 1);
    EXPECT_EQ(map.at("again"), 1);
}

} // namespace
} // namespace XModel
