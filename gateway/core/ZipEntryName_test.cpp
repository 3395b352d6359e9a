/*
 * Runs one table of names through SplitZipEntryName, covering plain, folder and refused names. For
 * an accepted name the parts and the folder flag must match; for a refused one only a reason is
 * required.
 */
#include "core/ZipEntryName.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    std::string name;
    bool accepted;
    std::vector<std::string> parts;
    bool folder;
};

TEST(ZipEntryNameTest, SplitsOrRefuses)
{
    // The last name gets an explicit length of 3, since a plain literal would end at its NUL byte.
    const NameCase cases[] = {
        {"file.txt", true, {"file.txt"}, false},
        {"a/b/c.txt", true, {"a", "b", "c.txt"}, false},
        {"a/", true, {"a"}, true},
        {"a//b/./c", true, {"a", "b", "c"}, false},
        {"./", true, {}, true},
        {"a\\..\\b", true, {"a\\..\\b"}, false},
        {"..a/b..", true, {"..a", "b.."}, false},
        {"", false, {}, false},
        {"/etc/passwd", false, {}, false},
        {"/", false, {}, false},
        {"..", false, {}, false},
        {"../x", false, {}, false},
        {"a/../b", false, {}, false},
        {"a/..", false, {}, false},
        {"a/../", false, {}, false},
        {".", false, {}, false},
        {std::string("a\0b", 3), false, {}, false},
    };
    for (const NameCase& c : cases) {
        ZipEntryName out;
        std::string why;
        ASSERT_EQ(SplitZipEntryName(c.name, out, why), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_FALSE(why.empty()) << c.name;
            // The parts are not compared here: "a/../b" is refused with "a" already in them.
            continue;
        }
        EXPECT_EQ(out.parts, c.parts) << c.name;
        EXPECT_EQ(out.folder, c.folder) << c.name;
    }
}

} // namespace
