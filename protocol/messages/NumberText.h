#pragma once

#include <cstdint>

namespace Quintrel {

// Strict conversions of the typed message bodies: an optional sign, then
// decimal digits only, nothing else. Unlike the lenient stoi family they
// never read a prefix of a text or wrap silently past the range.

namespace NumberTextDetail {

// The sign and the magnitude of the text; false beyond the limit, which
// keeps the magnitude far from overflowing.
inline bool ParseSignedMagnitude(const char* text, uint64_t limit, bool& negative, uint64_t& value)
{
    if (!text)
        return false;
    negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (!*text)
        return false;
    value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > limit)
            return false;
    }
    return true;
}

} // namespace NumberTextDetail

// Unsigned 16-bit; a "-" negates modulo 65536 (so "-1" is 65535).
inline bool ParseUInt16Text(const char* text, uint16_t& out)
{
    bool negative = false;
    uint64_t value = 0;
    if (!NumberTextDetail::ParseSignedMagnitude(text, 65535, negative, value))
        return false;
    out = static_cast<uint16_t>(negative ? (65536u - value) & 0xFFFFu : value);
    return true;
}

// Signed 32-bit, -2147483648 to 2147483647.
inline bool ParseInt32Text(const char* text, int32_t& out)
{
    bool negative = false;
    uint64_t value = 0;
    if (!NumberTextDetail::ParseSignedMagnitude(text, 2147483648ULL, negative, value))
        return false;
    if (!negative && value > 2147483647ULL)
        return false;
    out = static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
    return true;
}

} // namespace Quintrel
