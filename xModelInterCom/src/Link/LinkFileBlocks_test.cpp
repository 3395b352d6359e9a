#include "Link/LinkFileBlocks.h"

#include "Exceptions/XModelException.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace XModel {
namespace {

using testsupport::TempFolder;

struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<DataBlockProvider>(const TempFolder&)> make;
};

// A plain memory block, whose bytes are appended from where they lie, and
// a derived one that reads its own way.
const StoreKind kStores[] = {
    {"memory", [](const TempFolder&) { return std::make_unique<MemDataBlockProvider>(); }},
    {"sqlite", [](const TempFolder& t) { return std::make_unique<SQLiteDataBlockProvider>(t.str("s.db")); }},
};

// A chunk read onto a text takes what read() takes; at the end, or once the
// block is deleted, the read throws and leaves the text as it was.
TEST(WatchedReadBlock, ReadAppendTakesChunksAndLeavesTheTextWholeOnFailure)
{
    for (const StoreKind& kind : kStores) {
        SCOPED_TRACE(kind.name);
        TempFolder tmp;
        auto store = kind.make(tmp);
        ASSERT_TRUE(store->writeBlockFromString("/f", "0123456789"));
        WatchedReadBlock block(*store, "/f");
        EXPECT_EQ(block.size(), 10u);
        std::string out = ">";
        const std::pair<std::uint32_t, std::uint32_t> reads[] = {{4, 4}, {4, 4}, {4, 2}}; // asked, taken
        for (const auto& [asked, taken] : reads)
            EXPECT_EQ(block.readAppend(out, asked), taken);
        EXPECT_EQ(out, ">0123456789");
        EXPECT_THROW(block.readAppend(out, 4), XModelException);
        EXPECT_EQ(out, ">0123456789");

        WatchedReadBlock again(*store, "/f");
        std::string first;
        EXPECT_EQ(again.readAppend(first, 3), 3u);
        store->deleteDataBlock("/f");
        EXPECT_THROW(again.readAppend(first, 3), XModelException);
        EXPECT_EQ(first, "012");
    }
}

} // namespace
} // namespace XModel
