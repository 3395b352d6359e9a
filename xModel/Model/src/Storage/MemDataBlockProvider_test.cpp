/*
 * Checks the memory store and its blocks through their public calls: reading to the end, seeking,
 * appending, replacing, listing and writing out the whole set. Each test builds its own store,
 * fills it with put() and reads back through a block, a listing or a stream. The expected texts
 * fix exact formats and messages, so a change of wording or order in the store shows up here.
 */
#include "Storage/MemDataBlockProvider.h"

#include "Exceptions/XModelException.h"
#include "Storage/MemDataBlock.h"
#include "Storage/testsupport/StorageTestSupport.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace mem_data_block_provider_test {

using testsupport::readAll;
using testsupport::RecordingListener;

// ASSERT_TRUE leaves only this helper when it fails; the test that called it goes on.
void put(DataBlockProvider& store, const std::string& name, const std::string& bytes)
{
    ASSERT_TRUE(store.writeBlockFromString(name, bytes));
}

std::string text(DataBlock& block)
{
    std::string out;
    char buf[64];
    // The read is an argument of append, so the buffer is filled before append copies from it, and
    // a short last piece adds just the bytes it holds.
    while (block.hasMore())
        out.append(buf, block.read(buf, sizeof buf));
    return out;
}

// Ten bytes asked for in fours come as 4, 4 and 2: a short read is normal, and only a read that
// finds nothing throws.
TEST(MemDataBlock, TenBytesReadInFoursThenEndOfBlock)
{
    MemDataBlockProvider store;
    put(store, "b", "0123456789");
    auto block = store.openRead("b");
    char buf[4];
    EXPECT_EQ(block->read(buf, 4), 4u);
    EXPECT_EQ(block->read(buf, 4), 4u);
    EXPECT_EQ(block->read(buf, 4), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_FALSE(block->hasMore());
    EXPECT_THROW(block->read(buf, 4), XModelException);
    // The returned block is dropped at once, which leaves an existing block of 0 bytes.
    store.openWrite("empty");
    EXPECT_THROW(store.openRead("empty")->read(buf, 1), XModelException) << "nothing to read in 0 bytes";
}

// Reading onto a text takes what read() takes, and a read at the end leaves
// the text as it was.
TEST(MemDataBlock, ReadAppendTakesWhatReadTakes)
{
    MemDataBlockProvider store;
    put(store, "b", "0123456789");
    auto block = store.openRead("b");
    // The cast holds because this store opens a plain name as a MemDataBlock.
    auto& mem = static_cast<MemDataBlock&>(*block);
    std::string out = ">";
    const std::pair<std::uint32_t, std::uint32_t> reads[] = {{4, 4}, {4, 4}, {4, 2}}; // asked, taken
    for (const auto& [asked, taken] : reads)
        EXPECT_EQ(mem.readAppend(out, asked), taken);
    EXPECT_EQ(out, ">0123456789");
    EXPECT_THROW(mem.readAppend(out, 4), XModelException);
    EXPECT_EQ(out, ">0123456789");
    EXPECT_FALSE(mem.hasMore());
}

TEST(MemDataBlock, SeekUpToTheSizeAndWritesAlwaysAppend)
{
    MemDataBlockProvider store;
    auto w = store.openWrite("b");
    w->write("abc", 3);
    auto* mem = static_cast<MemDataBlock*>(w.get());
    EXPECT_EQ(mem->seek(0), 0u);
    // Although the position is 0, "de" goes behind "abc". Writing at the position would have left
    // "dec".
    w->write("de", 2);
    // 5 is the size by now: the end is a valid position with nothing more to read, while 6 in the
    // next step is refused.
    EXPECT_EQ(mem->seek(5), 5u);
    EXPECT_FALSE(w->hasMore());
    try {
        mem->seek(6);
        ADD_FAILURE() << "seek past the size";
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "End of block");
    }
    EXPECT_TRUE(w->isWriteMode());
    w.reset();
    EXPECT_EQ(readAll(store, "b"), "abcde");
}

TEST(MemDataBlockProvider, OpenWriteEmptiesAndClosingTellsListeners)
{
    MemDataBlockProvider store;
    RecordingListener listener;
    store.addListener(&listener);
    put(store, "b", "long old text");
    {
        auto w = store.openWrite("b");
        // The one event so far comes from put(); the second arrives when the writer goes out of
        // scope at the brace below.
        EXPECT_TRUE(listener.events.size() == 1) << "told only when closed";
        w->write("new", 3);
    }
    EXPECT_EQ(readAll(store, "b"), "new");
    EXPECT_EQ(listener.events, (std::vector<std::string>{"written b", "written b"}));
    EXPECT_EQ(store.openWrite(""), nullptr);
    EXPECT_EQ(store.openRead(""), nullptr);
    try {
        store.openRead("missing");
        ADD_FAILURE() << "missing block opened";
    } catch (const XModelException& e) {
        EXPECT_STREQ(e.what(), "Resource not found");
    }
}

