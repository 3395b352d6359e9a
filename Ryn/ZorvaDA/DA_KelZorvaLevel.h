#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>
#include <vector>

namespace zorva {

class DA_KelZorvaLevelMonitorInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaLevelMonitorInterface();
};

class DA_KelZorvaEconomyLevelInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaEconomyLevelInterface();
};

// The level monitor (DSP object 1011): per set a block of 17 control words
// (filter coefficients, modes, rates, hold and offset); per channel one
// polled level, which also lights that channel's LED.
class DA_KelZorvaLevelMonitor : public ryn::DA_OAryn {
public:
    DA_KelZorvaLevelMonitor(ryn::RynHost* host, std::int32_t id, std::string name,
                            const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaLevelMonitor() override;

    // Resolves the address, then sizes the mirror from "channels".
    void initialize() override;
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    // The word of a control id (0 to 16) inside one set's block, 0 for others.
    static std::uint32_t wordOffset(std::int32_t id);
    const std::vector<float>& meters() const { return meterBlock(); }
};

// The economy level (DSP object 4003): configuration only, with an audio
// output in mode 1 and a control output otherwise.
class DA_KelZorvaEconomyLevel : public ryn::DA_OAryn {
public:
    DA_KelZorvaEconomyLevel(ryn::RynHost* host, std::int32_t id, std::string name,
                            const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaEconomyLevel() override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

} // namespace zorva
