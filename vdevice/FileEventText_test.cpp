#include "FileEventText.h"

#include "discovery/ListFilesItem.h"
#include "services/PutFileInfo.h"

#include <gtest/gtest.h>

using namespace Quintrel;

namespace {

TEST(FileEventText, Percentages)
{
    const std::pair<double, const char*> whole[] = {{37.9, "37"}, {100, "100"}, {0, "0"}, {99.999, "99"}};
    for (const auto& [value, text] : whole)
        EXPECT_EQ(FileEventText::WholePercent(value), text) << value;
    const std::pair<double, const char*> plain[] = {{12.5, "12.5"}, {100.0 / 3, "33.3333"}, {100, "100"}};
    for (const auto& [value, text] : plain)
        EXPECT_EQ(FileEventText::DefaultNumber(value), text) << value;
}

TEST(FileEventText, TransferMessageWritesOnlyThePartsThatArePresent)
{
    PutFileInfo bare;
    bare.path = "/a.bin";
    bare.state = "begin";
    EXPECT_EQ(FileEventText::TransferMessage("QND613I Received putfile (path:", bare),
              "QND613I Received putfile (path:/a.bin state:begin)");

    PutFileInfo full = bare;
    full.state = "end";
    full.length = "10";
    full.blocksize = "4096";
    full.checksum = "abc";
    full.error = "Checksum mismatch";
    EXPECT_EQ(FileEventText::TransferMessage("QND614I Received getfile (path:", full),
              "QND614I Received getfile (path:/a.bin state:end length:10 blocksize:4096 checksum:abc "
              "error:Checksum mismatch)");

    PutFileInfo someMissing = bare;
    someMissing.checksum = "abc";
    EXPECT_EQ(FileEventText::TransferMessage("P", someMissing), "P/a.bin state:begin checksum:abc)");
}

TEST(FileEventText, BlockRequestsCarryTheirSizeRepliesDoNot)
{
    BlockInfo request;
    request.blockNumber = "3";
    request.size = 4096;
    request.percentage = 37.9;
    EXPECT_EQ(FileEventText::BlockMessage(request), "QND615I Received block request (no: 3 size:4096)(percentage: 37%)");
    BlockInfo reply = request;
    reply.isReply = true;
    EXPECT_EQ(FileEventText::BlockMessage(reply), "QND615I Received block reply (no: 3)(percentage: 37%)");
}

TEST(FileEventText, ListingColumns)
{
    const std::string header = FileEventText::ListFilesHeader();
    EXPECT_EQ(header.size(), 35u + 15 + 15 + 15 + 20 + 8 + 8);
    EXPECT_EQ(header.substr(0, 8), "FileName");
    EXPECT_EQ(header.substr(35, 4), "Size");
    EXPECT_EQ(header.substr(80, 8), "Checksum");
    EXPECT_EQ(header.substr(100, 7), "Version");
    EXPECT_EQ(header.substr(108), "Readonly");

    ListFilesItem bare;
    bare.name = "a.bin";
    bare.size = 12;
    const std::string row = FileEventText::ListFilesEntry(bare);
    // Absent fields read "NA"; the checksum column of an entry is 34 wide.
    EXPECT_EQ(row.size(), 35u + 15 + 15 + 15 + 34 + 8 + 8);
    EXPECT_EQ(row.substr(0, 5), "a.bin");
    EXPECT_EQ(row.substr(35, 2), "12");
    EXPECT_EQ(row.substr(50, 2), "NA");
    EXPECT_EQ(row.substr(65, 2), "NA");
    EXPECT_EQ(row.substr(80, 3), "NA ");
    EXPECT_EQ(row.substr(114, 3), "NA ");
    EXPECT_EQ(row.substr(122), "NA      ");

    ListFilesItem full = bare;
    full.hasCreationDate = full.hasModificationDate = full.hasChecksum = full.hasVersion = full.hasReadOnly = true;
    full.creationDate = 1700000000;
    full.modificationDate = 1700000001;
    full.checksum = "0123456789abcdef0123456789abcdef";
    full.version = "2.5.0";
    full.readOnly = true;
    const std::string filled = FileEventText::ListFilesEntry(full);
    EXPECT_EQ(filled.substr(50, 10), "1700000000");
    EXPECT_EQ(filled.substr(65, 10), "1700000001");
    EXPECT_EQ(filled.substr(80, 34), "0123456789abcdef0123456789abcdef  ");
    EXPECT_EQ(filled.substr(114, 8), "2.5.0   ");
    EXPECT_EQ(filled.substr(122), "Yes     ");

    // A value longer than its column is written whole and shifts the rest.
    ListFilesItem longName = bare;
    longName.name = std::string(40, 'x');
    const std::string shifted = FileEventText::ListFilesEntry(longName);
    EXPECT_EQ(shifted.substr(0, 40), std::string(40, 'x'));
    EXPECT_EQ(shifted.substr(40, 2), "12");
    full.readOnly = false;
    EXPECT_EQ(FileEventText::ListFilesEntry(full).substr(122), "No      ");
}

} // namespace
