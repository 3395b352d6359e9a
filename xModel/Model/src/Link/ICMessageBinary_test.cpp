/*
 * Pins down the binary form of link records byte by byte, and checks that every kind survives
 * encoding and decoding. Expected bytes are written out by hand or cut from a default record's
 * encoding, whose last bytes sit at known distances from the end. Damaged inputs are made by
 * overwriting those bytes and must either throw or give an empty pointer. The tests that go
 * through the codec pass a connection id, whose sign chooses the encoding: 0 and above is binary,
 * negative the other form.
 */
#include "Link/ICMessageBinary.h"

#include "Exceptions/ModelExceptions.h"
#include "Link/ICMessageCodec.h"
#include "Link/testsupport/LinkSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

namespace XModel {
namespace ic_message_binary_test {

// Takes ints so that values above 0x7F and zero bytes can be listed plainly; each is narrowed to
// one char.
std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

std::string binaryHex(const std::string& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps the shift from giving a negative index for bytes of 0x80
    // and above where char is signed; 0xAB becomes "AB ".
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

TEST(ICMessageBinary, GoldenGetAndBlockReply)
{
    ICMessageGet get;
    get.path = "//dev/level";
    // Tag length 3 and "get", path length 0x0B and its 11 characters, then format 0 in four bytes:
    // 26 bytes with no names and no framing.
    EXPECT_EQ(binaryHex(encodeICMessageBinary(get)),
              binaryHex(bytes({0x00, 0x00, 0x00, 0x03, 0x67, 0x65, 0x74, 0x00, 0x00, 0x00, 0x0B, 0x2F, 0x2F,
                         0x64, 0x65, 0x76, 0x2F, 0x6C, 0x65, 0x76, 0x65, 0x6C, 0x00, 0x00, 0x00, 0x00})));

    const ICMessageBlockRsp ack(7);
    // The block number takes eight big-endian bytes, so 7 is seven zeros and 07; the last four
    // zeros are the length of the empty error text.
    EXPECT_EQ(binaryHex(encodeICMessageBinary(ack)),
              binaryHex(bytes({0x00, 0x00, 0x00, 0x06, 0x40, 0x62, 0x6C, 0x6F, 0x63, 0x6B, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00})));
}

// A block record written in place is the record's own encoding, in both
// encodings, whether the source fills the room, falls short of it or
// appends more than it was given.
TEST(ICMessageCodec, BlockWrittenInPlaceIsTheRecordsEncoding)
{
    struct Case {
        const char* name;
        std::uint64_t blockno;
        std::uint32_t capacity;
        std::uint32_t written; // what the source appends
    };
    // The last row needs more than two bytes of the count: 70000 is 0x00011170, so a count patched
    // in with only its low half would show.
    const Case cases[] = {
        {"empty end marker", 0, 0, 0},
        {"one byte", 7, 1, 1},
        {"full 64 KiB chunk", 16, 64 * 1024, 64 * 1024},
        {"short read", 3, 100, 37},
        {"more than the room", 0x0102030405060708ull, 10, 25},
        {"a count above 16 bits", 9, 70000, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source(c.written, '\0');
        // As 131 is odd, the pattern runs through all 256 byte values before it repeats, so a
        // shifted or lost byte changes the result.
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<char>(i * 131 + 7);
        const auto fill = [&](std::string& out, std::uint32_t n) {
            EXPECT_EQ(n, c.capacity);
            out += source;
        };
        // What the encoder should keep: with room for 10 and 25 appended, the first 10 bytes; with
        // room for 100 and 37 appended, all 37.
        const std::string kept = source.substr(0, std::min(c.written, c.capacity));
        const ICMessageBlock record(c.blockno, reinterpret_cast<const unsigned char*>(kept.data()), kept.size());
        for (const std::int32_t connection : {5, 0, -5}) {
            SCOPED_TRACE(connection);
            EXPECT_EQ(encodeBlockRecord(connection, c.blockno, c.capacity, fill), encodeICMessage(connection, record));
        }
    }
    // The source falls short of its room of 4, so the count, first written as zero, must be
    // patched to 2 and no padding may follow.
    EXPECT_EQ(binaryHex(encodeBlockRecordBinary(3, 4, [](std::string& out, std::uint32_t) { out += "\xAB\xCD"; })),
              binaryHex(bytes({0x00, 0x00, 0x00, 0x05, 0x62, 0x6C, 0x6F, 0x63, 0x6B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0xAB, 0xCD})));
}

// What the source throws leaves the encoder as it came.
TEST(ICMessageCodec, BlockSourceFailurePassesThrough)
{
    for (const std::int32_t connection : {5, -5}) {
        EXPECT_THROW(encodeBlockRecord(connection, 1, 8,
                                       [](std::string&, std::uint32_t) { throw std::runtime_error("End of block"); }),
                     std::runtime_error);
    }
}

TEST(ICMessageBinary, EmptyFieldsAreFourZeroBytesAndMembersGoInNameOrder)
{
    // The tag of an exec record takes 8 bytes, a length of four and the word's four letters; the
    // three empty fields after it are a zero count each.
    const std::string tagBytes = encodeICMessageBinary(ICMessageExec()).substr(0, 8);
    EXPECT_EQ(encodeICMessageBinary(ICMessageExec()), tagBytes + std::string(12, '\0')) << "path, command, args";
    // The data count starts at offset 17: 4 for the tag length, 5 for "block" and 8 for the block
    // number.
    EXPECT_EQ(encodeICMessageBinary(ICMessageBlock()).substr(17), std::string(4, '\0')) << "an empty block";

    ICMessagePublish plain;
    plain.value.value = AnyValue(std::int32_t{5});
    const std::string plainBytes = encodeICMessageBinary(plain);
    EXPECT_EQ(binaryHex(plainBytes.substr(plainBytes.size() - 9)), binaryHex(bytes({4, 0, 0, 0, 5, 0, 0, 0, 0})))
        << "type byte, value, no members";

    ICMessagePublish structured;
    // Inserted as b, then a, so the expected order can come only from the member container's
    // sorting, not from insertion.
    structured.value.members.emplace("b", AnyValue(true));
    structured.value.members.emplace("a", AnyValue(false));
    const std::string withMembers = encodeICMessageBinary(structured);
    // The tail is 18 bytes: a member count of four, then twice seven for name length, one letter,
    // type byte 12 and the flag byte.
    EXPECT_EQ(binaryHex(withMembers.substr(withMembers.size() - 18)),
              binaryHex(bytes({0, 0, 0, 2, 0, 0, 0, 1, 'a', 12, 0, 0, 0, 0, 1, 'b', 12, 1})));
}

// makeLinkRecord tries only the first kind whose hash matches, so if two words shared a hash, the
// later kind could never be decoded. The expected count of 31 has to follow any change to the kind
// list.
TEST(ICMessageBinary, TagHashesOfAllKindsAreDistinct)
{
    std::set<std::uint64_t> hashes;
    std::set<std::string> words;
    LinkRecordKinds::each([&]<class Kind>(std::type_identity<Kind>) {
        hashes.insert(linkTagHash(Kind::kTag));
        words.insert(std::string(Kind::kTag));
        EXPECT_EQ(Kind().tag, Kind::kTag);
    });
    EXPECT_EQ(LinkRecordKinds::size, 31u);
    EXPECT_EQ(words.size(), 31u);
    EXPECT_EQ(hashes.size(), 31u);
    // Bytes above 0x7F are sign-extended before they are mixed in.
    EXPECT_NE(linkTagHash("\xE9"), linkTagHash("\x01"));
    // 0xFF is extended to 64 one bits before the exclusive or, so the upper half of the hash is
    // affected as well; the product wraps modulo 2 to the 64th.
    EXPECT_EQ(linkTagHash("\xFF"), (0x811C9DC5ull ^ 0xFFFFFFFFFFFFFFFFull) * 0x01000193ull);
}

TEST(ICMessageCodec, EveryKindRoundTripsInBothEncodings)
{
    for (const ICMessagePtr& record : testsupport::sampleLinkRecords()) {
        for (const std::int32_t connection : {0, 5, -1}) {
            const std::string data = [&] {
                std::string out;
                // Records have no virtual operations and the encoder needs the concrete type to
                // reach the field list, so the kind is found by tag before the cast.
                LinkRecordKinds::each([&]<class Kind>(std::type_identity<Kind>) {
                    if (record->tag == Kind::kTag)
                        out = encodeICMessage(connection, static_cast<const Kind&>(*record));
                });
                return out;
            }();
            const ICMessagePtr back = decodeICMessage(connection, data.data(), data.size());
            ASSERT_TRUE(back) << record->tag << " on " << connection;
            EXPECT_TRUE(testsupport::sameLinkRecord(*record, *back))
                << "connection " << connection << "\nsent:\n"
                << testsupport::describeLinkRecord(*record) << "read:\n"
                << testsupport::describeLinkRecord(*back);
        }
    }
}

TEST(ICMessageBinary, EveryTruncationFailsAndExtraBytesAreIgnored)
{
    for (const std::string& data : testsupport::linkRecordSeeds(false)) {
        // Starts at a cut of 0, where even the tag length is absent, and stops one byte short of
        // the whole record.
        for (std::size_t cut = 0; cut < data.size(); ++cut)
            EXPECT_THROW(decodeICMessageBinary(data.data(), cut), ModelStreamReadException)
                << binaryHex(data) << " cut at " << cut;
        const std::string longer = data + "\x01\x02\x03";
        const ICMessagePtr whole = decodeICMessageBinary(data.data(), data.size());
        const ICMessagePtr extra = decodeICMessageBinary(longer.data(), longer.size());
        ASSERT_TRUE(whole && extra);
        EXPECT_TRUE(testsupport::sameLinkRecord(*whole, *extra));
    }
}

TEST(ICMessageBinary, UnknownOrEmptyTagGivesNoRecord)
{
    // The tag is complete and readable but names no kind, so the result is an empty pointer, not
    // an exception.
    const std::string unknown = bytes({0, 0, 0, 3}) + "got" + bytes({0, 0, 0, 0});
    EXPECT_EQ(decodeICMessageBinary(unknown.data(), unknown.size()), nullptr);
    // A tag length of zero ends decoding at once; the bytes 1, 2, 3 are never read.
    const std::string empty = bytes({0, 0, 0, 0, 1, 2, 3});
    EXPECT_EQ(decodeICMessageBinary(empty.data(), empty.size()), nullptr);
    // No bytes at all differs from an empty tag: reading the tag length itself already fails.
    EXPECT_THROW(decodeICMessageBinary("", 0), ModelStreamReadException);
}

TEST(ICMessageBinary, TagSharingAWordsHashIsNoRecord)
{
    const std::string colliding("@s\x8b\x9cscribe", 10);
    // Without equal hashes the record would be dropped for naming no kind, and the comparison of
    // tag texts would go untested.
    ASSERT_EQ(linkTagHash(colliding), linkTagHash("@subscribe"));
    ICMessageSubscribeRsp rsp;
    std::string data = encodeICMessageBinary(rsp);
    // Both texts are 10 bytes long, so the length in the first four bytes still holds and the
    // remaining fields decode as before.
    data.replace(4, 10, colliding);
    EXPECT_EQ(decodeICMessageBinary(data.data(), data.size()), nullptr);
}

TEST(ICMessageBinary, HugeCountsFailWithoutSizingStorage)
{
    // An exec whose argument count claims four billion items, and a value
    // claiming as many members: both fail at the bytes actually there.
    ICMessageExec exec;
    std::string data = encodeICMessageBinary(exec);
    data.replace(data.size() - 4, 4, bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_THROW(decodeICMessageBinary(data.data(), data.size()), ModelStreamReadException);

    ICMessageSet set;
    data = encodeICMessageBinary(set);
    // The last four bytes of a default set record are its member count; the reader fails on the
    // first member's name, as no bytes follow.
    data.replace(data.size() - 4, 4, bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_THROW(decodeICMessageBinary(data.data(), data.size()), ModelStreamReadException);

    ICMessageBlock block;
    data = encodeICMessageBinary(block);
    // Here the count is a block length, which is compared with the bytes left before a block is
    // made from them.
    data.replace(data.size() - 4, 4, bytes({0xFF, 0xFF, 0xFF, 0xF0}));
    EXPECT_THROW(decodeICMessageBinary(data.data(), data.size()), ModelStreamReadException);
}

TEST(ICMessageBinary, RepeatedMemberNameKeepsTheFirstValue)
{
    ICMessageSet set;
    std::string data = encodeICMessageBinary(set);
    // Drops the zero member count so that a count of 2 and two members named "m" can take its
    // place.
    data.resize(data.size() - 4);
    data += bytes({0, 0, 0, 2});
    data += bytes({0, 0, 0, 1}) + "m" + bytes({4, 0, 0, 0, 1});
    data += bytes({0, 0, 0, 1}) + "m" + bytes({4, 0, 0, 0, 2});
    const auto back = std::static_pointer_cast<ICMessageSet>(decodeICMessageBinary(data.data(), data.size()));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->value.members.size(), 1u);
    EXPECT_EQ(back->value.members.at("m").as<int>(), 1);
}

TEST(ICMessageBinary, UnknownValueTypeIsRefused)
{
    ICMessageSet set;
    std::string data = encodeICMessageBinary(set);
    // Counted from the end: four bytes of member count, eight of the default unsigned 64-bit
    // value, and the type byte before them.
    data[data.size() - 13] = 15; // the main value's type byte
    EXPECT_THROW(decodeICMessageBinary(data.data(), data.size()), XModelException);
}

TEST(ICMessageBinary, DefaultReplyCarriesEmptyPathAndUnsignedZero)
{
    const ICMessageGetRsp rsp;
    EXPECT_EQ(rsp.tag, "@get");
    EXPECT_EQ(rsp.path, "");
    // An untouched value is an unsigned 64-bit zero, not an empty one, so it still takes a type
    // byte and eight bytes in the binary form.
    EXPECT_EQ(rsp.value.value.getTypeId(), TypeULong64);
    EXPECT_EQ(rsp.value.value.as<unsigned long long>(), 0u);
    EXPECT_TRUE(rsp.value.members.empty());
    EXPECT_STREQ(linkFormatName(3), "string");
    // 4 is the first number past the named formats.
    EXPECT_STREQ(linkFormatName(4), "unknown");
    EXPECT_EQ(ICMessageGetFileRsp("no such file").error, "no such file");
}

} // namespace ic_message_binary_test
} // namespace XModel
