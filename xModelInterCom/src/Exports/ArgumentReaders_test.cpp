/*
 * Feeds the record readers hand-written big-endian payloads, both well-formed and broken. Targets
 * are often filled beforehand, so the tests also show that old content is gone after a success and
 * after an exception.
 */
#include "Exports/ArgumentReaders.h"

#include "Exceptions/XModelException.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace XModel::Interop {
namespace {

using ByteBuffer = std::vector<unsigned char>;

// The record only points into the buffer, so the buffer must outlive it and must not be resized
// while the record is in use.
XData recordOf(ByteBuffer& bytes)
{
    return XData{reinterpret_cast<char*>(bytes.data()), static_cast<std::int32_t>(bytes.size()), 5, nullptr};
}

TEST(ArgumentReadersTest, ReadsEachPayloadForm)
{
    ByteBuffer object{0, 0, 1, 2};
    XData record = recordOf(object);
    EXPECT_EQ(readObjectAddress(&record).objectId, 0x102u);

    // Six bytes are just enough for the inline path of readMemberAddress: two for the member id,
    // four for the object id.
    ByteBuffer member{0, 9, 0, 0, 0, 4};
    record = recordOf(member);
    const MemberAddress address = readMemberAddress(&record);
    EXPECT_EQ(address.memberId, 9);
    EXPECT_EQ(address.objectId, 4u);

    // Two names, the second given twice: the later value wins.
    ByteBuffer named{0, 0, 0, 3, 0, 0, 0, 1, 'b', 0, 0, 0, 1, '1', 0, 0, 0, 1, 'a', 0, 0, 0, 1, '2',
                0, 0, 0, 1, 'b', 0, 0, 0, 1, '3'};
    record = recordOf(named);
    std::map<std::string, std::string> map{{"stale", "x"}};
    readStringMap(&record, map);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));

    std::vector<std::pair<std::string, std::string>> pairs;
    readStringPairs(&record, pairs);
    // The same bytes that gave two map entries give three pairs, since the repeated "b" is kept.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"b", "3"}));

    // The second text has length 0 and no bytes, and must still appear in the list as an empty
    // entry.
    ByteBuffer list{0, 0, 0, 2, 0, 0, 0, 2, 'h', 'i', 0, 0, 0, 0};
    record = recordOf(list);
    std::vector<std::string> texts{"stale"};
    readStringList(&record, texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"hi", ""}));
}

TEST(ArgumentReadersTest, HostRecordIsLeftAsItWas)
{
    ByteBuffer list{0, 0, 0, 1, 0, 0, 0, 1, 'z'};
    // Both the bytes and the record's own four fields are compared afterwards, since a reader
    // could change either.
    const ByteBuffer before = list;
    XData record = recordOf(list);
    const XData copy = record;
    std::vector<std::string> texts;
    readStringList(&record, texts);
    EXPECT_EQ(list, before);
    EXPECT_EQ(record.data, copy.data);
    EXPECT_EQ(record.length, copy.length);
    EXPECT_EQ(record.owns, copy.owns);
    EXPECT_EQ(record.self, copy.self);
}

TEST(ArgumentReadersTest, RefusesLyingRecordsWithoutReadingThem)
{
    // A real address makes the length the only thing wrong in the negative cases.
    static char byte = 0;
    struct Case {
        const char* name;
        XData record;
    };
    const Case cases[] = {
        {"null data with a length", {nullptr, 4, 0, nullptr}},
        {"negative length", {&byte, -1, 0, nullptr}},
        {"most negative length", {&byte, INT32_MIN, 0, nullptr}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts{"kept?"};
        EXPECT_THROW(readStringList(&c.record, texts), XModelException) << c.name;
        // An empty list shows that the target was cleared before the record was refused.
        EXPECT_TRUE(texts.empty()) << c.name;
        EXPECT_THROW(readObjectAddress(&c.record), XModelException) << c.name;
    }
    // A null record leaves the inline reader at its first test and is refused by the checked one.
    EXPECT_THROW(readMemberAddress(nullptr), XModelException);
}

TEST(ArgumentReadersTest, CountsBeyondTheirBytesFailTheRead)
{
    struct Case {
        const char* name;
        ByteBuffer bytes;
    };
    const Case cases[] = {
        {"empty record", {}},
        {"count without entries", {0, 0, 0, 1}},
        {"huge count", {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}},
        {"text longer than the record", {0, 0, 0, 1, 0x7f, 0xff, 0xff, 0xff, 'a'}},
        {"count cut short", {0, 0}},
    };
    // Each case is copied because recordOf takes a buffer it may change, while the table is const.
    for (Case c : cases) {
        XData record = recordOf(c.bytes);
        std::vector<std::string> texts{"kept?"};
        // The empty record passes the pointer and length checks and fails only when its count is
        // read. The long text claims 0x7fffffff bytes where one is left.
        EXPECT_ANY_THROW(readStringList(&record, texts)) << c.name;
        EXPECT_TRUE(texts.empty()) << c.name;
        std::map<std::string, std::string> map{{"kept", "?"}};
        EXPECT_ANY_THROW(readStringMap(&record, map)) << c.name;
        EXPECT_TRUE(map.empty()) << c.name;
    }
    // The member id uses two bytes, which leaves two for an object id of four.
    ByteBuffer shortMember{0, 1, 0, 0};
    XData record = recordOf(shortMember);
    EXPECT_ANY_THROW(readMemberAddress(&record));
}

} // namespace
} // namespace XModel::Interop
