#include "messages/Base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace Quintrel {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two characters for every 12 bits, so a group of three bytes takes two
// look-ups.
struct PairTable {
    std::array<uint16_t, 4096> pairs{};
    constexpr PairTable()
    {
        for (unsigned v = 0; v < 4096; ++v) {
            const auto first = static_cast<unsigned char>(Alphabet[v >> 6]);
            const auto second = static_cast<unsigned char>(Alphabet[v & 63]);
            // The first character at the lower address.
            if constexpr (std::endian::native == std::endian::little)
                pairs[v] = static_cast<uint16_t>(first | (second << 8));
            else
                pairs[v] = static_cast<uint16_t>((first << 8) | second);
        }
    }
};

constexpr uint32_t NotBase64 = 0xFF000000u;

// The 6-bit value of each character, already shifted into its place in the
// 24-bit group; anything outside the alphabet carries bits above the group.
struct DigitTables {
    std::array<std::array<uint32_t, 256>, 4> digits{};
    constexpr DigitTables()
    {
        for (auto& table : digits)
            table.fill(NotBase64);
        for (uint32_t v = 0; v < 64; ++v) {
            const auto c = static_cast<unsigned char>(Alphabet[v]);
            digits[0][c] = v << 18;
            digits[1][c] = v << 12;
            digits[2][c] = v << 6;
            digits[3][c] = v;
        }
    }
};

constexpr PairTable Pairs;
constexpr DigitTables Digits;

uint32_t Group(const unsigned char* text)
{
    return Digits.digits[0][text[0]] | Digits.digits[1][text[1]] | Digits.digits[2][text[2]] |
           Digits.digits[3][text[3]];
}

bool IsAlphabet(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Checks a text the way the block decoder will read it (blanks at both ends
// are skipped there too) and tells how many "=" end it. The block decoder
// itself reads "=" anywhere as a zero digit, so misplaced padding is refused
// here rather than decoded into wrong bytes.
bool Validate(const char* data, std::size_t size, std::size_t& begin, std::size_t& end, std::size_t& padding,
              std::string& error)
{
    begin = 0;
    end = size;
    while (begin < end && IsBlank(static_cast<unsigned char>(data[begin])))
        ++begin;
    while (end > begin && IsBlank(static_cast<unsigned char>(data[end - 1])))
        --end;
    const std::size_t n = end - begin;
    if (n % 4 != 0) {
        error = "length " + std::to_string(n) + " is not a multiple of 4";
        return false;
    }
    padding = 0;
    while (padding < 2 && padding < n && data[end - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = begin; i < end - padding; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (!IsAlphabet(c)) {
            error = "character " + std::to_string(static_cast<unsigned>(c)) + " at offset " + std::to_string(i) +
                    " is not Base64";
            return false;
        }
    }
    return true;
}

// Decodes a validated text (no blanks at the ends, a multiple of 4
// characters, "=" only at the end). Returns the byte count including the
// padding zeros, or -1.
long long DecodeValidated(const char* text, std::size_t size, unsigned char* out)
{
    std::size_t decoded = 0;
    if (!Base64::DecodeTo(std::string_view(text, size), out, decoded))
        return -1;
    return static_cast<long long>(size / 4 * 3);
}

} // namespace

std::size_t Base64::EncodeTo(const unsigned char* in, std::size_t size, char* out)
{
    const std::size_t whole = size / 3;
    for (std::size_t g = 0; g < whole; ++g) {
        const uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        in += 3;
        const uint16_t high = Pairs.pairs[v >> 12];
        const uint16_t low = Pairs.pairs[v & 0xFFF];
        std::memcpy(out, &high, 2);
        std::memcpy(out + 2, &low, 2);
        out += 4;
    }
    const std::size_t rest = size - whole * 3;
    if (rest > 0) {
        const uint32_t v = (uint32_t{in[0]} << 16) | (rest == 2 ? uint32_t{in[1]} << 8 : 0u);
        out[0] = Alphabet[v >> 18];
        out[1] = Alphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
    return (size + 2) / 3 * 4;
}

bool Base64::DecodeTo(std::string_view text, unsigned char* out, std::size_t& size)
{
    size = 0;
    const std::size_t n = text.size();
    if (n % 4 != 0)
        return false;
    if (n == 0)
        return true;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = n / 4;
    uint32_t seen = 0;
    // Every group but the last, whose padding needs a look; faults are
    // gathered and looked at once.
    for (std::size_t g = 0; g + 1 < groups; ++g) {
        const uint32_t v = Group(in);
        seen |= v;
        in += 4;
        if constexpr (std::endian::native == std::endian::little) {
            // One store of four bytes; the fourth is the next group's first
            // and is written again with it (the last group is written apart).
            const uint32_t bytes = __builtin_bswap32(v << 8);
            std::memcpy(out, &bytes, 4);
        } else {
            out[0] = static_cast<unsigned char>(v >> 16);
            out[1] = static_cast<unsigned char>(v >> 8);
            out[2] = static_cast<unsigned char>(v);
        }
        out += 3;
    }
    if (seen & NotBase64)
        return false;
    std::size_t last = 3;
    unsigned char group[4] = {in[0], in[1], in[2], in[3]};
    if (group[3] == '=') {
        last = group[2] == '=' ? 1 : 2;
        group[3] = 'A';
        if (last == 1)
            group[2] = 'A';
    }
    const uint32_t v = Group(group);
    if (v & NotBase64)
        return false;
    out[0] = static_cast<unsigned char>(v >> 16);
    if (last > 1)
        out[1] = static_cast<unsigned char>(v >> 8);
    if (last > 2)
        out[2] = static_cast<unsigned char>(v);
    size = (groups - 1) * 3 + last;
    return true;
}

std::vector<unsigned char> Base64::Encode(const std::string& input)
{
    std::vector<unsigned char> out((input.size() + 2) / 3 * 4);
    EncodeTo(reinterpret_cast<const unsigned char*>(input.data()), input.size(), reinterpret_cast<char*>(out.data()));
    return out;
}

void Base64::Encode(const std::string& input, std::string& output)
{
    const auto encoded = Encode(input);
    output.assign(encoded.begin(), encoded.end());
}

std::string Base64::Decode(std::string text, uint64_t& length)
{
    const std::size_t used = length < text.size() ? static_cast<std::size_t>(length) : text.size();
    std::string result(text.size() / 4 * 3 + 1, '\0');
    std::size_t begin = 0, end = 0, padding = 0;
    std::string error;
    if (!Validate(text.data(), used, begin, end, padding, error)) {
        length = 0;
        return {};
    }
    const long long r =
        DecodeValidated(text.data() + begin, end - begin, reinterpret_cast<unsigned char*>(result.data()));
    if (r < 0 || static_cast<std::size_t>(r) < padding) {
        length = 0;
        return {};
    }
    length = static_cast<uint64_t>(r) - padding;
    return result;
}

bool Base64::Decode(const std::string& text, std::string& bytes, std::string& error)
{
    std::size_t begin = 0, end = 0, padding = 0;
    if (!Validate(text.data(), text.size(), begin, end, padding, error))
        return false;
    std::string out((end - begin) / 4 * 3 + 1, '\0');
    const long long r = DecodeValidated(text.data() + begin, end - begin, reinterpret_cast<unsigned char*>(out.data()));
    if (r < 0 || static_cast<std::size_t>(r) < padding) {
        error = "the block decoder refused the text";
        return false;
    }
    out.resize(static_cast<std::size_t>(r) - padding);
    bytes = std::move(out);
    return true;
}

} // namespace Quintrel
