#include "messages/BlockTransfer.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace Quintrel
