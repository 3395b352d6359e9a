#pragma once

#include <cctype>
#include <cstddef>
#include <string>

// Whether a text has the shape of a UUID: 36 characters, hexadecimal digits
// with dashes after the 8th, 12th, 16th and 20th.
inline bool LooksLikeUuid(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}
