/*
 * Describes an expander to the control system and maps it to a DSP object. The interface
 * constructor declares the properties, ports and parameters; sendParameter turns a control into a
 * word through kExpanderControls, and configure builds the object's set-up from the properties.
 * The two paths are independent: configure needs no resolved address, while no word is written
 * without one.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaExpander.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace zorva {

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

// Parameter ids 0 to 7 double as positions in kExpanderControls, so a renumbered parameter needs
// its table entry moved too. Id 9 lies past the end of that table. Times are held in seconds here
// and go out in milliseconds: the default attack of 0.05 becomes 50.
DA_KelZorvaExpanderInterface::DA_KelZorvaExpanderInterface() : DeviceAbstractionInterface("KelZorvaExpanderDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["sidechain"] = XModel::AnyValue(0u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort({.id = 10, .name = "i_in", .widthProperty = "channels"});
    addInPort({.id = 11, .name = "c_in"});
    addOutPort({.id = 12, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_threshold", .min = -120.0f, .max = 20.0f, .defaultValue = -80.0f});
    addFloatParameter({.id = 1, .name = "p_attack_time", .min = 0.00002f, .max = 0.5f, .defaultValue = 0.05f});
    addFloatParameter({.id = 2, .name = "p_release_time", .min = 0.001f, .max = 3.0f, .defaultValue = 0.5f});
    addFloatParameter({.id = 3, .name = "p_ratio", .min = 1.0f, .max = 100.0f, .defaultValue = 4.0f});
    addFloatParameter({.id = 4, .name = "p_knee_width", .min = 0.0f, .max = 100.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 5, .name = "p_noise_gate_threshold", .min = -120.0f, .max = 0.0f, .defaultValue = -96.0f});
    addBoolParameter({.id = 6, .name = "p_bypass", .min = false, .max = true, .defaultValue = false});
    addFloatParameter({.id = 7, .name = "p_delay", .min = 0.0f, .max = 0.1f, .defaultValue = 0.0f});
    addFloatParameter({.id = 9, .name = "p_gain_reduction", .flags = 1, .min = 0.0f, .max = 30.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels"});
}

DA_KelZorvaExpander::DA_KelZorvaExpander(ryn::RynHost* host, std::int32_t id, std::string name,
                                         const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaExpanderInterface(), context)
{
}

DA_KelZorvaExpander::~DA_KelZorvaExpander() = default;

bool DA_KelZorvaExpander::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                        bool force)
{
    // Without a resolved address there is nowhere to write, but the base call below runs in either
    // case. These controls have no width property, so each has a single word and the stride stays
    // at its default.
    if (isAddressResolved())
        zorvada::sendControl(*this, kExpanderControls, control, index,
                             zorvada::StrideX{});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaExpander::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4005);
    config.setProperty("NumElements", XModel::Variant(1));
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    zorvada::addChannelBuffers(config, channels);
    config.setProperty("Mode", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "mode", 0))));
    // A sidechain takes precedence over the mode property: Mode becomes 2 whatever was set above.
    // Its input takes the first index after the channels, so with two channels on buffers 0 and 1
    // it is buffer 2.
    if (zorvada::uintProperty(*this, "sidechain", 0) != 0) {
        config.setProperty("Mode", XModel::Variant(2));
        config.InputBuffers.push_back(static_cast<std::int32_t>(channels));
    }
    return config;
}

} // namespace zorva
