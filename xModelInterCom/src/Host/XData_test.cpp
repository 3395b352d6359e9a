#include "Host/XData.h"

#include "Stream/MemoryStream.h"
#include "Values/AnyValue.h"
#include "Host/testsupport/ApiLogScope.h"
#include "Values/ValueMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace XModel::Interop {
namespace XDataTest {

std::vector<unsigned char> payload(const XData* record)
{
    return {record->data, record->data + record->length};
}

using Bytes = std::vector<unsigned char>;

TEST(XDataTest, GoldenPayloadsOfTextsAndEmptyLists)
{
    struct Case {
        const char* name;
        void (*write)(MemoryStream&);
        Bytes expected;
    };
    const Case cases[] = {
        {"text abc", [](MemoryStream& s) { s.writeString("abc"); }, {0, 0, 0, 3, 0x61, 0x62, 0x63}},
        {"empty text", [](MemoryStream& s) { s.writeString(""); }, {0, 0, 0, 0}},
        {"empty text list", [](MemoryStream& s) { s.writeMDString(MDString()); }, {0, 0, 0, 0}},
        {"empty value map", [](MemoryStream& s) { writeValueMap(s, {}); }, {0, 0, 0, 0}},
        {"member address", [](MemoryStream& s) { s.writeUInt16(0x0102); s.writeUInt32(7); },
         {1, 2, 0, 0, 0, 7}},
    };
    for (const Case& c : cases) {
        MemoryStream stream(100);
        c.write(stream);
        XData* record = streamResult(stream);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(payload(record), c.expected) << c.name;
        EXPECT_EQ(record->owns, 0) << c.name;
        EXPECT_EQ(record->self, record) << c.name;
        libXDataFreePointer(record);
    }
}

TEST(XDataTest, StringResultIsOneModelStreamText)
{
    XData* record = stringResult("abc");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(payload(record), (Bytes{0, 0, 0, 3, 'a', 'b', 'c'}));
    EXPECT_EQ(record->owns, 0);
    libXDataFreePointer(record);
}

TEST(XDataTest, EmptyResultHasNoPayloadAndPointsToItself)
{
    XData* record = emptyResult();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, nullptr);
    EXPECT_EQ(record->length, 0);
    EXPECT_EQ(record->owns, 0);
    EXPECT_EQ(record->self, record);
    // Only the record itself is freed; the sanitizer build sees a double or
    // wild free here.
    libXDataFreePointer(record);
    libXDataFreePointer(nullptr);
}

TEST(XDataTest, WorkingRecordFreesOnlyWhatItOwns)
{
    const char bytes[] = "hello";
    XData record;
    init(record);
    EXPECT_EQ(record.owns, 1);
    EXPECT_EQ(record.self, nullptr);
    ASSERT_TRUE(fill(record, bytes, 5, 1));
    EXPECT_EQ(std::memcmp(record.data, bytes, 5), 0);
    // Owned: release frees the payload (the leak checker sees it otherwise).
    release(record);
    EXPECT_EQ(record.data, nullptr);

    ASSERT_TRUE(fill(record, bytes, 5, 0));
    char* kept = record.data;
    release(record);
    // Not owned: the block is still live and freed here by hand.
    taskFree(kept);
}

TEST(XDataTest, HandOutMovesThePayloadIntoTheHostRecord)
{
    XData record;
    init(record);
    ASSERT_TRUE(fill(record, "xyz", 3, 0));
    char* data = record.data;
    XData* handed = handOut(record);
    ASSERT_NE(handed, nullptr);
    EXPECT_EQ(handed->data, data);
    EXPECT_EQ(handed->length, 3);
    EXPECT_EQ(handed->owns, 0);
    EXPECT_EQ(handed->self, handed);
    libXDataFreePointer(handed);
}

