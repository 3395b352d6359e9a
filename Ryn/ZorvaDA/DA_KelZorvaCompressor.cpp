#include "Ryn/ZorvaDA/DA_KelZorvaCompressor.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace {

using zorvada::Control;
using zorvada::Encoding;

// By id; in word order the object holds makeup gain, threshold, attack,
// release, ratio, bypass, knee width and auto release.
constexpr std::array<Control, 8> kCompressorControls = {{
    {Encoding::Float, 1},        // p_threshold
    {Encoding::Milliseconds, 2}, // p_attack_time
    {Encoding::Milliseconds, 3}, // p_release_time
    {Encoding::Float, 4},        // p_ratio
    {Encoding::Float, 6},        // p_knee_width
    {Encoding::Float, 0},        // p_makeup_gain
    {Encoding::FloatFlag, 5},    // p_bypass
    {Encoding::FloatFlag, 7},    // p_auto_release
}};
constexpr std::uint32_t kCompressorStride = 8;
constexpr std::int32_t kCompressorGainReduction = 9;

} // namespace

DA_KelZorvaCompressorInterface::DA_KelZorvaCompressorInterface() : DeviceAbstractionInterface("KelZorvaCompressorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort(10, "i_in", "channels", "", 0);
    addInPort(11, "s_in", "", "", 0);
    addOutPort(12, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_threshold", 0, -80.0f, 20.0f, -30.0f, 1, 1, "", "");
    addFloatParameter(1, "p_attack_time", 0, 0.00005f, 0.2f, 0.05f, 1, 1, "", "");
    addFloatParameter(2, "p_release_time", 0, 0.005f, 2.0f, 0.5f, 1, 1, "", "");
    addFloatParameter(3, "p_ratio", 0, 1.0f, 100.0f, 3.0f, 1, 1, "", "");
    addFloatParameter(4, "p_knee_width", 0, 0.0f, 100.0f, 0.0f, 1, 1, "", "");
    addFloatParameter(5, "p_makeup_gain", 0, -20.0f, 20.0f, 0.0f, 1, 1, "", "");
    addBoolParameter(6, "p_bypass", 0, false, true, false, 1, 1, "", "");
    addBoolParameter(7, "p_auto_release", 0, false, true, false, 1, 1, "", "");
    addFloatParameter(9, "p_gain_reduction", 1, 0.0f, 30.0f, 0.0f, 1, 1, "channels", "");
}

DA_KelZorvaCompressor::DA_KelZorvaCompressor(RynHost* host, std::int32_t id, std::string name,
                                             const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaCompressorInterface(), context)
{
}

DA_KelZorvaCompressor::~DA_KelZorvaCompressor() = default;

void DA_KelZorvaCompressor::initialize()
{
    DA_OAryn::initialize();
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    const unsigned mode = zorvada::uintProperty(*this, "mode", 0);
    meterBlock().assign(mode != 0 ? 1 : channels, 0.0f);
}

bool DA_KelZorvaCompressor::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                          bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kCompressorControls, static_cast<std::int32_t>(control.getId()), index,
                             zorvada::StrideX{kCompressorStride});
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaCompressor::poll(std::uint32_t)
{
    pollMeterBlock();
}

void DA_KelZorvaCompressor::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    if (controlId == kCompressorGainReduction)
        zorvada::meterFromBlock(*this, controlId, meterBlock(), static_cast<std::uint32_t>(index.x), index);
}

XModel::DspObjectConfig DA_KelZorvaCompressor::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4004);
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    const unsigned mode = zorvada::uintProperty(*this, "mode", 0);
    config.setProperty("Mode", XModel::Variant(static_cast<int>(mode)));
    zorvada::addChannelBuffers(config, channels);
    if (mode == 2)
        config.InputBuffers.push_back(static_cast<std::int32_t>(channels));
    return config;
}
