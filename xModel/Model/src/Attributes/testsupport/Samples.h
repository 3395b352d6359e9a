/*
 * Supplies typed tests with a low, a mid and a high value for each of the fifteen value types. The
 * general template serves the small signed integers, and the specializations pick values that a
 * wrong width, sign or length would damage. AllValueTypes lists the types a typed test runs over,
 * so a type added there must also work with Samples.
 */
#pragma once

#include "Types/ValueTypes.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace XModel::testsupport {

// Three distinct values of each type, in ascending order where the type
// has one, for round trips of typed records.
template <class T>
struct Samples {
    static T low() { return static_cast<T>(-3); }
    // These three must fit signed char, the narrowest type that uses the general template.
    static T mid() { return static_cast<T>(7); }
    static T high() { return static_cast<T>(100); }
};
template <> struct Samples<unsigned char> {
    static unsigned char low() { return 1; }
    static unsigned char mid() { return 7; }
    static unsigned char high() { return 250; }
};
template <> struct Samples<unsigned short> {
    static unsigned short low() { return 1; }
    static unsigned short mid() { return 700; }
    static unsigned short high() { return 65000; }
};
template <> struct Samples<unsigned int> {
    static unsigned int low() { return 1; }
    static unsigned int mid() { return 70000; }
    // Above 2147483647, so a detour through a signed 32-bit integer would change it.
    static unsigned int high() { return 4000000000u; }
};
template <> struct Samples<unsigned long long> {
    static unsigned long long low() { return 1; }
    // Needs more than 32 bits, so a cut to the low half would give 0.
    static unsigned long long mid() { return 1ull << 40; }
    static unsigned long long high() { return ~0ull; }
};
template <> struct Samples<float> {
    static float low() { return -2.5f; }
    static float mid() { return 0.125f; }
    static float high() { return 1e6f; }
};
template <> struct Samples<double> {
    static double low() { return -1e300; }
    // Has no exact binary form, so a detour through float would change it, while 0.125 in the
    // float samples is exact.
    static double mid() { return 0.1; }
    static double high() { return 1e300; }
};
template <> struct Samples<bool> {
    static bool low() { return false; }
    // Boolean has only two values, so mid and high are equal; a test must not rely on them being
    // different.
    static bool mid() { return true; }
    static bool high() { return true; }
};
template <> struct Samples<MBlock> {
    static MBlock make(unsigned char a, unsigned n) { return MBlock(std::basic_string<unsigned char>(n, a).data(), n); }
    // Zero bytes show whether the length is kept apart from the content.
    static MBlock low() { return make(0, 3); }
    static MBlock mid() { return make(0x7F, 2); }
    static MBlock high() { return make(0xFF, 5); }
};
template <> struct Samples<MString> {
    static MString low() { return "a"; }
    static MString mid() { return "mid text"; }
    static MString high() { return "zz"; }
};
template <> struct Samples<MDString> {
    static MDString low() { return {"a"}; }
    // The empty text in the middle must survive as an entry of its own.
    static MDString mid() { return {"x", "", "y"}; }
    static MDString high() { return {"z", "z"}; }
};
template <> struct Samples<MNull> {
    // Null has a single value, so all three are the same.
    static MNull low() { return {}; }
    static MNull mid() { return {}; }
    static MNull high() { return {}; }
};
template <> struct Samples<long long> {
    static long long low() { return -(1ll << 50); }
    static long long mid() { return 7; }
    static long long high() { return 1ll << 60; }
};

// The fifteen value types, for typed tests.
using AllValueTypes = ::testing::Types<signed char, unsigned char, short, unsigned short, int, unsigned int, float,
                                       double, MBlock, MString, long long, unsigned long long, bool, MDString, MNull>;

} // namespace XModel::testsupport
