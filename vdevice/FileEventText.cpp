#include "FileEventText.h"

#include "discovery/ListFilesItem.h"
#include "services/PutFileInfo.h"

#include <cmath>
#include <sstream>

using namespace Quintrel;

namespace {

void Column(std::string& line, const std::string& value, std::size_t width)
{
    line += value;
    if (value.size() < width)
        line.append(width - value.size(), ' ');
}

std::string Optional(bool present, const std::string& value)
{
    return present ? value : std::string("NA");
}

} // namespace

std::string FileEventText::DefaultNumber(double value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

std::string FileEventText::WholePercent(double percent)
{
    return DefaultNumber(std::floor(percent));
}

std::string FileEventText::TransferMessage(const std::string& prefix, const PutFileInfo& info)
{
    std::string line = prefix + info.path + " state:" + info.state;
    if (!info.length.empty())
        line += " length:" + info.length;
    if (!info.blocksize.empty())
        line += " blocksize:" + info.blocksize;
    if (!info.checksum.empty())
        line += " checksum:" + info.checksum;
    if (!info.error.empty())
        line += " error:" + info.error;
    return line + ")";
}

std::string FileEventText::BlockMessage(const BlockInfo& info)
{
    std::string line = std::string("QND615I Received block ") + (info.isReply ? "reply" : "request") +
                       " (no: " + info.blockNumber;
    if (!info.isReply)
        line += " size:" + std::to_string(info.size);
    return line + ")(percentage: " + WholePercent(info.percentage) + "%)";
}

std::string FileEventText::ListFilesHeader()
{
    std::string line;
    Column(line, "FileName", 35);
    Column(line, "Size", 15);
    Column(line, "Created", 15);
    Column(line, "Modified", 15);
    Column(line, "Checksum", 20);
    Column(line, "Version", 8);
    Column(line, "Readonly", 8);
    return line;
}

std::string FileEventText::ListFilesEntry(const ListFilesItem& item)
{
    std::string line;
    Column(line, item.name, 35);
    Column(line, std::to_string(item.size), 15);
    Column(line, Optional(item.hasCreationDate, std::to_string(item.creationDate)), 15);
    Column(line, Optional(item.hasModificationDate, std::to_string(item.modificationDate)), 15);
    // Entry checksums are wider than their header: a Base64 or hex digest
    // fits without shifting the last two columns.
    Column(line, Optional(item.hasChecksum, item.checksum), 34);
    Column(line, Optional(item.hasVersion, item.version), 8);
    Column(line, item.hasReadOnly ? (item.readOnly ? "Yes" : "No") : "NA", 8);
    return line;
}
