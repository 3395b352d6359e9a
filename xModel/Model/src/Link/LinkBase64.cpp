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

// The bits of a character in each place of a group of four, as the group's
// 24 bits hold them; a character outside the alphabet sets bit 24 instead,
// which none of the others reaches.
constexpr std::uint32_t kOutside = std::uint32_t{1} << 24;
constexpr auto placedTables()
{
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    for (std::size_t place = 0; place < 4; ++place)
        for (std::size_t c = 0; c < 256; ++c)
            tables[place][c] = kDecode[c] < 0 ? kOutside
                                              : static_cast<std::uint32_t>(kDecode[c]) << (6 * (3 - place));
    return tables;
}

constexpr auto kPlaced = placedTables();

} // namespace

// The block codec writes the same text; it counts in 32 bits, so a longer
// input goes in pieces of whole groups.
void base64EncodeInto(char* out, const unsigned char* bytes, std::size_t count)
{
    constexpr std::size_t kPiece = std::size_t{3} << 28; // its text stays below 2^31 too
    for (std::size_t done = 0; done < count;) {
        const std::size_t piece = std::min(kPiece, count - done);
        auto length = static_cast<std::int32_t>(piece);
        XModel::base64Encode(out, bytes + done, length);
        out += length;
        done += piece;
    }
}

std::string base64Encode(const unsigned char* bytes, std::size_t count)
{
    std::string text(base64EncodedLength(count), '\0');
    base64EncodeInto(text.data(), bytes, count);
    return text;
}

// Writes into room sized up front: appending a character at a time checks
// the capacity for each one.
std::size_t base64DecodeInto(unsigned char* const start, std::string_view text)
{
    unsigned char* out = start;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    // Whole groups of four while every character is of the alphabet; the
    // first group holding another one ("=" included) is left to the loop
    // below, which stops at that character.
    for (; i + 4 <= size; i += 4) {
        const std::uint32_t group =
            kPlaced[0][in[i]] | kPlaced[1][in[i + 1]] | kPlaced[2][in[i + 2]] | kPlaced[3][in[i + 3]];
        if (group & kOutside)
            break;
        out[0] = static_cast<unsigned char>((group >> 16) & 0xFF);
        out[1] = static_cast<unsigned char>((group >> 8) & 0xFF);
        out[2] = static_cast<unsigned char>(group & 0xFF);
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
            *out++ = static_cast<unsigned char>((group >> 16) & 0xFF);
            *out++ = static_cast<unsigned char>((group >> 8) & 0xFF);
            *out++ = static_cast<unsigned char>(group & 0xFF);
            group = 0;
            held = 0;
        }
    }
    if (held == 3) {
        *out++ = static_cast<unsigned char>((group >> 10) & 0xFF);
        *out++ = static_cast<unsigned char>((group >> 2) & 0xFF);
    } else if (held == 2) {
        *out++ = static_cast<unsigned char>((group >> 4) & 0xFF);
    }
    return static_cast<std::size_t>(out - start);
}

std::string base64Decode(std::string_view text)
{
    std::string bytes(base64DecodedCapacity(text), '\0');
    bytes.resize(base64DecodeInto(reinterpret_cast<unsigned char*>(bytes.data()), text));
    return bytes;
}

} // namespace XModel
