/*
 * Reads a named block while listening to its store, so that a deletion during the read makes the
 * next read throw.
 */
#include "Link/LinkFileBlocks.h"

#include "Exceptions/XModelException.h"

namespace XModel {

WatchedReadBlock::WatchedReadBlock(DataBlockProvider& store, std::string name)
    : store_(store), name_(std::move(name)), block_(store.openRead(name_))
{
    if (!block_)
        throw XModelException("Resource not found");
    size_ = block_->size();
    // Registered last: a constructor that throws runs no destructor, so an earlier registration
    // would leave the store a dangling listener.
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

// Only the block is closed here: the store is walking its listeners.
void WatchedReadBlock::blockDeleted(const std::string& name)
{
    if (name == name_)
        block_.reset();
}

} // namespace XModel
