#include "Values/Base64Text.h"

#include <array>
#include <cstring>

namespace XModel {

namespace {

constexpr std::string_view kAlphabet = base64Alphabet;
constexpr int kPad = -2;
constexpr int kInvalid = -1;

constexpr std::array<signed char, 256> makeDecodeTable()
{
    std::array<signed char, 256> table{};
    for (auto& v : table)
        v = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    table[static_cast<unsigned char>('=')] = kPad;
    return table;
}

constexpr auto kDecode = makeDecodeTable();

} // namespace

std::string encodeBase64(const MBlock& block)
{
    std::string out;
    out.reserve((block.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= block.size(); i += 3) {
        const unsigned v = (block[i] << 16) | (block[i + 1] << 8) | block[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = block.size() - i;
    if (rest == 1) {
        const unsigned v = block[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (block[i] << 16) | (block[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool decodeBase64(std::string_view text, MBlock& block)
{
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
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
        if (padded)
            break;
    }
    block.swap(bytes);
    return true;
}

} // namespace XModel
