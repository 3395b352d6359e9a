#include "messages/MessageForwardInfo.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Quintrel;

namespace {

std::string Header(const MessageForwardInfo& info)
{
    std::ostringstream out;
    info.PutMessageForwardHeader(out);
    return out.str();
}

// Exposes the protected path helpers.
struct Paths : MessageForwardInfo {
    static std::vector<std::string> Split(const std::string& text)
    {
        std::vector<std::string> list{"old"};
        SplitPaths(text, list);
        return list;
    }
};

} // namespace

TEST(MessageForwardInfoGolden, PullHeader)
{
    struct Case {
        const char* line;
        bool header;
        const char* targets;
        const char* sources;
        const char* rest;
    };
    const Case cases[] = {
        {"[dev2][ctrl] getfile {}", true, "dev2", "ctrl", "getfile {}"},
        {"[a&b][c]@disco {}", true, "a&b", "c", "@disco {}"},
        {"[ a & b ][c] x", true, "a&b", "c", "x"},
        {"[a]junk[b] x", true, "a", "b", "x"},
        {"[a][b]", true, "a", "b", ""},
        {"[a][b]   \t", true, "a", "b", ""},
        {"[][b] x", false, "", "", ""},
        {"[a][] x", false, "", "", ""},
        {"[a] x", false, "", "", ""},
        {"[a][b x", false, "", "", ""},
        {" [a][b] x", false, "", "", ""},
        {"", false, "", "", ""},
        {"[a", false, "", "", ""},
    };
    for (const auto& c : cases) {
        MessageForwardInfo info("keep-t", "keep-s", "");
        const std::string rest = info.PullHeader(c.line);
        if (c.header) {
            EXPECT_EQ(info.GetTargetPaths(), c.targets) << c.line;
            EXPECT_EQ(info.GetSourcePaths(), c.sources) << c.line;
            EXPECT_EQ(rest, c.rest) << c.line;
        } else {
            EXPECT_EQ(rest, c.line);
            EXPECT_EQ(info.GetTargetPaths(), "keep-t") << c.line;
            EXPECT_EQ(info.GetSourcePaths(), "keep-s") << c.line;
        }
    }
}

TEST(MessageForwardInfoGolden, PutHeader)
{
    struct Case {
        const char* targets;
        const char* sources;
        const char* device;
        const char* header;
    };
    const Case cases[] = {
        {"dev2", "ctrl", "dev1", "[dev2][ctrl] "},
        {"dev2", "ctrl", "dev2", "[ctrl][dev2] "},
        {"dev2&dev3", "ctrl", "dev2", "[dev2&dev3][ctrl] "},
        {"dev2", "", "dev1", ""},
        {"", "ctrl", "dev1", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Header(MessageForwardInfo(c.targets, c.sources, c.device)), c.header) << c.targets;
    std::ostringstream out;
    MessageForwardInfo("t", "s", "").PutHeader(out, false, "getfile");
    EXPECT_EQ(out.str(), "[t][s] @getfile ");
}

TEST(MessageForwardInfo, PathOperations)
{
    EXPECT_EQ(Paths::Split("a&"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Paths::Split("&a"), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(Paths::Split("a&&b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(Paths::Split("").empty());

    MessageForwardInfo info("a&b&c", "x", "");
    std::string next = "unchanged";
    ASSERT_TRUE(info.TransitionTargetToSource(next));
    EXPECT_EQ(next, "b");
    EXPECT_EQ(info.GetTargetPaths(), "b&c");
    EXPECT_EQ(info.GetSourcePaths(), "a&x");
    MessageForwardInfo single("a", "x", "");
    next = "unchanged";
    EXPECT_FALSE(single.TransitionTargetToSource(next));
    EXPECT_EQ(next, "unchanged");
    EXPECT_EQ(single.GetTargetPaths(), "a");

    struct SourceCase {
        const char* sources;
        const char* origin;
    };
    const SourceCase sources[] = {{"x&$gw1$7", "gw1"}, {"x&y", "y"}, {"$gw1", "gw1"}, {"$", ""}, {"", ""}, {"x&", "x"}};
    for (const auto& c : sources)
        EXPECT_EQ(MessageForwardInfo("t", c.sources, "").GetSource(), c.origin) << c.sources;

    MessageForwardInfo r("a&b", "c", "");
    r.ReversePaths();
    EXPECT_EQ(r.GetTargetPaths(), "c");
    EXPECT_EQ(r.GetSourcePaths(), "a&b");
    r.ReversePaths();
    EXPECT_EQ(r.GetTargetPaths(), "a&b");
    EXPECT_EQ(r.ImmediateDestination(), "a");
    EXPECT_TRUE(MessageForwardInfo().IsEmpty());
    EXPECT_EQ(MessageForwardInfo().ImmediateDestination(), "");
}
