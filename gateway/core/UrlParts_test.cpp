/*
 * Checks URL splitting with one table that states every expected field for each text, then covers
 * the length limit, joining, log masking and query building in separate tests. The query tests
 * compare the query field and the URL text, since one call has to change both. One of them parses
 * the resulting URL again to show that the encoded value survives the round trip. No test shares
 * mutable state with another, so they can run in any order.
 */
#include "core/UrlParts.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table. For a refused text the expected fields are empty strings, and `getPath` is
// not compared.
struct UrlCase {
    const char* text;
    bool valid;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    const char* getPath;
};

// Every field of each split; invalid texts leave all but the URL empty.
const UrlCase kCases[] = {
    {"https://reg.example.com/api/registerGateway", true, "https", "reg.example.com", "443", "/api/registerGateway", "",
     "/api/registerGateway"},
    {"http://h/file", true, "http", "h", "80", "/file", "", "/file"},
    {"https://h:8443/a?b=1", true, "https", "h", "8443", "/a", "?b=1", "/a"},
    {"https://h/a?b=1&c=2#frag", true, "https", "h", "443", "/a", "?b=1&c=2", "/a"},
    {"https://h/a#frag?x", true, "https", "h", "443", "/a", "", "/a"},
    {"https://h", true, "https", "h", "443", "/", "", "/"},
    {"https://h?x=1", true, "https", "h", "443", "/", "?x=1", "/"},
    {"HTTPS://Host.Example:1/", true, "https", "Host.Example", "1", "/", "", "/"},
    {"https://user:secret@h:65535/p", true, "https", "h", "65535", "/p", "", "/p"},
    {"https://[::1]:9000/p", true, "https", "::1", "9000", "/p", "", "/p"},
    {"http://[fe80::1]/", true, "http", "fe80::1", "80", "/", "", "/"},
    {"https://h/a%20b/c", true, "https", "h", "443", "/a%20b/c", "", "/a%20b/c"},
    {"file:///tmp/pkg.zip", true, "file", "", "", "/tmp/pkg.zip", "", "/tmp/pkg.zip"},
    {"file://///tmp//pkg.zip", true, "file", "", "", "///tmp//pkg.zip", "", "/tmp//pkg.zip"},
    {"file:/tmp/a", true, "file", "", "", "/tmp/a", "", "/tmp/a"},
    {"file:\\\\tmp\\a", true, "file", "", "", "\\\\tmp\\a", "", "/tmp\\a"},
    {"file://server/share/a", true, "file", "server", "", "/share/a", "", "/server/share/a"},
    {"", false, "", "", "", "", "", ""},
    {"h/api", false, "", "", "", "", "", ""},
    {"ftp://h/a", false, "", "", "", "", "", ""},
    {"amqp://h:5672/", false, "", "", "", "", "", ""},
    {"https:/h/a", false, "", "", "", "", "", ""},
    {"https:///a", false, "", "", "", "", "", ""},
    {"https://:443/a", false, "", "", "", "", "", ""},
    {"https://h:0/a", false, "", "", "", "", "", ""},
    {"https://h:65536/a", false, "", "", "", "", "", ""},
    {"https://h:12x/a", false, "", "", "", "", "", ""},
    {"https://h:/a", false, "", "", "", "", "", ""},
    {"https://[::1/a", false, "", "", "", "", "", ""},
    {"https://[]/a", false, "", "", "", "", "", ""},
    {"http://[a[1]:14/", false, "", "", "", "", "", ""},
    {"https://[::1]x/a", false, "", "", "", "", "", ""},
    {"https://h/a b", false, "", "", "", "", "", ""},
    {"https://h/a\r\nHost: evil", false, "", "", "", "", "", ""},
    {"://h/a", false, "", "", "", "", "", ""},
    {"1http://h/a", false, "", "", "", "", "", ""},
};

TEST(ParseUrlTest, SplitsEachTextOfTheTable)
{
    for (const UrlCase& c : kCases) {
        // Names the row's text in a failure message, since all rows run through the same
        // expectations.
        SCOPED_TRACE(c.text);
        UrlParts parts;
        // A value from earlier use must not survive. Rows that expect an empty host, such as
        // "file:/tmp/a" and the refused ones, would show it if the reset were lost.
        parts.host = "left over";
        ParseUrl(parts, c.text);
        EXPECT_EQ(parts.valid, c.valid);
        // Checked for refused texts too: the URL field keeps the input even when nothing else is
        // filled.
        EXPECT_EQ(parts.url, c.text);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.query, c.query);
        if (c.valid) {
            EXPECT_EQ(parts.GetPath(), c.getPath);
        }
    }
}

TEST(ParseUrlTest, RefusesATextBeyondTheLengthLimit)
{
    UrlParts parts;
    const std::string base = "https://h/";
    // The base has 10 characters, so 8182 more reach exactly 8192, the longest text accepted. The
    // second text is one character longer and must be refused.
    ParseUrl(parts, base + std::string(UrlParts::MaxLength - base.size(), 'a'));
    EXPECT_TRUE(parts.valid);
    ParseUrl(parts, base + std::string(UrlParts::MaxLength - base.size() + 1, 'a'));
    EXPECT_FALSE(parts.valid);
}

