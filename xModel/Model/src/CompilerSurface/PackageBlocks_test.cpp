/*
 * Checks the sample rate, latency and plain text blocks against a store in memory, both the text
 * that is stored and the value read back. Bad rates are sorted by the exception they must raise,
 * and the last test also covers refused writes.
 */
#include "CompilerSurface/PackageBlocks.h"

#include "CompilerSurface/BlockNames.h"
#include "CompilerSurface/testsupport/RefusingStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace XModel {
namespace {

std::string storedText(const std::shared_ptr<RefusingStore>& store, const std::string& name)
{
    std::string text;
    store->readBlockToString(name, text);
    return text;
}

TEST(PackageBlocksTest, TheSampleRateIsReadFromItsBlockOr48000)
{
    // An empty optional means that no block is written at all, which differs from an empty block:
    // the first gives 48000, the second throws.
    struct Case {
        std::optional<std::string> block;
        std::uint32_t rate;
    } cases[] = {
        {std::nullopt, 48000},
        {"44100", 44100},
        {"  96000 Hz", 96000},
        {"4294967295", 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block.value_or("(none)"));
        auto store = std::make_shared<RefusingStore>();
        if (c.block) {
            ASSERT_TRUE(writeBlock(store, dataBlockKeySampleRate(), *c.block));
        }
        EXPECT_EQ(readSampleRate(store), c.rate);
    }
}

TEST(PackageBlocksTest, ASampleRateWithoutA32BitNumberThrows)
{
    auto store = std::make_shared<RefusingStore>();
    // One past the 32-bit range, a number too long even for 64 bits, and a sign that the parser
    // would accept by wrapping. They fail at different points but must raise the same exception.
    for (const char* text : {"4294967296", "99999999999999999999999", "-1"}) {
        ASSERT_TRUE(writeBlock(store, dataBlockKeySampleRate(), text));
        EXPECT_THROW(readSampleRate(store), std::out_of_range) << text;
    }
    // The number has to come first: "Hz 48000" has digits but does not start with them.
    for (const char* text : {"", "Hz 48000", "x"}) {
        ASSERT_TRUE(writeBlock(store, dataBlockKeySampleRate(), text));
        EXPECT_THROW(readSampleRate(store), std::invalid_argument) << text;
    }
}

TEST(PackageBlocksTest, WritersStoreDecimalTextAndSayWhenTheStoreRefuses)
{
    auto store = std::make_shared<RefusingStore>();
    EXPECT_TRUE(writeSampleRate(store, 96000));
    EXPECT_EQ(storedText(store, dataBlockKeySampleRate()), "96000");
    EXPECT_EQ(readSampleRate(store), 96000u);
    EXPECT_TRUE(writeLatency(store, -1));
    EXPECT_EQ(storedText(store, dataBlockKeyLatency()), "-1");
    EXPECT_TRUE(writeLatency(store, 0));
    EXPECT_EQ(storedText(store, dataBlockKeyLatency()), "0");
    EXPECT_TRUE(writeBlock(store, dataBlockKeyCompilerLogs(), "log text"));
    EXPECT_EQ(storedText(store, dataBlockKeyCompilerLogs()), "log text");

    // A refused write leaves the block as it was.
    store->refusing = true;
    EXPECT_FALSE(writeLatency(store, 7));
    EXPECT_FALSE(writeSampleRate(store, 44100));
    EXPECT_FALSE(writeBlock(store, "/New", "x"));
    // These are the values of the last accepted writes, 0 and 96000, not the refused 7 and 44100.
    EXPECT_EQ(storedText(store, dataBlockKeyLatency()), "0");
    EXPECT_EQ(readSampleRate(store), 96000u);
    EXPECT_FALSE(store->hasDataBlock("/New"));
    EXPECT_FALSE(writeBlock(nullptr, "/New", "x"));
}

} // namespace
} // namespace XModel
