#pragma once

#include "messages/FixedOrderMessage.h"

#include <vector>

namespace Quintrel {

// "listfiles": lists the files of a folder of the device's file storage. A
// reply carries, unless it fails with "error", one entry per file in
// "files"; each entry is a ListFiles that uses only the entry names
// ("name", "size", "creationdate", "modifieddate", "checksum", "readonly",
// "version").
class QNTL_API ListFiles : public FixedOrderMessage {
public:
    ListFiles();
    std::string CommandName() const override { return "listfiles"; }
    // A request without "path" is written as nothing at all.
    std::string ToNetworkFormat(bool isRequest) const override;
    // "path" is required in both directions ("Path is required").
    bool FromNetworkFormat(bool isRequest, const std::string& text, std::string& error) override;
    Message* Instantiate() const override { return new ListFiles; }

    void AddEntry(const ListFiles& entry) { _entries.push_back(entry); }
    const std::vector<ListFiles>& Entries() const { return _entries; }

    static const char* const* Names();

private:
    std::vector<ListFiles> _entries;
};

} // namespace Quintrel
