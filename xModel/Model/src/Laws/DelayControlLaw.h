#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

#include <cstdint>

namespace XModel {

// A delay kept in seconds and shown in seconds (kind 0), milliseconds (1),
// feet and inches (2) or metres (3). A typed text is read by the law whose
// unit words it uses ("10 ms", "10 ft", "3 m"); the number is taken in that
// unit as it stands, without conversion between units.
class XMODEL_API DelayControlLaw : public ControlLaw<float> {
public:
    enum Kind : std::int32_t { Seconds = 0, Milliseconds = 1, Feet = 2, Metres = 3 };

    // Display value x 1000 with " ms"; a number with a seconds word reads
    // as seconds.
    class XMODEL_API MsDelayControlLaw : public ControlLaw<float> {
    public:
        MsDelayControlLaw();
        float textToValue(const std::string& text) const override;
    };

    // Feet and inches: 12.5 shows as 12'6".
    class XMODEL_API FeetDelayControlLaw : public ControlLaw<float> {
    public:
        FeetDelayControlLaw();
        std::string valueToText(const float& value, const float& lo, const float& hi, bool useMinOut,
                                bool useMaxOut, const ControlLawStringFormat& format) const override;
    };

    class XMODEL_API MetresDelayControlLaw : public ControlLaw<float> {
    public:
        MetresDelayControlLaw();
        std::string valueToText(const float& value, const float& lo, const float& hi, bool useMinOut,
                                bool useMaxOut, const ControlLawStringFormat& format) const override;
    };

    explicit DelayControlLaw(std::int32_t kind);
    ~DelayControlLaw() override;

    // The caller's format gives way to two decimals with zeros stripped and
    // the unit word of the kind.
    std::string valueToText(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                            const ControlLawStringFormat& format) const override;
    float textToValue(const std::string& text) const override;

    std::int32_t kind() const { return kind_; }

private:
    MsDelayControlLaw ms_;
    FeetDelayControlLaw feet_;
    MetresDelayControlLaw metres_;
    std::int32_t kind_;
};

} // namespace XModel
