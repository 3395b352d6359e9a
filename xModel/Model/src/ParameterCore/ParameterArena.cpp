#include "ParameterCore/ParameterArena.h"

#include <cstddef>

namespace XModel {

void* ParameterArena::allocate(std::size_t size)
{
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    return allocate((size + kAlign - 1) / kAlign * kAlign, kAlign);
}

void* ParameterArena::allocate(std::size_t size, std::size_t alignment)
{
    if (size > kBlockSize) {
        // A block of its own; the current block keeps its room.
        blocks_.insert(blocks_.begin(), std::make_unique<std::byte[]>(size));
        return blocks_.front().get();
    }
    std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
    if (start > kBlockSize || kBlockSize - start < size) {
        // Left uninitialised: every parameter is built into its room.
        blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[kBlockSize]));
        start = 0;
    }
    void* room = blocks_.back().get() + start;
    used_ = start + size;
    return room;
}

} // namespace XModel
