#include "messages/Base64.h"

#include <openssl/evp.h>

#include <climits>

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
    if (n > static_cast<std::size_t>(INT_MAX)) {
        error = "text too long (" + std::to_string(n) + " characters, limit " + std::to_string(INT_MAX) + ")";
        return false;
    }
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

} // namespace

std::vector<unsigned char> Base64::Encode(const std::string& input)
{
    if (input.empty())
        return {};
    // OpenSSL takes a signed 32-bit count.
    if (input.size() > static_cast<std::size_t>(INT_MAX / 4 * 3))
        return {};
    std::vector<unsigned char> out((input.size() + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(input.data()),
                                  static_cast<int>(input.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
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
    const int r = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(result.data()),
                                  reinterpret_cast<const unsigned char*>(text.data() + begin),
                                  static_cast<int>(end - begin));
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
    const int r = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data() + begin),
                                  static_cast<int>(end - begin));
    if (r < 0 || static_cast<std::size_t>(r) < padding) {
        error = "the block decoder refused the text";
        return false;
    }
    out.resize(static_cast<std::size_t>(r) - padding);
    bytes = std::move(out);
    return true;
}
