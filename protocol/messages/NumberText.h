#pragma once

#include "messages/QntlExport.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace Quintrel {

// Every reading of a decimal text in the library goes through here. Two
// kinds:
// - strict readers take the whole text or nothing (the typed message
//   bodies, the replies whose fields must be exact);
// - one lenient reader, ReadLeadingDecimal, reads the way strtoll does: a
//   number at the start of the text, the rest ignored. It reports the minus
//   sign and an overflow itself, so each caller decides what they mean for
//   its type instead of getting a wrapped or clamped value it did not ask
//   for.

// ---------------------------------------------------------------- lenient

// What stood at the start of a text: white space skipped, an optional sign,
// decimal digits.
struct QNTL_API LeadingDecimal {
    bool found = false;    // at least one digit
    bool negative = false; // a "-" stood first (after the white space), digits or not
    bool overflow = false; // more than 2^64 - 1; magnitude then holds 2^64 - 1
    uint64_t magnitude = 0;
    // Index just past the last digit; 0 when there was none.
    std::size_t end = 0;

    // The digits and sign fit a signed 64-bit value.
    bool FitsInt64() const;
    // The value when it fits, else 0.
    int64_t Int64OrZero() const;
    // As strtoll gives it: the nearest end of the range when it does not
    // fit, 0 without digits.
    int64_t SaturatedInt64() const;
    // As strtoull gives it: a minus sign negates modulo 2^64, an overflow
    // gives 2^64 - 1, 0 without digits.
    uint64_t WrappedUInt64() const;
};

QNTL_API LeadingDecimal ReadLeadingDecimal(std::string_view text);
// A null text reads as the empty one.
QNTL_API LeadingDecimal ReadLeadingDecimal(const char* text);

// Decimal text to number for request parameters: the leading number, 0
// when there is none, it is out of range, or a minus sign stands before an
// unsigned number (which must not wrap round to a huge value).
QNTL_API uint32_t TextToUInt32(std::string_view text);
QNTL_API int64_t TextToInt64(std::string_view text);
QNTL_API uint64_t TextToUInt64(std::string_view text);

// The leading number as strtoll (and strtol, atoi before its narrowing)
// reads it: clamped to the signed 64-bit range, 0 without digits.
QNTL_API int64_t LeadingInt64(const char* text);

// A port as strtoul read it: the leading number kept to its low 16 bits
// (so "-1" and anything too large are 65535); 0 without digits.
QNTL_API uint16_t LeadingPort16(const char* text);

// ---------------------------------------------------------------- strict

// "a.b.c.d": four runs of decimal digits joined by single dots, nothing
// before, between or after them. Each part is its value, or 2^64 - 1 when it
// has more digits than fit: a version is compared, so it must not wrap round
// to a small one. One pass over the text, whatever its length.
QNTL_API bool ReadFourPartVersion(std::string_view text, uint64_t (&parts)[4]);

// The whole text as a decimal number of type T: a "-" only for signed
// types, no "+", nothing before or after the digits, nothing out of range.
template <typename T>
bool ParseWholeNumber(std::string_view text, T& out)
{
    if (text.empty() || text[0] == '+')
        return false;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    out = value;
    return true;
}

// The typed message bodies: an optional sign, then decimal digits only,
// nothing else.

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
