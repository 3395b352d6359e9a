/*
 * Checks the pointer-based Base64 encoder and decoder against fixed vectors, malformed texts and
 * OpenSSL's encoder. Two wrappers size the buffers, check the in-out length and return strings, so
 * the tests compare plain text.
 */
#include "Values/Base64Text.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>

namespace XModel {
namespace {

std::string encoded(const std::string& bytes)
{
    // The encoded size plus one guard byte: for one input byte that is 3 / 3 * 4 + 1 = 5. The '#'
    // at the end must survive the call.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '#');
    auto length = static_cast<std::int32_t>(bytes.size());
    EXPECT_EQ(base64Encode(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), length), 1);
    EXPECT_EQ(out.back(), '#') << "no terminating zero, nothing past the output";
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The decoded bytes, or "FAILED" with the length untouched.
std::string decoded(const std::string& text)
{
    // Three bytes for each whole group of four is the most the decoder can write; padding and line
    // breaks only make it less.
    std::string out(text.size() / 4 * 3, '\0');
    auto length = static_cast<std::int32_t>(text.size());
    if (!base64Decode(reinterpret_cast<unsigned char*>(out.data()), text.data(), length)) {
        EXPECT_EQ(length, static_cast<std::int32_t>(text.size()));
        return "FAILED";
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

TEST(Base64Codec, Rfc4648Vectors)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.bytes), c.text);
        EXPECT_EQ(decoded(c.text), c.bytes);
    }
    // A negative length counts as empty: the null input is not read and the length comes back as
    // 0.
    std::int32_t negative = -5;
    char out[4];
    EXPECT_EQ(base64Encode(out, nullptr, negative), 1);
    EXPECT_EQ(negative, 0);
}

TEST(Base64Codec, DecodingEdges)
{
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"YWJj\r\nYWI=", "abcab"},  // a line break between groups
        {"YWJjYQ", "abc"},           // characters after the last whole group are ignored
        {"YW", ""},                  // shorter than one group
        {"YWJ j", "FAILED"},         // a blank
        {"=WJj", "FAILED"},          // padding first
        {"Y=Jj", "FAILED"},          // padding second
        {"YW=j", "FAILED"},          // padding before a character
        {"YQ==YWJj", "FAILED"},      // padding in the middle
        {"YWI=YWI=", "FAILED"},
        {"YW\nJj", "FAILED"},        // a bare line feed
        {"YWJj\r\n", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decoded(c.text), c.bytes) << c.text;
}

TEST(Base64Codec, MatchesEvpOnRandomBlocks)
{
    // The fixed seed gives the same blocks on every run.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 699, so all three remainders modulo 3 occur, and with them each
        // form of padding.
        std::string bytes(rng() % 700, '\0');
        for (auto& c : bytes)
            c = static_cast<char>(rng());
        std::string evp((bytes.size() + 2) / 3 * 4 + 1, '\0');
        // EVP_EncodeBlock also writes a terminating zero, which needs the extra byte in the buffer
        // but is not counted in n.
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(evp.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        evp.resize(static_cast<std::size_t>(n));
        ASSERT_EQ(encoded(bytes), evp);
        ASSERT_EQ(decoded(evp), bytes);
    }
}

} // namespace
} // namespace XModel
