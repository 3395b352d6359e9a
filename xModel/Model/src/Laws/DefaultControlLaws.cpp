/*
 * Supplies one shared law for each supported value type. The range comes from a small traits
 * template, the law itself is a local static built on the first request, and a constant at the end
 * requests each one during loading. Callers receive references to these same objects.
 */
#include "Laws/DefaultControlLaws.h"

#include "Laws/UnitSets.h"

#include <limits>

namespace XModel {

namespace {

// lowest() is the most negative value for every arithmetic type, whereas numeric_limits::min()
// would be a tiny positive number for floating types. For bool the range is false to true.
template <class T>
struct DefaultRange {
    static T min() { return std::numeric_limits<T>::lowest(); }
    static T max() { return std::numeric_limits<T>::max(); }
};

template <>
struct DefaultRange<float> {
    static float min() { return -3.4e38f; }
    static float max() { return 3.4e38f; }
};

template <>
struct DefaultRange<double> {
    static double min() { return -1.7e308; }
    static double max() { return 1.7e308; }
};

// Strings, blocks and the like have no numeric limits, so both ends are a default-constructed
// value.
template <class T>
    requires(!isScalarValueType<T>)
struct DefaultRange<T> {
    static T min() { return T{}; }
    static T max() { return T{}; }
};

} // namespace

template <class T>
const ControlLaw<T>& defaultControlLaw()
{
    // The language runs this initialiser once, even when several threads ask first at the same
    // moment. The empty unit set is fetched inside it and so exists before the law does.
    static const ControlLaw<T> law(UnitsNone(), DefaultRange<T>::min(), DefaultRange<T>::max());
    return law;
}

const ControlLaw<float>& defaultFloatControlLaw()
{
    return defaultControlLaw<float>();
}

const ControlLaw<MString>& defaultStringControlLaw()
{
    return defaultControlLaw<MString>();
}

// The header only declares the template, so a type absent from this list fails at link time. A new
// value type needs a line here and one in the loading step below.
template const ControlLaw<signed char>& defaultControlLaw<signed char>();
template const ControlLaw<unsigned char>& defaultControlLaw<unsigned char>();
template const ControlLaw<short>& defaultControlLaw<short>();
template const ControlLaw<unsigned short>& defaultControlLaw<unsigned short>();
template const ControlLaw<int>& defaultControlLaw<int>();
template const ControlLaw<unsigned int>& defaultControlLaw<unsigned int>();
template const ControlLaw<float>& defaultControlLaw<float>();
template const ControlLaw<double>& defaultControlLaw<double>();
template const ControlLaw<MBlock>& defaultControlLaw<MBlock>();
template const ControlLaw<MString>& defaultControlLaw<MString>();
template const ControlLaw<long long>& defaultControlLaw<long long>();
template const ControlLaw<unsigned long long>& defaultControlLaw<unsigned long long>();
template const ControlLaw<bool>& defaultControlLaw<bool>();
template const ControlLaw<MDString>& defaultControlLaw<MDString>();
template const ControlLaw<MNull>& defaultControlLaw<MNull>();

} // namespace XModel

namespace XModel {

namespace {

// Builds every default law while the library loads, before a host can call
// in; the laws themselves are function-local, so the order in which the
// library's initialisers run does not matter.
const bool kDefaultsBuilt = [] {
    (void)defaultControlLaw<signed char>();
    (void)defaultControlLaw<unsigned char>();
    (void)defaultControlLaw<short>();
    (void)defaultControlLaw<unsigned short>();
    (void)defaultControlLaw<int>();
    (void)defaultControlLaw<unsigned int>();
    (void)defaultControlLaw<float>();
    (void)defaultControlLaw<double>();
    (void)defaultControlLaw<MBlock>();
    (void)defaultControlLaw<MString>();
    (void)defaultControlLaw<long long>();
    (void)defaultControlLaw<unsigned long long>();
    (void)defaultControlLaw<bool>();
    (void)defaultControlLaw<MDString>();
    (void)defaultControlLaw<MNull>();
    // The value itself carries nothing; the initialiser exists for the calls above.
    return true;
}();

} // namespace

} // namespace XModel
