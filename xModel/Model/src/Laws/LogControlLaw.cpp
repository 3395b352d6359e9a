/*
 * Maps between values and positions along a control's travel, by logarithm or by power. Each
 * direction settles the special out values first, then works on the display values of the range
 * ends and converts the result back where a value is wanted.
 */
#include "Laws/LogControlLaw.h"

#include <cmath>

namespace XModel {

namespace {

// Positions outside [0, 1] (and NaN) are taken as the nearer end.
double clampPosition(double x)
{
    // Written as a negation because NaN fails every comparison and so also ends up at 0.
    if (!(x >= 0))
        return 0;
    return x > 1 ? 1 : x;
}

} // namespace

template <class T>
double LogControlLaw<T>::valueToNormalized(const T& value, const T& lo, const T& hi) const
{
    const auto [a, b] = this->clampedEnds(lo, hi);
    if (double x = 0; this->outValuePosition(value, x))
        return x;
    if (!(a > 0 && b > 0))
        return ControlLaw<T>::valueToNormalized(value, lo, hi);
    const double v = this->valueToDouble(value);
    const double span = std::log10(b) - std::log10(a);
    // A value at or below 0 lies below any positive range end.
    if (span == 0 || !(v > 0))
        return 0.0;
    // Not clamped: over 20 to 20000 the span is 3, so a value of 10 lies at about -0.1.
    return (std::log10(v) - std::log10(a)) / span;
}

template <class T>
T LogControlLaw<T>::normalizedToValue(double x, const T& lo, const T& hi, const T& current) const
{
    // Clamping comes first, so a position below 0 still reaches the out value that sits at 0.
    x = clampPosition(x);
    if (T out{}; this->outValueAt(x, out))
        return out;
    const auto [a, b] = this->clampedEnds(lo, hi);
    if (!(a > 0 && b > 0))
        return ControlLaw<T>::normalizedToValue(x, lo, hi, current);
    const double la = std::log10(a);
    // Halfway from 20 to 20000 the exponent is 1.301 + 1.5, which gives about 632.46.
    return this->doubleToValue(std::pow(10.0, la + x * (std::log10(b) - la)));
}

template <class T>
PowerControlLaw<T>::PowerControlLaw(const UnitsFormatter& units, const T& min, const T& max, const T& step,
                                    double power, const OutValue<T>& minOut, const OutValue<T>& maxOut)
    : NumericalControlLaw<T>(units, min, max, step, minOut, maxOut), power_(power)
{
}

template <class T>
PowerControlLaw<T>::~PowerControlLaw() = default;

template <class T>
double PowerControlLaw<T>::valueToNormalized(const T& value, const T& lo, const T& hi) const
{
    if (double x = 0; this->outValuePosition(value, x))
        return x;
    const auto [a, b] = this->clampedEnds(lo, hi);
    // A range of no width would divide by zero below.
    if (b - a == 0)
        return 0.0;
    return std::pow((this->valueToDouble(value) - a) / (b - a), power_);
}

template <class T>
T PowerControlLaw<T>::normalizedToValue(double x, const T& lo, const T& hi, const T&) const
{
    x = clampPosition(x);
    if (T out{}; this->outValueAt(x, out))
        return out;
    const auto [a, b] = this->clampedEnds(lo, hi);
    const double y = power_ == 2.0 ? std::sqrt(x) : std::pow(x, 1.0 / power_);
    return this->doubleToValue(a + y * (b - a));
}

// The member templates are defined in this file, so another value type needs its own instantiation
// here to link.
template class LogControlLaw<float>;
template class PowerControlLaw<float>;

} // namespace XModel
