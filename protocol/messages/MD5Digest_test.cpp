#include "messages/MD5Digest.h"

#include <gtest/gtest.h>

namespace {

struct DigestVector {
    std::string input;
    std::string digest;
};

// RFC 1321, appendix A.5.
const DigestVector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5Digest, RfcVectors)
{
    for (const auto& v : kRfc1321) {
        MD5Digest md5;
        md5.Update(v.input);
        EXPECT_EQ(md5.GetDigest(), v.digest) << v.input;
    }
}

TEST(MD5Digest, PiecewiseUpdateEqualsOneUpdate)
{
    MD5Digest md5;
    md5.Update("message ");
    md5.Update(std::string());
    md5.Update(nullptr, 5);
    md5.Update("digest", 0);
    md5.Update("digest", 6);
    EXPECT_EQ(md5.GetDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(MD5Digest, DigestIsStableUntilResetAndUpdateStartsAgain)
{
    MD5Digest md5;
    md5.Update("abc");
    EXPECT_EQ(md5.GetDigest(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(md5.GetDigest(), "900150983cd24fb0d6963f7d28e17f72");
    md5.Update("a");
    EXPECT_EQ(md5.GetDigest(), "0cc175b9c0f1b6a831c399e269772661");
    md5.Reset();
    EXPECT_EQ(md5.GetDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Digest, CopyContinuesIndependently)
{
    MD5Digest a;
    a.Update("message ");
    MD5Digest b(a);
    b.Update("digest");
    a.Update("xyz");
    EXPECT_EQ(b.GetDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
    MD5Digest c;
    c = b;
    EXPECT_EQ(c.GetDigest(), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_NE(a.GetDigest(), b.GetDigest());
}

} // namespace
