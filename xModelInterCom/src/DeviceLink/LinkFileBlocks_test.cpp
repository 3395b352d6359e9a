#include "DeviceLink/LinkFileBlocks.h"

#include "Exceptions/XModelException.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace XModel {
namespace {

using testsupport::TempFolder;

// A chunk read onto a text takes what read() takes; at the end, or once the
// block is deleted, the read throws and leaves the text as it was.
TEST(WatchedReadBlock, ReadAppendTakesChunksAndLeavesTheTextWholeOnFailure)
{
    for (const auto& kind : testsupport::storeKinds()) {
        SCOPED_TRACE(kind.name);
        TempFolder tmp;
        auto store = kind.make(tmp);
        ASSERT_TRUE(store->writeBlockFromString("f", "0123456789"));
        WatchedReadBlock block(*store, "f");
        EXPECT_EQ(block.size(), 10u);
        std::string out = ">";
        const std::pair<std::uint32_t, std::uint32_t> reads[] = {{4, 4}, {4, 4}, {4, 2}}; // asked, taken
        for (const auto& [asked, taken] : reads)
            EXPECT_EQ(block.readAppend(out, asked), taken);
        EXPECT_EQ(out, ">0123456789");
        EXPECT_THROW(block.readAppend(out, 4), XModelException);
        EXPECT_EQ(out, ">0123456789");

        WatchedReadBlock again(*store, "f");
        std::string first;
        EXPECT_EQ(again.readAppend(first, 3), 3u);
        store->deleteDataBlock("f");
        EXPECT_THROW(again.readAppend(first, 3), XModelException);
        EXPECT_EQ(first, "012");
    }
}

} // namespace
} // namespace XModel
