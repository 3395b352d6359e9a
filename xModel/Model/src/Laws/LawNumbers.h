#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// Number helpers the laws share: conversions from a double that never
// leave the target's range (NaN gives 0, infinities and values beyond the
// range the nearest end) and printf-like fixed-point texts that are the same
// whatever locale the host has set and never cut a number short.
namespace XModel::lawnumbers {

template <class I>
I truncSaturating(double x)
{
    if (std::isnan(x))
        return 0;
    constexpr double lowest = static_cast<double>(std::numeric_limits<I>::lowest());
    // 2^bits for unsigned, 2^(bits-1) for signed: exact in a double.
    constexpr double beyond = std::numeric_limits<I>::is_signed ? -lowest : 2.0 * (static_cast<double>(std::numeric_limits<I>::max() / 2) + 1.0);
    const double t = std::trunc(x);
    if (t >= beyond)
        return std::numeric_limits<I>::max();
    if (t < lowest)
        return std::numeric_limits<I>::lowest();
    return static_cast<I>(t);
}

// A double as the nearest float; beyond the float range the largest float
// of that sign, so no conversion is left undefined.
inline float toFloatSaturating(double x)
{
    constexpr double top = std::numeric_limits<float>::max();
    if (x > top)
        return std::numeric_limits<float>::max();
    if (x < -top)
        return std::numeric_limits<float>::lowest();
    return static_cast<float>(x);
}

// printf("%.*f", precision, x) in the C locale.
std::string fixedText(double x, int precision);
// printf("%u", v).
std::string unsignedText(std::uint32_t v);
// printf("%d", v).
std::string signedText(std::int32_t v);
// printf("%f", x) cut (not rounded) after the second decimal; a text
// without a point gets ".00".
std::string truncatedTwoDecimals(double x);
// printf("%.2f", x) with trailing zeros dropped, and the point when nothing
// is left after it.
std::string roundedTwoDecimalsStripped(double x);

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace XModel::lawnumbers
