#pragma once

#include "Ryn/RynDACommon/DA_ryn.h"

namespace ryn {

// The platform's audio input: DSP object 1001 with one output buffer, its
// source named by the setting "path".
class DA_rynOAAudioInput : public DA_OAryn {
public:
    DA_rynOAAudioInput(RynHost* host, std::int32_t id, std::string name, const XModel::DeviceAbstractionContext* context);
    ~DA_rynOAAudioInput() override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The platform's audio output: DSP object 1001 in mode 1 with one input
// buffer per channel ("channels" of the instance, 1 without), its sink named
// by "path".
class DA_rynOAAudioOutput : public DA_OAryn {
public:
    DA_rynOAAudioOutput(RynHost* host, std::int32_t id, std::string name,
                        const XModel::DeviceAbstractionContext* context);
    ~DA_rynOAAudioOutput() override;
    XModel::DspObjectConfig configure(const std::string& instanceName, const XModel::DspSettings& settings) override;
};

// The record every configure starts from: the name and the type number.
XModel::DspObjectConfig configFor(const std::string& instanceName, int typeNumber);
// A property that must hold a value of the type id; AnyValueTypeException
// otherwise.
XModel::AnyValue typedProperty(const XModel::DeviceAbstraction& da, const std::string& name,
                               const XModel::AnyValue& fallback, int typeId);

} // namespace ryn
