// What every block store shares, run over each of them.
#include "Storage/FileDataBlockProvider.h"
#include "Storage/MemDataBlockProvider.h"
#include "Storage/SQLiteDataBlockProvider.h"
#include "Storage/XMemDataBlockProvider.h"
#include "Storage/testsupport/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace XModel {
namespace {

using testsupport::readAll;
using testsupport::RecordingListener;
using testsupport::TempFolder;

struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<DataBlockProvider>(const TempFolder&)> make;
};

const StoreKind kStores[] = {
    {"memory", [](const TempFolder&) { return std::make_unique<MemDataBlockProvider>(); }},
    {"tree", [](const TempFolder&) { return std::make_unique<XMemDataBlockProvider>(); }},
    {"sqlite", [](const TempFolder& t) { return std::make_unique<SQLiteDataBlockProvider>(t.str("s.db")); }},
    {"folder", [](const TempFolder& t) { return std::make_unique<FileDataBlockProvider>(t.str("root"), false); }},
};

TEST(DataBlockStores, RenameNeverReplacesATargetAndListenersHearOnlyOfChanges)
{
    for (const auto& kind : kStores) {
        SCOPED_TRACE(kind.name);
        TempFolder tmp;
        auto store = kind.make(tmp);
        ASSERT_TRUE(store->writeBlockFromString("a", "A"));
        ASSERT_TRUE(store->writeBlockFromString("b", "B"));
        RecordingListener listener;
        store->addListener(&listener);
        store->renameDataBlock("a", "b");       // onto an existing name
        store->renameDataBlock("missing", "c"); // from a missing name
        store->deleteDataBlock("missing");
        EXPECT_EQ(listener.events, std::vector<std::string>{}) << "nothing happened";
        EXPECT_EQ(readAll(*store, "a"), "A");
        EXPECT_EQ(readAll(*store, "b"), "B") << "the existing target is whole";
        store->renameDataBlock("a", "c");
        store->deleteDataBlock("b");
        std::vector<std::string> told;
        for (const auto& e : listener.events)
            if (e != "changed")
                told.push_back(e);
        EXPECT_EQ(told, (std::vector<std::string>{"renamed a>c", "deleted b"}));
        EXPECT_FALSE(store->hasDataBlock("a"));
        EXPECT_FALSE(store->hasDataBlock("b"));
        EXPECT_EQ(readAll(*store, "c"), "A");
        store->removeListener(&listener);
    }
}

} // namespace
} // namespace XModel
