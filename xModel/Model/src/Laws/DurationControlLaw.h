#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

#include <cstdint>

namespace XModel {

// A duration kept in minutes (kind 0), seconds (1) or milliseconds (2),
// shown in the largest unit in which it has a whole part ("1.50 s",
// "250.00 ms", "500.00 us") and typed with a unit word ("250 ms",
// "2 min"). With step 0 it steps by ratio, twenty steps across the range.
class XMODEL_API DurationControlLaw : public ControlLaw<float> {
public:
    // The flag is accepted for the registry's sake and not used.
    DurationControlLaw(std::int32_t kind, bool withSteps = false);
    ~DurationControlLaw() override;

    void stepValue(int count, const float& step, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                   float& value) const override;
    std::string valueToText(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                            const ControlLawStringFormat& format) const override;
    // A text that does not read as a duration is reported on the log and
    // read as the generic float law reads it.
    float textToValue(const std::string& text) const override;

    std::int32_t kind() const { return kind_; }

private:
    std::int32_t kind_;
};

} // namespace XModel
