#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

#include <cstdint>

namespace XModel {

// Clock-style texts such as "1 h 2 m 5.50 s" for a value kept in minutes
// (kind 0), seconds (1) or milliseconds (2); typed texts such as "1h 30",
// "1 min, 5 sec" or "2 s 5" read back part by part.
class XMODEL_API TimeControlLaw : public ControlLaw<float> {
public:
    enum Kind : std::int32_t { Minutes = 0, Seconds = 1, Milliseconds = 2 };

    TimeControlLaw(std::int32_t kind, bool withSteps);
    ~TimeControlLaw() override;

    std::string valueToText(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                            const ControlLawStringFormat& format) const override;
    float textToValue(const std::string& text) const override;

    std::int32_t kind() const { return kind_; }

private:
    std::int32_t kind_;
};

} // namespace XModel
