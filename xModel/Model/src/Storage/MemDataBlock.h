#pragma once

#include "Storage/DataBlockProvider.h"

#include <string>
#include <vector>

namespace XModel {

// A block over a byte vector that someone else owns (a store or a derived
// block). Reads start at the position; writes always append.
class XMODEL_API MemDataBlock : public DataBlock {
public:
    // provider may be null; when it is set and the block is in write mode,
    // closing the block tells the provider it was written.
    MemDataBlock(DataBlockProvider* provider, std::string name, std::vector<char>* data, bool writeMode);
    ~MemDataBlock() override;

    std::uint32_t size() override;
    std::uint32_t read(char* dst, std::uint32_t n) override;
    // read() onto the end of a text: the bytes go from the block to their
    // place with no buffer between.
    std::uint32_t readAppend(std::string& out, std::uint32_t n);
    bool hasMore() override;
    void write(const char* src, std::uint32_t n) override;
    bool flush() override { return true; }
    bool isReadMode() override { return !writeMode_; }
    bool isWriteMode() override { return writeMode_; }
    // Throws "End of block" beyond the size; seek(size()) is allowed.
    virtual std::uint32_t seek(std::uint32_t pos);

    const std::string& name() const { return name_; }

protected:
    void setData(std::vector<char>* data) { data_ = data; }

private:
    std::uint32_t position_ = 0;
    DataBlockProvider* provider_;
    std::string name_;
    std::vector<char>* data_;
    bool writeMode_;
};

} // namespace XModel
