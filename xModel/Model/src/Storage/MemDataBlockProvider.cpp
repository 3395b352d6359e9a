/*
 * Keeps named byte vectors in an ordered map and hands out blocks that point straight at them. A
 * rewrite or replacement changes the vector in place, so blocks already open on the name stay
 * usable. Deleting a block frees its vector, so nothing open on that name may be used afterwards,
 * and no block may outlive the store. Listeners hear of a write when its block closes.
 */
#include "Storage/MemDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Storage/MemDataBlock.h"
#include "Stream/ModelStream.h"

namespace XModel {

MemDataBlockProvider::~MemDataBlockProvider() = default;

std::unique_ptr<DataBlock> MemDataBlockProvider::openWrite(const std::string& name)
{
    if (name.empty())
        return nullptr;
    auto& slot = blocks_[name];
    if (slot)
        slot->clear();
    else
        slot = std::make_unique<std::vector<char>>();
    return std::make_unique<MemDataBlock>(this, name, slot.get(), true);
}

std::unique_ptr<DataBlock> MemDataBlockProvider::openRead(const std::string& name)
{
    if (name.empty())
        return nullptr;
    if (name.back() == '*') {
        std::string folder = name.substr(0, name.size() - 1);
        if (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        return openListing(folder);
    }
    auto it = blocks_.find(name);
    if (it == blocks_.end())
        throw XModelException("Resource not found");
    return std::make_unique<MemDataBlock>(this, name, it->second.get(), false);
}

bool MemDataBlockProvider::replaceBlock(const std::string& name, std::vector<char>&& bytes)
{
    if (name.empty())
        return false;
    auto& slot = blocks_[name];
    if (slot)
        *slot = std::move(bytes);
    else
        slot = std::make_unique<std::vector<char>>(std::move(bytes));
    // Move assignment does not promise an empty source, so the caller's vector is emptied here in
    // either case.
    bytes.clear();
    notifyBlockWritten(name);
    return true;
}

void MemDataBlockProvider::deleteDataBlock(const std::string& name)
{
    if (blocks_.erase(name))
        notifyBlockDeleted(name);
}

void MemDataBlockProvider::renameDataBlock(const std::string& from, const std::string& to)
{
    auto it = blocks_.find(from);
    if (it == blocks_.end() || blocks_.count(to))
        return;
    // Only the pointer changes its key, so blocks open on the old name still reach the same bytes.
    auto bytes = std::move(it->second);
    blocks_.erase(it);
    blocks_.emplace(to, std::move(bytes));
    notifyBlockRenamed(from, to);
}

bool MemDataBlockProvider::hasDataBlock(const std::string& name)
{
    return blocks_.count(name) != 0;
}

bool MemDataBlockProvider::listBlocks(std::list<DataBlockEntry>& out, const std::string& name)
{
    out.clear();
    // A name that is a block lists that block alone. Keys are flat, so any other name, even one
    // that looks like a folder, lists the whole store.
    auto it = blocks_.find(name);
    if (it != blocks_.end()) {
        out.push_back({name, 0, false, false, it->second->size()});
        return true;
    }
    for (const auto& [key, bytes] : blocks_)
        out.push_back({key, 0, false, false, bytes->size()});
    return true;
}

void MemDataBlockProvider::write(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(blocks_.size()));
    for (const auto& [key, bytes] : blocks_) {
        stream.writeMString(MString(key));
        // The block encoding (count, then the bytes), written from the
        // store's own vector so a large set is not copied once more.
        stream.writeUInt32(static_cast<std::uint32_t>(bytes->size()));
        stream.writeRaw(bytes->data(), static_cast<std::uint32_t>(bytes->size()));
    }
}

} // namespace XModel
