/*
 * Pins down the byte layout of the model stream and what its readers do when bytes run out. The
 * golden tests write through a stream, or put encodings by pointer, and compare the resulting
 * buffer with literal bytes; the reading tests start from literal bytes laid down by
 * memoryStreamOf. Failure tests look at three things together: the exception, the read position
 * and the read count, since the offset in the message has to agree with where the stream stopped.
 * The hostile cases run each reader on a target with a known old value, so a half-finished result
 * would show.
 */
#include "Exceptions/ModelExceptions.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace XModel {
namespace {

using Bytes = std::vector<unsigned char>;

// The bytes go in through writeRaw with no length prefix, so the first read starts at bytes[0]
// with a read count of 0.
MemoryStream memoryStreamOf(const Bytes& bytes)
{
    MemoryStream s(0);
    s.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return s;
}

// One golden case: `write` runs on a fresh stream through the ModelStream interface, and `bytes`
// is the whole buffer it must leave. `name` only labels a failure.
struct WriteCase {
    const char* name;
    std::function<void(ModelStream&)> write;
    Bytes bytes;
};

TEST(ModelStreamGolden, WritesEveryItemBigEndian)
{
    // Worked values: -2 as Int16 is the bit pattern 0xFFFE, so FF FE; 1.0f is 0x3F800000; -2.0 has
    // the sign bit and exponent field 0x400, so its top byte is C0 and the rest are zero. The
    // MString literal is split in two because "\xF8C" would be read as one hex escape.
    const WriteCase cases[] = {
        {"ULong 0x01020304", [](ModelStream& s) { s.writeUInt32(0x01020304); }, {0x01, 0x02, 0x03, 0x04}},
        {"Int8 -1", [](ModelStream& s) { s.writeInt8(-1); }, {0xFF}},
        {"Int16 -2", [](ModelStream& s) { s.writeInt16(-2); }, {0xFF, 0xFE}},
        {"UInt16 258", [](ModelStream& s) { s.writeUInt16(258); }, {0x01, 0x02}},
        {"Int32 -2", [](ModelStream& s) { s.writeInt32(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"Int64 1", [](ModelStream& s) { s.writeInt64(1); }, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"UInt64", [](ModelStream& s) { s.writeUInt64(0x0102030405060708ull); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Float 1.0", [](ModelStream& s) { s.writeFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"Double -2.0", [](ModelStream& s) { s.writeDouble(-2.0); }, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"String abc", [](ModelStream& s) { s.writeString("abc"); }, {0, 0, 0, 3, 0x61, 0x62, 0x63}},
        {"empty String", [](ModelStream& s) { s.writeString(""); }, {0, 0, 0, 0}},
        {"MString keeps the 0xF8 byte raw", [](ModelStream& s) { s.writeMString(MString("\xF8" "C")); },
         {0, 0, 0, 2, 0xF8, 0x43}},
        {"Block with a zero byte",
         [](ModelStream& s) {
             const unsigned char b[] = {0, 9};
             s.writeBlock(MBlock(b, 2));
         },
         {0, 0, 0, 2, 0, 9}},
        {"DString a and empty", [](ModelStream& s) { s.writeMDString(MDString{"a", ""}); },
         {0, 0, 0, 2, 0, 0, 0, 1, 0x61, 0, 0, 0, 0}},
    };
    for (const WriteCase& c : cases) {
        // The 100 is room, not content: size and buffer below must show only the bytes written.
        MemoryStream s(100);
        c.write(s);
        EXPECT_EQ(s.buffer(), c.bytes) << c.name;
        EXPECT_EQ(s.writeCount(), c.bytes.size()) << c.name;
        EXPECT_EQ(s.size(), c.bytes.size()) << c.name;
    }
}

TEST(ModelStreamGolden, DirectAppendsGrowARoomTooSmallForThem)
{
    // Room for one byte, so the first append already has to grow the buffer before it stores
    // anything.
    MemoryStream s(1);
    s.appendString("abc");
    // The argument's type sets the width; without the cast, 258 would be an int and not a two-byte
    // value.
    s.appendFixed(static_cast<std::uint16_t>(258));
    s.appendDouble(-2.0);
    s.appendString("");
    // 7 bytes for "abc", 2 for 258, 8 for the double and 4 for the empty text's count make the 21
    // checked below.
    EXPECT_EQ(s.buffer(), (Bytes{0, 0, 0, 3, 0x61, 0x62, 0x63, 0x01, 0x02, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.writeCount(), 21u);
}

// The encodings put by pointer are the bytes of the stream's writes, and a
// run of them put into room the stream makes is in it at once.
TEST(ModelStreamGolden, EncodingsPutByPointerAreTheStreamsBytes)
{
    // The run put here takes 1 + 2 + 4 + 8 + 4 + 8 + 7 + 4 = 38 bytes, well inside the 64.
    unsigned char bytes[64] = {};
    // Each put returns the end of what it put, which is where the next one starts; dropping a
    // result would overwrite the previous field.
    unsigned char* end = putFixed(bytes, std::uint8_t{0xAB});
    end = putFixed(end, std::uint16_t{258});
    end = putFixed(end, 0x01020304u);
    end = putFixed(end, std::uint64_t{0x0102030405060708ull});
    end = putNumber(end, 1.0f);
    end = putNumber(end, -2.0);
    end = putText(end, "abc");
    end = putText(end, "");
    // The same values in the same order through the virtual writes, as the reference for the
    // pointer version.
    MemoryStream written(0);
    written.writeUInt8(0xAB);
    written.writeUInt16(258);
    written.writeUInt32(0x01020304u);
    written.writeUInt64(0x0102030405060708ull);
    written.writeFloat(1.0f);
    written.writeDouble(-2.0);
    written.writeString("abc");
    written.writeString("");
    EXPECT_EQ(Bytes(bytes, end), written.buffer());
    EXPECT_EQ(textSize("abc"), 7u);
    // The offsets are the running sums of the widths before them: 1, 3, 7, 15, 19. Several are
    // odd, which works because takeFixed copies with memcpy and needs no alignment.
    EXPECT_EQ(takeFixed<std::uint8_t>(bytes), 0xABu);
    EXPECT_EQ(takeFixed<std::uint16_t>(bytes + 1), 258u);
    EXPECT_EQ(takeFixed<std::uint32_t>(bytes + 3), 0x01020304u);
    EXPECT_EQ(takeFixed<std::uint64_t>(bytes + 7), 0x0102030405060708ull);
    EXPECT_EQ(takeNumber<float>(bytes + 15), 1.0f);
    EXPECT_EQ(takeNumber<double>(bytes + 19), -2.0);

    // Starts too small even for the 5 bytes of "x", so the room asked for next follows content
    // that has already grown the buffer.
    MemoryStream s(2);
    s.appendString("x");
    // The pointer is filled before the next append, because an append that grows the buffer may
    // move it.
    unsigned char* room = s.appendRoom(static_cast<std::size_t>(end - bytes));
    EXPECT_EQ(s.size(), 5u + static_cast<std::uint32_t>(end - bytes)) << "the room counts at once";
    std::memcpy(room, bytes, static_cast<std::size_t>(end - bytes));
    // Must land behind the 38 reserved bytes, which shows that the room moved the end of the
    // stream: 5 + 38 + 2 = 45 bytes in all.
    s.appendFixed(std::uint16_t{7});
    Bytes expected{0, 0, 0, 1, 'x'};
    expected.insert(expected.end(), bytes, end);
    expected.insert(expected.end(), {0, 7});
    EXPECT_EQ(s.buffer(), expected);
    EXPECT_EQ(s.writeCount(), expected.size());
    // A request for nothing still answers a pointer, the current end, and leaves the content
    // alone.
    EXPECT_EQ(s.appendRoom(0), s.data() + s.size()) << "no room asked, none made";
    EXPECT_EQ(s.buffer(), expected);
}

// The short copy of the texts it puts gives memcpy's bytes at every length
// around its forms' edges, and nothing past the run.
TEST(ModelStreamGolden, ShortCopiesAreWholeAtEveryLength)
{
    // 80 bytes reach past 64, where copyShort hands over to memcpy. The values run from 1 to 80,
    // so a zero in the target can only be a byte that was not written.
    unsigned char from[80];
    for (std::size_t i = 0; i < sizeof from; ++i)
        from[i] = static_cast<unsigned char>(i + 1);
    // Crosses each change of form: after 3, 7, 16, 32 and 64. With 5 bytes, for example,
    // copyEnds<4> copies bytes 0 to 3 and 1 to 4, and the overlap covers the run.
    for (std::size_t count = 0; count <= sizeof from; ++count) {
        // One byte longer than the longest run, so that to[count] exists even at count 80.
        unsigned char to[sizeof from + 1] = {};
        copyShort(to, from, count);
        EXPECT_EQ(Bytes(to, to + count), Bytes(from, from + count)) << count;
        EXPECT_EQ(to[count], 0) << count;
    }
}

TEST(ModelStreamGolden, ReadsBackWhatItWrites)
{
    // Limits of each integer type, to catch a sign or width lost on the way. Nothing in the stream
    // marks a value's type, so the reads below must follow the order of the writes.
    MemoryStream s(0);
    s.writeInt8(-128);
    s.writeUInt8(255);
    s.writeInt16(-32768);
    s.writeUInt16(65535);
    s.writeInt32(std::numeric_limits<std::int32_t>::min());
    s.writeUInt32(0xFFFFFFFF);
    s.writeInt64(std::numeric_limits<std::int64_t>::min());
    s.writeUInt64(0xFFFFFFFFFFFFFFFFull);
    s.writeFloat(-0.5f);
    s.writeDouble(1e300);
    // The explicit length keeps the zero byte and the "b"; a plain literal would stop at the zero.
    s.writeString(std::string("a\0b", 3));
    EXPECT_EQ(s.readInt8(), -128);
    EXPECT_EQ(s.readUInt8(), 255);
    EXPECT_EQ(s.readInt16(), -32768);
    EXPECT_EQ(s.readUInt16(), 65535);
    EXPECT_EQ(s.readInt32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(s.readUInt32(), 0xFFFFFFFFu);
    EXPECT_EQ(s.readInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(s.readUInt64(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(s.readFloat(), -0.5f);
    EXPECT_EQ(s.readDouble(), 1e300);
    std::string text;
    s.readString(text);
    EXPECT_EQ(text, std::string("a\0b", 3));
    // With no rewind or count reset, position and count move together and both end at the full 49
    // bytes.
    EXPECT_EQ(s.readCount(), s.size());
    EXPECT_EQ(s.readPosition(), s.size());
}

TEST(ModelStreamEnd, ShortFixedReadsMoveToTheEndAndNameIt)
{
    // After the first byte two are left, and a UInt32 needs four. The read consumes those two, so
    // the offset named is 3, not the 1 at which it began.
    MemoryStream s = memoryStreamOf({0xAA, 0x01, 0x02});
    EXPECT_EQ(s.readUInt8(), 0xAA);
    try {
        s.readUInt32();
        // FAIL records the failure and returns from the test, so the catch below does not hide a
        // missing exception.
        FAIL() << "no exception";
    } catch (const ModelStreamReadException& e) {
        EXPECT_STREQ(e.what(), "Stream read error at offset 3");
    }
    EXPECT_EQ(s.readPosition(), 3u);
    EXPECT_EQ(s.readCount(), 3u);
}

TEST(ModelStreamEnd, AShortByteReadLeavesThePosition)
{
    MemoryStream s = memoryStreamOf({0x01});
    s.readUInt8();
    // At the very end there is nothing left to move over, so position and count stay at 1.
    EXPECT_THROW(s.readUInt8(), ModelStreamReadException);
    EXPECT_EQ(s.readPosition(), 1u);
    EXPECT_EQ(s.readCount(), 1u);
}

TEST(ModelStreamEnd, RawReadCopiesWhatIsLeftThenThrows)
{
    MemoryStream s = memoryStreamOf({1, 2, 3, 4, 5});
    // Leaves 3 bytes for a request of 5: out becomes 3, 4, 5 and keeps its last two zeros.
    s.skip(2);
    unsigned char out[5] = {0, 0, 0, 0, 0};
    try {
        s.readRaw(out, 5);
        FAIL() << "no exception";
    } catch (const ModelStreamReadException& e) {
        EXPECT_STREQ(e.what(), "Stream read error at offset 5");
    }
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(s.readPosition(), 5u);
}

TEST(ModelStreamEnd, SixtyFourBitReadsGoThroughTheRawRead)
{
    MemoryStream s = memoryStreamOf({1, 2, 3});
    try {
        // Eight bytes wanted and three there: the failure names the end, as for the narrower
        // reads.
        s.readDouble();
        FAIL() << "no exception";
    } catch (const ModelStreamReadException& e) {
        EXPECT_STREQ(e.what(), "Stream read error at offset 3");
    }
}

TEST(ModelStreamEnd, SkipPastTheEndIsRefusedAndChangesNothing)
{
    MemoryStream s = memoryStreamOf({1, 2, 3});
    s.skip(1);
    // Two bytes are left. Unlike a short read, a refused skip consumes nothing, so the skip of 2
    // further down still succeeds.
    EXPECT_THROW(s.skip(3), ModelStreamReadException);
    EXPECT_EQ(s.readPosition(), 1u);
    EXPECT_EQ(s.readCount(), 1u);
    // From position 1 this count would wrap a 32-bit sum to 0, so a check of position + count
    // against the size would let it through.
    EXPECT_THROW(s.skip(0xFFFFFFFFu), ModelStreamReadException);
    s.skip(2);
    EXPECT_EQ(s.readPosition(), 3u);
}

TEST(ModelStreamUntil, ReadsUpToAndIncludingTheDelimiter)
{
    MemoryStream s = memoryStreamOf({0x41, 0x42, 0x0A, 0x43});
    // Old content shows that the line replaces the target and is not appended to it.
    std::string line = "old";
    s.readUntil(line, '\n');
    EXPECT_EQ(line, "AB\n");
    EXPECT_EQ(s.readUInt8(), 0x43);

    MemoryStream none = memoryStreamOf({0x41, 0x42});
    // With no delimiter the search runs into the end, which counts as a failed read and not as a
    // last line.
    EXPECT_THROW(none.readUntil(line, '\n'), ModelStreamReadException);

    // Longer than one collecting chunk.
    Bytes longLine(250, 'x');
    // 251 bytes with the delimiter: ModelStream::readUntil collects these as chunks of 100, 100
    // and 51.
    longLine.push_back('\n');
    MemoryStream big = memoryStreamOf(longLine);
    big.readUntil(line, '\n');
    EXPECT_EQ(line, std::string(250, 'x') + "\n");
}

TEST(ModelStreamMisc, VersionsRewindAndReadCount)
{
    MemoryStream s = memoryStreamOf({1, 2, 3, 4});
    EXPECT_EQ(s.getVersion(0), 19u);
    EXPECT_EQ(s.getVersion(1), 0u);
    EXPECT_EQ(s.getVersion(2), 0xFFFFFFFFu);
    s.readUInt16();
    // Answers the old count and sets the new one without moving the position, so the next read
    // takes the third byte.
    EXPECT_EQ(s.setReadCount(0), 2u);
    s.readUInt8();
    EXPECT_EQ(s.readCount(), 1u);
    // The reverse of setReadCount: the position returns to 0 and the count stays at 1. The two are
    // separate state.
    s.rewind();
    EXPECT_EQ(s.readPosition(), 0u);
    EXPECT_EQ(s.readCount(), 1u);
    EXPECT_EQ(s.readUInt32(), 0x01020304u);
    s.flush();
}

TEST(ModelStreamMisc, ClearEmptiesTheStreamAndKeepsItsRoom)
{
    MemoryStream s(0);
    s.writeString(std::string(200, 'x'));
    // Moves the position and the read count off zero, so that clear has something to reset.
    s.readUInt16();
    // Taken after 204 bytes were written, so equal capacity later means clear kept the grown
    // storage.
    const std::size_t room = s.buffer().capacity();
    s.clear();
    EXPECT_EQ(s.size(), 0u);
    EXPECT_EQ(s.readPosition(), 0u);
    EXPECT_EQ(s.readCount(), 0u);
    EXPECT_EQ(s.writeCount(), 0u);
    EXPECT_EQ(s.buffer().capacity(), room);
    s.writeUInt16(0x0102);
    // New content starts at the front of the kept storage, with nothing of the old text before it.
    EXPECT_EQ(s.buffer(), (Bytes{0x01, 0x02}));
    EXPECT_EQ(s.writeCount(), 2u);
    EXPECT_EQ(s.readUInt16(), 0x0102u);
}

// Lengths and counts from outside that promise more than the stream holds.
struct HostileCase {
    const char* name;
    // The stream's whole content, beginning with the length or count the reader takes first.
    Bytes bytes;
    std::function<bool(MemoryStream&)> readAndKeep; // throws; true when the target kept its value
};

// A reader run on a target that holds `old`: true when it threw and the
// target still holds `old`.
template <class T, class Read>
std::function<bool(MemoryStream&)> keeps(T old, Read read)
{
    // Captures copies, as the returned function outlives this call. Only ModelStreamReadException
    // is caught: an allocation failure from a huge size would escape and fail the test.
    return [old, read](MemoryStream& s) {
        T target = old;
        try {
            read(s, target);
        } catch (const ModelStreamReadException&) {
            return target == old;
        }
        // A reader that returns normally fails the case, even if the target is unchanged.
        return false;
    };
}

TEST(ModelStreamHostile, LengthsBeyondTheBytesLeftFailBeforeAnythingIsSized)
{
    // Promises 4294967295 bytes or items with a single byte behind the count.
    const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 0x41};
    const unsigned char seven[] = {7};
    // The cut list passes its count check, as 2 items need at least 8 bytes and 10 are left. It
    // fails at the second item, which claims 9 bytes with 1 left, after "a" was already read; that
    // partial list must not reach the target.
    const HostileCase cases[] = {
        {"string", huge, keeps(std::string("old"), [](MemoryStream& s, std::string& t) { s.readString(t); })},
        {"block", huge, keeps(MBlock(seven, 1), [](MemoryStream& s, MBlock& t) { s.readBlock(t); })},
        {"string list", huge, keeps(MDString{"old"}, [](MemoryStream& s, MDString& t) { s.readMDString(t); })},
        {"string list whose last item is cut", {0, 0, 0, 2, 0, 0, 0, 1, 0x61, 0, 0, 0, 9, 0x41},
         keeps(MDString{"old"}, [](MemoryStream& s, MDString& t) { s.readMDString(t); })},
        {"string table", huge,
         keeps(std::vector<std::vector<std::string>>{{"old"}},
               [](MemoryStream& s, std::vector<std::vector<std::string>>& t) { s.readStringTable(t); })},
        {"bool list", huge,
         keeps(std::vector<bool>{true}, [](MemoryStream& s, std::vector<bool>& t) { s.readBoolVector(t); })},
    };
    for (const HostileCase& c : cases) {
        MemoryStream s = memoryStreamOf(c.bytes);
        EXPECT_TRUE(c.readAndKeep(s)) << c.name;
        EXPECT_EQ(s.readPosition(), s.size()) << c.name << ": a failed read ends at the end, as a short read does";
    }
}

TEST(ModelStreamHostile, ShortLengthFailureNamesTheEndOffset)
{
    // The length claims 9 bytes and 2 follow. The offset is 6, the end, and not 4, where the text
    // begins.
    MemoryStream s = memoryStreamOf({0, 0, 0, 9, 0x41, 0x42});
    std::string t;
    try {
        s.readString(t);
        FAIL() << "no exception";
    } catch (const ModelStreamReadException& e) {
        EXPECT_STREQ(e.what(), "Stream read error at offset 6");
    }
}

TEST(ModelStreamLists, StringTableAndBoolList)
{
    MemoryStream empty = memoryStreamOf({0, 0, 0, 0});
    // A non-empty target, so a count of 0 has to empty it.
    std::vector<std::vector<std::string>> table{{"x"}};
    empty.readStringTable(table);
    EXPECT_TRUE(table.empty());

    // Two rows: one holding the single text "a", then one with an item count of 0, which stays in
    // the table as an empty row.
    MemoryStream rows = memoryStreamOf({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0x61, 0, 0, 0, 0});
    rows.readStringTable(table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], std::vector<std::string>{"a"});
    EXPECT_TRUE(table[1].empty());

    MemoryStream bools = memoryStreamOf({0, 0, 0, 3, 0, 2, 1});
    // Longer than the list read, to show that old entries do not survive behind the new three. The
    // byte 2 reads as true.
    std::vector<bool> flags{true, true, true, true};
    bools.readBoolVector(flags);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, true}));
}

TEST(ModelStreamNesting, GuardsRefuseRecordsNestedTooDeep)
{
    MemoryStream s(0);
    // Held by pointer because a guard can be neither copied nor moved. Declared after the stream,
    // the guards are released before it goes.
    std::vector<std::unique_ptr<ModelStream::NestingGuard>> guards;
    for (unsigned i = 0; i < ModelStream::kMaxNesting; ++i)
        guards.push_back(std::make_unique<ModelStream::NestingGuard>(s));
    // With 64 guards held, the next is refused. Its constructor throws, so no destructor runs and
    // the depth stays at 64.
    EXPECT_THROW(ModelStream::NestingGuard one(s), ModelStreamReadException);
    // Releasing one guard brings the depth to 63, which leaves room for exactly one more.
    guards.pop_back();
    EXPECT_NO_THROW(ModelStream::NestingGuard one(s));
}

TEST(ModelStreamBase, APlainStreamCountsAndReadsNothingItself)
{
    // Only a concrete stream has bytes; the base keeps the counts and its
    // skip reads one byte at a time.
    ModelStream s;
    s.writeUInt32(5);
    EXPECT_EQ(s.writeCount(), 4u);
    // The base readRaw only counts, so three one-byte reads succeed with no bytes behind them.
    s.skip(3);
    EXPECT_EQ(s.readCount(), 3u);
    EXPECT_EQ(s.getVersion(0), 19u);
}

} // namespace
} // namespace XModel

namespace XModel {
namespace {

TEST(ModelStreamMessages, MessageReaderAndWriterAreMemoryStreams)
{
    StreamOut<MemoryStream> out(100);
    out.writeString("get");
    StreamIn<MemoryStream> in(100);
    // Carries the message over as it stands, 7 bytes for "get", with no further length in front.
    in.writeRaw(out.data(), out.size());
    std::string word;
    in.readString(word);
    EXPECT_EQ(word, "get");
    // The room of 100 is not readable content: after the 7 bytes the stream is at its end.
    EXPECT_THROW(in.readUInt8(), ModelStreamReadException);
}

} // namespace
} // namespace XModel
