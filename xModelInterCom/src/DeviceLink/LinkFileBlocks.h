#pragma once

#include "Storage/DataBlockProvider.h"

#include <cstdint>
#include <memory>
#include <string>

namespace XModel {

// The file texts of the transfer records' "error" fields, shared by both
// ends of a transfer.
namespace FileError {
inline constexpr const char* kNoProvider = "no data block provider";
inline constexpr const char* kInProgress = "file transfer in progress";
inline constexpr const char* kNoTransfer = "no file transfer in progress";
inline constexpr const char* kUnknownState = "unknown state";
inline constexpr const char* kPathNotFound = "file path not found";
inline constexpr const char* kListingNotFound = "listing not found";
inline constexpr const char* kBadBlockSize = "invalid block size";
inline constexpr const char* kTooLarge = "file too large";
inline constexpr const char* kLengthMismatch = "file length mismatch";
inline constexpr const char* kConnectionClosed = "connection closed";
inline constexpr const char* kStoreFull = "file store full";
} // namespace FileError

// The largest file either end takes in: a copy is gathered in memory before
// it replaces the named block, so the announced length bounds what a peer
// can make the device hold.
inline constexpr std::uint64_t kMaxLinkFileLength = std::uint64_t{64} << 20;

// A named block of a store opened for reading, read chunk by chunk while a
// transfer runs. The in-memory stores free a block's bytes the moment it is
// deleted, even while it is open, so the watch closes its block when the
// store deletes that name; a later read then fails instead of reaching freed
// bytes. The store must outlive the watch.
class WatchedReadBlock : private DataBlockProviderListener {
public:
    // Throws what the store's openRead throws; XModelException "Resource not
    // found" when the store gives no block.
    WatchedReadBlock(DataBlockProvider& store, std::string name);
    ~WatchedReadBlock() override;
    WatchedReadBlock(const WatchedReadBlock&) = delete;
    WatchedReadBlock& operator=(const WatchedReadBlock&) = delete;

    // The block's size when it was opened.
    std::uint32_t size() const { return size_; }
    // Up to n bytes; throws XModelException when the block is gone or at
    // its end.
    std::uint32_t read(char* into, std::uint32_t n);
    // The same onto the end of a text, which is left as it was when the
    // read throws. A plain memory block's bytes are appended from where
    // they lie.
    std::uint32_t readAppend(std::string& out, std::uint32_t n);

private:
    void blockDeleted(const std::string& name) override;

    DataBlockProvider& store_;
    std::string name_;
    std::unique_ptr<DataBlock> block_;
    std::uint32_t size_ = 0;
};

} // namespace XModel
