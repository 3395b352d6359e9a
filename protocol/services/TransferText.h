#pragma once

#include "messages/AsciiCase.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Quintrel {

// A byte count or block size as a peer sends it: decimal digits only, and
// the value must fit 64 bits. Anything else (a sign, text, an overflow such
// as a twenty-digit figure) is not a count, and value is left alone.
inline bool ReadTransferCount(const char* text, uint64_t& value)
{
    if (!text || !*text)
        return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// The error a transfer ends with when it is canceled.
inline constexpr const char* TransferCanceled = "Transfer canceled";

// Checksums are compared without regard to the case of their hex digits.
inline std::string LowerCaseChecksum(std::string_view text)
{
    return ToLowerAscii(text);
}

} // namespace Quintrel
