#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

namespace XModel {

// A level in [0, 1] shown and typed as a percentage: 0.25 shows as 25 %, a
// typed 75 reads as 0.75. Positions and numbers that reach doubleToValue by
// other paths are not divided. The law keeps no state between calls, so
// parameters that share it may read texts on any thread.
class XMODEL_API LogicControlLaw : public NumericalControlLaw<double> {
public:
    LogicControlLaw();
    ~LogicControlLaw() override;

    // The out-value texts take no part.
    std::string valueToText(const double& value, const double& lo, const double& hi, bool useMinOut, bool useMaxOut,
                            const ControlLawStringFormat& format) const override;
    double textToValue(const std::string& text) const override;
};

} // namespace XModel
