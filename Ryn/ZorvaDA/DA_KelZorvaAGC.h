#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <vector>

namespace zorva {

// The declaration of the automatic gain control, "KelZorvaAGCDA".
class DA_KelZorvaAGCInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaAGCInterface();
};

// The automatic gain control with its limiter (DSP object 4014): one word
// per control, written only when forced (a changed or activated value); two
// gain-reduction words read back whatever the channel count.
class DA_KelZorvaAGC : public ryn::DA_OAryn {
public:
    DA_KelZorvaAGC(ryn::RynHost* host, std::int32_t id, std::string name,
                   const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaAGC() override;

    void initialize() override;
    // Channels beyond the two words read back keep their reading.
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const std::vector<float>& meters() const { return meterBlock(); }
};

// The declaration of the ducker, "KelZorvaDuckerDA".
class DA_KelZorvaDuckerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaDuckerInterface();
};

// The ducker (DSP object 4002): lowers its channels while the control
// input carries signal; one word per control, times in seconds as held,
// one gain-reduction word read back. It starts bypassed.
class DA_KelZorvaDucker : public ryn::DA_OAryn {
public:
    DA_KelZorvaDucker(ryn::RynHost* host, std::int32_t id, std::string name,
                      const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaDucker() override;

    void initialize() override;
    void updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index) override;
    void poll(std::uint32_t elapsedMilliseconds) override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    const std::vector<float>& meters() const { return meterBlock(); }
};

} // namespace zorva