// The store takes the caller's bytes as its own: the caller's vector is left
// empty, a block open on the name reads the new bytes, and an empty name is
// refused as openWrite refuses it.
TEST(MemDataBlockProvider, ReplaceBlockTakesTheBytesOver)
{
    MemDataBlockProvider store;
    put(store, "b", "long old text");
    // This reader stays open across the replacement, standing at position 5 of the 13 old bytes.
    auto reader = store.openRead("b");
    char first[5];
    ASSERT_EQ(reader->read(first, 5), 5u);

    std::vector<char> bytes{'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};
    ASSERT_TRUE(store.replaceBlock("b", std::move(bytes)));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(readAll(store, "b"), "new bytes");
    EXPECT_EQ(reader->size(), 9u);
    char rest[16];
    // Of the 9 new bytes, those at 5 to 8 are left, so a request for 16 gives the 4 bytes "ytes".
    ASSERT_EQ(reader->read(rest, sizeof rest), 4u) << "the open block goes on from its position in the new bytes";
    EXPECT_EQ(std::string(rest, 4), "ytes");

    std::vector<char> refused{'x'};
    EXPECT_FALSE(store.replaceBlock("", std::move(refused)));
    EXPECT_EQ(store.blockCount(), 1u);
}

TEST(MemDataBlockProvider, ListingText)
{
    MemDataBlockProvider empty;
    EXPECT_EQ(text(*empty.openRead("*")), "Free space unknown\n");

    MemDataBlockProvider store;
    put(store, "/dir", "12");
    put(store, "/dir/x", "123");
    put(store, "Zeta", "1");
    // No block is called "/anything", so all three are listed. They come in byte order, where '/'
    // sorts before 'Z', and their time of 0 prints as the start of 1970.
    EXPECT_EQ(text(*store.openRead("/anything/*")), "Free space unknown\n"
                                                    "/dir\t2\tRW\t1970-01-01 00:00:00\n"
                                                    "/dir/x\t3\tRW\t1970-01-01 00:00:00\n"
                                                    "Zeta\t1\tRW\t1970-01-01 00:00:00\n");
    EXPECT_EQ(text(*store.openRead("/dir/*")), "Free space unknown\n/dir\t2\tRW\t1970-01-01 00:00:00\n")
        << "a folder name that is itself a block lists that block alone";

    // The list starts with an entry of its own to show that listBlocks() replaces the content
    // instead of adding to it.
    std::list<DataBlockEntry> entries{{"stale", 1, true, true, 9}};
    EXPECT_TRUE(store.listBlocks(entries, "/dir/x"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().name, "/dir/x");
    EXPECT_EQ(entries.front().size, 3u);

    // The folder is printed first although it stands second in the list. 86400 seconds are one
    // day, hence January 2nd, and the fourth value turns "RW" into "R".
    const std::list<DataBlockEntry> mixed{{"f", 86400, false, true, 5}, {"sub", 0, true, false, 0}};
    EXPECT_EQ(DataBlockProvider::listingText(mixed, true, 42), "Free space 42 bytes\n"
                                                               "<FOLDER> sub\t0\tRW\t1970-01-01 00:00:00\n"
                                                               "f\t5\tR\t1970-01-02 00:00:00\n");
}

// The blocks are stored as "b", "B", "a" and must come out as "B", "a", "b", since capitals sort
// before small letters byte-wise.
TEST(MemDataBlockProvider, BlockSetInByteOrder)
{
    MemDataBlockProvider store;
    put(store, "b", "lower");
    put(store, "B", "UP");
    store.openWrite("a"); // an empty block is part of the set
    MemoryStream stream;
    store.write(stream);

    stream.rewind();
    EXPECT_EQ(stream.readUInt32(), 3u);
    std::vector<std::pair<std::string, std::string>> got;
    for (int i = 0; i < 3; ++i) {
        MString name;
        stream.readMString(name);
        MBlock bytes;
        stream.readBlock(bytes);
        got.emplace_back(name, std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"B", "UP"}, {"a", ""}, {"b", "lower"}}));
    // The reads must end exactly at the end of the stream, so nothing follows the last block.
    EXPECT_EQ(stream.readPosition(), stream.size());
}

// A missing and an empty block look the same to the caller: false, one warning, and the output
// text untouched.
TEST(DataBlockProvider, ReadBlockToStringWarnsAndKeepsTheOutputForMissingOrEmptyBlocks)
{
    MemDataBlockProvider store;
    auto writer = std::make_shared<testsupport::CollectingWriter>();
    store.setLogWriter(writer);
    store.openWrite("empty");
    std::string out = "kept";
    EXPECT_FALSE(store.readBlockToString("empty", out));
    EXPECT_FALSE(store.readBlockToString("missing", out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(writer->lines, (std::vector<std::string>{"Warning|No data for 'empty'", "Warning|No data for 'missing'"}));
    // The length is given because the literal alone would end at its zero byte. The block keeps
    // all 3 bytes, and so does the text read back.
    put(store, "b", std::string("x\0y", 3));
    EXPECT_TRUE(store.readBlockToString("b", out));
    EXPECT_EQ(out, std::string("x\0y", 3));
}

} // namespace mem_data_block_provider_test
} // namespace XModel
