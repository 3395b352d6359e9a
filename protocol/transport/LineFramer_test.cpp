#include "transport/LineFramer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <string>
#include <vector>

namespace Quintrel {
namespace {

struct FramingCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string pending; // bytes left waiting for their "\n"
};

class LineFramerTable : public ::testing::TestWithParam<FramingCase> {};

TEST_P(LineFramerTable, DeliversTheExpectedLines)
{
    const FramingCase& c = GetParam();
    LineFramer framer;
    std::vector<std::string> got;
    for (const auto& chunk : c.chunks) {
        const auto result = framer.Feed(chunk.data(), chunk.size(), [&](std::string_view line) {
            got.emplace_back(line);
            return true;
        });
        EXPECT_EQ(result, LineFramer::Result::Done);
    }
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(framer.PendingBytes(), c.pending.size());
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Chunks, LineFramerTable,
    ::testing::Values(
        FramingCase{"OneLine", {"get {}\n"}, {"get {}\n"}, ""},
        FramingCase{"SeveralLinesInOneChunk", {"a {}\nb {}\nc {}\n"}, {"a {}\n", "b {}\n", "c {}\n"}, ""},
        FramingCase{"SplitMidLine", {"ge", "t {\"x\"", ":1}\n"}, {"get {\"x\":1}\n"}, ""},
        FramingCase{"SplitRightBeforeNewline", {"get {}", "\n"}, {"get {}\n"}, ""},
        FramingCase{"SplitAcrossTwoLines", {"a {}\nb", " {}\nc"}, {"a {}\n", "b {}\n"}, "c"},
        FramingCase{"CrLfKeepsCarriageReturn", {"get {}\r\n"}, {"get {}\r\n"}, ""},
        FramingCase{"BlankLineSkipsOnlyItself", {"\nget {}\n"}, {"get {}\n"}, ""},
        FramingCase{"CrLfBlankLineSkipsOnlyItself", {"\r\nget {}\n\r\n\nset {}\n"}, {"get {}\n", "set {}\n"}, ""},
        FramingCase{"BlankLineAtChunkEnd", {"a {}\n\n", "b {}\n"}, {"a {}\n", "b {}\n"}, ""},
        FramingCase{"LeadingGarbageStripped", {"\x00\r \xff"s "get {}\n"}, {"get {}\n"}, ""},
        FramingCase{"LeadingBlanksOfSecondLine", {"a {}\n \t b {}\n"}, {"a {}\n", "b {}\n"}, ""},
        FramingCase{"BlankLineSplitOverChunks", {"\r", "\n", "x\n"}, {"x\n"}, ""},
        FramingCase{"GarbageSplitOverChunks", {"\x01 "s, "\xff" "get {", "}\n" "a {}\n"}, {"get {}\n", "a {}\n"}, ""},
        FramingCase{"LongLinesOverChunksInTurn", {"a1", "2\nb", "34\nc5", "6\n"}, {"a12\n", "b34\n", "c56\n"}, ""},
        FramingCase{"SingleCharacterLine", {"x\n"}, {"x\n"}, ""},
        FramingCase{"NothingComplete", {"get {"}, {}, "get {"}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

// A stream of lines (a long block line among them) cut into two reads at
// every place, and into three around the long line's end: the same lines
// come out each time, and a line that lies whole in one read is handed over
// where it lies in that read, without a copy.
TEST(LineFramer, LinesCutIntoReadsAtEveryPlace)
{
    const std::string block = "block {\"blockno\":3,\"data\":\"" + std::string(300, 'Q') + "\"}\n";
    const std::vector<std::string> lines = {"get {}\n", block, "@block {\"blockno\":3}\r\n", " \tx\n", block};
    std::string stream;
    for (const auto& line : lines)
        stream += line;
    std::vector<std::string> expected = lines;
    expected[3] = "x\n";
    const auto feedInReads = [&](const std::vector<std::size_t>& cuts) {
        LineFramer framer;
        std::vector<std::string> got;
        std::size_t from = 0;
        for (std::size_t i = 0; i <= cuts.size(); ++i) {
            const std::size_t to = i < cuts.size() ? cuts[i] : stream.size();
            // Each read in a buffer of its own, as a socket's receive is.
            const std::string read = stream.substr(from, to - from);
            const bool startsALine = from == 0 || stream[from - 1] == '\n';
            std::size_t lineStart = 0;
            EXPECT_EQ(framer.Feed(read.data(), read.size(),
                                  [&](std::string_view line) {
                                      got.emplace_back(line);
                                      const bool whole = (lineStart > 0 || startsALine);
                                      const bool inRead = line.data() >= read.data() &&
                                                          line.data() + line.size() <= read.data() + read.size();
                                      EXPECT_EQ(inRead, whole) << got.back();
                                      lineStart = static_cast<std::size_t>(line.data() + line.size() - read.data());
                                      return true;
                                  }),
                      LineFramer::Result::Done);
            from = to;
        }
        EXPECT_EQ(framer.PendingBytes(), 0u);
        return got;
    };
    for (std::size_t cut = 0; cut <= stream.size(); ++cut)
        EXPECT_EQ(feedInReads({cut}), expected) << "cut at " << cut;
    const std::size_t blockEnd = lines[0].size() + block.size();
    for (std::size_t first = blockEnd - 40; first <= blockEnd + 5; ++first)
        for (std::size_t second = first; second <= blockEnd + 30; ++second)
            EXPECT_EQ(feedInReads({first, second}), expected) << "cut at " << first << " and " << second;
}

TEST(LineFramer, LineOverTheLimitIsRefusedAtOnce)
{
    LineFramer framer(8);
    int lines = 0;
    auto count = [&](std::string_view) {
        ++lines;
        return true;
    };
    EXPECT_EQ(framer.Feed("12345678\n", 9, count), LineFramer::Result::Done); // exactly the limit
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(framer.Feed("123456789\n", 10, count), LineFramer::Result::LineTooLong);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(framer.PendingBytes(), 0u);
}

TEST(LineFramer, UnfinishedLineOverTheLimitIsRefusedWithoutNewline)
{
    LineFramer framer(8);
    auto never = [](std::string_view) { return true; };
    EXPECT_EQ(framer.Feed("12345", 5, never), LineFramer::Result::Done);
    EXPECT_EQ(framer.Feed("6789", 4, never), LineFramer::Result::LineTooLong);
    EXPECT_EQ(framer.PendingBytes(), 0u);
}

TEST(LineFramer, DefaultLimitIsOneMebibyte)
{
    LineFramer framer;
    EXPECT_EQ(framer.MaxLineLength(), 1024u * 1024u);
    const std::string big(1024 * 1024 + 1, 'a');
    EXPECT_EQ(framer.Feed(big.data(), big.size(), [](std::string_view) { return true; }),
              LineFramer::Result::LineTooLong);
}

TEST(LineFramer, HandlerCanStopTheChunk)
{
    LineFramer framer;
    std::vector<std::string> got;
    const std::string chunk = "starttls {}\n\x16\x03\x01garbage\n";
    const auto result = framer.Feed(chunk.data(), chunk.size(), [&](std::string_view line) {
        got.emplace_back(line);
        return false;
    });
    EXPECT_EQ(result, LineFramer::Result::Stopped);
    EXPECT_EQ(got, std::vector<std::string>{"starttls {}\n"});
}

// Long lines that each come in several reads, as a file's blocks do, are
// all assembled in one buffer; the short line between them arrives whole
// and is still delivered as sent.
TEST(LineFramer, LongLinesInARowShareOneBuffer)
{
    LineFramer framer(512 * 1024);
    std::set<const char*> buffers;
    std::vector<std::size_t> sizes;
    const auto onLine = [&](std::string_view line) {
        if (line.size() > LineFramer::KeptCapacity)
            buffers.insert(line.data());
        sizes.push_back(line.size());
        return true;
    };
    for (int i = 0; i < 6; ++i) {
        const std::string line = "block " + std::string(200 * 1024 + i, static_cast<char>('a' + i)) + "\n";
        for (std::size_t pos = 0; pos < line.size(); pos += 65535) {
            const std::size_t n = std::min<std::size_t>(65535, line.size() - pos);
            ASSERT_EQ(framer.Feed(line.data() + pos, n, onLine), LineFramer::Result::Done);
        }
        if (i == 2) {
            const std::string shortLine = "@get {}\n";
            ASSERT_EQ(framer.Feed(shortLine.data(), shortLine.size(), onLine), LineFramer::Result::Done);
        }
    }
    ASSERT_EQ(sizes.size(), 7u);
    EXPECT_EQ(sizes[3], 8u);
    EXPECT_EQ(sizes[6], 200u * 1024 + 5 + 7);
    // The short line gave the buffer back; the three lines after it share a new one.
    EXPECT_LE(buffers.size(), 2u);
}

// A line near the limit, fed in pieces, is held in a buffer of about its
// own size, not the double a growing string would leave.
TEST(LineFramer, LineNearTheLimitHoldsNoBufferOfTwiceItsSize)
{
    const std::size_t limit = 300 * 1024;
    LineFramer framer(limit);
    const std::string line = "block " + std::string(limit - 100, 'q') + "\n";
    std::size_t delivered = 0;
    for (std::size_t pos = 0; pos < line.size(); pos += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, line.size() - pos);
        ASSERT_EQ(framer.Feed(line.data() + pos, n,
                              [&](std::string_view got) {
                                  delivered = got.size();
                                  return true;
                              }),
                  LineFramer::Result::Done);
    }
    EXPECT_EQ(delivered, line.size());
    EXPECT_LE(framer.BufferBytes(), limit + 1024);
}

struct ReplyCase {
    const char* line;
    bool reply;
    std::size_t headerLength;
};

class LineFramerReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(LineFramerReply, RecognisesReplyAfterRoutingHeader)
{
    EXPECT_EQ(LineFramer::IsReply(GetParam().line), GetParam().reply) << GetParam().line;
    EXPECT_EQ(LineFramer::RoutingHeaderLength(GetParam().line), GetParam().headerLength) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Lines, LineFramerReply,
                         ::testing::Values(ReplyCase{"@get {}\n", true, 0}, ReplyCase{"get {}\n", false, 0},
                                           ReplyCase{"[dev2][ctrl] @get {}\n", true, 12},
                                           ReplyCase{"[a&b][c]@disco {}\n", true, 8},
                                           ReplyCase{"[a]junk[b] @x\n", true, 10},
                                           ReplyCase{"[dev2][ctrl] getfile {}\n", false, 12},
                                           ReplyCase{"[][ctrl] @get\n", false, 0},
                                           ReplyCase{"[dev][] @get\n", false, 0},
                                           ReplyCase{"[dev] @get\n", false, 0}, ReplyCase{"[dev][ctl @get\n", false, 0},
                                           ReplyCase{"x[a][b] @get\n", false, 0}));

} // namespace
} // namespace Quintrel
