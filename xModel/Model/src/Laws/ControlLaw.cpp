/*
 * Converts a control's typed value to and from display numbers, text and a position from 0 to 1,
 * and also clamps, steps and snaps it. A display number is the value times scale_ plus offset_;
 * text, positions and steps of numeric types build on that pair of conversions. Out values are
 * special values with their own text that can take the place of the low or high end.
 * NumericalControlLaw adds snapping to multiples of a step, which the base class leaves out.
 */
#include "Laws/ControlLaw.h"

#include "Laws/LawNumbers.h"
#include "Values/ValueText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace XModel {

namespace {

// A NaN on either side gives true, so clampValue reports a NaN as changed although it leaves it in
// place.
template <class T>
bool differs(const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>)
        return !(a == b); // unordered counts as changed
    else
        return a != b;
}

// A multiple of a step back in T: integers by truncation, floats to the
// nearest float, each kept inside the type's range.
template <class T>
T fromSnapped(double x)
{
    if constexpr (std::is_same_v<T, float>)
        return lawnumbers::toFloatSaturating(x);
    else if constexpr (std::is_same_v<T, double>)
        return x;
    else if constexpr (std::is_same_v<T, bool>)
        return x != 0;
    else
        return lawnumbers::truncSaturating<T>(x);
}

// The text's leading number is a display value; read by ids 0 to 7.
template <class T>
constexpr bool kReadsUnits = valueTypeId<T> <= TypeFloat64;

} // namespace

template <class T>
ControlLaw<T>::ControlLaw(const UnitsFormatter& units, const T& min, const T& max, const OutValue<T>& minOut,
                          const OutValue<T>& maxOut)
    : ControlLawBase(units), min_(min), max_(max), minOut_(minOut), maxOut_(maxOut)
{
    displayMin_ = XModel::toDouble(min_);
    displayMax_ = XModel::toDouble(max_);
}

template <class T>
ControlLaw<T>::ControlLaw(const UnitsFormatter& units, const T& min, const T& max, const T& defaultStep,
                          const OutValue<T>& minOut, const OutValue<T>& maxOut)
    : ControlLaw(units, min, max, minOut, maxOut)
{
    defaultStep_ = defaultStep;
}

template <class T>
ControlLaw<T>::~ControlLaw() = default;

template <class T>
AnyValue ControlLaw<T>::textToAnyValue(const std::string& text) const
{
    return AnyValue(textToValue(text));
}

template <class T>
double ControlLaw<T>::anyValueToDouble(const AnyValue& value) const
{
    // The type must match exactly before as<T>() is used; a value of another type is not converted
    // but reads as 0.
    if (value.getType() != static_cast<int>(valueTypeId<T>))
        return 0.0;
    return valueToDouble(value.as<T>());
}

template <class T>
AnyValue ControlLaw<T>::doubleToAnyValue(double x) const
{
    return AnyValue(doubleToValue(x));
}

template <class T>
void ControlLaw<T>::setDisplayRange(double a, double b)
{
    // Texts, blocks, lists and null have no numbers to scale: a range of
    // them would divide by zero.
    if constexpr (kNumeric) {
        if (!(min_ == max_)) {
            // Maps min_ to a and max_ to b. A law from 0 to 10 shown as 32 to 50 gets a scale of
            // 18 / 10 = 1.8 and an offset of 50 - 18 = 32, so the value 5 shows as 41.
            scale_ = (b - a) / (XModel::toDouble(max_) - XModel::toDouble(min_));
            offset_ = b - scale_ * XModel::toDouble(max_);
            return;
        }
    }
    scale_ = 1.0;
    offset_ = 0.0;
}

template <class T>
void ControlLaw<T>::addScaleMark(const std::string& text)
{
    // For numeric types the text is read with the scale in force now, so a later setDisplayRange
    // does not convert marks already added.
    scaleMarks_.emplace_back(textToValue(text));
}

template <class T>
void ControlLaw<T>::addStep(double threshold, double step)
{
    // Keeps the table in ascending order of threshold, which stepValue relies on. An entry with an
    // equal threshold goes after the earlier one and therefore wins there.
    const auto at = std::upper_bound(stepTable_.begin(), stepTable_.end(), threshold,
                                     [](double t, const StepEntry& e) { return t < e.threshold; });
    stepTable_.insert(at, StepEntry{threshold, step});
}

// Returns whether the value changed. Both tests look at the incoming value, not at the first
// result, so when both hold the high end wins. Equality counts: a value exactly at lo becomes the
// out value if useMinOut is set and one is in use.
template <class T>
bool ControlLaw<T>::clampValue(const T& lo, const T& hi, bool useMinOut, bool useMaxOut, T& value) const
{
    if constexpr (kNumeric) {
        const T in = value;
        T r = in;
        if (lo >= in)
            r = (useMinOut && minOut_.inUse) ? minOut_.value : lo;
        if (in >= hi)
            r = (useMaxOut && maxOut_.inUse) ? maxOut_.value : hi;
        value = r;
        return differs(r, in);
    } else {
        return false;
    }
}

