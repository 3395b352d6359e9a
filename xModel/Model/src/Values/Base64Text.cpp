/*
 * Converts between bytes and Base64 text through two tables built at compile time. The pointer
 * functions take the input length and replace it with the output length; the encoder for blocks
 * wraps one of them, while the block decoder has its own loop with other rules for padding. Both
 * decoders work in groups of four characters, accept a CR LF between groups and ignore a tail
 * shorter than a group.
 */
#include "Values/Base64Text.h"

#include <array>
#include <cstring>

namespace XModel {

namespace {

constexpr std::string_view kAlphabet = base64Alphabet;
// Both markers are negative, so one test for v < 0 catches them, while real digits are 0 to 63.
constexpr int kPad = -2;
constexpr int kInvalid = -1;

constexpr std::array<signed char, 256> makeDecodeTable()
{
    // The array starts as zeros, and zero is the digit 'A', so every entry must first be set to
    // invalid.
    std::array<signed char, 256> table{};
    for (auto& v : table)
        v = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    table[static_cast<unsigned char>('=')] = kPad;
    return table;
}

constexpr auto kDecode = makeDecodeTable();

// The two characters of each 12-bit half of a group of three bytes.
constexpr auto kPairs = [] {
    // One lookup gives two characters, so a group of three bytes needs two lookups instead of
    // four.
    std::array<std::array<char, 2>, 4096> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
    return pairs;
}();

} // namespace

std::string encodeBase64(const MBlock& block)
{
    // Rounding up to whole groups gives the exact size: 4 bytes need (4 + 2) / 3 * 4 = 8
    // characters. The encoder adds no terminating zero.
    std::string out((block.size() + 2) / 3 * 4, '\0');
    auto length = static_cast<std::int32_t>(block.size());
    base64Encode(out.data(), block.data(), length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

int base64Encode(char* output, const unsigned char* input, std::int32_t& length)
{
    const std::int32_t n = length;
    length = 0;
    if (n <= 0)
        return 1;
    char* out = output;
    std::int32_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // For "abc" v is 0x616263. The upper half 0x616 splits into 24 and 22, "YW", and the lower
        // half 0x263 into 9 and 35, "Jj".
        const unsigned v = (unsigned(input[i]) << 16) | (unsigned(input[i + 1]) << 8) | input[i + 2];
        std::memcpy(out, kPairs[v >> 12].data(), 2);
        std::memcpy(out + 2, kPairs[v & 0xFFF].data(), 2);
        out += 4;
    }
    const std::int32_t rest = n - i;
    if (rest > 0) {
        // The second byte is read only if it exists. A lone "f" gives 0x660000, digits 25 and 32,
        // and so "Zg==".
        const unsigned v = (unsigned(input[i]) << 16) | (rest == 2 ? unsigned(input[i + 1]) << 8 : 0u);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    length = static_cast<std::int32_t>(out - output);
    return 1;
}

// Returns 0 on corrupt text and leaves the length as it was, though output may already hold the
// groups decoded before the error.
int base64Decode(unsigned char* output, const char* input, std::int32_t& length)
{
    const std::int32_t n = length;
    unsigned char* out = output;
    bool padded = false;
    std::int32_t i = 0;
    while (n - i >= 4) {
        // A line break counts only at a group boundary; inside a group its characters are invalid
        // digits.
        if (input[i] == '\r' && input[i + 1] == '\n') {
            i += 2;
            continue;
        }
        int v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = kDecode[static_cast<unsigned char>(input[i + k])];
        i += 4;
        // Padding only closes the data: a group after a padded one is corrupt.
        if (padded || v[0] < 0 || v[1] < 0 || v[2] == kInvalid || v[3] == kInvalid || (v[2] == kPad && v[3] != kPad))
            return 0;
        padded = v[3] == kPad;
        // Padding adds zero bits, and its bytes are not written: "YWI=" gives 0x616200, of which
        // only 0x61 and 0x62 are stored.
        const unsigned bits = (unsigned(v[0]) << 18) | (unsigned(v[1]) << 12) | (unsigned(v[2] < 0 ? 0 : v[2]) << 6) |
                              unsigned(v[3] < 0 ? 0 : v[3]);
        *out++ = static_cast<unsigned char>(bits >> 16);
        if (v[2] >= 0)
            *out++ = static_cast<unsigned char>(bits >> 8);
        if (v[3] >= 0)
            *out++ = static_cast<unsigned char>(bits);
    }
    length = static_cast<std::int32_t>(out - output);
    return 1;
}

bool decodeBase64(std::string_view text, MBlock& block)
{
    // The text ends at its first zero character, if it has one.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    // Decoding into a local block leaves the caller's block unchanged when the text turns out to
    // be corrupt.
    MBlock bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::size_t i = 0;
    while (true) {
        if (text.substr(i, 2) == "\r\n")
            i += 2;
        if (text.size() - i < 4)
            break;
        int v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = kDecode[static_cast<unsigned char>(text[i + k])];
        i += 4;
        const bool padded = v[2] == kPad || v[3] == kPad;
        if (v[0] < 0 || v[1] < 0 || (v[2] == kPad && v[3] != kPad) || v[2] == kInvalid || v[3] == kInvalid)
            return false;
        const unsigned bits = (v[0] << 18) | (v[1] << 12) | ((v[2] < 0 ? 0 : v[2]) << 6) | (v[3] < 0 ? 0 : v[3]);
        bytes.push_back(static_cast<unsigned char>(bits >> 16));
        if (v[2] >= 0)
            bytes.push_back(static_cast<unsigned char>(bits >> 8));
        if (v[3] >= 0)
            bytes.push_back(static_cast<unsigned char>(bits));
        // Padding ends the data here and what follows is not looked at: "YWI=YWI=" yields "ab",
        // whereas base64Decode rejects it.
        if (padded)
            break;
    }
    block.swap(bytes);
    return true;
}

} // namespace XModel
