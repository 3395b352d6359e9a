#include "messages/BlockTransfer.h"

#include "messages/JsonFormat.h"
#include "messages/MessageForwardInfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace Quintrel {
namespace {

bool Inside(std::string_view part, const std::string& text)
{
    return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

// A body read as a view must give the message the same parameters, and the
// same line, as the copying read; only where the data lives differs.
struct BlockBody {
    const char* name;
    std::string body;
    const char* blockno; // null: absent
    const char* data;    // null: absent
    bool viewed;         // the data stays in the body
};

class BlockTransferBodies : public ::testing::TestWithParam<BlockBody> {};

TEST_P(BlockTransferBodies, ViewAndCopyReadTheSame)
{
    const BlockBody& c = GetParam();
    BlockTransfer viewed;
    BlockTransfer copied;
    std::string error;
    ASSERT_TRUE(viewed.FromNetworkView(true, c.body, error)) << error;
    ASSERT_TRUE(copied.FromNetworkFormat(true, c.body, error)) << error;
    EXPECT_EQ(viewed.ParameterCount(), copied.ParameterCount());

    std::string_view data;
    ASSERT_EQ(viewed.DataText(data), c.data != nullptr);
    if (c.data) {
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(Inside(data, c.body), c.viewed);
    }
    // Written back, both give the same line; reading the parameters turns
    // the view into a stored copy without changing what it says.
    EXPECT_EQ(viewed.ToNetworkFormat(true), copied.ToNetworkFormat(true));
    const char* blockno = viewed.GetParameter("blockno");
    EXPECT_EQ(blockno != nullptr, c.blockno != nullptr);
    if (c.blockno && blockno) {
        EXPECT_STREQ(blockno, c.blockno);
    }
    const char* stored = viewed.GetParameter("DATA");
    EXPECT_EQ(stored != nullptr, c.data != nullptr);
    if (c.data && stored) {
        EXPECT_STREQ(stored, c.data);
        ASSERT_TRUE(viewed.DataText(data));
        EXPECT_FALSE(Inside(data, c.body));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BlockTransferBodies,
    ::testing::Values(BlockBody{"OwnForm", R"({"blockno":7,"data":"QUJDRA=="})", "7", "QUJDRA==", true},
                      BlockBody{"EmptyBlock", "{}", nullptr, nullptr, false},
                      BlockBody{"Escaped", R"({"blockno":1,"data":"QU\/J"})", "1", "QU/J", false},
                      BlockBody{"QuoteInsideFallsBack", R"({"blockno":2,"data":"a\"b"})", "2", "a\"b", false},
                      BlockBody{"OtherOrder", R"({"data":"QUJD","blockno":3})", "3", "QUJD", false},
                      BlockBody{"ErrorOnly", R"({"error":"Transfer canceled"})", nullptr, nullptr, false},
                      BlockBody{"NumberTooLong", R"({"blockno":12345678901234567890,"data":"QUJD"})",
                                "12345678901234567890", "QUJD", false}),
    [](const ::testing::TestParamInfo<BlockBody>& info) { return std::string(info.param.name); });

// FromNetworkView takes the body as it stands on its line, before it is
// cut at its "\r"; a plain block is looked through once for a quote, a
// backslash and a carriage return. Whatever the text, the message must hold
// what the JSON reading of the body cut at its first "\r" and trimmed holds,
// and refuse what it refuses, with the same words.
std::string CutAtReturn(const std::string& text)
{
    const std::string cut = text.substr(0, text.find('\r'));
    const std::size_t first = cut.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos)
        return {};
    return cut.substr(first, cut.find_last_not_of(" \t\n\r\f\v") + 1 - first);
}

std::vector<std::pair<std::string, std::string>> ParametersOf(const BlockTransfer& m)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : m.GetParameters())
        out.emplace_back(p.ParameterName(), p.ParameterValue(0));
    return out;
}

// Returns whether the view read took the data where it lies.
bool ExpectReadAsTheCutBody(const std::string& text)
{
    SCOPED_TRACE(::testing::PrintToString(text));
    BlockTransfer json;
    BlockTransfer viewed;
    std::string jsonError;
    std::string viewError;
    const bool read = json.FixedOrderMessage::FromNetworkFormat(true, CutAtReturn(text), jsonError);
    EXPECT_EQ(viewed.FromNetworkView(true, text, viewError), read);
    EXPECT_EQ(viewError, jsonError);
    std::string_view data;
    const bool inPlace = viewed.DataText(data) && Inside(data, text);
    if (read) {
        EXPECT_EQ(ParametersOf(viewed), ParametersOf(json));
    }
    return inPlace;
}

struct LineBody {
    const char* name;
    std::string text;
    bool inPlace; // the data is read where it lies
    friend void PrintTo(const LineBody& c, std::ostream* os) { *os << c.name; }
};

class BlockTransferLineBodies : public ::testing::TestWithParam<LineBody> {};

