#pragma once

#include "Address/LocalObjectAddress.h"
#include "Types/Export.h"
#include "logic/LogicObject.h"

#include <cstdint>
#include <string>

namespace XModel {

// The device's general-purpose pins as logic objects. A pin is a pair of
// neighbouring parameters: the logic value and, one index above it, the
// electrical level whose name holds "Voltage". Both objects act on changes,
// not in the container's passes.
//
// Thread contract: none of their own; the rules run inside the change
// notification, under the device's lock.

// Turns an input's voltage into its logic value: with two thresholds and
// hysteresis (type 0), or as the voltage's position in its range.
class XMODEL_API PO_KelZorvaGPI : public LogicObject {
public:
    static constexpr const char* kTypeId = "velmor.logic.gpio.in";

    explicit PO_KelZorvaGPI(const std::string& className);
    PO_KelZorvaGPI(std::uint32_t id, const std::string& className, const std::string& name);

    void initialize(CreationContext* creation, MemberInfo& info, const ModelObjectSettings& settings) override;
    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;

    std::uint32_t inputType() const { return type_; }
    double onThreshold() const { return onThreshold_; }
    double offThreshold() const { return offThreshold_; }

private:
    InternalAddress own_;
    std::uint32_t type_ = 0;
    double onThreshold_ = 2.0;
    double offThreshold_ = 1.0;
};

// Drives an output's voltage from its logic value: 0 the bottom of the
// voltage's range, 1 the top, even while the voltage is disabled.
class XMODEL_API PO_KelZorvaGPO : public LogicObject {
public:
    static constexpr const char* kTypeId = "velmor.logic.gpio.out";

    explicit PO_KelZorvaGPO(const std::string& className);
    PO_KelZorvaGPO(std::uint32_t id, const std::string& className, const std::string& name);

    void onParameterChanged(ParameterBase& parameter, bool changed, const GlobalAddress& address) override;

private:
    InternalAddress own_;
};

} // namespace XModel
