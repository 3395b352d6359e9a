#include "device/ValueText.h"

#include "messages/FormatValuePair.h"
#include "messages/NumberText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Quintrel {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '+' || c == '/';
}

} // namespace

bool ValueText::IsNumber(std::string_view text)
{
    return IsNumberText(text);
}

bool ValueText::IsBase64(std::string_view text)
{
    const size_t n = text.size();
    if (n % 4 != 0)
        return false;
    size_t pad = 0;
    while (pad < n && pad < 3 && text[n - 1 - pad] == '=')
        ++pad;
    if (pad > 2)
        return false;
    for (size_t i = 0; i < n - pad; ++i)
        if (!IsBase64Char(text[i]))
            return false;
    return true;
}

double ValueText::ToDouble(const char* text)
{
    return TextToDouble(text);
}

int ValueText::ToInt(const char* text)
{
    if (text == nullptr)
        return 0;
    const int64_t v = ReadLeadingDecimal(text).SaturatedInt64();
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

bool ValueText::TextForm(const Json::Value& value, std::string& out)
{
    switch (value.type()) {
    case Json::nullValue:
        out.clear();
        return true;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        out.assign(begin, end);
        return true;
    }
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        out = value.asString();
        return true;
    default:
        return false;
    }
}

std::string ValueText::Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

std::string ValueText::HexFloat(double value)
{
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, "%a", value);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

bool ValueText::NearestInt32(double x, int& out)
{
    if (!std::isfinite(x))
        return false;
    double r = std::round(x);
    if (r < static_cast<double>(INT_MIN) || r > static_cast<double>(INT_MAX))
        return false;
    out = static_cast<int>(r);
    return true;
}

} // namespace Quintrel
