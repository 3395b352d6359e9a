#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>

namespace zorva {

// The signal sources: outputs only, controls only, nothing polled.

class DA_KelZorvaNoiseGeneratorInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaNoiseGeneratorInterface();
};

class DA_KelZorvaSweepGeneratorInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaSweepGeneratorInterface();
};

class DA_KelZorvaToneGeneratorInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaToneGeneratorInterface();
};

// The noise source (DSP object 1017): one level word per channel; the kind
// of noise ("noise_type") is fixed at compile time.
class DA_KelZorvaNoiseGenerator : public ryn::DA_OAryn {
public:
    DA_KelZorvaNoiseGenerator(ryn::RynHost* host, std::int32_t id, std::string name,
                              const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaNoiseGenerator() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The sweep (DSP object 1018, mode 2): seven words per channel; method and
// loop type go as integers.
class DA_KelZorvaSweepGenerator : public ryn::DA_OAryn {
public:
    DA_KelZorvaSweepGenerator(ryn::RynHost* host, std::int32_t id, std::string name,
                              const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaSweepGenerator() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The sine tone (DSP object 1018, mode 0): three words per channel; the
// object's first word is a "silenced" switch, so enable goes inverted.
class DA_KelZorvaToneGenerator : public ryn::DA_OAryn {
public:
    DA_KelZorvaToneGenerator(ryn::RynHost* host, std::int32_t id, std::string name,
                             const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaToneGenerator() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

} // namespace zorva
