#include "DeviceLink/LinkFileBlocks.h"

#include "Exceptions/XModelException.h"
#include "Storage/MemDataBlock.h"

#include <algorithm>
#include <typeinfo>

namespace XModel {

WatchedReadBlock::WatchedReadBlock(DataBlockProvider& store, std::string name)
    : store_(store), name_(std::move(name)), block_(store.openRead(name_))
{
    if (!block_)
        throw XModelException("Resource not found");
    size_ = block_->size();
    store_.addListener(this);
}

WatchedReadBlock::~WatchedReadBlock()
{
    store_.removeListener(this);
}

std::uint32_t WatchedReadBlock::read(char* into, std::uint32_t n)
{
    if (!block_)
        throw XModelException("Block removed while it was read");
    return block_->read(into, n);
}

std::uint32_t WatchedReadBlock::readAppend(std::string& out, std::uint32_t n)
{
    if (!block_)
        throw XModelException("Block removed while it was read");
    // Only a block of exactly this kind: a derived block may read its bytes
    // its own way.
    auto& block = *block_;
    if (typeid(block) == typeid(MemDataBlock))
        return static_cast<MemDataBlock&>(block).readAppend(out, n);
    const std::size_t at = out.size();
    out.resize(at + n);
    std::uint32_t got = 0;
    try {
        got = std::min(block_->read(out.data() + at, n), n);
    } catch (...) {
        out.resize(at);
        throw;
    }
    out.resize(at + got);
    return got;
}

// Only the block is closed here: the store is walking its listeners.
void WatchedReadBlock::blockDeleted(const std::string& name)
{
    if (name == name_)
        block_.reset();
}

} // namespace XModel
