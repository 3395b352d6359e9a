#pragma once

#include "Laws/LogControlLaw.h"
#include "Types/Export.h"

namespace XModel {

// The logarithmic law of frequencies: Hz, kHz and MHz words, its own texts
// ("440.00 Hz", "1.00 kHz", "12.3 kHz"), marks at the usual frequencies and
// steps of 1, 10 and 100 Hz from 100, 1000 and 10000 Hz up.
class XMODEL_API LogFreqControlLaw : public LogControlLaw<float> {
public:
    LogFreqControlLaw();
    ~LogFreqControlLaw() override;

    // The range, out-values, enum texts and format take no part.
    std::string valueToText(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                            const ControlLawStringFormat& format) const override;
    virtual bool isLinear() const { return false; }
};

} // namespace XModel
