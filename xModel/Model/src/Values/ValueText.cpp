/*
 * Converts plain values to and from text and doubles, with one overload per type that the header's
 * templates pick by argument type. Integer text takes one of two readers: one saturates at 32 bits
 * and serves the small types, int and the Boolean fallback, the other reports overflow and serves
 * unsigned int and the 64-bit types. Doubles are rounded half away from zero, saturated in a wide
 * integer and then cut to the target's low bits. Floating-point text is read under a private C
 * locale, while its printing is left to StringFormat. That locale is the one piece of state kept
 * between calls.
 */
#include "Values/ValueText.h"

#include "Values/Base64Text.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace XModel {

namespace {

// strtod and strtof follow LC_NUMERIC; these use a C locale of their own.
locale_t cLocale()
{
    // Built on the first call, which C++ guards against concurrent initialisation, and never
    // freed, so later calls share the handle. Passing it to strtod_l leaves the process's own
    // locale untouched.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Compared by value because isspace follows the host's locale and is undefined for negative char
// values.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// atol on a 32-bit long: white space, a sign, the digits up to the first
// other character; no digits give 0, and a number outside the 32-bit range
// saturates as strtol does there.
std::int32_t atol32(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    // The cap at 2^32 keeps the next product well inside 64 bits however many digits follow, yet
    // lies beyond both ends of the 32-bit range, so the clamp below still saturates: "99999999999"
    // stops at 4294967296 and ends as 2147483647.
    for (; i < text.size() && isDigit(text[i]); ++i)
        magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), std::int64_t{1} << 32);
    // The sign is applied before the clamp, since 2147483648 fits the range as a negative number
    // but not as a positive one.
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Stream extraction of an integer in the C locale: white space, a sign, the
// digits. `ok` is false when no digit came or the magnitude overflows
// `maxMagnitude`; `negative` tells the sign.
struct Extracted {
    bool ok = false;
    bool overflow = false;
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// Overflow is remembered while the remaining digits are skipped, and from then on the magnitude
// has no meaning. Characters after the digits are ignored.
Extracted extractInteger(const std::string& text, std::uint64_t maxMagnitude)
{
    Extracted e;
    std::size_t i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        e.negative = text[i++] == '-';
    // No digit leaves both ok and overflow false, which lets a caller tell a missing number from
    // one that is too large.
    if (i >= text.size() || !isDigit(text[i]))
        return e;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // The limit is tested before multiplying, so nothing wraps even when maxMagnitude is the
        // largest 64-bit value. With a limit of 4294967295 and 429496729 read so far, a digit 5
        // passes (4294967290 / 10 is 429496729), but a digit 6 overflows (4294967289 / 10 is
        // 429496728).
        if (e.magnitude > (maxMagnitude - digit) / 10)
            e.overflow = true;
        else
            e.magnitude = e.magnitude * 10 + digit;
    }
    e.ok = !e.overflow;
    return e;
}

// An empty text answers false, so the 64-bit readers give it 0 and not an end of their range.
bool onlyOf(const std::string& text, const char* allowed)
{
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// The rounded double as the integer I; NaN gives 0 and values beyond I's
// range its nearest end, so no conversion is left undefined.
template <class I>
I saturatingRound(double x)
{
    // NaN has to leave first: it fails both range comparisons below and would reach the cast.
    if (std::isnan(x))
        return 0;
    const double r = roundHalfAway(x);
    constexpr double lowest = static_cast<double>(std::numeric_limits<I>::min());
    // 2^(bits-1) for the signed types: exactly representable.
    constexpr double beyond = -lowest;
    // The comparison uses 2^(bits-1) and not max(), because the 64-bit max() has no exact double
    // and would round up to 2^63.
    if (r >= beyond)
        return std::numeric_limits<I>::max();
    if (r < lowest)
        return std::numeric_limits<I>::min();
    return static_cast<I>(r);
}

template <class U, class I>
void fromDoubleLowBits(double x, U& target)
{
    target = static_cast<U>(static_cast<std::make_unsigned_t<I>>(saturatingRound<I>(x)));
}

// The longest text, "-2147483648", takes 11 characters and a terminator. The return value of
// snprintf leaves out the terminator, so it serves as the string's length.
std::string printSigned(int value)
{
    char buf[16];
    return std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%d", value)));
}

std::string printUnsigned(unsigned value)
{
    char buf[16];
    return std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%u", value)));
}

} // namespace

// Halves move away from zero on both sides: 2.5 becomes 3.0 before truncation and gives 3, while
// -2.5 becomes -3.0 and gives -3.
double roundHalfAway(double x)
{
    // floor(x + 0.5) and ceil(x - 0.5), computed by an integer conversion
    // where that is exact (below 2^52): on the baseline x86-64 target floor
    // and ceil are library calls, and every snap of a value to its step
    // runs through here. NaN and larger magnitudes take the library.
    constexpr double kExact = 4503599627370496.0;
    if (x > 0) {
        const double y = x + 0.5;
        if (y < kExact) {
            const double t = static_cast<double>(static_cast<std::int64_t>(y));
            return t > y ? t - 1 : t;
        }
        return std::floor(y);
    }
    // Zero and NaN arrive here too, as neither is greater than 0. Zero becomes -0.5, truncates to
    // 0 and returns -0.0; NaN also fails the next comparison and passes through ceil unchanged.
    const double y = x - 0.5;
    if (y > -kExact) {
        const double t = static_cast<double>(static_cast<std::int64_t>(y));
        // ceil of a value in (-1, 0) is a negative zero.
        return t == 0 ? -0.0 : (t < y ? t + 1 : t);
    }
    return std::ceil(y);
}

std::int32_t parseDouble(double& out, const std::string& text)
{
    return parseDouble(out, text, 0);
}

std::int32_t parseDouble(double& out, const std::string& text, std::size_t from)
{
    // A position past the end is pulled back to the terminator, where strtod finds no number and
    // the count is 0. The count is taken from this position, not from the start of the text.
    const char* begin = text.c_str() + std::min(from, text.size());
    char* end = nullptr;
    out = strtod_l(begin, &end, cLocale());
    if (end == begin)
        out = 0.0;
    // A text cannot be longer than the 32-bit count says in any caller, but
    // the count stays in range even if one is.
    return static_cast<std::int32_t>(std::min<std::ptrdiff_t>(end - begin, std::numeric_limits<std::int32_t>::max()));
}

// The plain range test stands in for tolower, which would follow the host's locale. Bytes from
// 0x80 up fall outside "A" to "Z" whether char is signed or not.
void makeLower(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

namespace valuetext {

// --- text out -------------------------------------------------------------

std::string format(const signed char& v, const StringFormat&) { return printSigned(v); }
std::string format(const short& v, const StringFormat&) { return printSigned(v); }
std::string format(const int& v, const StringFormat&) { return printSigned(v); }
std::string format(const unsigned char& v, const StringFormat&) { return printUnsigned(v); }
std::string format(const unsigned short& v, const StringFormat&) { return printUnsigned(v); }
std::string format(const unsigned int& v, const StringFormat&) { return printUnsigned(v); }

std::string format(const long long& v, const StringFormat&)
{
    char buf[32];
    // On 64-bit Linux int64_t is long, so the copy gives snprintf the very type that PRId64 names.
    const std::int64_t value = v;
    return std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%" PRId64, value)));
}

std::string format(const unsigned long long& v, const StringFormat&)
{
    char buf[32];
    const std::uint64_t value = v;
    return std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%" PRIu64, value)));
}

// The float is handed over unwidened: as a double, 0.1f is 0.10000000149011612.
std::string format(const float& v, const StringFormat& f)
{
    std::string out;
    StringFormat::formatFloat(v, out, f);
    return out;
}

std::string format(const double& v, const StringFormat& f)
{
    std::string out;
    StringFormat::formatDouble(v, out, f);
    return out;
}

std::string format(const MBlock& v, const StringFormat&) { return encodeBase64(v); }
std::string format(const MString& v, const StringFormat&) { return v; }
std::string format(const bool& v, const StringFormat&) { return v ? "true" : "false"; }
std::string format(const MNull&, const StringFormat&) { return "null"; }

// The bar is not escaped, so {"a|b"} and {"a", "b"} print the same text.
std::string format(const MDString& v, const StringFormat&)
{
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            out += '|';
        out += v[i];
    }
    return out;
}

// --- text in --------------------------------------------------------------

void parse(signed char& t, const std::string& s)
{
    // Saturation happens at 32 bits, not at the target's range, and then the low 8 bits stay:
    // "200" gives -56, and "99999999999" becomes 0x7FFFFFFF and gives -1.
    t = static_cast<signed char>(static_cast<unsigned char>(static_cast<std::uint32_t>(atol32(s))));
}
void parse(unsigned char& t, const std::string& s) { t = static_cast<unsigned char>(static_cast<std::uint32_t>(atol32(s))); }
void parse(short& t, const std::string& s)
{
    t = static_cast<short>(static_cast<unsigned short>(static_cast<std::uint32_t>(atol32(s))));
}
void parse(unsigned short& t, const std::string& s)
{
    t = static_cast<unsigned short>(static_cast<std::uint32_t>(atol32(s)));
}
void parse(int& t, const std::string& s) { t = atol32(s); }

void parse(unsigned int& t, const std::string& s)
{
    // Stream extraction: no digits give 0, a magnitude beyond 32 bits the
    // largest value, and a negative number wraps as strtoul does.
    const Extracted e = extractInteger(s, std::numeric_limits<std::uint32_t>::max());
    // Overflow is tested first because ok is false for it as well. A negative number that
    // overflows also gives the largest value.
    if (e.overflow)
        t = std::numeric_limits<unsigned int>::max();
    else if (!e.ok)
        t = 0;
    else
        t = static_cast<unsigned int>(e.negative ? 0u - e.magnitude : e.magnitude);
}

void parse(long long& t, const std::string& s)
{
    // The limit is 2^63, one above the largest long long, so that "-9223372036854775808" can be
    // read; the next condition turns away the same magnitude without a minus sign.
    const Extracted e = extractInteger(s, std::uint64_t{1} << 63);
    if (e.ok && (e.negative || e.magnitude < (std::uint64_t{1} << 63))) {
        // The negation is done in unsigned arithmetic, as 2^63 has no positive long long to
        // negate.
        t = e.negative ? static_cast<long long>(0 - e.magnitude) : static_cast<long long>(e.magnitude);
        return;
    }
    // A text that failed above saturates when it holds nothing but digits and minus signs, and
    // gives 0 otherwise. So "-" alone gives the lowest value, while a number that is too large but
    // has a leading space, a plus sign or trailing letters gives 0.
    if (onlyOf(s, "-0123456789"))
        t = s[0] == '-' ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    else
        t = 0;
}

void parse(unsigned long long& t, const std::string& s)
{
    const Extracted e = extractInteger(s, std::numeric_limits<std::uint64_t>::max());
    if (e.ok) {
        // A negative number wraps modulo 2^64, so "-1" gives 18446744073709551615. One whose
        // magnitude overflows gives 0 below, since the minus sign is not in the allowed set.
        t = e.negative ? 0 - e.magnitude : e.magnitude;
        return;
    }
    t = onlyOf(s, "0123456789") ? std::numeric_limits<unsigned long long>::max() : 0;
}

// strtof_l rounds once, straight to float; reading a double and narrowing it could round twice.
void parse(float& t, const std::string& s) { t = strtof_l(s.c_str(), nullptr, cLocale()); }
void parse(double& t, const std::string& s) { t = strtod_l(s.c_str(), nullptr, cLocale()); }

void parse(MBlock& t, const std::string& s)
{
    // Text that is not Base64 leaves the block's old bytes.
    decodeBase64(s, t);
}

void parse(MString& t, const std::string& s) { t = s; }

// Other spellings fall to the integer reader, so "2" is true, while "tRUE", "yes", "-3" and "0.9"
// are false.
void parse(bool& t, const std::string& s)
{
    if (s == "true" || s == "True" || s == "TRUE")
        t = true;
    else if (s == "false" || s == "False" || s == "FALSE")
        t = false;
    else
        t = atol32(s) > 0;
}

// Empty pieces are dropped: "a||b|" gives "a" and "b", and an empty text gives an empty list.
void parse(MDString& t, const std::string& s)
{
    t.clear();
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t bar = s.find('|', start);
        // The end of the text stands in for a missing bar, so that start moves past the size and
        // ends the loop; npos + 1 would wrap to 0 and start over.
        if (bar == std::string::npos)
            bar = s.size();
        if (bar > start)
            t.emplace_back(s, start, bar - start);
        start = bar + 1;
    }
}

void parse(MNull&, const std::string&) {}

// --- numbers --------------------------------------------------------------

double toDouble(const signed char& v) { return v; }
double toDouble(const unsigned char& v) { return v; }
double toDouble(const short& v) { return v; }
double toDouble(const unsigned short& v) { return v; }
double toDouble(const int& v) { return v; }
double toDouble(const unsigned int& v) { return v; }
double toDouble(const float& v) { return v; }
double toDouble(const double& v) { return v; }
double toDouble(const MBlock&) { return 0.0; }
double toDouble(const MString&) { return 0.0; }
double toDouble(const long long& v) { return static_cast<double>(v); }
// Values above 2^53 may round: the largest one becomes 2^64.
double toDouble(const unsigned long long& v) { return static_cast<double>(v); }
double toDouble(const bool& v) { return v ? 1.0 : 0.0; }
double toDouble(const MDString&) { return 0.0; }
double toDouble(const MNull&) { return 0.0; }

void fromDouble(double x, signed char& t) { fromDoubleLowBits<signed char, std::int32_t>(x, t); }
void fromDouble(double x, unsigned char& t) { fromDoubleLowBits<unsigned char, std::int32_t>(x, t); }
void fromDouble(double x, short& t) { fromDoubleLowBits<short, std::int32_t>(x, t); }
void fromDouble(double x, unsigned short& t) { fromDoubleLowBits<unsigned short, std::int32_t>(x, t); }
void fromDouble(double x, int& t) { t = saturatingRound<std::int32_t>(x); }
// The 64-bit intermediate is needed because a 32-bit one would saturate everything above
// 2147483647. Here 4294967301.0 keeps its low 32 bits and gives 5.
void fromDouble(double x, unsigned int& t) { fromDoubleLowBits<unsigned int, std::int64_t>(x, t); }
void fromDouble(double x, float& t) { t = static_cast<float>(x); }
void fromDouble(double x, double& t) { t = x; }
void fromDouble(double, MBlock&) {}
void fromDouble(double, MString&) {}
void fromDouble(double x, long long& t) { t = saturatingRound<std::int64_t>(x); }

// No signed integer covers the whole target range, so values from 2^63 up to 2^64 are cast
// directly and the rest go through the signed path. There -1.0 wraps to the largest value, and
// anything below -2^63 saturates first and gives 2^63.
void fromDouble(double x, unsigned long long& t)
{
    constexpr double two63 = 9223372036854775808.0;
    if (std::isnan(x)) {
        t = 0;
        return;
    }
    const double r = roundHalfAway(x);
    if (r >= 2 * two63)
        t = std::numeric_limits<unsigned long long>::max();
    else if (r >= two63)
        t = static_cast<unsigned long long>(r);
    else
        t = static_cast<unsigned long long>(saturatingRound<std::int64_t>(r));
}

// NaN compares false and so gives false.
void fromDouble(double x, bool& t) { t = x > 0.5; }
void fromDouble(double, MDString&) {}
void fromDouble(double, MNull&) {}

} // namespace valuetext

} // namespace XModel
