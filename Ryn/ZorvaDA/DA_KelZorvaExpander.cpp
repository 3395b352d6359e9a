#include "Ryn/ZorvaDA/DA_KelZorvaExpander.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace {

using zorvada::Control;
using zorvada::Encoding;

// By id: threshold, attack, release, ratio, knee, noise-gate threshold,
// bypass, delay.
constexpr std::array<Control, 8> kExpanderControls = {{
    {Encoding::Float, 0},
    {Encoding::Milliseconds, 1},
    {Encoding::Milliseconds, 2},
    {Encoding::Float, 3},
    {Encoding::Float, 4},
    {Encoding::Float, 5},
    {Encoding::FloatFlag, 6},
    {Encoding::Milliseconds, 7},
}};

} // namespace

DA_KelZorvaExpanderInterface::DA_KelZorvaExpanderInterface() : DeviceAbstractionInterface("KelZorvaExpanderDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["sidechain"] = XModel::AnyValue(0u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort(10, "i_in", "channels", "", 0);
    addInPort(11, "c_in", "", "", 0);
    addOutPort(12, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_threshold", 0, -120.0f, 20.0f, -80.0f, 1, 1, "", "");
    addFloatParameter(1, "p_attack_time", 0, 0.00002f, 0.5f, 0.05f, 1, 1, "", "");
    addFloatParameter(2, "p_release_time", 0, 0.001f, 3.0f, 0.5f, 1, 1, "", "");
    addFloatParameter(3, "p_ratio", 0, 1.0f, 100.0f, 4.0f, 1, 1, "", "");
    addFloatParameter(4, "p_knee_width", 0, 0.0f, 100.0f, 0.0f, 1, 1, "", "");
    addFloatParameter(5, "p_noise_gate_threshold", 0, -120.0f, 0.0f, -96.0f, 1, 1, "", "");
    addBoolParameter(6, "p_bypass", 0, false, true, false, 1, 1, "", "");
    addFloatParameter(7, "p_delay", 0, 0.0f, 0.1f, 0.0f, 1, 1, "", "");
    addFloatParameter(9, "p_gain_reduction", 1, 0.0f, 30.0f, 0.0f, 1, 1, "channels", "");
}

DA_KelZorvaExpander::DA_KelZorvaExpander(RynHost* host, std::int32_t id, std::string name,
                                         const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaExpanderInterface(), context)
{
}

DA_KelZorvaExpander::~DA_KelZorvaExpander() = default;

bool DA_KelZorvaExpander::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                        bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kExpanderControls, static_cast<std::int32_t>(control.getId()), index,
                             zorvada::StrideX{});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaExpander::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4005);
    config.setProperty("NumElements", XModel::Variant(1));
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    zorvada::addChannelBuffers(config, channels);
    config.setProperty("Mode", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "mode", 0))));
    if (zorvada::uintProperty(*this, "sidechain", 0) != 0) {
        config.setProperty("Mode", XModel::Variant(2));
        config.InputBuffers.push_back(static_cast<std::int32_t>(channels));
    }
    return config;
}
