#include "JsonText.h"
#include "ReplyJson.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    std::string text;
    std::string quoted;
};

std::ostream& operator<<(std::ostream& os, const QuoteCase& c)
{
    return os << c.quoted;
}

class JsonQuoteCases : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuoteCases, EscapesWhatWouldEndTheStringOrTheLine)
{
    EXPECT_EQ(JsonQuote(GetParam().text), GetParam().quoted);
    // What a device parses back is the text itself.
    std::string back;
    ASSERT_EQ(ReplyJson("{\"v\":" + JsonQuote(GetParam().text) + "}").GetValueForPath("v", back),
              ReplyJson::PathOk);
    EXPECT_EQ(back, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonQuoteCases,
    ::testing::Values(QuoteCase{"Main hall", "\"Main hall\""}, QuoteCase{"", "\"\""},
                      QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""}, QuoteCase{"C:\\dir", "\"C:\\\\dir\""},
                      QuoteCase{"two\nlines", "\"two\\nlines\""}, QuoteCase{"tab\there\r", "\"tab\\there\\r\""},
                      QuoteCase{std::string("nul\x01", 4), "\"nul\\u0001\""}, QuoteCase{"{}[]", "\"{}[]\""},
                      QuoteCase{"Zürich", "\"Zürich\""}));

TEST(ReplyJson, StatusesOfTheLookups)
{
    std::string text = "kept";
    EXPECT_EQ(ReplyJson("[]").GetValueForPath("path", text), ReplyJson::NotAnObject);
    EXPECT_EQ(ReplyJson("not json").GetValueForPath("path", text), ReplyJson::NotAnObject);
    EXPECT_FALSE(ReplyJson("{\"a\":1} trailing").Valid());
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(ReplyJson("{\"a\":1}").GetValueForPath("path", text), ReplyJson::InvalidPath);
    EXPECT_TRUE(ReplyJson("{\"a\":1}\n").Valid());
}

TEST(ReplyJson, ValuesAsText)
{
    const ReplyJson json(R"({"s":"x{y","i":-7,"u":256,"b":true,"n":null,"o":{"k":"v"}})");
    std::string text;
    ASSERT_EQ(json.GetValueForPath("s", text), ReplyJson::PathOk);
    EXPECT_EQ(text, "x{y");
    json.GetValueForPath("i", text);
    EXPECT_EQ(text, "-7");
    json.GetValueForPath("u", text);
    EXPECT_EQ(text, "256");
    json.GetValueForPath("b", text);
    EXPECT_EQ(text, "true");
    json.GetValueForPath("n", text);
    EXPECT_EQ(text, "null");
    ASSERT_EQ(json.GetValueForPath("o/k", text), ReplyJson::PathOk);
    EXPECT_EQ(text, "v");
}

} // namespace
