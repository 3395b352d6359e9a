/*
 * Checks both hash classes against fixed digests, and MD5 also against OpenSSL on generated input.
 * Each case fills a memory stream, computes into a block and compares the lower-case hex text.
 */
#include "Hash/HashAlgorithm.h"
#include "Stream/MemoryStream.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace XModel {
namespace hash_algorithm_test {

MemoryStream streamOf(const std::string& bytes)
{
    MemoryStream s;
    if (!bytes.empty())
        s.writeRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return s;
}

// The loop variable must be unsigned: a byte such as 0xC1 held as a negative char would make c >>
// 4 a negative index.
std::string hex(const MBlock& b)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(Hashfnv1a, GoldenValuesWithSignExtendedBytes)
{
    const struct {
        std::string bytes;
        const char* hash;
    } cases[] = {
        {"", "811c9dc5"},
        {"abc", "1a47e90b"},             // the published value: no byte above 0x7F
        {"\xC1", "c3f34c4c"},            // the published value would be 440b2d4c
        {"a", "e40c292c"},
    };
    for (const auto& c : cases) {
        MemoryStream s = streamOf(c.bytes);
        MBlock out;
        Hashfnv1a h;
        EXPECT_EQ(hex(h.compute(out, s)), c.hash) << c.bytes;
        EXPECT_EQ(h.digestSize(), 4);
    }
}

TEST(Hashfnv1a, HashesTheWholeBufferWhateverTheReadPosition)
{
    MemoryStream s = streamOf("abc");
    // Moves the read position past the first byte, so a hash that began there would cover only
    // "bc" and miss the expected value.
    s.readUInt8();
    MBlock out;
    EXPECT_EQ(hex(Hashfnv1a().compute(out, s)), "1a47e90b");
}

TEST(Hashmd5, Rfc1321Digests)
{
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Hashing the same stream twice also shows that a computation which left the read position at
    // the end does not spoil the next.
    Hashmd5 h; // one object for every case: each computation starts afresh
    for (const auto& c : cases) {
        MemoryStream s = streamOf(c.text);
        MBlock out;
        EXPECT_EQ(hex(h.compute(out, s)), c.digest) << c.text;
        EXPECT_EQ(hex(h.compute(out, s)), c.digest) << "the same stream again";
    }
    EXPECT_EQ(h.digestSize(), 16);
}

// The reference digest. EVP_Digest reports the length it wrote, 16 for MD5, and the block takes
// just that part of the larger buffer.
MBlock evpMd5(const std::string& bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
    return MBlock(md, len);
}

TEST(Hashmd5, MatchesEvpAroundEveryBlockBoundaryAndOnRandomInputs)
{
    // The fixed seed makes the sizes and bytes the same on every run, so a failure can be
    // repeated.
    std::mt19937 rng(1234);
    std::vector<std::size_t> sizes;
    // Sizes 0 to 200 cover the paddings after zero, one, two and three full blocks; the random
    // sizes below reach at most 4999.
    for (std::size_t n = 0; n <= 200; ++n) // 55/56 and 119/120 need one or two final blocks
        sizes.push_back(n);
    for (int i = 0; i < 50; ++i)
        sizes.push_back(rng() % 5000);
    Hashmd5 h;
    for (std::size_t n : sizes) {
        std::string bytes(n, '\0');
        for (auto& c : bytes)
            c = static_cast<char>(rng());
        MemoryStream s = streamOf(bytes);
        MBlock out;
        // ASSERT stops at the first mismatch, and the message gives its size.
        ASSERT_EQ(hex(h.compute(out, s)), hex(evpMd5(bytes))) << n << " bytes";
    }
}

} // namespace hash_algorithm_test
} // namespace XModel