TEST_P(BlockTransferLineBodies, ReadAsTheBodyCutAtItsReturn)
{
    EXPECT_EQ(ExpectReadAsTheCutBody(GetParam().text), GetParam().inPlace);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BlockTransferLineBodies,
    ::testing::Values(
        LineBody{"Plain", R"({"blockno":7,"data":"QUJD"})", true},
        LineBody{"ReturnAfterTheBody", "{\"blockno\":7,\"data\":\"QUJD\"}\r", true},
        LineBody{"BlanksAndReturnAfterTheBody", "{\"blockno\":7,\"data\":\"QUJD\"} \t\r\f ", true},
        LineBody{"TextAfterAReturn", "{\"blockno\":7,\"data\":\"QUJD\"}\rjunk", true},
        LineBody{"QuoteAfterAReturn", "{\"blockno\":7,\"data\":\"QUJD\"}\r\"}", true},
        LineBody{"ReturnInTheData", "{\"blockno\":7,\"data\":\"QU\rJD\"}", false},
        LineBody{"ReturnAtTheDataStart", "{\"blockno\":7,\"data\":\"\rQUJD\"}", false},
        LineBody{"ReturnAtTheDataEnd", "{\"blockno\":7,\"data\":\"QUJD\r\"}", false},
        LineBody{"ReturnInTheNumber", "{\"blockno\":\r7,\"data\":\"QUJD\"}", false},
        LineBody{"ReturnBeforeTheBody", "\r{\"blockno\":7,\"data\":\"QUJD\"}", false},
        LineBody{"ReturnBeforeTheClosingBrace", "{\"blockno\":7,\"data\":\"QUJD\"\r}", false},
        LineBody{"ValidEscape", R"({"blockno":7,"data":"QU\/J"})", false},
        LineBody{"EscapedQuote", R"({"blockno":7,"data":"QU\"J"})", false},
        LineBody{"BackslashBeforeTheClosingQuote", R"({"blockno":7,"data":"QUJD\"})", false},
        LineBody{"BadEscape", R"({"blockno":7,"data":"QU\qJ"})", false},
        LineBody{"QuoteInTheData", R"({"blockno":7,"data":"QU"JD"})", false},
        LineBody{"ClosingQuoteMissing", R"({"blockno":7,"data":"QUJD})", false},
        LineBody{"OpeningQuoteMissing", R"({"blockno":7,"data":QUJD"})", false},
        LineBody{"BothQuotesMissing", R"({"blockno":7,"data":QUJD})", false},
        LineBody{"EmptyData", R"({"blockno":7,"data":""})", false},
        LineBody{"Answer", R"({"blockno":7})", false},
        LineBody{"AnswerWithReturn", "{\"blockno\":7}\r", false},
        LineBody{"AnswerCutByAReturn", "{\"blockno\":7\r}", false},
        LineBody{"Empty", "", false},
        LineBody{"OnlyAReturn", "\r", false}),
    [](const ::testing::TestParamInfo<LineBody>& info) { return std::string(info.param.name); });

// Each of the three bytes at every place of data texts whose lengths lie on
// both sides of the 32- and 128-byte steps the scan takes: the block is
// refused, or read through its escape, exactly as the cut body's JSON
// reading does; a scan that missed one would take the text as it stands.
TEST(BlockTransferLineBodies, EachByteAtEachPlaceNearTheScansSteps)
{
    const std::string head = R"({"blockno":12,"data":")";
    for (const std::size_t length : {1, 2, 3, 4, 31, 32, 33, 36, 127, 128, 129, 132, 159, 160, 255, 256, 257, 260}) {
        const std::string plain = head + std::string(length, 'A') + "\"}";
        EXPECT_TRUE(ExpectReadAsTheCutBody(plain)) << length;
        for (std::size_t at = 0; at < length; ++at) {
            for (const char* bad : {"\"", "\\", "\r", "\\/", "\\\\"}) {
                std::string text = plain;
                text.replace(head.size() + at, 1, bad);
                EXPECT_FALSE(ExpectReadAsTheCutBody(text)) << length << " at " << at;
            }
        }
    }
}

// The scan looks twice only at a step that may hold one of the three bytes
// (any byte below "+" or from 0x80 on): a blank, a "!", a control byte or a
// UTF-8 sequence in an early step leaves a quote, a backslash or a carriage
// return in a later step found all the same.
TEST(BlockTransferLineBodies, ByteThatLooksLikeOneDoesNotHideALaterOne)
{
    const std::string head = R"({"blockno":5,"data":")";
    for (const std::string lookalike : {" ", "!", "\x01", "\xc3\xa9"}) {
        std::string plain = head + std::string(400, 'A') + "\"}";
        plain.replace(head.size() + 3, lookalike.size(), lookalike);
        EXPECT_TRUE(ExpectReadAsTheCutBody(plain)) << lookalike;
        for (std::size_t at = 120; at < 400; ++at) {
            for (const char bad : {'"', '\\', '\r'}) {
                std::string text = plain;
                text[head.size() + at] = bad;
                EXPECT_FALSE(ExpectReadAsTheCutBody(text)) << lookalike << " then " << at;
            }
        }
    }
}

