#pragma once

#include "discovery/DeviceRecord.h"

#include <cctype>
#include <string>

namespace Quintrel {

// Reads a GUID: 32 hexadecimal digits, either bare or with dashes after the
// 8th, 12th, 16th and 20th digit, optionally in braces; nothing may follow.
inline bool ParseGuidText(const std::string& text, DeviceRecord::Guid& out)
{
    std::string s = text;
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}')
        s = s.substr(1, s.size() - 2);
    std::string digits;
    if (s.size() == 36) {
        for (size_t i = 0; i < s.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (s[i] == '-'))
                return false;
            if (!dash)
                digits += s[i];
        }
    } else if (s.size() == 32) {
        digits = s;
    } else {
        return false;
    }
    DeviceRecord::Guid g{};
    for (size_t i = 0; i < 32; ++i) {
        const char c = digits[i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        g[i / 2] = static_cast<uint8_t>(g[i / 2] | (i % 2 == 0 ? v << 4 : v));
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
