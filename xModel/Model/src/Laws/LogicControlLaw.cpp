/*
 * Multiplies by 100 on the way to text and divides by 100 on the way back, leaving the rest to the
 * numerical base law.
 */
#include "Laws/LogicControlLaw.h"

#include "Laws/UnitSets.h"

namespace XModel {

LogicControlLaw::LogicControlLaw() : NumericalControlLaw<double>(UnitsPercent(), 0.0, 1.0, 0.0) {}

LogicControlLaw::~LogicControlLaw() = default;

std::string LogicControlLaw::valueToText(const double& value, const double& lo, const double& hi, bool, bool,
                                         const ControlLawStringFormat& format) const
{
    return NumericalControlLaw<double>::valueToText(100 * value, lo, hi, false, false, format);
}

double LogicControlLaw::textToValue(const std::string& text) const
{
    bool plain = false;
    // The division comes before the conversion: "150" becomes 1.5, which doubleToValue limits to
    // 1.0.
    return doubleToValue(readDisplayNumber(text, plain) / 100);
}

} // namespace XModel
