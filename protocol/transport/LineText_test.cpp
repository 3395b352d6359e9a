/*
 * Checks the line splitter, the error reply, the traffic dump layout, the masking of codes and the
 * log preview. One table of lines drives three parameterised tests: the string form, the view
 * form, and the view form told that the line holds no line feed. The remaining tests compare fixed
 * inputs with the exact text expected.
 */
#include "transport/LineText.h"
#include "transport/IpAddressText.h"
#include "transport/TrafficDump.h"

#include <gtest/gtest.h>

using namespace Quintrel;

namespace {

// One line and what splitting it must give. A body of "default" means that the line has none and
// the caller's value stays.
struct SplitCase {
    const char* line;
    const char* command;
    const char* body;
    bool reply;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. A failing case then shows its line instead of the raw bytes of the struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsWordAndBody)
{
    const auto& c = GetParam();
    std::string command;
    std::string body = "default";
    // The std::string outputs select the string overload; c.line is converted to std::string for
    // the call.
    EXPECT_EQ(SplitCommandLine(c.line, command, body), c.reply);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(body, c.body);
}

// A row added here also runs through the tests further down, as they use the same suite name. The
// rows with "\r" inside a JSON string show that the cut ignores quoting: the body ends at the
// first "\r" or "\n" wherever it stands.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    ::testing::Values(SplitCase{"get {\"a\":1}", "get", "{\"a\":1}", false},
                      SplitCase{"@get {\"a\":1}\n", "get", "{\"a\":1}", true},
                      SplitCase{"  @Disco{}\r\n", "Disco", "{}", true},
                      SplitCase{"list [1,2]", "list", "[1,2]", false},
                      SplitCase{"reboot", "reboot", "default", false},       // no body: kept
                      SplitCase{"@", "", "default", true},                   // only the marker
                      SplitCase{"   ", "", "default", false},
                      SplitCase{"{\"a\":1}", "", "{\"a\":1}", false},
                      SplitCase{"set {\"a\":1}\n{\"b\":2}", "set", "{\"a\":1}", false},
                      SplitCase{"set {\"a\":1}\r{\"b\":2}", "set", "{\"a\":1}", false},
                      SplitCase{"set {\"a\":\"x\"} \t\r", "set", "{\"a\":\"x\"}", false},
                      SplitCase{"@block {\"blockno\":1,\"data\":\"QQ\r==\"}", "block", "{\"blockno\":1,\"data\":\"QQ", true},
                      SplitCase{"set {\"a\":\"x\r\ny\"}", "set", "{\"a\":\"x", false},
                      SplitCase{"set \r{\"a\":1}", "set", "{\"a\":1}", false}));

// The view form splits the same way and hands back views into the line
// itself: a block's body is not copied on its way to the message.
TEST_P(SplitCommandLineTest, ViewsIntoTheLine)
{
    const auto& c = GetParam();
    // A named copy, because the pointer checks below compare against this one buffer.
    const std::string line = c.line;
    const std::string fallback = "default";
    std::string_view command;
    std::string_view body = fallback;
    EXPECT_EQ(SplitCommandLine(std::string_view(line), command, body), c.reply);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(body, c.body);
    // An empty part has no position worth checking, as with the command of a line that starts with
    // "{".
    const auto inside = [&](std::string_view part) {
        return part.empty() || (part.data() >= line.data() && part.data() + part.size() <= line.data() + line.size());
    };
    EXPECT_TRUE(inside(command));
    // For a line without a body the view still points at fallback, which lies outside the line by
    // design.
    if (body.data() != fallback.data()) {
        EXPECT_TRUE(inside(body));
    }
}

// A connection's line, cut by its framer at its first "\n", holds none:
// told so, the split looks for a "\r" only and still ends the body there.
TEST_P(SplitCommandLineTest, AFramedLineSplitsTheSameWithoutItsLineFeedSearch)
{
    const std::string_view whole = GetParam().line;
    // Without a "\n" find gives npos, and substr then takes the whole line, as for "reboot".
    const std::string framed(whole.substr(0, whole.find('\n')));
    const std::string fallback = "default";
    std::string_view command;
    std::string_view body = fallback;
    // The default call, which does search for "\n", is the reference for the call with the flag
    // set.
    const bool reply = SplitCommandLine(std::string_view(framed), command, body);
    std::string_view framedCommand;
    std::string_view framedBody = fallback;
    EXPECT_EQ(SplitCommandLine(std::string_view(framed), framedCommand, framedBody, true), reply);
    EXPECT_EQ(framedCommand, command);
    EXPECT_EQ(framedBody, body);
    EXPECT_EQ(framedBody.find('\r'), std::string_view::npos);
}

