#include "Link/ModelPath.h"
#include "Link/ValueWithMembers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace XModel {
namespace {

using Segments = std::vector<std::string>;

TEST(ModelPath, ParsesFullTexts)
{
    const struct {
        std::string text;
        std::string device;
        Segments segments;
        std::string written;
    } cases[] = {
        {"", "", {}, "/"},
        {"   ", "", {}, "/"},
        {"//", "", {}, "/"},
        {"/", "", {}, "/"},
        {"a/b", "", {"a", "b"}, "/a/b"},
        {"/a/b", "", {"a", "b"}, "/a/b"},
        {"/a/b/", "", {"a", "b"}, "/a/b"},
        {"/a//b", "", {"a"}, "/a"},
        {"/a b", "", {"a b"}, "/a b"},
        {"/a/ ", "", {"a", " "}, "/a/ "},
        {" \t/a", "", {"a"}, "/a"},
        {"\r\n/a", "", {"a"}, "/a"},
        {"a /b", "", {"a ", "b"}, "/a /b"},
        {"//dev/a/b", "dev", {"a", "b"}, "//dev/a/b"},
        {"//dev", "dev", {}, "//dev/"},
        {"//dev/", "dev", {}, "//dev/"},
        {"///a", "", {"a"}, "/a"},
        {"//dev//a", "dev", {}, "//dev/"},
        {" //dev/level", "dev", {"level"}, "//dev/level"},
    };
    for (const auto& c : cases) {
        const ModelPath path(c.text);
        EXPECT_EQ(path.device, c.device) << "'" << c.text << "'";
        EXPECT_EQ(path.segments, c.segments) << "'" << c.text << "'";
        EXPECT_EQ(path.toString(), c.written) << "'" << c.text << "'";
    }
}

TEST(ModelPath, DeviceGivenApartNeverReadsOneFromTheText)
{
    const ModelPath path("x", "//y/z");
    EXPECT_EQ(path.device, "x");
    EXPECT_EQ(path.segments, (Segments{"y", "z"}));
    EXPECT_EQ(path.toString(), "//x/y/z");
    EXPECT_EQ(path.toString(true), "/y/z");
    EXPECT_EQ(ModelPath("dev", "").toString(), "//dev/");
    EXPECT_EQ(ModelPath("", " /a").toString(), "/a");
}

TEST(ModelPath, PrefixNeedsTheSameDeviceAndLeadingSegments)
{
    const struct {
        const char* prefix;
        const char* other;
        bool holds;
        Segments rest;
    } cases[] = {
        {"//dev/a", "//dev/a/b/c", true, {"b", "c"}},
        {"/a", "//dev/a/b", false, {}},
        {"/a/b", "/a", false, {}},
        {"/a", "/a", true, {}},
        {"", "/a/b", true, {"a", "b"}},
        {"//dev", "//dev/a", true, {"a"}},
        {"//dev", "/a", false, {}},
        {"/a/c", "/a/b", false, {}},
    };
    for (const auto& c : cases) {
        const ModelPath prefix(c.prefix);
        const ModelPath other(c.other);
        EXPECT_EQ(prefix.isPrefixOf(other), c.holds) << c.prefix << " of " << c.other;
        ModelPath rest("untouched", "/kept");
        EXPECT_EQ(prefix.isPrefixOf(other, rest), c.holds) << c.prefix << " of " << c.other;
        if (c.holds) {
            EXPECT_EQ(rest.device, "");
            EXPECT_EQ(rest.segments, c.rest);
        } else {
            EXPECT_EQ(rest.toString(), "//untouched/kept") << "a failed test leaves the rest alone";
        }
    }
}

TEST(ValueWithMembers, TextFormListsMembersByLocalPath)
{
    ValueWithMembers value;
    value.members.emplace("/b", AnyValue(2.5));
    value.members.emplace("/a", AnyValue(1));
    EXPECT_EQ(value.toString(0), "{\n{ path: /a, value: 1},\n{ path: /b, value: 2.5}\n}");
    EXPECT_EQ(value.toString(2), "{\n  { path: /a, value: 1},\n  { path: /b, value: 2.5}\n}");

    ValueWithMembers remote;
    remote.members.emplace("//dev/x", AnyValue(3));
    EXPECT_EQ(remote.toString(0), "{\n{ path: /x, value: 3}\n}");
}

TEST(ValueWithMembers, PlainValueTextAndDefaults)
{
    EXPECT_EQ(ValueWithMembers().value.getTypeId(), TypeULong64);
    EXPECT_EQ(ValueWithMembers().toString(), "0");
    EXPECT_EQ(ValueWithMembers(AnyValue(-6.0f)).toString(), "-6");
    EXPECT_EQ(ValueWithMembers(AnyValue(0.125)).toString(), "0.125");
    const ValueWithMembers text("path-unknown");
    EXPECT_EQ(text.value.getTypeId(), TypeString);
    EXPECT_EQ(text.toString(), "path-unknown");

    ValueWithMembers a("x");
    ValueWithMembers b(AnyValue(7));
    b.members.emplace("/m", AnyValue(1));
    a.swap(b);
    EXPECT_EQ(a.value.getTypeId(), TypeLong);
    EXPECT_EQ(a.members.size(), 1u);
    EXPECT_EQ(b.toString(), "x");
    EXPECT_TRUE(b.members.empty());
}

} // namespace
} // namespace XModel
