#include "messages/FileChecksum.h"

#include "messages/MD5Digest.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FileChecksumTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& content)
    {
        const fs::path p = _dir / name;
        std::ofstream out(p, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        return p.string();
    }

    const QntlTestSupport::TempFolder _folder{"qntl_checksum"};
    const fs::path _dir = _folder.Path();
};

std::string Md5Of(const std::string& content)
{
    MD5Digest md5;
    md5.Update(content);
    return md5.GetDigest();
}

// A deterministic pattern, so a piece read twice or skipped changes the sum.
std::string Pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return s;
}

TEST_F(FileChecksumTest, SizesAroundTheReadBlock)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::string expected; // empty: compare with a one-piece digest
    };
    const Case cases[] = {
        {"empty", 0, "d41d8cd98f00b204e9800998ecf8427e"},
        {"one byte", 1, ""},
        {"one block", FileChecksumBlockSize, ""},
        {"one byte over a block", FileChecksumBlockSize + 1, ""},
        {"three blocks and a half", FileChecksumBlockSize * 3 + FileChecksumBlockSize / 2, ""},
    };
    for (const auto& c : cases) {
        const std::string content = Pattern(c.size);
        const std::string path = Write(c.name, content);
        std::string checksum;
        ASSERT_TRUE(GetFileChecksum(path, checksum)) << c.name;
        EXPECT_EQ(checksum, c.expected.empty() ? Md5Of(content) : c.expected) << c.name;
    }
}

TEST_F(FileChecksumTest, KnownSingleByte)
{
    std::string checksum;
    ASSERT_TRUE(GetFileChecksum(Write("a", "a"), checksum));
    EXPECT_EQ(checksum, "0cc175b9c0f1b6a831c399e269772661");
}

TEST_F(FileChecksumTest, MissingFileOrDirectoryLeavesChecksum)
{
    std::string checksum = "unchanged";
    EXPECT_FALSE(GetFileChecksum((_dir / "missing").string(), checksum));
    EXPECT_EQ(checksum, "unchanged");
    EXPECT_FALSE(GetFileChecksum(_dir.string(), checksum));
    EXPECT_EQ(checksum, "unchanged");
}

} // namespace
