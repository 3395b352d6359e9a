#pragma once

#include <cstdint>
#include <string>

namespace Quintrel {

// One entry of a folder listing ("listfiles").
struct ListFilesItem {
    std::string name;
    bool hasVersion = false;
    std::string version;
    int64_t size = 0;
    bool hasCreationDate = false;
    int64_t creationDate = 0; // seconds since 1970 UTC
    bool hasModificationDate = false;
    int64_t modificationDate = 0;
    bool hasChecksum = false;
    std::string checksum;
    bool hasReadOnly = false;
    bool readOnly = false;
};

} // namespace Quintrel
