#pragma once

#include "messages/ListFiles.h"
#include "discovery/ListFilesItem.h"

#include <vector>

namespace Quintrel {

// The device's answer to "listfiles": "path" and either "error" or "files",
// one object per entry with all seven keys (null where a value is unknown).
class QNTL_API ListFilesReply : public ListFiles {
public:
    std::string ToNetworkFormat(bool isRequest) const override;
    Message* Instantiate() const override { return new ListFilesReply; }

    std::vector<ListFilesItem> items;
};

} // namespace Quintrel
