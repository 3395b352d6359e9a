#include "messages/SHA256Digest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Vector {
    std::string input;
    std::string digest;
};

// FIPS 180-2 examples and the digest of the empty input.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(SHA256Digest, Vectors)
{
    for (const auto& v : kVectors) {
        SHA256Digest sha;
        sha.Update(v.input);
        EXPECT_EQ(sha.GetDigest(), v.digest) << v.input.substr(0, 60);
    }
}

TEST(SHA256Digest, ResultHoldsTheDigestBytes)
{
    SHA256Digest sha;
    sha.Update("abc");
    const std::string hex = sha.GetDigest();
    const unsigned char* bytes = sha.Result();
    EXPECT_EQ(bytes[0], 0xba);
    EXPECT_EQ(bytes[1], 0x78);
    EXPECT_EQ(bytes[31], 0xad);
    EXPECT_EQ(hex.size(), 64u);
}

TEST(SHA256Digest, ResetAndUpdateAfterDigest)
{
    SHA256Digest sha;
    sha.Update("a");
    sha.GetDigest();
    sha.Update("abc");
    EXPECT_EQ(sha.GetDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    sha.Reset();
    sha.Update(nullptr, 3);
    EXPECT_EQ(sha.GetDigest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(SHA256Digest, CopyKeepsStateAndResult)
{
    SHA256Digest a;
    a.Update("ab");
    SHA256Digest b(a);
    b.Update("c");
    EXPECT_EQ(b.GetDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    SHA256Digest c(b);
    EXPECT_EQ(std::memcmp(c.Result(), b.Result(), 32), 0);
    EXPECT_EQ(c.GetDigest(), b.GetDigest());
}

} // namespace
