#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <vector>

namespace zorva {

// The declaration of the limiter, "KelZorvaLimiterDA".
class DA_KelZorvaLimiterInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaLimiterInterface();
};

// The limiter (DSP object 4001): nine control words per element, times as
// held, its uint32 switches as 1.0 or 0.0; a gain-reduction word per
// channel read back, or a single one with a side chain or in mode 1.
class DA_KelZorvaLimiter : public ryn::DA_OAryn {
public:
    DA_KelZorvaLimiter(ryn::RynHost* host, std::int32_t id, std::string name,
                       const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaLimiter() override;

    // Resolves the address, then sizes the mirror; combinations of
    // "sidechain" and "mode" that name no size leave it as it was.
    void initialize() override;
    // A channel whose word the mirror does not hold keeps its reading.
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const std::vector<float>& meters() const { return meterBlock(); }
};

} // namespace zorva
