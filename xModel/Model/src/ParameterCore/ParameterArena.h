#pragma once

#include "Types/Export.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace XModel {

// Room for many parameters of one owner, and for their names, taken from
// large blocks, so that a parameter built there costs no heap allocation of
// its own. Room is never
// handed back one parameter at a time: the owner destroys each parameter in
// place, and the blocks go with the arena.
//
// Thread contract: as its owner; nothing is locked.
class XMODEL_API ParameterArena {
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    ParameterArena() = default;
    ParameterArena(const ParameterArena&) = delete;
    ParameterArena& operator=(const ParameterArena&) = delete;

    // `size` bytes aligned for any object; more than a block gets a block
    // of its own.
    void* allocate(std::size_t size);
    // The same aligned to `alignment` only (a power of two no larger than
    // that for any object), so that small texts sit back to back.
    void* allocate(std::size_t size, std::size_t alignment);

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::size_t used_ = kBlockSize;
};

} // namespace XModel
