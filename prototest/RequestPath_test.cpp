/*
 * Checks the path edits through two tables, one for Append and one for Parent, and then through
 * single cases for a round trip and for Same. Each table row builds a fresh path, makes one edit
 * and compares the text.
 */
#include "RequestPath.h"

#include <gtest/gtest.h>

namespace {

struct AppendCase {
    std::string path;
    std::string name;
    std::string expected;
};

// GoogleTest prints a case with this operator, so a failing row shows its path and name rather
// than raw bytes.
std::ostream& operator<<(std::ostream& os, const AppendCase& c)
{
    return os << c.path << " + " << c.name;
}

class RequestPathAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(RequestPathAppend, AddsOneSeparator)
{
    RequestPath path(GetParam().path);
    path.Append(GetParam().name);
    EXPECT_EQ(path.Text(), GetParam().expected);
}

// The rows cover a separator at the end of the path, at the start of the name, and at neither. The
// last row has "\" in both inputs and expects only "/" in the result.
INSTANTIATE_TEST_SUITE_P(
    Names, RequestPathAppend,
    ::testing::Values(AppendCase{"/", ".kind", "/.kind"}, AppendCase{"/configuration", "device", "/configuration/device"},
                      AppendCase{"/configuration/device/family", "/.access", "/configuration/device/family/.access"},
                      AppendCase{"/configuration/", "device", "/configuration/device"},
                      AppendCase{"\\configuration", "device\\name", "/configuration/device/name"}));

struct ParentCase {
    std::string path;
    std::string expected;
};

std::ostream& operator<<(std::ostream& os, const ParentCase& c)
{
    return os << c.path;
}

class RequestPathParent : public ::testing::TestWithParam<ParentCase> {};

TEST_P(RequestPathParent, DropsTheLastName)
{
    RequestPath path(GetParam().path);
    path.Parent();
    EXPECT_EQ(path.Text(), GetParam().expected);
}

// "/configuration/device/" must give "/configuration", since the trailing separator is not a name
// of its own. The root is its own parent.
INSTANTIATE_TEST_SUITE_P(Paths, RequestPathParent,
                         ::testing::Values(ParentCase{"/configuration", "/"},
                                           ParentCase{"/configuration/device/.max", "/configuration/device"},
                                           ParentCase{"/configuration/device/", "/configuration"},
                                           ParentCase{"/", "/"}));

TEST(RequestPath, EnterAndLeaveComeBackToTheStart)
{
    RequestPath path("/configuration/device");
    // Two names go on and two come off, so the path passes through
    // "/configuration/device/name/.max" and must end without a leftover separator.
    path.Append("name");
    path.Append(".max");
    path.Parent();
    path.Parent();
    EXPECT_EQ(path.Text(), "/configuration/device");
}

TEST(RequestPath, SameTreatsBothSeparatorsAlike)
{
    EXPECT_TRUE(RequestPath::Same("/configuration/device/location", "\\configuration\\device\\location"));
    // A trailing separator makes a path different: Same compares character by character and does
    // not normalise.
    EXPECT_FALSE(RequestPath::Same("/configuration/device/location/", "/configuration/device/location"));
    EXPECT_FALSE(RequestPath::Same("", "/configuration/device/location"));
    EXPECT_FALSE(RequestPath::Same("/a/b", "/a/c"));
    // A separator matches only another separator, never some other character in the same place.
    EXPECT_FALSE(RequestPath::Same("/a/b", "/a.b"));
}

} // namespace
