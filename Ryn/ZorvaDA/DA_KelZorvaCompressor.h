#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <vector>

namespace zorva {

// The declaration of the compressor, "KelZorvaCompressorDA".
class DA_KelZorvaCompressorInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaCompressorInterface();
};

// The compressor (DSP object 4004): eight control words per element, times
// in milliseconds; a gain-reduction word per channel read back, or a single
// one when "mode" is not 0.
class DA_KelZorvaCompressor : public ryn::DA_OAryn {
public:
    DA_KelZorvaCompressor(ryn::RynHost* host, std::int32_t id, std::string name,
                          const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaCompressor() override;

    // Resolves the address, then sizes the mirror from "mode" and "channels".
    void initialize() override;
    // A channel whose word the mirror does not hold keeps its reading.
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const std::vector<float>& meters() const { return meterBlock(); }
};

} // namespace zorva
