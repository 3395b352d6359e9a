/*
 * Binds a law without units of its own to the shared duration rules, adding only the kind and the
 * way numbers are printed.
 */
#include "Laws/DurationControlLaw.h"

#include "Laws/DurationRules.h"
#include "Laws/LawNumbers.h"
#include "Laws/UnitSets.h"

namespace XModel {

DurationControlLaw::DurationControlLaw(std::int32_t kind, bool)
    : ControlLaw<float>(UnitsNone(), -3.4e38f, 3.4e38f), kind_(kind)
{
    format_.precision = 2;
}

DurationControlLaw::~DurationControlLaw() = default;

void DurationControlLaw::stepValue(int count, const float& step, const float& lo, const float& hi, bool, bool,
                                   float& value) const
{
    value = durationrules::step(count, step, lo, hi, value);
}

std::string DurationControlLaw::valueToText(const float& value, const float&, const float&, bool, bool,
                                            const ControlLawStringFormat&) const
{
    // Decimals are cut, not rounded: 1.239 ms shows as "1.23 ms".
    return durationrules::text(valueToDouble(value), kind_, &lawnumbers::truncatedTwoDecimals);
}

float DurationControlLaw::textToValue(const std::string& text) const
{
    // Passes itself along so that unreadable text can still reach the generic float parser.
    return durationrules::readFloat(text, kind_, *this);
}

} // namespace XModel
