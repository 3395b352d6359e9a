// What every block store shares, run over each of them.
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
using testsupport::storeKinds;
using testsupport::TempFolder;

TEST(DataBlockStores, RenameNeverReplacesATargetAndListenersHearOnlyOfChanges)
{
    for (const auto& kind : storeKinds()) {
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

// Handing bytes over is a write of them: the same block afterwards and the
// same word to listeners, on a new name and over an existing one.
TEST(DataBlockStores, ReplaceBlockActsAsAWriteOfItsBytes)
{
    for (const auto& kind : storeKinds()) {
        SCOPED_TRACE(kind.name);
        TempFolder tmp;
        auto store = kind.make(tmp);
        ASSERT_TRUE(store->writeBlockFromString("old", "a long old text"));
        RecordingListener listener;
        store->addListener(&listener);
        struct Case {
            const char* name;
            std::string bytes;
        };
        const Case cases[] = {{"new", "fresh"}, {"old", "xy"}, {"old", std::string("\0\1\377", 3)}, {"old", ""}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " <- " + std::to_string(c.bytes.size()) + " bytes");
            listener.events.clear();
            std::vector<char> given(c.bytes.begin(), c.bytes.end());
            ASSERT_TRUE(store->replaceBlock(c.name, std::move(given)));
            EXPECT_TRUE(store->hasDataBlock(c.name));
            // An empty block reads as none, which leaves readAll's default.
            EXPECT_EQ(readAll(*store, c.name), c.bytes.empty() ? "<missing>" : c.bytes);
            std::vector<std::string> told;
            for (const auto& e : listener.events)
                if (e != "changed")
                    told.push_back(e);
            EXPECT_EQ(told, std::vector<std::string>{"written " + std::string(c.name)});
        }
        store->removeListener(&listener);
    }
}

} // namespace
} // namespace XModel
