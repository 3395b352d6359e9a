/*
 * Runs the path text rules of StorePath over tables of cases. Each case is a plain struct that a
 * parameterised test receives through GetParam, so a new rule needs a new row and no new test
 * body. Splitting goes through a helper that turns views into strings, while joining, the last
 * element and the parent are compared directly.
 */
#include "device/StorePath.h"

#include <gtest/gtest.h>

namespace Quintrel {
namespace {

// Copies each view into a string, so the result compares with the expected vector and no longer
// depends on the path text.
std::vector<std::string> Parts(const std::string& path)
{
    std::vector<std::string> out;
    for (auto c : StorePath::Split(path))
        out.emplace_back(c);
    return out;
}

struct SplitCase {
    std::string path;
    std::vector<std::string> components;
};

class StorePathSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StorePathSplit, GivesComponents)
{
    EXPECT_EQ(Parts(GetParam().path), GetParam().components) << GetParam().path;
}

// In "/a:b/c" the first component runs up to the first ":", leading separator included, which
// gives "/a:"; the rest gives "b" and "c". "C:/" yields no ".", because its separator is the root
// and follows no name.
INSTANTIATE_TEST_SUITE_P(
    Rules, StorePathSplit,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"/", {}}, SplitCase{"//", {}}, SplitCase{"///", {}},
                      SplitCase{"/a/b", {"a", "b"}}, SplitCase{"a/b", {"a", "b"}}, SplitCase{"a//b", {"a", "b"}},
                      SplitCase{"\\a\\b", {"a", "b"}}, SplitCase{"a\\/b", {"a", "b"}},
                      SplitCase{"/a/b/", {"a", "b", "."}}, SplitCase{"/a/b//", {"a", "b", "."}},
                      // A network-style root and a drive part are components of their own.
                      SplitCase{"//host/a", {"//host", "a"}}, SplitCase{"\\\\host\\a", {"\\\\host", "a"}},
                      SplitCase{"C:/a", {"C:", "a"}}, SplitCase{"/a:b/c", {"/a:", "b", "c"}},
                      SplitCase{"C:", {"C:"}}, SplitCase{"C:/", {"C:"}},
                      SplitCase{"/Dev/Gain/.value/x", {"Dev", "Gain", ".value", "x"}}));

struct JoinCase {
    std::string object;
    std::string name;
    std::string joined;
};

class StorePathJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P(StorePathJoin, FollowsTheJoiningRules)
{
    EXPECT_EQ(StorePath::Join(GetParam().object, GetParam().name), GetParam().joined);
}

// "\Dev" with "a\b" first becomes "\Dev/a\b"; turning the backslashes then gives "/Dev/a/b".
INSTANTIATE_TEST_SUITE_P(Rules, StorePathJoin,
                         ::testing::Values(JoinCase{"/Dev", "Gain", "/Dev/Gain"}, JoinCase{"/", "Gain", "/Gain"},
                                           JoinCase{"", "Gain", "Gain"}, JoinCase{"/Dev/", "Gain", "/Dev/Gain"},
                                           JoinCase{"/Dev", "/Other", "/Other"},
                                           JoinCase{"/Dev", "\\Other", "/Other"},
                                           JoinCase{"\\Dev", "a\\b", "/Dev/a/b"}, JoinCase{"/Dev", "/", "/"}));

TEST(StorePath, LastElementAndParent)
{
    EXPECT_EQ(StorePath::LastElement("/Dev/Gain"), "Gain");
    EXPECT_EQ(StorePath::LastElement("Gain"), "Gain");
    EXPECT_EQ(StorePath::Parent("/Dev/Gain"), "/Dev");
    EXPECT_EQ(StorePath::Parent("/Dev"), "/");
    EXPECT_EQ(StorePath::Parent("/Dev//Gain"), "/Dev");
    EXPECT_EQ(StorePath::Parent("/a/b/c"), "/a/b");
}

} // namespace
} // namespace Quintrel