// Limits the caller's range to the law's own and returns it as display numbers: with a law from 0
// to 100, a range of -20 to 50 becomes 0 to 50. Out values are switched off because plain ends are
// needed. The qualified call keeps to this class's clamp even in a derived law.
template <class T>
std::pair<double, double> ControlLaw<T>::clampedEnds(const T& lo, const T& hi) const
{
    T l = lo;
    T h = hi;
    ControlLaw<T>::clampValue(min_, max_, false, false, l);
    ControlLaw<T>::clampValue(min_, max_, false, false, h);
    return {valueToDouble(l), valueToDouble(h)};
}

template <class T>
bool ControlLaw<T>::snapToStep(const T&, const T&, const T&, bool, bool, const T&, T&,
                               const ControlLawStringFormat&) const
{
    return false;
}

template <class T>
void ControlLaw<T>::stepValue(int count, const T& step, const T& lo, const T&, bool, bool, T& value) const
{
    // Stepping a text, block or list would replace it with an empty one:
    // only numbers move.
    if constexpr (kNumeric) {
        const double v = valueToDouble(value);
        double s = valueToDouble(step);
        // A step too small to register beside lo is replaced by 1. With lo at -1.7e308 the product
        // is about 3.8e292, far above a step of 0.1. A step of 0 also becomes 1 unless lo is 0 as
        // well.
        if (std::fabs(valueToDouble(lo) * 2.220446049250313e-16) > std::fabs(s))
            s = 1.0;
        // The last match wins, which is the highest threshold reached. At a threshold itself the
        // direction decides: with steps of 1 from 0 and 10 from 100, the value 100 goes up to 110
        // but down to 99.
        for (const StepEntry& e : stepTable_)
            if ((count >= 0 && v >= e.threshold) || (count < 0 && v > e.threshold))
                s = e.step;
        // The caller's lo and high end do not limit the result here.
        value = doubleToValue(v + count * s);
    }
}

// Tries the enum text first, then the out texts, then the formatted number, and returns the first
// that applies. Bools and types that are not numeric skip all of this and use the format as
// passed, even with UseLawFormat set.
template <class T>
std::string ControlLaw<T>::valueToText(const T& value, const T& lo, const T& hi, bool useMinOut, bool useMaxOut,
                                       const ControlLawStringFormat& format) const
{
    // One text, declared first and returned from every branch, so that it is
    // built in the caller's place rather than moved there.
    std::string out;
    if constexpr (kNumeric && !std::is_same_v<T, bool>) {
        const ControlLawStringFormat& f = (format.flags & ControlLawStringFormat::UseLawFormat) ? format_ : format;
        const double d = valueToDouble(value);
        // A NaN is no index: it shows as a number.
        if (useEnumTexts_ && !std::isnan(d)) {
            // A negative number wraps to a large index, as -1 becomes 4294967295, which lies
            // beyond a list of ordinary size and so shows as a number. Wide integers are cast
            // directly because a double cannot hold all their digits.
            std::uint32_t index;
            if constexpr (kWideInteger)
                index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
            else
                index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(lawnumbers::truncSaturating<std::int64_t>(d)));
            if (index < enumTexts_.size()) {
                out = enumTexts_[index];
                return out;
            }
        }
        T l = lo;
        T h = hi;
        ControlLaw<T>::clampValue(min_, max_, false, false, l);
        ControlLaw<T>::clampValue(min_, max_, false, false, h);
        if (useMinOut && minOut_.inUse && l >= value) {
            out = minOut_.text;
            return out;
        }
        if (useMaxOut && maxOut_.inUse && value >= h) {
            out = maxOut_.text;
            return out;
        }
        // Formatted from the value itself, since 9007199254740993 would lose its last digit on the
        // way through a double.
        if constexpr (kWideInteger) {
            out = formatValue(value, f);
            appendUnits(UnitsFormatter::None, f, out);
        } else {
            appendDisplayText(d, f, out);
        }
        return out;
    } else {
        out = formatValue(value, format);
        return out;
    }
}

template <class T>
std::string ControlLaw<T>::anyValueToText(const AnyValue& value, const T& lo, const T& hi, bool useMinOut,
                                          bool useMaxOut, const ControlLawStringFormat& format) const
{
    if (value.getType() == static_cast<int>(valueTypeId<T>))
        return valueToText(value.as<T>(), lo, hi, useMinOut, useMaxOut, format);
    // A value of another type shows its own text, with neither the law's enum texts nor its out
    // texts.
    return value.toString(StringFormat(0, 6, StringFormat::StripZeros));
}

template <class T>
double ControlLaw<T>::valueToDouble(const T& value) const
{
    return XModel::toDouble(value) * scale_ + offset_;
}

template <class T>
double ControlLaw<T>::valueToNormalized(const T& value, const T& lo, const T& hi) const
{
    if constexpr (kNumeric) {
        const double v = valueToDouble(value);
        const auto [a, b] = clampedEnds(lo, hi);
        // Checked before the division, so an out value lies at 0 or 1 even when it is outside the
        // range or the range is empty.
        if (double x = 0; outValuePosition(value, x))
            return x;
        if (b - a == 0)
            return 0.0;
        // Ends of -60 and 20 put -20 at 40 / 80 = 0.5. The result is not limited: 40 would give
        // 1.25.
        return (v - a) / (b - a);
    } else {
        return 0.0;
    }
}

