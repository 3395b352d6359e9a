/*
 * Reads from and appends to a byte vector owned elsewhere. Several blocks may be open on one
 * vector: they see the same bytes, each from its own position. The size is asked of the vector on
 * each call and never stored, and a block without a vector counts as 0 bytes long.
 */
#include "Storage/MemDataBlock.h"

#include "Exceptions/XModelException.h"

#include <algorithm>
#include <cstring>

namespace XModel {

MemDataBlock::MemDataBlock(DataBlockProvider* provider, std::string name, std::vector<char>* data, bool writeMode)
    : provider_(provider), name_(std::move(name)), data_(data), writeMode_(writeMode)
{
}

MemDataBlock::~MemDataBlock()
{
    if (writeMode_ && provider_)
        provider_->notifyBlockWritten(name_);
}

std::uint32_t MemDataBlock::size()
{
    return data_ ? static_cast<std::uint32_t>(data_->size()) : 0;
}

std::uint32_t MemDataBlock::read(char* dst, std::uint32_t n)
{
    // The vector can shrink under an open block, so the position is capped first; without that the
    // unsigned subtraction would wrap. With 10 bytes and position 8, a request for 4 takes 2.
    const std::uint32_t left = size() - std::min(position_, size());
    const std::uint32_t take = std::min(n, left);
    if (take == 0)
        throw XModelException("End of block");
    std::memcpy(dst, data_->data() + position_, take);
    position_ += take;
    return take;
}

std::uint32_t MemDataBlock::readAppend(std::string& out, std::uint32_t n)
{
    const std::uint32_t left = size() - std::min(position_, size());
    const std::uint32_t take = std::min(n, left);
    if (take == 0)
        throw XModelException("End of block");
    out.append(data_->data() + position_, take);
    position_ += take;
    return take;
}

bool MemDataBlock::hasMore()
{
    return position_ != size();
}

void MemDataBlock::write(const char* src, std::uint32_t n)
{
    if (data_ && n)
        data_->insert(data_->end(), src, src + n);
}

std::uint32_t MemDataBlock::seek(std::uint32_t pos)
{
    if (pos > size())
        throw XModelException("End of block");
    position_ = pos;
    return pos;
}

} // namespace XModel
