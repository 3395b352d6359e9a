#include "messages/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Vector {
    std::string plain;
    std::string encoded;
};

// RFC 4648, section 10.
const Vector kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesRfcVectors)
{
    for (const auto& v : kRfcVectors) {
        const auto bytes = Base64::Encode(v.plain);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), v.encoded) << v.plain;
        std::string out = "left over";
        Base64::Encode(v.plain, out);
        EXPECT_EQ(out, v.encoded) << v.plain;
    }
}

TEST(Base64, DecodesRfcVectorsWithLength)
{
    for (const auto& v : kRfcVectors) {
        uint64_t length = v.encoded.size();
        const std::string result = Base64::Decode(v.encoded, length);
        ASSERT_EQ(length, v.plain.size()) << v.encoded;
        EXPECT_EQ(result.substr(0, length), v.plain);
        std::string bytes, error;
        ASSERT_TRUE(Base64::Decode(v.encoded, bytes, error)) << v.encoded << ": " << error;
        EXPECT_EQ(bytes, v.plain);
    }
}

TEST(Base64, BinaryBytesRoundTrip)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    std::string encoded, decoded, error;
    Base64::Encode(all, encoded);
    ASSERT_TRUE(Base64::Decode(encoded, decoded, error)) << error;
    EXPECT_EQ(decoded, all);
}

TEST(Base64, DecodeUsesOnlyTheGivenLength)
{
    // The first four characters alone decode to "foo".
    uint64_t length = 4;
    const std::string result = Base64::Decode("Zm9vYmFy", length);
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(result.substr(0, 3), "foo");
}

TEST(Base64, DecodeLengthBeyondTextIsClamped)
{
    uint64_t length = 1000;
    const std::string result = Base64::Decode("Zm8=", length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(result.substr(0, 2), "fo");
}

TEST(Base64, TrailingLineBreakDoesNotCountAsData)
{
    uint64_t length = 6;
    const std::string result = Base64::Decode("Zm8=\r\n", length);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(result.substr(0, 2), "fo");
}

struct InvalidCase {
    const char* name;
    std::string text;
};

const InvalidCase kInvalid[] = {
    {"one character", "Z"},
    {"three characters", "Zm9"},
    {"five characters", "Zm9vY"},
    {"character outside the alphabet", "Zm9*"},
    {"url-safe alphabet", "Zm9-"},
    {"padding in the middle", "Zg==Zg=="},
    {"padding before data", "=Zm9"},
    {"three padding characters", "Z==="},
    {"only padding", "===="},
    {"blank inside", "Zm 9v"},
    {"NUL inside", std::string("Zm\0v", 4)},
};

TEST(Base64, InvalidTextGivesErrorAndZeroLength)
{
    for (const auto& c : kInvalid) {
        uint64_t length = c.text.size();
        const std::string result = Base64::Decode(c.text, length);
        EXPECT_EQ(length, 0u) << c.name;
        EXPECT_TRUE(result.empty()) << c.name;

        std::string bytes = "unchanged", error;
        EXPECT_FALSE(Base64::Decode(c.text, bytes, error)) << c.name;
        EXPECT_EQ(bytes, "unchanged") << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

} // namespace

namespace {

TEST(Base64, InputsLongerThanOnePieceRoundTrip)
{
    // Sizes around the piece boundary, so a seam in the coding would show.
    for (const std::size_t size : {Base64::ChunkBytes - 1, Base64::ChunkBytes, Base64::ChunkBytes + 1,
                                   2 * Base64::ChunkBytes + 2}) {
        std::string input(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            input[i] = static_cast<char>((i * 7 + i / 4099) & 0xff);
        std::string encoded, decoded, error;
        Base64::Encode(input, encoded);
        ASSERT_EQ(encoded.size(), (size + 2) / 3 * 4) << size;
        ASSERT_TRUE(Base64::Decode(encoded, decoded, error)) << size << ": " << error;
        EXPECT_TRUE(decoded == input) << size;
        uint64_t length = encoded.size();
        const std::string viaLength = Base64::Decode(encoded, length);
        ASSERT_EQ(length, size);
        EXPECT_TRUE(viaLength.compare(0, size, input) == 0) << size;
    }
}

} // namespace