template <class T>
T ControlLaw<T>::parseNumberText(const std::string& text) const
{
    bool plain = false;
    const double x = readDisplayNumber(text, plain);
    if (plain) {
        // The out text may stand anywhere in the input, and the low one is tried first.
        if (minOut_.inUse && text.find(minOut_.text) != std::string::npos)
            return minOut_.value;
        if (maxOut_.inUse && text.find(maxOut_.text) != std::string::npos)
            return maxOut_.value;
    }
    return doubleToValue(x);
}

template <class T>
T ControlLaw<T>::textToValue(const std::string& text) const
{
    if constexpr (kReadsUnits<T>) {
        return parseNumberText(text);
    } else {
        // Starts as zero or empty, and stays so unless parseValue writes to it.
        T value{};
        parseValue(value, text);
        return value;
    }
}

template <class T>
T ControlLaw<T>::doubleToValue(double x) const
{
    if (x < displayMin_)
        return min_;
    if (x > displayMax_)
        return max_;
    T value{};
    // Undoes valueToDouble: with a scale of 1.8 and an offset of 32, the display number 41 gives 5
    // again. Other types return an empty value.
    if constexpr (kNumeric)
        XModel::fromDouble((x - offset_) / scale_, value);
    return value;
}

template <class T>
T ControlLaw<T>::normalizedToValue(double x, const T& lo, const T& hi, const T& current) const
{
    if constexpr (kNumeric) {
        // A NaN position is no position: it takes the low end.
        if (!(x >= 0))
            x = 0;
        if (x > 1)
            x = 1;
        const auto [a, b] = clampedEnds(lo, hi);
        // Positions below 0 and above 1 have been moved to the ends by now, so they take an out
        // value too if one is in use.
        if (T out{}; outValueAt(x, out))
            return out;
        return doubleToValue(a + x * (b - a));
    } else {
        return current;
    }
}

// The exact comparisons are enough because normalizedToValue limits x first; a position such as
// 0.999 takes the ordinary way.
template <class T>
bool ControlLaw<T>::outValueAt(double x, T& value) const
{
    if (x == 0 && minOut_.inUse) {
        value = minOut_.value;
        return true;
    }
    if (x == 1 && maxOut_.inUse) {
        value = maxOut_.value;
        return true;
    }
    return false;
}

template <class T>
bool ControlLaw<T>::outValuePosition(const T& value, double& x) const
{
    if constexpr (kNumeric) {
        if (minOut_.inUse && value == minOut_.value) {
            x = 0.0;
            return true;
        }
        if (maxOut_.inUse && value == maxOut_.value) {
            x = 1.0;
            return true;
        }
    }
    return false;
}

template <class T>
NumericalControlLaw<T>::NumericalControlLaw(const UnitsFormatter& units, const T& min, const T& max, const T& step,
                                            const OutValue<T>& minOut, const OutValue<T>& maxOut)
    : ControlLaw<T>(units, min, max, minOut, maxOut), step_(XModel::toDouble(step))
{
}

template <class T>
NumericalControlLaw<T>::~NumericalControlLaw() = default;

template <class T>
bool NumericalControlLaw<T>::snapToStep(const T&, const T&, const T& step, bool, bool, const T&, T& value,
                                        const ControlLawStringFormat&) const
{
    const double s = XModel::toDouble(step);
    if (s == 0)
        return false;
    // A step of 0.5 turns 1.3 into 2.6 steps, rounded to 3, and so into 1.5. The range is not
    // applied: with a step of 4 the value 10 becomes 12, even if the law ends at 10.
    const double k = roundHalfAway(XModel::toDouble(value) / s);
    const T snapped = fromSnapped<T>(s * k);
    const bool changed = differs(snapped, value);
    value = snapped;
    return changed;
}

// The member bodies are in this source file, so a law of another type needs its own line here, or
// its users fail to link.
template class ControlLaw<signed char>;
template class ControlLaw<unsigned char>;
template class ControlLaw<short>;
template class ControlLaw<unsigned short>;
template class ControlLaw<int>;
template class ControlLaw<unsigned int>;
template class ControlLaw<float>;
template class ControlLaw<double>;
template class ControlLaw<MBlock>;
template class ControlLaw<MString>;
template class ControlLaw<long long>;
template class ControlLaw<unsigned long long>;
template class ControlLaw<bool>;
template class ControlLaw<MDString>;
template class ControlLaw<MNull>;

// These six types cover the numerical rows of the built-in table.
template class NumericalControlLaw<signed char>;
template class NumericalControlLaw<int>;
template class NumericalControlLaw<unsigned int>;
template class NumericalControlLaw<float>;
template class NumericalControlLaw<double>;
template class NumericalControlLaw<long long>;

} // namespace XModel
