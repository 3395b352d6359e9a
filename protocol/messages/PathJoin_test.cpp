/*
 * Runs a table of object path and name pairs through JoinParameterPath and compares the joined
 * text.
 */
#include "messages/PathJoin.h"

#include <gtest/gtest.h>

using namespace Quintrel;

namespace {

TEST(PathJoin, OneSeparatorBetweenObjectAndName)
{
    struct Case {
        const char* object;
        const char* name;
        const char* path;
    };
    // Separators are not collapsed: "/a/" with "/b" keeps both slashes. An empty name still gets
    // one after "/a", while an empty object path adds none.
    const Case cases[] = {
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"/a", "/b", "/a/b"},
        {"/a/", "/b", "/a//b"},
        {"/a\\", "b", "/a/b"},
        {"/a", "\\b", "/a/b"},
        {"\\a\\b", "c\\d", "/a/b/c/d"},
        {"dev:", "b", "dev:b"},
        {"dev:/a", "b", "dev:/a/b"},
        {"", "b", "b"},
        {"", "/b", "/b"},
        {"/a", "", "/a/"},
        {"/a/", "", "/a/"},
        {"", "", ""},
        {"/", "b", "/b"},
        {"/a b", "c d", "/a b/c d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JoinParameterPath(c.object, c.name), c.path) << "\"" << c.object << "\" + \"" << c.name << "\"";
}

} // namespace
