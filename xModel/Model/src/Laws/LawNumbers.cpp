#include "Laws/LawNumbers.h"

#include <algorithm>
#include <charconv>

namespace XModel::lawnumbers {

namespace {

// The fixed form of the largest double has 309 digits before the point.
constexpr int kMaxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 2;
// No law asks for more decimals than this; a larger request is cut to it.
constexpr int kMaxFixedPrecision = 32;

} // namespace

std::string fixedText(double x, int precision)
{
    precision = std::clamp(precision, 0, kMaxFixedPrecision);
    char buf[kMaxIntegerDigits + kMaxFixedPrecision + 8];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, precision);
    // to_chars writes "nan", "-nan", "inf" and "-inf" as glibc's printf does.
    return std::string(buf, r.ptr);
}

std::string unsignedText(std::uint32_t v)
{
    char buf[12];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string signedText(std::int32_t v)
{
    char buf[12];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string truncatedTwoDecimals(double x)
{
    std::string text = fixedText(x, 6);
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return text + ".00";
    text.resize(point + 3);
    return text;
}

std::string roundedTwoDecimalsStripped(double x)
{
    std::string text = fixedText(x, 2);
    const std::size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    const std::size_t last = text.find_last_not_of('0');
    text.resize(last == point ? point : last + 1);
    return text;
}

} // namespace XModel::lawnumbers