// The body cut short at every length: what is left is refused, or read,
// exactly as the JSON reading reads it.
TEST(BlockTransferLineBodies, CutAtEveryLength)
{
    const std::string full = R"({"blockno":12,"data":")" + std::string(140, 'B') + "\"}";
    for (std::size_t length = 0; length <= full.size(); ++length)
        ExpectReadAsTheCutBody(full.substr(0, length));
}

TEST(BlockTransferView, ParametersSetAfterAViewReplaceOrKeepIt)
{
    const std::string body = R"({"blockno":4,"data":"QUJD"})";
    std::string error;
    BlockTransfer block;
    ASSERT_TRUE(block.FromNetworkView(false, body, error));
    EXPECT_TRUE(block.SetParameter("error", "x"));
    std::string_view data;
    ASSERT_TRUE(block.DataText(data));
    EXPECT_TRUE(Inside(data, body)); // another name leaves the view alone
    EXPECT_EQ(block.ParameterCount(), 3u);
    EXPECT_TRUE(block.SetParameter("data", "RUZH"));
    ASSERT_TRUE(block.DataText(data));
    EXPECT_EQ(data, "RUZH");
    block.DeleteParameter("data");
    EXPECT_FALSE(block.DataText(data));
    EXPECT_EQ(block.ParameterCount(), 2u);
}

// The answer to a block ({"blockno":N}) is read without the JSON parser:
// every body gives the parameters the JSON reading gives, whether it is
// taken the short way or not, and refuses what that reading refuses.
TEST(BlockTransferAnswer, ReadAsTheJsonReadingReadsIt)
{
    const std::vector<std::string> bodies = {
        R"({"blockno":7})", R"({"blockno":0})", R"({"blockno":123456789012345678})",
        R"({"blockno":12345678901234567890})", R"({"blockno":007})", R"({"blockno":-3})", R"({"blockno":1e3})",
        R"({"blockno":"7"})", R"({"blockno": 7})", R"({"blockno":7 })", R"({"blockno":7,"error":"x"})",
        R"({"blockno":})", R"({"blockno":7)", R"({"blockno":7}})", R"({"BLOCKNO":7})", "{}"};
    const auto parameters = [](const BlockTransfer& m) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& p : m.GetParameters())
            out.emplace_back(p.ParameterName(), p.ParameterValue(0));
        return out;
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        BlockTransfer json;
        BlockTransfer viewed;
        BlockTransfer copied;
        std::string error;
        const bool read = json.FixedOrderMessage::FromNetworkFormat(false, body, error);
        EXPECT_EQ(viewed.FromNetworkView(false, body, error), read);
        EXPECT_EQ(copied.FromNetworkFormat(false, body, error), read);
        if (!read)
            continue;
        EXPECT_EQ(parameters(viewed), parameters(json));
        EXPECT_EQ(parameters(copied), parameters(json));
        EXPECT_EQ(viewed.ParameterCount(), json.ParameterCount());
    }
}

// The answer is written without the JSON writer where its number is plain;
// the line is the writer's, byte for byte, with or without a routing header,
// and any other number or parameter takes the writer's way.
TEST(BlockTransferAnswer, WrittenAsTheJsonWriterWritesIt)
{
    struct Case {
        const char* blockno;
        const char* error; // null: none
        const char* body;
    };
    const Case cases[] = {
        {"7", nullptr, R"({"blockno":7})"},
        {"0", nullptr, R"({"blockno":0})"},
        {"123456789012345678", nullptr, R"({"blockno":123456789012345678})"},
        {"0012", nullptr, R"({"blockno":12})"},
        {"12345678901234567890", nullptr, R"({"blockno":12345678901234567890})"},
        {"x7", nullptr, R"({"blockno":"x7"})"},
        {"7", "Transfer canceled", R"({"blockno":7,"error":"Transfer canceled"})"},
    };
    MessageForwardInfo routed("peer", "here", "here");
    for (const MessageForwardInfo& info : {MessageForwardInfo(), routed}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.blockno) + (info.IsEmpty() ? "" : " routed"));
            for (const bool request : {false, true}) {
                BlockTransfer answer;
                answer.SetMessageForwardInfo(info);
                answer.SetParameter("blockno", c.blockno);
                if (c.error)
                    answer.SetParameter("error", c.error);
                std::ostringstream head;
                info.PutHeader(head, request, "block");
                EXPECT_EQ(answer.ToNetworkFormat(request), head.str() + c.body);
                EXPECT_EQ(info.HeaderText(request, "block"), head.str());
            }
        }
    }
}

} // namespace
} // namespace Quintrel