// A stream result is one block: the payload right behind the record. The
// host's free takes it with one free (the sanitizer build sees a leak, a
// double or a wild free otherwise), whatever the length.
TEST(XDataTest, AStreamResultIsOneBlockThatTheHostsFreeTakesWhole)
{
    for (const std::uint32_t length : {0u, 1u, 7u, 24u, 100u, 4096u, 100000u}) {
        MemoryStream stream;
        Bytes expected;
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(i * 131 + 7);
            stream.writeUInt8(byte);
            expected.push_back(byte);
        }
        XData* record = streamResult(stream);
        ASSERT_NE(record, nullptr) << length;
        EXPECT_EQ(record->self, record) << length;
        EXPECT_EQ(record->owns, 0) << length;
        EXPECT_EQ(record->length, static_cast<std::int32_t>(length));
        // An empty payload still has a non-null pointer, as before.
        ASSERT_NE(record->data, nullptr) << length;
        EXPECT_EQ(record->data, reinterpret_cast<char*>(record + 1)) << length;
        EXPECT_EQ(payload(record), expected) << length;
        libXDataFreePointer(record);
    }
}

constexpr const char* kRefusal =
    "[Interop:Api]  Error: libXDataFreePointer, error: not a record handed out by this library, or freed before: "
    "left alone\n";

// A second free of a handed-out record, or the free of a record the host
// made (a copy of a handed-out one included, whose self and data still
// name the library's blocks), would free a block twice or one the library
// never allocated: each is refused with an Api line and frees nothing
// (the sanitizer build sees a double or wild free otherwise).
TEST(XDataTest, OnlyALiveRecordOfTheLibraryIsFreed)
{
    struct Case {
        const char* name;
        // Gives the pointer the host hands back wrongly, after `live` was
        // handed out to it.
        XData* (*wrong)(XData* live, XData& hostMade);
    };
    const Case cases[] = {
        {"freed twice",
         [](XData* live, XData&) {
             libXDataFreePointer(live);
             return live;
         }},
        {"a copy the host made",
         [](XData* live, XData& hostMade) {
             hostMade = *live;
             return &hostMade;
         }},
        {"a record of the host's own",
         [](XData*, XData& hostMade) {
             static char bytes[] = "host";
             hostMade.data = bytes;
             hostMade.length = 4;
             hostMade.owns = 0;
             hostMade.self = &hostMade;
             return &hostMade;
         }},
    };
    for (const Case& c : cases) {
        for (const bool inOneBlock : {true, false}) {
            XData* live = inOneBlock ? stringResult("abc") : emptyResult();
            ASSERT_NE(live, nullptr) << c.name;
            XData hostMade{};
            XData* wrong = c.wrong(live, hostMade);
            testsupport::ApiLogScope log(100);
            libXDataFreePointer(wrong);
            EXPECT_EQ(log.lines(), std::string("[Interop:Api]  Info: libXDataFreePointer\n") + kRefusal) << c.name;
            if (wrong != live)
                libXDataFreePointer(live); // still live: freed once, here
        }
    }
}

// Records handed out on several threads at once are each freed once, and a
// second free of any of them is still refused.
TEST(XDataTest, RecordsOfManyThreadsAreEachFreedOnce)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<XData*>> handed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&handed, t] {
            for (int i = 0; i < kEach; ++i) {
                XData* record = (i % 2 == 0) ? stringResult("x") : emptyResult();
                handed[static_cast<std::size_t>(t)].push_back(record);
                if (i % 4 == 0)
                    libXDataFreePointer(record);
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& own : handed)
        for (int i = 0; i < kEach; ++i)
            if (i % 4 != 0)
                libXDataFreePointer(own[static_cast<std::size_t>(i)]);
    testsupport::ApiLogScope log(400);
    libXDataFreePointer(handed[0][0]);
    EXPECT_EQ(log.lines(), kRefusal);
}

// The records of two blocks (payload moved in by handOut) never have their
// payload where a stream result keeps it, so the free still takes both
// blocks of each.
TEST(XDataTest, ARecordOfTwoBlocksStillFreesBoth)
{
    std::vector<XData*> handed;
    for (int length = 0; length < 300; ++length) {
        const std::vector<char> bytes(static_cast<std::size_t>(length), 'x');
        XData record;
        init(record);
        ASSERT_TRUE(fill(record, bytes.data(), length, 0));
        XData* out = handOut(record);
        ASSERT_NE(out, nullptr);
        EXPECT_NE(out->data, reinterpret_cast<char*>(out + 1)) << length;
        handed.push_back(out);
    }
    for (XData* record : handed)
        libXDataFreePointer(record);
}

} // namespace XDataTest
} // namespace XModel::Interop
