#pragma once

#include <cstdint>

namespace Quintrel {

// Strict conversions of the typed message bodies: an optional sign, then
// decimal digits only, nothing else. Unlike the lenient stoi family they
// never read a prefix of a text or wrap silently past the range.

// Unsigned 16-bit; a "-" negates modulo 65536 (so "-1" is 65535).
inline bool ParseUInt16Text(const char* text, uint16_t& out)
{
    if (!text)
        return false;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (!*text)
        return false;
    uint32_t value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(*text - '0');
        if (value > 65535)
            return false;
    }
    out = static_cast<uint16_t>(negative ? (65536u - value) & 0xFFFFu : value);
    return true;
}

// Signed 32-bit, -2147483648 to 2147483647.
inline bool ParseInt32Text(const char* text, int32_t& out)
{
    if (!text)
        return false;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    if (!*text)
        return false;
    int64_t value = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + (*text - '0');
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

} // namespace Quintrel