TEST(ErrorReplyObjectTest, EscapesWhatWouldBreakTheString)
{
    EXPECT_EQ(ErrorReplyObject("Not authenticated"), "{\"error\":\"Not authenticated\"}");
    EXPECT_EQ(ErrorReplyObject("bad \"name\""), "{\"error\":\"bad \\\"name\\\"\"}");
    EXPECT_EQ(ErrorReplyObject("a\\b\nc\x01"), "{\"error\":\"a\\\\b\\nc\\u0001\"}");
}

TEST(TrafficDumpTest, LayoutOfAReceivedTcpLine)
{
    auto ep = EndPointText(boost::asio::ip::make_address("192.168.1.20"), 50000);
    EXPECT_EQ(ep, "192.168.1.20:50000");
    // The endpoint takes 18 characters and four spaces follow, so the text starts 22 characters
    // after the endpoint does. The line feed at the end is dropped.
    EXPECT_EQ(FormatTrafficDump(true, "TCP", ep, "get {\"path\":\"/a\"}\n"),
              "QDUMP   IN  TCP 192.168.1.20:50000    get {\"path\":\"/a\"}");
}

TEST(TrafficDumpTest, IPv6EndpointAndLongFieldsPushTheRest)
{
    auto ep = EndPointText(boost::asio::ip::make_address("fd00::1234:5678:9abc:def0"), 4197);
    EXPECT_EQ(ep, "[fd00::1234:5678:9abc:def0]:4197");
    // At 32 characters the endpoint overruns its column. It is printed whole and the text follows
    // without a space.
    EXPECT_EQ(FormatTrafficDump(false, "UDP", ep, "disco {}"),
              "QDUMP   OUT UDP [fd00::1234:5678:9abc:def0]:4197disco {}");
}

TEST(TrafficDumpTest, MasksCodeCarryingMembers)
{
    // The value holds an escaped quote, so masking must run on to the real closing quote; stopping
    // early would leave RA== visible.
    EXPECT_EQ(MaskSecretMembers("authenticate {\"code\":\"QUJD\\\"RA==\"}"), "authenticate {\"code\":\"***\"}");
    EXPECT_EQ(MaskSecretMembers("setverificationcode {\"current\":\"YQ==\",\"new\":\"Yg==\"}"),
              "setverificationcode {\"current\":\"***\",\"new\":\"***\"}");
    // Only string values are replaced here: null stays as it is.
    EXPECT_EQ(MaskSecretMembers("setverificationcode {\"current\":\"YQ==\",\"new\":null}"),
              "setverificationcode {\"current\":\"***\",\"new\":null}");
    // A name that holds a masked name is masked too (as "GatewayRegistrationCode"
    // is); a value that mentions one stays.
    EXPECT_EQ(MaskSecretMembers("get {\"barcode\":\"x\",\"name\":\"code\"}"),
              "get {\"barcode\":\"***\",\"name\":\"code\"}");
}

} // namespace

namespace Quintrel {
namespace {

TEST(LogPreviewTest, CutsAfterMaskingAndDropsTheLineBreak)
{
    // Long enough to run far past the 60-byte limit, so cutting before masking would show the
    // start of the code.
    const std::string longCode(200, 'Q');
    // The path case allows 79 bytes by its count, so the limit of 60 decides. In the partial write
    // the count allows 29 bytes, while the masked line has 28 with its line break: nothing is cut
    // and the break has to be removed separately.
    const struct {
        std::string line;
        std::size_t counted;
        std::string preview;
    } cases[] = {
        {"get {}\n", 7, "get {}"},
        {"get {}\n", 5, "get "},
        {"get {}\n", 0, ""},
        {"get {\"path\":\"/a/very/long/path/that/goes/on/and/on/past/sixty/bytes\"}\n", 80,
         "get {\"path\":\"/a/very/long/path/that/goes/on/and/on/past/sixt"},
        // A code longer than the cut: none of it shows.
        {"authenticate {\"code\":\"" + longCode + "\"}\n", 230, "authenticate {\"code\":\"***\"}"},
        {"setverificationcode {\"current\":\"" + longCode + "\",\"new\":\"" + longCode + "\"}\n", 440,
         "setverificationcode {\"current\":\"***\",\"new\":\"***\"}"},
        // A partial write of a line: the part written, masked as the whole line.
        {"authenticate {\"code\":\"" + longCode + "\"}\n", 30, "authenticate {\"code\":\"***\"}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogPreview(c.line, c.counted), c.preview) << c.line.substr(0, 40);
}

} // namespace
} // namespace Quintrel
