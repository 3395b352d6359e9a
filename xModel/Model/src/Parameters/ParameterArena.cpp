#include "Parameters/ParameterArena.h"

#include <cstddef>

namespace XModel {

void* ParameterArena::allocate(std::size_t size)
{
    constexpr std::size_t kAlign = alignof(std::max_align_t);
    size = (size + kAlign - 1) / kAlign * kAlign;
    if (size > kBlockSize) {
        // A block of its own; the current block keeps its room.
        blocks_.insert(blocks_.begin(), std::make_unique<std::byte[]>(size));
        return blocks_.front().get();
    }
    if (kBlockSize - used_ < size) {
        // Left uninitialised: every parameter is built into its room.
        blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[kBlockSize]));
        used_ = 0;
    }
    void* room = blocks_.back().get() + used_;
    used_ += size;
    return room;
}

} // namespace XModel
