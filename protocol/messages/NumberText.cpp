/*
 * Turns decimal text into numbers without letting a value wrap unnoticed. The lenient functions
 * all scan through ReadLeadingDecimal, which records sign, magnitude and overflow apart, and then
 * differ in how they treat a minus sign or a value out of range. ReadFourPartVersion makes its own
 * strict scan and needs the whole text to match.
 */
#include "messages/AsciiCase.h"
#include "messages/NumberText.h"

#include <limits>

namespace Quintrel {

namespace {

constexpr uint64_t Int64Max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// The magnitude of a reading that is known to fit, with its sign.
int64_t Signed(uint64_t magnitude, bool negative)
{
    if (!negative)
        return static_cast<int64_t>(magnitude);
    // The lowest int64_t has magnitude 2^63, which has no positive int64_t counterpart, so it is
    // returned directly instead of being cast and negated.
    return magnitude == Int64Max + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
}

// The leading number when it has no minus sign and is at most limit, else 0.
uint64_t UnsignedOrZero(std::string_view text, uint64_t limit)
{
    const LeadingDecimal r = ReadLeadingDecimal(text);
    if (!r.found || r.negative || r.overflow || r.magnitude > limit)
        return 0;
    return r.magnitude;
}

} // namespace

bool LeadingDecimal::FitsInt64() const
{
    return found && !overflow && magnitude <= (negative ? Int64Max + 1 : Int64Max);
}

int64_t LeadingDecimal::Int64OrZero() const
{
    return FitsInt64() ? Signed(magnitude, negative) : 0;
}

int64_t LeadingDecimal::SaturatedInt64() const
{
    if (!found)
        return 0;
    if (!FitsInt64())
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return Signed(magnitude, negative);
}

uint64_t LeadingDecimal::WrappedUInt64() const
{
    if (!found)
        return 0;
    // Comes before the sign, so an overflowing text gives the maximum with or without a minus.
    if (overflow)
        return std::numeric_limits<uint64_t>::max();
    return negative ? 0 - magnitude : magnitude;
}

LeadingDecimal ReadLeadingDecimal(std::string_view text)
{
    LeadingDecimal r;
    std::size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const std::size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Later digits are still stepped over, so that end lies past the whole run.
        if (r.overflow)
            continue;
        // Tested before multiplying, since the product could wrap. At magnitude
        // 1844674407370955161 a next digit 5 still fits, while 6 lowers the bound to
        // 1844674407370955160 and overflows.
        if (r.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
            r.overflow = true;
            r.magnitude = std::numeric_limits<uint64_t>::max();
            continue;
        }
        r.magnitude = r.magnitude * 10 + digit;
    }
    r.negative = negative;
    if (i == first)
        return r;
    r.found = true;
    r.end = i;
    return r;
}

LeadingDecimal ReadLeadingDecimal(const char* text)
{
    return ReadLeadingDecimal(std::string_view(text ? text : ""));
}

uint32_t TextToUInt32(std::string_view text)
{
    return static_cast<uint32_t>(UnsignedOrZero(text, std::numeric_limits<uint32_t>::max()));
}

uint64_t TextToUInt64(std::string_view text)
{
    return UnsignedOrZero(text, std::numeric_limits<uint64_t>::max());
}

int64_t TextToInt64(std::string_view text)
{
    return ReadLeadingDecimal(text).Int64OrZero();
}

int64_t LeadingInt64(const char* text)
{
    return ReadLeadingDecimal(text).SaturatedInt64();
}

uint16_t LeadingPort16(const char* text)
{
    return static_cast<uint16_t>(ReadLeadingDecimal(text).WrappedUInt64() & 0xFFFFu);
}

// On false, the parts read before the mismatch have already been written to the array.
bool ReadFourPartVersion(std::string_view text, uint64_t (&parts)[4])
{
    constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != '.')
                return false;
            ++at;
        }
        const std::size_t begin = at;
        uint64_t value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            const auto digit = static_cast<uint64_t>(text[at] - '0');
            // Once at Max the value stays there, because Max exceeds the bound for every further
            // digit.
            value = value > (Max - digit) / 10 ? Max : value * 10 + digit;
        }
        if (at == begin)
            return false;
        parts[i] = value;
    }
    return at == text.size();
}

} // namespace Quintrel
