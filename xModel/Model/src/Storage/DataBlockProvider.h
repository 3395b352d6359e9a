#pragma once

#include "Types/Export.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace XModel {

namespace Log {
class Writer;
}

// One line of a store's directory listing.
struct DataBlockEntry {
    std::string name;
    std::int64_t modified = 0; // seconds since 1970-01-01 UTC; 0 where the store keeps no time
    bool isFolder = false;
    bool readOnly = false;
    std::uint64_t size = 0; // 0 for folders
};

// An open named byte string. Destroying the block closes it; stores that
// save on close commit it then, so call flush() first to learn whether the
// bytes reached the store.
class XMODEL_API DataBlock {
public:
    DataBlock() = default;
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;
    virtual ~DataBlock();

    virtual std::uint32_t size() = 0;
    // Up to n bytes from the current position; throws XModelException
    // "End of block" when nothing is left.
    virtual std::uint32_t read(char* dst, std::uint32_t n) = 0;
    virtual bool hasMore() = 0;
    virtual void write(const char* src, std::uint32_t n) = 0;
    // False when what was written could not be stored.
    virtual bool flush() = 0;
    virtual bool isReadMode() = 0;
    virtual bool isWriteMode() = 0;
};

class XMODEL_API DataBlockProviderListener {
public:
    virtual ~DataBlockProviderListener();
    virtual void changed() {}
    virtual void blockWritten(const std::string&) {}
    virtual void blockRenamed(const std::string&, const std::string&) {}
    virtual void blockDeleted(const std::string&) {}
};

// A store of named data blocks. What a name means (a flat key, a path) is
// up to the store. Blocks returned by the open operations belong to the
// caller and must be destroyed before their store.
//
// Thread contract: a store and its blocks are used by one thread at a time
// unless the store says otherwise.
class XMODEL_API DataBlockProvider {
public:
    DataBlockProvider();
    DataBlockProvider(const DataBlockProvider&) = delete;
    DataBlockProvider& operator=(const DataBlockProvider&) = delete;
    virtual ~DataBlockProvider();

    virtual bool getFreeSpace(std::uint64_t& bytes);
    virtual std::unique_ptr<DataBlock> openWrite(const std::string& name) = 0;
    virtual std::unique_ptr<DataBlock> openRead(const std::string& name) = 0;
    virtual void deleteDataBlock(const std::string& name) = 0;
    virtual void renameDataBlock(const std::string& from, const std::string& to) = 0;
    virtual bool hasDataBlock(const std::string& name) = 0;
    virtual bool listBlocks(std::list<DataBlockEntry>& out, const std::string& name) = 0;
    virtual void changed() = 0;
    // True when the store's blocks are memory blocks, which can seek.
    virtual bool hasMemoryBlocks();
    // A read block over the listing text of the folder; see listingText.
    virtual std::unique_ptr<DataBlock> openListing(const std::string& folder);
    virtual bool createFolder(const std::string& name);
    virtual bool removeFolder(const std::string& name);
    virtual bool renameFolder(const std::string& from, const std::string& to);

    void notifyChanged();
    void notifyBlockWritten(const std::string& name);
    void notifyBlockRenamed(const std::string& from, const std::string& to);
    void notifyBlockDeleted(const std::string& name);

    // Listeners are not owned and must outlive their registration.
    void addListener(DataBlockProviderListener* listener);
    void removeListener(DataBlockProviderListener* listener);

    // The whole block as one string; false, out untouched and a Warning
    // "No data for '<name>'" when the block is missing or empty.
    bool readBlockToString(const std::string& name, std::string& out);
    // Creates or replaces the block; false when it could not be opened or
    // its bytes could not be stored.
    bool writeBlockFromString(const std::string& name, const std::string& data);
    // The same for bytes the caller gives up: a store that keeps its blocks
    // in memory takes them as they are, without copying; listeners hear of
    // the write as after writeBlockFromString.
    virtual bool replaceBlock(const std::string& name, std::vector<char>&& bytes);

    void setLogWriter(std::shared_ptr<Log::Writer> writer);
    const std::shared_ptr<Log::Writer>& logWriter() const { return log_; }

    // "Free space unknown" and one tab-separated line per entry, folders
    // first: name, size, R or RW, UTC time.
    static std::string listingText(const std::list<DataBlockEntry>& entries, bool haveFreeSpace,
                                   std::uint64_t freeSpace);

protected:
    std::shared_ptr<Log::Writer> log_;

private:
    std::vector<char> listing_;
    std::list<DataBlockProviderListener*> listeners_;
};

} // namespace XModel
