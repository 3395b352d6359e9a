#include "ParameterCore/ParameterArena.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace XModel {
namespace {

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Texts sit back to back at their own alignment, objects after them at the
// alignment of any object, a block's end moves to a new block, and nothing
// handed out overlaps what was handed out before.
TEST(ParameterArena, RoomKeepsEachAlignmentAndNeverOverlaps)
{
    ParameterArena arena;
    struct Piece {
        unsigned char* at;
        std::size_t size;
    };
    std::vector<Piece> pieces;
    const auto take = [&](std::size_t size, std::size_t alignment) {
        auto* at = static_cast<unsigned char*>(alignment == 0 ? arena.allocate(size) : arena.allocate(size, alignment));
        const std::size_t wanted = alignment == 0 ? alignof(std::max_align_t) : alignment;
        EXPECT_EQ(address(at) % wanted, 0u) << size << " at " << wanted;
        std::memset(at, static_cast<int>(pieces.size()), size);
        pieces.push_back({at, size});
        return at;
    };
    unsigned char* text = take(7, 2);
    EXPECT_EQ(take(3, 2), text + 8);
    EXPECT_EQ(take(1, 1), text + 11);
    for (int i = 0; i < 3000; ++i)
        take(i % 3 == 0 ? 40 : 15, i % 3 == 0 ? 0 : 2);
    take(ParameterArena::kBlockSize + 5, 0);
    take(5, 2);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        for (std::size_t b = 0; b < pieces[i].size; ++b)
            ASSERT_EQ(pieces[i].at[b], static_cast<unsigned char>(i)) << "piece " << i << " was written over";
}

} // namespace
} // namespace XModel
