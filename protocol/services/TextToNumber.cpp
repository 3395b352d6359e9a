#include "services/TextToNumber.h"

#include <limits>

namespace Quintrel {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Reads sign and magnitude; false when there are no digits or the magnitude
// exceeds limit.
bool ReadDecimal(const std::string& text, bool allowMinus, uint64_t limit, bool& negative, uint64_t& magnitude)
{
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (negative && !allowMinus)
        return false;
    magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    return digits > 0;
}

} // namespace

uint32_t TextToUInt32(const std::string& text)
{
    bool negative = false;
    uint64_t value = 0;
    if (!ReadDecimal(text, false, std::numeric_limits<uint32_t>::max(), negative, value))
        return 0;
    return static_cast<uint32_t>(value);
}

uint64_t TextToUInt64(const std::string& text)
{
    bool negative = false;
    uint64_t value = 0;
    if (!ReadDecimal(text, false, std::numeric_limits<uint64_t>::max(), negative, value))
        return 0;
    return value;
}

int64_t TextToInt64(const std::string& text)
{
    // The magnitude of the most negative value is one more than the largest.
    constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    bool negative = false;
    uint64_t value = 0;
    if (!ReadDecimal(text, true, largest + 1, negative, value))
        return 0;
    if (!negative)
        return value > largest ? 0 : static_cast<int64_t>(value);
    return value == largest + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(value);
}

} // namespace Quintrel
