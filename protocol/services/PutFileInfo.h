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

// Kept for programs that set a block callback; the service does not call it.
struct BlockInfo {
    std::string blockNumber;
    double percentage = 0;
    uint64_t size = 0;
    bool isReply = false;
};

} // namespace Quintrel
