#include "Link/LinkBase64.h"

#include "Values/Base64Text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace XModel {
namespace {

constexpr std::array<std::int8_t, 256> decodeTable()
{
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (std::size_t i = 0; i < base64Alphabet.size(); ++i)
        table[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kDecode = decodeTable();

} // namespace

// The block codec writes the same text; it counts in 32 bits, so a longer
// input goes in pieces of whole groups.
std::string base64Encode(const unsigned char* bytes, std::size_t count)
{
    constexpr std::size_t kPiece = std::size_t{3} << 28; // its text stays below 2^31 too
    std::string text((count + 2) / 3 * 4, '\0');
    char* out = text.data();
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kPiece, count - done);
        auto length = static_cast<std::int32_t>(piece);
        XModel::base64Encode(out, bytes + done, length);
        out += length;
        done += piece;
    }
    return text;
}

// Writes into a string sized up front: appending a character at a time
// checks the capacity for each one.
std::string base64Decode(std::string_view text)
{
    std::string bytes(text.size() / 4 * 3 + 2, '\0');
    char* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    // Whole groups of four while every character is of the alphabet; the
    // first group holding another one ("=" included) is left to the loop
    // below, which stops at that character.
    for (; i + 4 <= size; i += 4) {
        const std::int8_t a = kDecode[in[i]], b = kDecode[in[i + 1]], c = kDecode[in[i + 2]], d = kDecode[in[i + 3]];
        if ((a | b | c | d) < 0)
            break;
        const auto group = (static_cast<std::uint32_t>(a) << 18) | (static_cast<std::uint32_t>(b) << 12) |
                           (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
        out[0] = static_cast<char>((group >> 16) & 0xFF);
        out[1] = static_cast<char>((group >> 8) & 0xFF);
        out[2] = static_cast<char>(group & 0xFF);
        out += 3;
    }
    std::uint32_t group = 0;
    unsigned held = 0;
    for (; i < size; ++i) {
        const std::int8_t six = kDecode[in[i]];
        if (six < 0)
            break; // "=" included
        group = (group << 6) | static_cast<std::uint32_t>(six);
        if (++held == 4) {
            *out++ = static_cast<char>((group >> 16) & 0xFF);
            *out++ = static_cast<char>((group >> 8) & 0xFF);
            *out++ = static_cast<char>(group & 0xFF);
            group = 0;
            held = 0;
        }
    }
    if (held == 3) {
        *out++ = static_cast<char>((group >> 10) & 0xFF);
        *out++ = static_cast<char>((group >> 2) & 0xFF);
    } else if (held == 2) {
        *out++ = static_cast<char>((group >> 4) & 0xFF);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace XModel
