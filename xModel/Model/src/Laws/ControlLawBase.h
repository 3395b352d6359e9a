#pragma once

#include "Laws/ControlLawStringFormat.h"
#include "Laws/OutValue.h"
#include "Laws/UnitsFormatter.h"
#include "Types/Export.h"
#include "Values/AnyValue.h"

#include <string>
#include <vector>

namespace XModel {

// What every control law shares, whatever its value type: its unit words,
// its own number format, the scale and offset of the display value
// (value x scale + offset), the enum texts shown in place of numbers and
// the values at which a scale shows marks. The typed face is ControlLaw<T>.
//
// Thread contract: a law is built and given its marks and texts by one
// thread (the registry's); after that every operation is read-only and any
// number of threads may call it at once.
class XMODEL_API ControlLawBase {
public:
    explicit ControlLawBase(const UnitsFormatter& units);
    ControlLawBase(const ControlLawBase&) = delete;
    ControlLawBase& operator=(const ControlLawBase&) = delete;
    virtual ~ControlLawBase();

    virtual unsigned getValueType() const = 0;
    virtual AnyValue textToAnyValue(const std::string& text) const = 0;
    // 0.0 when the value does not hold the law's type.
    virtual double anyValueToDouble(const AnyValue& value) const = 0;
    virtual AnyValue doubleToAnyValue(double x) const = 0;
    virtual const std::vector<AnyValue>& getScaleMarks() const { return scaleMarks_; }
    virtual const std::vector<std::string>& getEnumTexts() const { return enumTexts_; }
    virtual void setDisplayRange(double a, double b) = 0;
    virtual void addScaleMark(const std::string& text) = 0;
    virtual const OutValueBase& getMinOut() const = 0;
    virtual const OutValueBase& getMaxOut() const = 0;
    virtual AnyValue getDefaultStep() const = 0;
    virtual AnyValue getMinValue() const = 0;
    virtual AnyValue getMaxValue() const = 0;
    virtual const UnitsFormatter& getUnitsFormatter() const { return units_; }
    // A law whose values are secrets (passwords) shows them masked in every
    // text; descriptors and logs ask this before they print a value.
    virtual bool masksValues() const { return false; }

    void addEnumText(const std::string& text);
    void addScaleMarks(const std::vector<AnyValue>& marks);
    // The display value x converted by the law, appended as a Float32 mark;
    // for float laws. Returns the law, so that calls chain.
    ControlLawBase& appendScaleMark(double x);

    ControlLawStringFormat& numberFormat() { return format_; }
    const ControlLawStringFormat& numberFormat() const { return format_; }
    bool usesEnumTexts() const { return useEnumTexts_; }
    double scale() const { return scale_; }
    double offset() const { return offset_; }
    double displayMin() const { return displayMin_; }
    double displayMax() const { return displayMax_; }

    // The display text of a display value: the unit prefix the format asks
    // for (or the one that suits the value's size), the number, and the unit
    // word when the format appends units.
    void appendDisplayText(double d, const ControlLawStringFormat& format, std::string& out) const;
    // The unit word of the kind, or the format's own units text, when the
    // format appends units.
    void appendUnits(int kind, const ControlLawStringFormat& format, std::string& out) const;
    // Reads the leading number and the unit word after it and applies the
    // word's prefix. `plain` tells that the word carried no prefix (None, or
    // a word the law does not know), so that out-value texts may still
    // apply.
    double readDisplayNumber(const std::string& text, bool& plain) const;

protected:
    UnitsFormatter units_;
    std::vector<AnyValue> scaleMarks_;
    bool useEnumTexts_ = false;
    std::vector<std::string> enumTexts_;
    double scale_ = 1.0;
    double offset_ = 0.0;
    double displayMin_ = 0.0;
    double displayMax_ = 0.0;
    ControlLawStringFormat format_;
};

} // namespace XModel
