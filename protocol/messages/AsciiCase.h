#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace Quintrel {

// Case folding of the protocol: only the ASCII letters A-Z fold, every other
// byte stays as it is, so names in UTF-8 never change length or meaning.
inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ToLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = ToLowerAscii(c);
    return out;
}

inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ToLowerAscii(a[i]) != ToLowerAscii(b[i]))
            return false;
    return true;
}

// The white space of the C locale, the bytes isspace and strtoll skip there.
inline bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Text without the C locale's white space at either end.
inline std::string_view TrimAsciiSpace(std::string_view text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsAsciiSpace(text[first]))
        ++first;
    while (last > first && IsAsciiSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// A line's body as it is read: up to its first "\r", where a body ends,
// without the white space at either end. memchr looks at many bytes at once.
inline std::string_view BodyBeforeReturn(std::string_view text)
{
    if (const void* hit = text.empty() ? nullptr : std::memchr(text.data(), '\r', text.size()))
        text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()));
    return TrimAsciiSpace(text);
}

// The value of one hexadecimal digit, either case; -1 for any other byte.
inline int HexDigitValue(char c)
{
    // One look-up in place of three ranges: a GUID's 32 digits are read for
    // every request that names a device.
    static constexpr auto values = [] {
        std::array<signed char, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<signed char>(i >= '0' && i <= '9'   ? i - '0'
                                                                          : i >= 'a' && i <= 'f' ? i - 'a' + 10
                                                                          : i >= 'A' && i <= 'F' ? i - 'A' + 10
                                                                                                 : -1);
        return table;
    }();
    return values[static_cast<unsigned char>(c)];
}

} // namespace Quintrel
