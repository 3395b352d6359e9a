#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

namespace XModel {

// Equal ratios per equal travel: a position x lies at
// 10^(log10 a + x (log10 b - log10 a)) between the display values a and b
// of the range ends. A range with an end at or below 0 has no logarithm; it
// maps linearly instead.
template <class T>
class XMODEL_API LogControlLaw : public NumericalControlLaw<T> {
public:
    using NumericalControlLaw<T>::NumericalControlLaw;

    double valueToNormalized(const T& value, const T& lo, const T& hi) const override;
    T normalizedToValue(double x, const T& lo, const T& hi, const T& current) const override;
};

// Travel raised to a power: a position x lies at a + x^(1/power) (b - a).
template <class T>
class XMODEL_API PowerControlLaw : public NumericalControlLaw<T> {
public:
    PowerControlLaw(const UnitsFormatter& units, const T& min, const T& max, const T& step, double power,
                    const OutValue<T>& minOut = {}, const OutValue<T>& maxOut = {});
    ~PowerControlLaw() override;

    double valueToNormalized(const T& value, const T& lo, const T& hi) const override;
    T normalizedToValue(double x, const T& lo, const T& hi, const T& current) const override;

    double power() const { return power_; }

private:
    double power_;
};

extern template class XMODEL_API LogControlLaw<float>;
extern template class XMODEL_API PowerControlLaw<float>;

} // namespace XModel
