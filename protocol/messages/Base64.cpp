#include "messages/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace Quintrel {

namespace {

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
// characters, "=" only at the end) in pieces of whole 4-character groups.
// Returns the byte count including the padding zeros, or -1.
long long DecodeValidated(const char* text, std::size_t size, unsigned char* out)
{
    const std::size_t chunkChars = Base64::ChunkBytes / 3 * 4;
    long long total = 0;
    for (std::size_t offset = 0; offset < size; offset += chunkChars) {
        const std::size_t n = std::min(chunkChars, size - offset);
        const int got = EVP_DecodeBlock(out + total, reinterpret_cast<const unsigned char*>(text + offset),
                                        static_cast<int>(n));
        if (got < 0)
            return -1;
        total += got;
    }
    return total;
}

} // namespace

std::vector<unsigned char> Base64::Encode(const std::string& input)
{
    // OpenSSL takes and returns signed 32-bit counts, so long inputs go in
    // pieces of whole 3-byte groups, which encode independently.
    std::vector<unsigned char> out((input.size() + 2) / 3 * 4 + 1);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < input.size(); offset += Base64::ChunkBytes) {
        const std::size_t n = std::min(Base64::ChunkBytes, input.size() - offset);
        const int got = EVP_EncodeBlock(out.data() + written,
                                        reinterpret_cast<const unsigned char*>(input.data() + offset),
                                        static_cast<int>(n));
        if (got < 0)
            return {};
        written += static_cast<std::size_t>(got);
    }
    out.resize(written);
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
