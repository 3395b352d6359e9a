#include "services/BackgroundDigest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace Quintrel {
namespace {

namespace fs = std::filesystem;

std::string Md5Of(const std::string& bytes)
{
    MD5Digest digest;
    digest.Update(bytes);
    return digest.GetDigest();
}

class BackgroundDigestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qntl_bgdigest_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _dir = pattern;
        for (std::size_t i = 0; i < 300000; ++i)
            _bytes.push_back(static_cast<char>((i * 2654435761u) >> 13));
        std::ofstream(_dir / "file.bin", std::ios::binary) << _bytes;
    }
    void TearDown() override { fs::remove_all(_dir); }
    int Open() const { return ::open((_dir / "file.bin").c_str(), O_RDONLY | O_CLOEXEC); }
    const unsigned char* At(std::size_t offset) const
    {
        return reinterpret_cast<const unsigned char*>(_bytes.data()) + offset;
    }

    fs::path _dir;
    std::string _bytes;
};

// Pieces from memory and from the file, longer than the thread's read
// buffer and not aligned to it, land in the digest in the order given; the
// caller's descriptor may close as soon as its piece is given.
TEST_F(BackgroundDigestTest, PiecesFromMemoryAndFileKeepTheirOrder)
{
    MD5Digest digest;
    {
        BackgroundDigest hasher;
        const int fd = Open();
        ASSERT_GE(fd, 0);
        hasher.Add(digest, At(0), 1000);
        hasher.AddFile(digest, fd, 1000, 150001);
        ::close(fd);
        hasher.Add(digest, At(151001), 7);
        hasher.AddFile(digest, fd, 151008, _bytes.size() - 151008);
        ASSERT_TRUE(hasher.Wait());
    }
    EXPECT_EQ(digest.GetDigest(), Md5Of(_bytes));
}

// A file piece that runs past the end of the file is told by the next
// Wait, once; pieces after it are hashed as usual.
TEST_F(BackgroundDigestTest, ShortFileReadIsReportedOnce)
{
    MD5Digest digest;
    BackgroundDigest hasher;
    const int fd = Open();
    ASSERT_GE(fd, 0);
    hasher.AddFile(digest, fd, _bytes.size() - 10, 20);
    EXPECT_FALSE(hasher.Wait());
    EXPECT_TRUE(hasher.Wait());
    MD5Digest second;
    hasher.AddFile(second, fd, 0, 100);
    EXPECT_TRUE(hasher.Wait());
    EXPECT_EQ(second.GetDigest(), Md5Of(_bytes.substr(0, 100)));
    ::close(fd);
}

// An object that never got a piece starts no thread and waits for nothing;
// one destroyed with a piece under way finishes it first.
TEST_F(BackgroundDigestTest, EndsCleanlyWithOrWithoutWork)
{
    {
        BackgroundDigest idle;
        EXPECT_TRUE(idle.Wait());
    }
    MD5Digest digest;
    {
        BackgroundDigest hasher;
        hasher.Add(digest, At(0), _bytes.size());
    }
    EXPECT_EQ(digest.GetDigest(), Md5Of(_bytes));
}

} // namespace
} // namespace Quintrel
