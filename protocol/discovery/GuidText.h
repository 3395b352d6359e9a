#pragma once

#include "discovery/DeviceRecord.h"
#include "messages/AsciiCase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Quintrel {

// Reads a GUID: 32 hexadecimal digits, either bare or with dashes after the
// 8th, 12th, 16th and 20th digit, optionally in braces; nothing may follow.
// Every message names its devices by such a text, so it is read in place.
inline bool ParseGuidText(std::string_view text, DeviceRecord::Guid& out)
{
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    const bool dashed = text.size() == 36;
    if (!dashed && text.size() != 32)
        return false;
    if (dashed && (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-'))
        return false;
    // Two digits a byte; the dashes come before the 5th, 7th, 9th and 11th.
    DeviceRecord::Guid g{};
    const char* digits = text.data();
    for (std::size_t byte = 0; byte < g.size(); ++byte) {
        if (dashed && (byte == 4 || byte == 6 || byte == 8 || byte == 10))
            ++digits;
        const int high = HexDigitValue(digits[0]);
        const int low = HexDigitValue(digits[1]);
        if ((high | low) < 0)
            return false;
        g[byte] = static_cast<uint8_t>(high << 4 | low);
        digits += 2;
    }
    out = g;
    return true;
}

inline std::string GuidToText(const DeviceRecord::Guid& g)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < g.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[g[i] >> 4];
        out += hex[g[i] & 0x0F];
    }
    return out;
}

} // namespace Quintrel
