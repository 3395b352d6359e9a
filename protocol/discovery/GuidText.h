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
    DeviceRecord::Guid g{};
    std::size_t digit = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (dashed && (i == 8 || i == 13 || i == 18 || i == 23)) {
            if (c != '-')
                return false;
            continue;
        }
        const int v = HexDigitValue(c);
        if (v < 0)
            return false;
        g[digit / 2] = static_cast<uint8_t>(g[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
        ++digit;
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
