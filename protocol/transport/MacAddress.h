#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// A MAC address parsed from text such as "00:1A:2B:3C:4D:5E",
// "00-1a-2b-3c-4d-5e" or "{00:1a:2b:3c:4d:5e}", or taken from six bytes.
// Its text form is six lower-case hex pairs joined by ":".
class QNTL_API MacAddress {
public:
    MacAddress() = default;
    explicit MacAddress(const std::string& text);
    explicit MacAddress(const char* text);
    explicit MacAddress(const unsigned char* bytes);

    // Copies the six bytes and writes the text; the valid flag is kept.
    bool Set(const unsigned char* bytes);
    // Parses the text; the valid flag is kept. On false the bytes and text
    // may hold part of the text and are not to be used.
    bool Set(const char* text);
    bool Set(const std::string& text) { return Set(text.c_str()); }

    explicit operator bool() const { return _valid; }
    // Equality is on the six bytes only.
    bool operator==(const MacAddress& other) const;
    bool operator!=(const MacAddress& other) const { return !(*this == other); }

    bool isEmpty() const;
    std::string getMacAddress() const { return _text; }
    const unsigned char* Bytes() const { return _bytes; }

private:
    bool _valid = false;
    unsigned char _bytes[6] = {};
    char _text[18] = {};
};

// Six hex pairs joined by ":" or "-" and nothing else (no braces, no white
// space): true with the lower-case ":" form in `out`, which is left alone
// otherwise.
QNTL_API bool NormalisePlainMacText(const std::string& text, std::string& out);

} // namespace Quintrel
