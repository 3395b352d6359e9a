#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"
#include "Values/StringFormat.h"

#include <cstdint>
#include <string>
#include <type_traits>

// Text and number forms of plain values of the fifteen types. Integers are
// decimal, Booleans "true"/"false", Null "null", blocks Base64, string lists
// joined with "|"; floating-point values follow a StringFormat. Parsing never
// throws and never changes the type; text that carries no number gives 0.
// Every form is the same whatever locale the host process has set.
namespace XModel {

namespace valuetext {
#define XMODEL_VALUE_TEXT_OPS(T)                                                                                      \
    XMODEL_API std::string format(const T& value, const StringFormat& format);                                       \
    XMODEL_API void parse(T& target, const std::string& text);                                                       \
    XMODEL_API double toDouble(const T& value);                                                                      \
    XMODEL_API void fromDouble(double x, T& target);
XMODEL_VALUE_TEXT_OPS(signed char)
XMODEL_VALUE_TEXT_OPS(unsigned char)
XMODEL_VALUE_TEXT_OPS(short)
XMODEL_VALUE_TEXT_OPS(unsigned short)
XMODEL_VALUE_TEXT_OPS(int)
XMODEL_VALUE_TEXT_OPS(unsigned int)
XMODEL_VALUE_TEXT_OPS(float)
XMODEL_VALUE_TEXT_OPS(double)
XMODEL_VALUE_TEXT_OPS(MBlock)
XMODEL_VALUE_TEXT_OPS(MString)
XMODEL_VALUE_TEXT_OPS(long long)
XMODEL_VALUE_TEXT_OPS(unsigned long long)
XMODEL_VALUE_TEXT_OPS(bool)
XMODEL_VALUE_TEXT_OPS(MDString)
XMODEL_VALUE_TEXT_OPS(MNull)
#undef XMODEL_VALUE_TEXT_OPS
} // namespace valuetext

// The format is only read for Float32 and Float64.
template <class T>
std::string formatValue(const T& value, const StringFormat& format)
{
    return valuetext::format(value, format);
}

template <class T>
void parseValue(T& target, const std::string& text)
{
    valuetext::parse(target, text);
}

// 0.0 for the non-numeric types. The numbers convert in line: every clamp
// and snap of a value runs through here.
template <class T>
double toDouble(const T& value)
{
    if constexpr (std::is_arithmetic_v<T>)
        return static_cast<double>(value);
    else
        return valuetext::toDouble(value);
}

// Integers take the double rounded half away from zero, without clamping to
// the type's range: the rounded value is kept in a 32-bit (64-bit for ULong,
// Long64 and ULong64) integer and its low bits stay. NaN gives 0, and a
// rounded value beyond that integer's range saturates at its end. Booleans
// are true above 0.5. The non-numeric types ignore the double.
template <class T>
void fromDouble(double x, T& target)
{
    valuetext::fromDouble(x, target);
}

// Reads the leading number of a text as strtod does in the C locale
// (leading white space, a sign, decimal or hexadecimal digits, an exponent,
// the infinity and NaN forms), up to the text's first zero byte. Stores 0.0
// when no number is there and plus or minus HUGE_VAL when it is out of
// range; answers the count of characters used, white space included, and 0
// when no number was found.
XMODEL_API std::int32_t parseDouble(double& out, const std::string& text);
// The same from a position of a text, without copying its rest.
XMODEL_API std::int32_t parseDouble(double& out, const std::string& text, std::size_t from);

// The nearest integer, halves away from zero, still as a double.
XMODEL_API double roundHalfAway(double x);

// Lower-cases the ASCII letters "A" to "Z" in place; every other byte,
// such as 0xF8, stays as it is whatever locale the host has set.
XMODEL_API void makeLower(std::string& text);

} // namespace XModel