TEST(UrlPartsTest, ToStringJoinsSchemeHostPortPathAndQuery)
{
    UrlParts parts;
    ParseUrl(parts, "https://h/a?b=1#f");
    // The default port appears although the input named none, and "#f" is gone because no field
    // that is joined here holds it.
    EXPECT_EQ(parts.ToString(), "https://h:443/a?b=1");
}

// Tokens ride in queries and user parts; the log never shows them.
TEST(UrlPartsTest, TheLogFormLeavesOutUserQueryAndFragment)
{
    // The rows cover an "@" in the path, which must stay, a user part with no path after the host,
    // and texts that are no URL, which lose only what follows the "?".
    struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"https://h/a/fw.zip?sig=secret", "https://h/a/fw.zip"},
        {"https://user:pw@h:8443/a#frag", "https://h:8443/a"},
        {"https://h/a@b?x", "https://h/a@b"},
        {"http://u@h", "http://h"},
        {"file:///tmp/a?b", "file:///tmp/a"},
        {"no url at all?x=1", "no url at all"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlForLog(c.text), c.shown) << c.text;
}

TEST(UrlPartsTest, FromBasePutsExactlyOneSlashBetweenBaseAndPath)
{
    struct {
        const char* base;
        const char* path;
        const char* url;
    } cases[] = {
        {"https://reg.example.com", "/api/registerGateway", "https://reg.example.com/api/registerGateway"},
        {"https://reg.example.com/", "/api/registerGateway", "https://reg.example.com/api/registerGateway"},
        {"https://reg.example.com:8443/root", "api/x", "https://reg.example.com:8443/root/api/x"},
        {"", "/api/x", "/api/x"},
    };
    // The URL text is compared even where the result is not valid: an empty base gives "/api/x",
    // which is still kept in the field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const UrlParts parts = UrlParts::FromBase(c.base, c.path);
        EXPECT_EQ(parts.url, c.url);
    }
    EXPECT_TRUE(UrlParts::FromBase("https://reg.example.com:8443/root", "api/x").valid);
    // The base's own path stays in front, so "/root" and "api/x" join to "/root/api/x".
    EXPECT_EQ(UrlParts::FromBase("https://reg.example.com:8443/root", "api/x").path, "/root/api/x");
    EXPECT_FALSE(UrlParts::FromBase("", "/api/x").valid);
    // Without a scheme the joined text holds no ":", so it is refused.
    EXPECT_FALSE(UrlParts::FromBase("reg.example.com", "/api/x").valid);
}

TEST(UrlPartsTest, AddQueryParameterStartsWithQuestionMarkThenJoinsWithAmpersand)
{
    UrlParts parts = UrlParts::FromBase("https://h", "/api/registrationdetails");
    // The first call finds an empty query and writes "?"; the next two find it filled and write
    // "&".
    parts.AddQueryParameter("tenantid", "t-1");
    parts.AddQueryParameter("systemid", "s_1");
    parts.AddQueryParameter("gatewayid", "0f9e.~");
    EXPECT_EQ(parts.query, "?tenantid=t-1&systemid=s_1&gatewayid=0f9e.~");
    EXPECT_EQ(parts.url, "https://h/api/registrationdetails?tenantid=t-1&systemid=s_1&gatewayid=0f9e.~");
}

TEST(UrlPartsTest, AddQueryParameterEncodesWhatWouldChangeTheQuery)
{
    UrlParts parts = UrlParts::FromBase("https://h", "/d");
    // Each character here would do harm if left as it is: "&" and "=" would form a second
    // parameter, "#" would start a fragment and the blank would make the URL invalid. The last two
    // bytes are one UTF-8 character and are encoded byte by byte.
    parts.AddQueryParameter("tenantid", "a&systemid=evil#x y/\xc3\xa9");
    EXPECT_EQ(parts.query, "?tenantid=a%26systemid%3Devil%23x%20y%2F%C3%A9");
    UrlParts reparsed;
    ParseUrl(reparsed, parts.url);
    // Stops the test here if the URL was refused, since the query would then be empty and the next
    // comparison would only repeat the failure.
    ASSERT_TRUE(reparsed.valid);
    EXPECT_EQ(reparsed.query, parts.query);
}

TEST(UrlPartsTest, AddQueryParameterKeepsAFragmentAtTheEndOfTheUrl)
{
    UrlParts parts;
    ParseUrl(parts, "https://h/d?a=1#top");
    // The parameter must land before "#top". Put at the end of the text it would become part of
    // the fragment, and the URL would no longer match the query field.
    parts.AddQueryParameter("b", "2");
    EXPECT_EQ(parts.query, "?a=1&b=2");
    EXPECT_EQ(parts.url, "https://h/d?a=1&b=2#top");
}

TEST(PercentEncodeTest, KeepsUnreservedAndEncodesEveryOtherByte)
{
    EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
    // The length is given because a string built from the bare literal would end at the zero byte
    // and be empty.
    EXPECT_EQ(PercentEncode(std::string("\0+%", 3)), "%00%2B%25");
    // The highest byte value is negative where char is signed, so this covers the table lookup for
    // such bytes.
    EXPECT_EQ(PercentEncode("\xff"), "%FF");
}

} // namespace
