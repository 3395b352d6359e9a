#include "services/IFileTransferService.h"

#include <gtest/gtest.h>

using Quintrel::IFileTransferService;

TEST(IFileTransferServiceTest, TransferWordsAreMatchedByteForByte)
{
    for (const char* w : {"block", "putfile", "getfile", "cancelputfile", "deletefile", "freespace", "listfiles",
                          "mkdir", "rmdir"})
        EXPECT_TRUE(IFileTransferService::IsTransferCommand(w)) << w;
    // "fwupdate" goes through the service's word map; case is not folded.
    for (const char* w : {"fwupdate", "Block", "@block", "block ", ""})
        EXPECT_FALSE(IFileTransferService::IsTransferCommand(w)) << w;
}
