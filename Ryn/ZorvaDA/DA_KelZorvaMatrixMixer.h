#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

#include <cstdint>

namespace zorva {

// The declaration of the adder, "KelZorvaAdderDA".
class DA_KelZorvaAdderInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaAdderInterface();
};

// The adder (DSP object 1000): two input groups summed into one output
// group, all "channels" wide; no controls, only its record for the
// compiler.
class DA_KelZorvaAdder : public ryn::DA_OAryn {
public:
    DA_KelZorvaAdder(ryn::RynHost* host, std::int32_t id, std::string name,
                     const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaAdder() override;

    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The declaration of the matrix mixer, "KelZorvaMatrixMixerDA".
class DA_KelZorvaMatrixMixerInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaMatrixMixerInterface();
};

// The matrix mixer (DSP object 1014): one gain per crosspoint, output by
// output, written only when changed or forced; in mode 1 the gains are in
// dB (-128.0 to 0.0) instead of factors.
class DA_KelZorvaMatrixMixer : public ryn::DA_OAryn {
public:
    DA_KelZorvaMatrixMixer(ryn::RynHost* host, std::int32_t id, std::string name,
                           const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaMatrixMixer() override;

    // Resolves the address, then takes the input count and the gain law.
    void initialize() override;
    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;

    std::uint32_t inputCount() const { return inputs_; }
    std::uint32_t mode() const { return mode_; }

private:
    std::uint32_t inputs_ = 1;
    std::uint32_t mode_ = 0;
};

} // namespace zorva
