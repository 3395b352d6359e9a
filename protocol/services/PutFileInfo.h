#pragma once

#include <cstdint>
#include <string>

namespace Quintrel {

// What a status callback of an upload is told: one notification, built
// fresh each time.
struct PutFileInfo {
    std::string path;
    std::string state; // "begin" or "end"
    std::string length;
    std::string blocksize;
    std::string checksum;
    std::string error; // empty unless the transfer failed
};

// The same record for downloads.
struct GetFileInfo : PutFileInfo {};

// What the block callback is told of one "block" request or reply of a
// transfer.
struct BlockInfo {
    std::string blockNumber; // as received; empty for the block that ends the data
    double percentage = 0;   // of the file, with this block's bytes
    uint64_t size = 0;       // bytes the request carries; 0 for a reply
    bool isReply = false;
};

} // namespace Quintrel
