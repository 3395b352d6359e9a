#include "messages/FormatValuePair.h"

#include "messages/JsonMembers.h"
#include "messages/NumberText.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace Quintrel {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whole text is [+-]?[0-9]+.
bool IsIntegerText(const std::string& text)
{
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return false;
    return true;
}

// A double with no fractional part inside the signed 64-bit range becomes
// an integer; everything else (fractions, huge values, inf, nan) stays real.
Json::Value IntegralOrReal(double d)
{
    constexpr double twoPow63 = 9223372036854775808.0;
    if (std::isfinite(d) && d == std::trunc(d) && d >= -twoPow63 && d < twoPow63)
        return Json::Value(static_cast<Json::Int64>(d));
    return Json::Value(d);
}

std::string CompactJson(const Json::Value& value)
{
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
}

} // namespace

bool IsNumberText(std::string_view text)
{
    // Same language as ^(?=.)([+-]?([0-9]*)(\.([0-9]+))?)([eE][+-]?\d+)?$,
    // without a regex engine: at least one character that is not a line end,
    // optional sign, digits, optional "." with digits, optional exponent.
    if (text.empty() || text[0] == '\n' || text[0] == '\r')
        return false;
    size_t i = 0;
    const size_t n = text.size();
    if (text[i] == '+' || text[i] == '-')
        ++i;
    while (i < n && IsDigit(text[i]))
        ++i;
    if (i < n && text[i] == '.') {
        size_t start = ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
        if (i == start)
            return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t start = i;
        while (i < n && IsDigit(text[i]))
            ++i;
        if (i == start)
            return false;
    }
    return i == n;
}

double TextToDouble(const char* text)
{
    if (text == nullptr)
        return 0.0;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(text, &end);
    if (end == text || errno == ERANGE)
        return 0.0;
    return d;
}

Json::Value NumberTextValue(const std::string& text)
{
    if (IsIntegerText(text)) {
        const char* first = text.data() + (text[0] == '+' ? 1 : 0);
        Json::Int64 v = 0;
        auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v);
        if (ec == std::errc() && ptr == text.data() + text.size())
            return Json::Value(v);
        // Above the signed range an unsigned 64-bit integer still holds it exactly.
        Json::UInt64 u = 0;
        auto [uptr, uec] = std::from_chars(first, text.data() + text.size(), u);
        if (uec == std::errc() && uptr == text.data() + text.size())
            return Json::Value(u);
    }
    return IntegralOrReal(TextToDouble(text.c_str()));
}

FormatValuePair::FormatValuePair(const std::string& format, const std::string& type, const std::string& valueText,
                                 bool isFlags)
    : format(format), type(type), isFlags(isFlags)
{
    if (format == "norm" || format == "number") {
        value = NumberTextValue(valueText);
    } else if (format == "string") {
        value = valueText;
    } else if (type == "boolean") {
        value = (valueText == "true");
    } else if (type == "float") {
        value = TextToDouble(valueText.c_str());
    } else if (type == "integer") {
        // The leading integer; 0 when there is none or it does not fit 64 bits.
        value = Json::Value(static_cast<Json::Int64>(TextToInt64(valueText)));
    } else {
        value = valueText;
    }
}

FormatValuePair::FormatValuePair(const std::string& format, const std::string& type, const Json::Value& value,
                                 bool isFlags)
    : format(format), type(type), value(value), isFlags(isFlags)
{
}

FormatValuePair::FormatValuePair(const std::string& format, const std::string& valueText, bool isFlags)
    : format(format), type("string"), isFlags(isFlags)
{
    if ((format == "norm" || format == "number") && IsNumberText(valueText))
        value = NumberTextValue(valueText);
    else if (valueText.empty())
        // The same empty text, without a copy of its own to allocate (a
        // recursive get makes one per parameter).
        value = Json::Value(Json::stringValue);
    else
        value = valueText;
}

std::string FormatValuePair::ToString() const
{
    std::string text = format + ": ";
    if (!error.empty())
        return text + "err=" + error;
    if (IsNullOrEmptyJson(value))
        return text + "\"\"";
    if (value.isArray() || value.isObject())
        return text + CompactJson(value);
    return text + value.asString();
}

double FormatValuePair::stod(const char* text) const
{
    return TextToDouble(text);
}

} // namespace Quintrel
