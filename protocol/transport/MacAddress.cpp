/*
 * Turns MAC address text or six raw bytes into one stored form, the bytes plus their normalised
 * text. The constructors keep the result of Set as the valid flag, and both Set overloads finish a
 * successful run with WriteText, so bytes and text agree. NormalisePlainMacText puts a length
 * check in front of the same parser to get a stricter form.
 */
#include "transport/MacAddress.h"

#include "messages/AsciiCase.h"

#include <cstdio>
#include <cstring>

namespace Quintrel {

namespace {

void WriteText(const unsigned char* bytes, char* text)
{
    // Six pairs, five separators and the closing NUL come to 18 characters, the size of _text.
    std::snprintf(text, 18, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
}

} // namespace

MacAddress::MacAddress(const std::string& text) : MacAddress(text.c_str()) {}

MacAddress::MacAddress(const char* text)
{
    _valid = Set(text);
}

MacAddress::MacAddress(const unsigned char* bytes)
{
    _valid = Set(bytes);
}

bool MacAddress::Set(const unsigned char* bytes)
{
    if (bytes == nullptr)
        return false;
    std::memcpy(_bytes, bytes, sizeof _bytes);
    WriteText(_bytes, _text);
    return true;
}

bool MacAddress::Set(const char* text)
{
    if (text == nullptr)
        return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0')
        return false;
    // Each brace is optional by itself, so "{00-1A-2B-3C-4D-5E" passes without its partner.
    if (*p == '{')
        ++p;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (*p != ':' && *p != '-')
                return false;
            ++p;
        }
        const int hi = HexDigitValue(p[0]);
        if (hi < 0)
            return false;
        // p[1] is read only after p[0] proved to be a hex digit, so a text that ends early is not
        // read past its NUL.
        const int lo = HexDigitValue(p[1]);
        if (lo < 0)
            return false;
        _bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
        p += 2;
    }
    if (*p == '}')
        ++p;
    if (*p != '\0')
        return false;
    WriteText(_bytes, _text);
    return true;
}

bool MacAddress::operator==(const MacAddress& other) const
{
    return std::memcmp(_bytes, other._bytes, sizeof _bytes) == 0;
}

bool MacAddress::isEmpty() const
{
    static const unsigned char zero[6] = {};
    return std::memcmp(_bytes, zero, sizeof _bytes) == 0;
}

bool NormalisePlainMacText(const std::string& text, std::string& out)
{
    // Six pairs and five separators fill the 17 bytes, which leaves no room
    // for the white space or braces that MacAddress also takes.
    if (text.size() != 17)
        return false;
    const MacAddress mac(text);
    if (!mac)
        return false;
    out = mac.getMacAddress();
    return true;
}

} // namespace Quintrel
