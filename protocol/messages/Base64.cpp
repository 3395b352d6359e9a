#include "messages/Base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QNTL_BASE64_WIDE 1
#endif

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

#ifdef QNTL_BASE64_WIDE

// File blocks are coded 32 characters at a time with AVX2 where the
// processor has it (checked once); the scalar code above does the rest of a
// text and everything on other processors. Both accept exactly the same
// texts and write the same bytes.
bool HasWideCoder()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Encodes 24 bytes into 32 characters per step while at least 28 bytes are
// left (each step reads 28); returns the bytes encoded. All of a step's
// bytes are read before its characters are stored, so in may lie behind
// out as EncodeTo allows: there are then at least 10 bytes between them.
__attribute__((target("avx2"))) std::size_t EncodeWide(const unsigned char* in, std::size_t size, char* out)
{
    // Each 32-bit lane gets the bytes b1 b0 b2 b1 of its group of three,
    // 12 bytes per half.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5,
                                            4, 7, 6, 8, 7, 10, 9, 11, 10);
    // Added to each 6-bit digit, picked by its range (see below): 'a' - 26,
    // ten times '0' - 52, '+' - 62, '/' - 63, 'A'.
    const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0, 71, -4,
                                             -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
    std::size_t done = 0;
    while (size - done >= 28) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
        const __m256i bytes = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
        // The first and third digits, shifted down into bytes 0 and 2 ...
        const __m256i firstThird = _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0fc0fc00)),
                                                      _mm256_set1_epi32(0x04000040));
        // ... the second and fourth shifted up into bytes 1 and 3.
        const __m256i secondFourth = _mm256_mullo_epi16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x003f03f0)),
                                                        _mm256_set1_epi32(0x01000010));
        const __m256i digits = _mm256_or_si256(firstThird, secondFourth);
        // The range of each digit: 0 for 26-51, 1-10 for 52-61, 11 and 12
        // for 62 and 63, 13 for 0-25.
        __m256i range = _mm256_subs_epu8(digits, _mm256_set1_epi8(51));
        range = _mm256_or_si256(
            range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), digits), _mm256_set1_epi8(13)));
        const __m256i text = _mm256_add_epi8(digits, _mm256_shuffle_epi8(offsets, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
        out += 32;
        done += 24;
    }
    return done;
}

// Decodes 32 characters into 24 bytes per step while at least 48 characters
// are left (the last 16 stay for the scalar code, which reads the padding,
// and each step stores 32 bytes, 8 past its own); returns the characters
// decoded. fault: some character was outside the alphabet ("=" included).
__attribute__((target("avx2"))) std::size_t DecodeWide(const unsigned char* in, std::size_t size,
                                                       unsigned char* out, bool& fault)
{
    // A character is in the alphabet when the classes of its low and high
    // nibble share no bit.
    const __m256i lowClasses = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13,
                                                0x1A, 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highClasses = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                                 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // What turns a character into its digit, by its high nibble ("/", one
    // below "+"'s place).
    const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                            -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    // Bytes 2 1 0 of each lane's 24-bit group, 12 bytes per half, then the
    // halves joined.
    const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                            10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    __m256i faults = _mm256_setzero_si256();
    std::size_t done = 0;
    while (size - done >= 48) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + done));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
        const __m256i low = _mm256_and_si256(text, nibble);
        faults = _mm256_or_si256(faults, _mm256_and_si256(_mm256_shuffle_epi8(lowClasses, low),
                                                          _mm256_shuffle_epi8(highClasses, high)));
        const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
        const __m256i digits = _mm256_add_epi8(text, _mm256_shuffle_epi8(shifts, _mm256_add_epi8(slash, high)));
        // Pairs of digits into 12 bits, pairs of those into 24.
        const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi32(0x01400140));
        const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, gather), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
        out += 24;
        done += 32;
    }
    fault = !_mm256_testz_si256(faults, faults);
    return done;
}

#else

bool HasWideCoder()
{
    return false;
}

std::size_t EncodeWide(const unsigned char*, std::size_t, char*)
{
    return 0;
}

std::size_t DecodeWide(const unsigned char*, std::size_t, unsigned char*, bool& fault)
{
    fault = false;
    return 0;
}

#endif

} // namespace

std::size_t Base64::EncodeTo(const unsigned char* in, std::size_t size, char* out)
{
    const std::size_t total = (size + 2) / 3 * 4;
    if (HasWideCoder()) {
        const std::size_t done = EncodeWide(in, size, out);
        in += done;
        out += done / 3 * 4;
        size -= done;
    }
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
    return total;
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
    std::size_t groups = n / 4;
    uint32_t seen = 0;
    if (HasWideCoder()) {
        bool fault = false;
        const std::size_t done = DecodeWide(in, n, out, fault);
        if (fault)
            return false;
        in += done;
        out += done / 4 * 3;
        groups -= done / 4;
    }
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
    size = (n / 4 - 1) * 3 + last;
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
