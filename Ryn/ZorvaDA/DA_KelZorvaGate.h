#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <vector>

namespace zorva {

// The declaration of the noise gate, "KelZorvaGateDA".
class DA_KelZorvaGateInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaGateInterface();
};

// The noise gate (DSP object 4006): its controls as single words, one set
// of controls per "sets"; per set a below-threshold level and an open state
// read back. Manual open writes -120.0 to the threshold word, and the level
// read against it is turned back into one against the user's threshold.
class DA_KelZorvaGate : public ryn::DA_OAryn {
public:
    DA_KelZorvaGate(ryn::RynHost* host, std::int32_t id, std::string name,
                    const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaGate() override;

    // Resolves the address, then sizes the mirrors from "sets".
    void initialize() override;
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const std::vector<float>& meters() const { return meterBlock(); }
    const std::vector<float>& thresholds() const { return thresholds_; }

private:
    std::vector<float> thresholds_;
    std::vector<bool> manualOpen_;
};

} // namespace zorva
