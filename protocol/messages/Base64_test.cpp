#include "messages/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Base64Vector {
    std::string plain;
    std::string encoded;
};

// RFC 4648, section 10.
const Base64Vector kRfcVectors[] = {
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

#include <openssl/evp.h>

namespace {

std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xff);
    return bytes;
}

// The bulk coder writes what OpenSSL's block coder writes, for every length
// of a last group and every byte value, and reads it back; a shifted digit
// or a wrong padding count shows here.
TEST(Base64Bulk, AgreesWithTheBlockCoderBothWays)
{
    std::string all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    std::vector<std::string> inputs = {all, all.substr(1), all.substr(2)};
    // Up to 100 bytes: every count the 24-byte steps of the wide coder can
    // leave to the scalar one, after none, one and several steps.
    for (std::size_t size = 0; size <= 100; ++size)
        inputs.push_back(Bytes(size, static_cast<unsigned>(size)));
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.size());
        const auto* in = reinterpret_cast<const unsigned char*>(input.data());
        std::string expected((input.size() + 2) / 3 * 4 + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), in,
                                      static_cast<int>(input.size()));
        expected.resize(static_cast<std::size_t>(n));

        std::string text(expected.size(), '?');
        EXPECT_EQ(Base64::EncodeTo(in, input.size(), text.data()), expected.size());
        EXPECT_EQ(text, expected);

        std::string back(text.size() / 4 * 3, '\0');
        std::size_t size = 99;
        ASSERT_TRUE(Base64::DecodeTo(text, reinterpret_cast<unsigned char*>(back.data()), size));
        EXPECT_EQ(size, input.size());
        EXPECT_EQ(back.substr(0, size), input);
    }
}

// Bytes read from the back of a buffer encode towards its front, as the
// transfer's block lines are built.
TEST(Base64Bulk, EncodesInPlaceFromTheBackOfItsBuffer)
{
    std::vector<std::size_t> sizes = {3, 4, 5, 3 * 1000, 3 * 1000 + 1};
    for (std::size_t size = 24; size <= 80; ++size)
        sizes.push_back(size);
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string input = Bytes(size, 3);
        std::string expected((size + 2) / 3 * 4, '\0');
        Base64::EncodeTo(reinterpret_cast<const unsigned char*>(input.data()), size, expected.data());
        std::string area(expected.size() + 4, '\0');
        const std::size_t tail = area.size() - size;
        ASSERT_GE(tail, size / 3 + 1);
        area.replace(tail, size, input);
        auto* front = reinterpret_cast<unsigned char*>(area.data());
        EXPECT_EQ(Base64::EncodeTo(front + tail, size, area.data()), expected.size());
        EXPECT_EQ(area.substr(0, expected.size()), expected);
    }
}

// The digit of a character, or -1 outside the alphabet; one character at a
// time, as plainly as it can be said.
int Digit(unsigned char c)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto at = alphabet.find(static_cast<char>(c));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// The bytes of a text of alphabet characters only, four digits at a time.
std::vector<unsigned char> Plainly(const std::string& text)
{
    std::vector<unsigned char> bytes;
    for (std::size_t group = 0; group + 4 <= text.size(); group += 4) {
        uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k)
            bits = bits << 6 | static_cast<uint32_t>(Digit(static_cast<unsigned char>(text[group + k])));
        bytes.push_back(static_cast<unsigned char>(bits >> 16));
        bytes.push_back(static_cast<unsigned char>(bits >> 8));
        bytes.push_back(static_cast<unsigned char>(bits));
    }
    return bytes;
}

// Every byte value, put at every place of a text long enough for the wide
// decoder (and of its scalar rest), is refused exactly when it is outside
// the alphabet, and otherwise lands as its own six bits in the bytes.
TEST(Base64Bulk, EveryByteIsJudgedByItselfAtEveryPlace)
{
    std::string text;
    for (std::size_t i = 0; i < 100; ++i)
        text.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 37 + 11) % 64]);
    std::vector<unsigned char> out(text.size() / 4 * 3);
    // All but the last group, whose padding is read apart.
    for (std::size_t place = 0; place + 4 < text.size(); ++place) {
        for (int value = 0; value < 256; ++value) {
            std::string changed = text;
            changed[place] = static_cast<char>(value);
            std::size_t size = 0;
            const bool decoded = Base64::DecodeTo(changed, out.data(), size);
            const int digit = Digit(static_cast<unsigned char>(value));
            ASSERT_EQ(decoded, digit >= 0) << "byte " << value << " at " << place;
            if (!decoded)
                continue;
            ASSERT_EQ(size, out.size());
            ASSERT_EQ(out, Plainly(changed)) << "byte " << value << " at " << place;
        }
    }
}

struct BulkRefusal {
    const char* name;
    std::string text;
};

// Everything that is not whole Base64 is refused, padding included where
// a zero digit would be read in its place.
TEST(Base64Bulk, RefusesWhatIsNotWholeBase64)
{
    const BulkRefusal refusals[] = {
        {"short group", "Zm9"},
        {"padding first", "=m9v"},
        {"padding inside a group", "Zm=v"},
        {"padding before the last group", "Zm9=Zm9v"},
        {"three padding characters", "Z==="},
        {"four padding characters", "===="},
        {"blank inside", "Zm 9v"},
        {"line end at the end", "Zm9v\n\n\n\n"},
        {"URL-safe alphabet", "Zm-_"},
        {"bit 7 set", "Zm9\xc3"},
        {"NUL in an early group", std::string("Zm\0vZm9v", 8)},
        {"bad character in the last group", "Zm9vZm9!"},
    };
    for (const auto& c : refusals) {
        std::string out(c.text.size(), '\0');
        std::size_t size = 99;
        EXPECT_FALSE(Base64::DecodeTo(c.text, reinterpret_cast<unsigned char*>(out.data()), size)) << c.name;
    }
    std::size_t size = 99;
    EXPECT_TRUE(Base64::DecodeTo("", nullptr, size));
    EXPECT_EQ(size, 0u);
}

} // namespace
