/*
 * Computes 32-bit FNV-1a and MD5 checksums over a stream's whole buffer and writes the digest into
 * the caller's block. The FNV-1a hash keeps no state, while MD5 carries four state words and a
 * padding buffer in the object. Its digest resets the words, compresses each full 64-byte block,
 * then pads the remainder and writes the words out low byte first.
 */
#include "Hash/HashAlgorithm.h"

#include "Stream/MemoryStream.h"

#include <cstring>

namespace XModel {

IHashAlgorithm::~IHashAlgorithm() = default;

// An empty range returns the starting value 811C9DC5. The exclusive or comes before the
// multiplication, and the product wraps modulo 2^32.
std::uint32_t Hashfnv1a::hash(const unsigned char* bytes, std::size_t count) noexcept
{
    std::uint32_t h = 0x811C9DC5u;
    for (std::size_t i = 0; i < count; ++i) {
        // Byte 0xC1 enters as 0xFFFFFFC1, while 0x41 stays 0x00000041.
        const auto widened = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(bytes[i])));
        h = (h ^ widened) * 0x01000193u;
    }
    return h;
}

MBlock& Hashfnv1a::compute(MBlock& block, MemoryStream& stream)
{
    // The whole buffer, whatever the read position.
    const std::uint32_t h = hash(stream.data(), stream.size());
    const unsigned char out[4] = {static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
                                  static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h)};
    block.assign(out, 4);
    return block;
}

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One rotation per round, in four groups of sixteen. All amounts lie between 4 and 23, which rotl
// relies on.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// n must be 1 to 31, because with n at 0 the right shift would be by 32, which is undefined.
inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Building the word byte by byte gives the same result on any host byte order and needs no
// alignment of p.
inline std::uint32_t loadLe(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline void storeLe(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

Hashmd5::Hashmd5() { reset(); }

void Hashmd5::reset()
{
    a_ = 0x67452301u;
    b_ = 0xEFCDAB89u;
    c_ = 0x98BADCFEu;
    d_ = 0x10325476u;
}

// Reads exactly 64 bytes and adds the outcome to the running state, so blocks must arrive in
// message order.
void Hashmd5::compress(const unsigned char* block)
{
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = loadLe(block + 4 * i);
    std::uint32_t a = a_, b = b_, c = c_, d = d_;
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // The mask takes the index modulo 16: round 16 gives 81 & 15 = 1, round 17 gives 86 &
            // 15 = 6.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // Computed before the four words move along, since it needs the old a and b.
        const std::uint32_t next = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    a_ += a;
    b_ += b;
    c_ += c;
    d_ += d;
}

std::array<unsigned char, 16> Hashmd5::digest(const unsigned char* bytes, std::size_t count)
{
    reset();
    std::size_t at = 0;
    for (; count - at >= blockLength_; at += blockLength_)
        compress(bytes + at);
    const std::size_t rest = count - at;
    std::memset(buffer_, 0, sizeof buffer_);
    // An empty remainder skips the copy, so a null pointer with a count of 0 never reaches memcpy.
    if (rest)
        std::memcpy(buffer_, bytes + at, rest);
    buffer_[rest] = 0x80;
    // The length takes bytes 56 to 63. A remainder of 55 plus the 0x80 marker just fits; 56 does
    // not, so the marker goes out in a block of its own and the length follows in a zeroed one.
    if (rest + 1 > 56) {
        compress(buffer_);
        std::memset(buffer_, 0, sizeof buffer_);
    }
    // The length is counted in bits, low byte first: 3 input bytes store 24 in buffer_[56].
    const std::uint64_t bits = static_cast<std::uint64_t>(count) * 8;
    for (int i = 0; i < 8; ++i)
        buffer_[56 + i] = static_cast<unsigned char>(bits >> (8 * i));
    compress(buffer_);
    std::array<unsigned char, 16> out;
    storeLe(out.data(), a_);
    storeLe(out.data() + 4, b_);
    storeLe(out.data() + 8, c_);
    storeLe(out.data() + 12, d_);
    return out;
}

MBlock& Hashmd5::compute(MBlock& block, MemoryStream& stream)
{
    // Reading the whole stream leaves its read position at the end.
    stream.rewind();
    const auto out = digest(stream.data(), stream.size());
    stream.skip(stream.size());
    block.assign(out.data(), static_cast<std::uint32_t>(out.size()));
    return block;
}

} // namespace XModel
