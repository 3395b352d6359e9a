#pragma once

#include "Laws/ControlLawBase.h"
#include "Laws/OutValue.h"
#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace XModel {

// The linear control law of one value type: a value to and from a
// normalized position in [0, 1], a display value (value x scale + offset)
// and a display text with units, kept inside a range whose ends may carry
// out-value labels ("-inf", "Off"). Every other law derives from this one
// and replaces some of its operations.
//
// Values, lo and hi are values of T; lo and hi are the calling parameter's
// range and the use flags its UseMinOut and UseMaxOut instance flags.
// Numeric types (ids 0 to 7 and 10 to 12) clamp, normalize and step; the
// others pass their values through. No operation throws for ordinary input:
// a text without a number reads as 0 and values outside the law's range are
// clamped to it.
//
// Thread contract: as ControlLawBase.
template <class T>
class XMODEL_API ControlLaw : public ControlLawBase {
public:
    static constexpr bool kNumeric = isScalarValueType<T>;
    // The 64-bit integers show their raw value, without scale or prefix.
    static constexpr bool kWideInteger = std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>;

    struct StepEntry {
        double threshold;
        double step;
    };

    ControlLaw(const UnitsFormatter& units, const T& min, const T& max, const OutValue<T>& minOut = {},
               const OutValue<T>& maxOut = {});
    ControlLaw(const UnitsFormatter& units, const T& min, const T& max, const T& defaultStep,
               const OutValue<T>& minOut, const OutValue<T>& maxOut);
    ~ControlLaw() override;

    unsigned getValueType() const override { return valueTypeId<T>; }
    AnyValue textToAnyValue(const std::string& text) const override;
    double anyValueToDouble(const AnyValue& value) const override;
    AnyValue doubleToAnyValue(double x) const override;
    void setDisplayRange(double a, double b) override;
    void addScaleMark(const std::string& text) override;
    const OutValue<T>& getMinOut() const override { return minOut_; }
    const OutValue<T>& getMaxOut() const override { return maxOut_; }
    AnyValue getDefaultStep() const override { return AnyValue(defaultStep_); }
    AnyValue getMinValue() const override { return AnyValue(min_); }
    AnyValue getMaxValue() const override { return AnyValue(max_); }

    // Keeps the value in [lo, hi]; a value at or below lo becomes the
    // min-out value when it is used, one at or above hi the max-out value
    // (the second test wins). Answers whether the value changed.
    virtual bool clampValue(const T& lo, const T& hi, bool useMinOut, bool useMaxOut, T& value) const;
    // The linear law does not snap; NumericalControlLaw does.
    virtual bool snapToStep(const T& lo, const T& hi, const T& step, bool useMinOut, bool useMaxOut,
                            const T& current, T& value, const ControlLawStringFormat& format) const;
    // Moves the value by count steps of the step (or of the step table's
    // step for the value's size); clamped only to the law's own range.
    virtual void stepValue(int count, const T& step, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                           T& value) const;
    virtual std::string valueToText(const T& value, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                                    const ControlLawStringFormat& format) const;
    virtual std::string anyValueToText(const AnyValue& value, const T& lo, const T& hi, bool useMinOut,
                                       bool useMaxOut, const ControlLawStringFormat& format) const;
    virtual double valueToDouble(const T& value) const;
    virtual double valueToNormalized(const T& value, const T& lo, const T& hi) const;
    virtual T textToValue(const std::string& text) const;
    virtual T doubleToValue(double x) const;
    virtual T normalizedToValue(double x, const T& lo, const T& hi, const T& current) const;

    const T& minValue() const { return min_; }
    const T& maxValue() const { return max_; }
    const T& defaultStep() const { return defaultStep_; }
    const std::vector<StepEntry>& stepTable() const { return stepTable_; }

    // Adds a step for values from the threshold up; the table stays sorted.
    void addStep(double threshold, double step);

protected:
    // lo and hi each clamped to the law's own range, as display values.
    std::pair<double, double> clampedEnds(const T& lo, const T& hi) const;
    // The display value read from a text, or an out-value's value when the
    // text names it without a unit prefix.
    T parseNumberText(const std::string& text) const;
    // A position at an end that an out-value in use claims: its value.
    bool outValueAt(double x, T& value) const;
    // The position of a value that is an out-value in use: 0 or 1.
    bool outValuePosition(const T& value, double& x) const;

    T defaultStep_{};
    T min_{};
    T max_{};
    OutValue<T> minOut_;
    OutValue<T> maxOut_;
    std::vector<StepEntry> stepTable_;
};

// A law that snaps values to multiples of the caller's step (counted from
// 0, not from lo). The step given here is kept but not read: snapping uses
// the parameter's step size.
template <class T>
class XMODEL_API NumericalControlLaw : public ControlLaw<T> {
public:
    NumericalControlLaw(const UnitsFormatter& units, const T& min, const T& max, const T& step,
                        const OutValue<T>& minOut = {}, const OutValue<T>& maxOut = {});
    ~NumericalControlLaw() override;

    bool snapToStep(const T& lo, const T& hi, const T& step, bool useMinOut, bool useMaxOut, const T& current,
                    T& value, const ControlLawStringFormat& format) const override;

    double step() const { return step_; }

private:
    double step_;
};

#define XMODEL_EXTERN_LAW(T) extern template class XMODEL_API ControlLaw<T>;
XMODEL_EXTERN_LAW(signed char)
XMODEL_EXTERN_LAW(unsigned char)
XMODEL_EXTERN_LAW(short)
XMODEL_EXTERN_LAW(unsigned short)
XMODEL_EXTERN_LAW(int)
XMODEL_EXTERN_LAW(unsigned int)
XMODEL_EXTERN_LAW(float)
XMODEL_EXTERN_LAW(double)
XMODEL_EXTERN_LAW(MBlock)
XMODEL_EXTERN_LAW(MString)
XMODEL_EXTERN_LAW(long long)
XMODEL_EXTERN_LAW(unsigned long long)
XMODEL_EXTERN_LAW(bool)
XMODEL_EXTERN_LAW(MDString)
XMODEL_EXTERN_LAW(MNull)
#undef XMODEL_EXTERN_LAW

extern template class XMODEL_API NumericalControlLaw<signed char>;
extern template class XMODEL_API NumericalControlLaw<int>;
extern template class XMODEL_API NumericalControlLaw<unsigned int>;
extern template class XMODEL_API NumericalControlLaw<float>;
extern template class XMODEL_API NumericalControlLaw<double>;
extern template class XMODEL_API NumericalControlLaw<long long>;

} // namespace XModel
