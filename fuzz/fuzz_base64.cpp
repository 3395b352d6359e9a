// Base64 decoding of peer-supplied authentication codes and of file blocks:
// any text must give either an error or bytes that survive a round trip, and
// the bulk decoder must judge and decode a text as a plain one-character-at-
// a-time reading does.
#include "messages/Base64.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Digit(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Whole groups, "=" only as one or two padding characters of the last.
bool Plainly(std::string_view text, std::vector<unsigned char>& bytes)
{
    if (text.size() % 4 != 0)
        return false;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    uint32_t bits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int digit = i < text.size() - padding ? Digit(static_cast<unsigned char>(text[i])) : 0;
        if (digit < 0)
            return false;
        bits = bits << 6 | static_cast<uint32_t>(digit);
        if (i % 4 == 3) {
            bytes.push_back(static_cast<unsigned char>(bits >> 16));
            bytes.push_back(static_cast<unsigned char>(bits >> 8));
            bytes.push_back(static_cast<unsigned char>(bits));
        }
    }
    bytes.resize(bytes.size() - padding);
    return true;
}

void CheckBulk(std::string_view text)
{
    std::vector<unsigned char> expected;
    const bool valid = Plainly(text, expected);
    std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
    std::size_t size = 0;
    if (Base64::DecodeTo(text, out.data(), size) != valid)
        std::abort();
    if (!valid)
        return;
    if (size != expected.size() || !std::equal(expected.begin(), expected.end(), out.begin()))
        std::abort();
    // Encoded again, out of place and in place from the back of one buffer
    // as a block line is built: the same text both ways, which decodes to
    // the same bytes.
    std::string encoded((size + 2) / 3 * 4, '\0');
    if (Base64::EncodeTo(expected.data(), size, encoded.data()) != encoded.size())
        std::abort();
    std::string area(encoded.size() + 4, '\0');
    const std::size_t tail = area.size() - size;
    std::copy(expected.begin(), expected.end(), area.begin() + static_cast<std::ptrdiff_t>(tail));
    Base64::EncodeTo(reinterpret_cast<const unsigned char*>(area.data()) + tail, size, area.data());
    if (area.compare(0, encoded.size(), encoded) != 0)
        std::abort();
    std::size_t again = 0;
    if (!Base64::DecodeTo(encoded, out.data(), again) || again != size ||
        !std::equal(expected.begin(), expected.end(), out.begin()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckBulk(text);
    std::string bytes, error;
    const bool ok = Base64::Decode(text, bytes, error);

    uint64_t length = text.size();
    const std::string viaLength = Base64::Decode(text, length);
    if (!ok) {
        // An invalid text never reports decoded bytes.
        if (length != 0 || !viaLength.empty())
            std::abort();
        return 0;
    }
    if (length != bytes.size())
        std::abort();
    if (length > viaLength.size() || viaLength.compare(0, length, bytes) != 0)
        std::abort();

    // Unused low bits of the last group may be set in the text, so the
    // round trip is checked on the bytes rather than on the text.
    std::string encoded, again;
    Base64::Encode(bytes, encoded);
    if (!Base64::Decode(encoded, again, error) || again != bytes)
        std::abort();
    return 0;
}
