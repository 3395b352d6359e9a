#pragma once

#include "Storage/DataBlockProvider.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

class ModelStream;

// Blocks in memory under flat keys, ordered byte-wise. A name ending in '*'
// opened for reading gives the listing of every block.
class XMODEL_API MemDataBlockProvider : public DataBlockProvider {
public:
    MemDataBlockProvider() = default;
    ~MemDataBlockProvider() override;

    std::unique_ptr<DataBlock> openWrite(const std::string& name) override;
    // Throws XModelException "Resource not found" for a missing block.
    std::unique_ptr<DataBlock> openRead(const std::string& name) override;
    void deleteDataBlock(const std::string& name) override;
    // Only when from exists and to does not.
    void renameDataBlock(const std::string& from, const std::string& to) override;
    bool hasDataBlock(const std::string& name) override;
    bool listBlocks(std::list<DataBlockEntry>& out, const std::string& name) override;
    void changed() override {}
    bool hasMemoryBlocks() override { return true; }
    // The bytes become the block's own; blocks open on the name see them as
    // after a write.
    bool replaceBlock(const std::string& name, std::vector<char>&& bytes) override;

    // The block set: a UInt32 count, then per block in key order its name
    // as a text and its bytes as a block.
    void write(ModelStream& stream) const;

    std::size_t blockCount() const { return blocks_.size(); }

private:
    std::map<std::string, std::unique_ptr<std::vector<char>>> blocks_;
};

} // namespace XModel
