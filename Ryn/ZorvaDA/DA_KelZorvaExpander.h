#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

namespace zorva {

// The declaration of the downward expander, "KelZorvaExpanderDA".
class DA_KelZorvaExpanderInterface : public XModel::DeviceAbstractionInterface {
public:
    DA_KelZorvaExpanderInterface();
};

// The downward expander with a noise-gate floor (DSP object 4005): one word
// per control, times in milliseconds. Its gain-reduction meter is declared
// but never read back.
class DA_KelZorvaExpander : public ryn::DA_OAryn {
public:
    DA_KelZorvaExpander(ryn::RynHost* host, std::int32_t id, std::string name,
                        const XModel::DeviceAbstractionContext* context);
    ~DA_KelZorvaExpander() override;

    bool sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index, bool force) override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

} // namespace zorva
