#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>
#include <vector>

namespace zorva {

// The acoustic echo canceller (DSP object 5000), "KelZorvaAecDA": per
// channel six control words (enables and levels), and three polled words
// (echo return loss, its enhancement, activity). Its writes and reads go
// with the echo canceller's own message ids.
class DA_KelZorvaAec : public ryn::DA_OAryn {
public:
    DA_KelZorvaAec(ryn::RynHost* host, std::int32_t id, std::string name,
                   const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaAec() override;

    // Resolves the address, then sizes the mirror: three words a channel.
    void initialize() override;
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const std::vector<float>& meters() const { return meterBlock(); }

private:
    const std::int32_t metersPerChannel_ = 3;
};

} // namespace zorva
