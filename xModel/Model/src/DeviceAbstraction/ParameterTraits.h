#pragma once

#include "Laws/LawNumbers.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <type_traits>

namespace XModel {

// What parameters of the fifteen value types do differently, in one place.
// The primary template is right for the numbers, Boolean, blocks and texts;
// string lists and Null specialise it.
template <class T>
struct ParameterTraits {
    static constexpr unsigned kType = valueTypeId<T>;
    // Numbers and Boolean: enum texts name their whole numbers, and previews
    // and reports convert them.
    static constexpr bool kNumeric = isScalarValueType<T>;

    // Whether a set from `stored` to `next` counts as a change. An exact
    // comparison: a NaN always changes, -0 over +0 does not.
    static bool changed(const T& stored, const T& next) { return !(stored == next); }
    // The equality of the default and end-stop tests: a NaN never matches.
    static bool same(const T& a, const T& b) { return a == b; }
    static void store(T& target, const T& value) { target = value; }

    // The double of a peek candidate as T, the way the peek report converts
    // it: the integers truncated toward zero (8-, 16- and 32-bit through
    // 32 bits, the unsigned 32-bit and 64-bit ones through 64 bits, keeping
    // the low bits), float rounded, Boolean true for anything but 0.
    static T fromReportNumber(double x)
    {
        if constexpr (std::is_same_v<T, bool>)
            return x != 0.0;
        else if constexpr (std::is_same_v<T, float>)
            return lawnumbers::toFloatSaturating(x);
        else if constexpr (std::is_same_v<T, double>)
            return x;
        else if constexpr (std::is_same_v<T, unsigned int>)
            return static_cast<T>(lawnumbers::truncSaturating<std::int64_t>(x));
        else if constexpr (std::is_same_v<T, unsigned long long>)
            return lawnumbers::truncSaturating<std::uint64_t>(x);
        else if constexpr (std::is_same_v<T, long long>)
            return lawnumbers::truncSaturating<std::int64_t>(x);
        else if constexpr (std::is_integral_v<T>)
            return static_cast<T>(lawnumbers::truncSaturating<std::int32_t>(x));
        else
            return T{};
    }
};

// Any two string lists count as equal: a set of a list never reports a
// change, and a list parameter always stands at its default and at an end
// stop in use.
template <>
struct ParameterTraits<MDString> {
    static constexpr unsigned kType = TypeDString;
    static constexpr bool kNumeric = false;
    static bool changed(const MDString&, const MDString&) { return false; }
    static bool same(const MDString&, const MDString&) { return true; }
    static void store(MDString& target, const MDString& value) { target = value; }
    static MDString fromReportNumber(double) { return {}; }
};

// Null carries nothing to store or compare.
template <>
struct ParameterTraits<MNull> {
    static constexpr unsigned kType = TypeNull;
    static constexpr bool kNumeric = false;
    static bool changed(const MNull&, const MNull&) { return false; }
    static bool same(const MNull&, const MNull&) { return true; }
    static void store(MNull&, const MNull&) {}
    static MNull fromReportNumber(double) { return {}; }
};

} // namespace XModel
