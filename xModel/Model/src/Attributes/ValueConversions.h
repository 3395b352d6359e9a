#pragma once

#include "Types/ValueTypes.h"
#include "Values/ValueText.h"

#include <string>
#include <type_traits>

// The conversions attributes and device-abstraction parameters share: a
// number to a value of T, a text to a value of T, and the clamp into a
// range. Parameters go through their control laws instead.
namespace XModel::valueconv {

// Integers round halves away from zero and keep their low bits, Boolean is
// true above 0.5; blocks, texts and lists become empty, Null stays null.
template <class T>
T fromNumber(double x)
{
    T value{};
    if constexpr (isScalarValueType<T>)
        fromDouble(x, value);
    return value;
}

// The plain parse of a text; a text that is not Base64 gives an empty block.
template <class T>
T fromText(const std::string& text)
{
    T value{};
    parseValue(value, text);
    return value;
}

// Numbers and Boolean: below lo gives lo, else above hi gives hi. The lower
// bound is tested first, so lo above hi gives lo below it and hi for every
// other value. A NaN fails both tests and is kept. The other types are
// never bounded.
template <class T>
const T& clamp(const T& value, const T& lo, const T& hi)
{
    if constexpr (isScalarValueType<T>) {
        if (value < lo)
            return lo;
        if (value > hi)
            return hi;
    }
    return value;
}

} // namespace XModel::valueconv
