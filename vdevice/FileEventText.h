#pragma once

#include <string>

namespace Quintrel {
struct BlockInfo;
struct ListFilesItem;
struct PutFileInfo;
} // namespace Quintrel

// The texts the console prints for file transfer messages and file
// listings. Kept apart from the printers so that the exact layouts can be
// checked without a network.
class FileEventText {
public:
    // A percentage rounded down and written like any other double (37.9 -> 37).
    static std::string WholePercent(double percent);
    // A double as a text stream writes it by default (six significant digits).
    static std::string DefaultNumber(double value);

    // prefix + path + " state:" + state, then length, blocksize, checksum and
    // error where present, and ")".
    static std::string TransferMessage(const std::string& prefix, const Quintrel::PutFileInfo& info);
    // "QND615I Received block ..." for a block request or reply.
    static std::string BlockMessage(const Quintrel::BlockInfo& info);

    // The header line and one entry line of a "listfiles" table: every column
    // left-aligned and padded, a longer value written whole.
    static std::string ListFilesHeader();
    static std::string ListFilesEntry(const Quintrel::ListFilesItem& item);
};
