/*
 * Builds a logarithmic law in hertz with ready marks and steps, and writes its own texts instead
 * of using the unit set's.
 */
#include "Laws/LogFreqControlLaw.h"

#include "Laws/LawNumbers.h"
#include "Laws/UnitSets.h"

namespace XModel {

LogFreqControlLaw::LogFreqControlLaw() : LogControlLaw<float>(UnitsHertz(), -3.4e38f, 3.4e38f, 0.1f)
{
    format_.precision = 1;
    for (double mark : {20.0, 20000.0, 1000.0, 5000.0, 100.0, 2000.0, 10000.0, 50.0, 500.0, 200.0})
        appendScaleMark(mark);
    addStep(10000, 100);
    addStep(100, 1);
    addStep(1000, 10);
}

LogFreqControlLaw::~LogFreqControlLaw() = default;

std::string LogFreqControlLaw::valueToText(const float& value, const float&, const float&, bool, bool,
                                           const ControlLawStringFormat&) const
{
    // The larger limit is tested first, since 12345 passes both tests: it must show as "12.3 kHz",
    // while 1500 shows as "1.50 kHz".
    const double f = valueToDouble(value);
    if (f >= 10000)
        return lawnumbers::fixedText(f / 1000, 1) + " kHz";
    if (f >= 1000)
        return lawnumbers::fixedText(f / 1000, 2) + " kHz";
    return lawnumbers::fixedText(f, 2) + " Hz";
}

} // namespace XModel
