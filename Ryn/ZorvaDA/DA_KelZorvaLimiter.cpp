#include "Ryn/ZorvaDA/DA_KelZorvaLimiter.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace zorva {

namespace {

using zorvada::Control;
using zorvada::Encoding;

// By id: threshold, attack, hold, release, soft knee, peak guard,
// overshoot, auto, bypass.
constexpr std::array<Control, 9> kLimiterControls = {{
    {Encoding::Float, 0},
    {Encoding::Float, 1},
    {Encoding::Float, 2},
    {Encoding::Float, 3},
    {Encoding::Float, 4},
    {Encoding::UIntFlag, 5},
    {Encoding::Float, 6},
    {Encoding::UIntFlag, 7},
    {Encoding::UIntFlag, 8},
}};
constexpr std::uint32_t kLimiterStride = 9;
constexpr std::int32_t kLimiterGainReduction = 10;

} // namespace

DA_KelZorvaLimiterInterface::DA_KelZorvaLimiterInterface() : DeviceAbstractionInterface("KelZorvaLimiterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["sidechain"] = XModel::AnyValue(0u);
    properties["mode"] = XModel::AnyValue(1u);
    addInPort({.id = 11, .name = "i_in", .widthProperty = "channels"});
    addInPort({.id = 12, .name = "c_in"});
    addOutPort({.id = 13, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_threshold", .min = -60.0f, .max = 0.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 1, .name = "p_attack_time", .min = 0.1f, .max = 200.0f, .defaultValue = 20.0f});
    addFloatParameter({.id = 2, .name = "p_hold_time", .min = 0.0f, .max = 500.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 3, .name = "p_release", .min = 5.0f, .max = 360.0f, .defaultValue = 50.0f});
    addFloatParameter({.id = 4, .name = "p_softknee", .min = 0.0f, .max = 10.0f, .defaultValue = 0.0f});
    addUInt32Parameter({.id = 5, .name = "p_peakguard", .min = 0, .max = 1, .defaultValue = 0});
    addFloatParameter({.id = 6, .name = "p_overshoot", .min = 2.0f, .max = 6.0f, .defaultValue = 2.0f});
    addUInt32Parameter({.id = 7, .name = "p_auto", .min = 0, .max = 1, .defaultValue = 0});
    addUInt32Parameter({.id = 8, .name = "p_bypass", .min = 0, .max = 1, .defaultValue = 0});
    addFloatParameter({.id = 10, .name = "p_gain_reduction_db", .flags = 1, .min = 0.0f, .max = 50.0f,
                       .defaultValue = 0.0f, .widthProperty = "channels"});
}

DA_KelZorvaLimiter::DA_KelZorvaLimiter(ryn::RynHost* host, std::int32_t id, std::string name,
                                       const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaLimiterInterface(), context)
{
}

DA_KelZorvaLimiter::~DA_KelZorvaLimiter() = default;

void DA_KelZorvaLimiter::initialize()
{
    DA_OAryn::initialize();
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    const unsigned mode = zorvada::uintProperty(*this, "mode", 0);
    const unsigned sidechain = zorvada::uintProperty(*this, "sidechain", 0);
    if (sidechain == 1 || mode == 1)
        meterBlock().assign(1, 0.0f);
    else if (sidechain == 0 && mode == 0)
        meterBlock().assign(channels, 0.0f);
}

bool DA_KelZorvaLimiter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                       bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kLimiterControls, control, index,
                             zorvada::StrideX{kLimiterStride});
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaLimiter::poll(std::uint32_t)
{
    pollMeterBlock();
}

void DA_KelZorvaLimiter::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    if (controlId == kLimiterGainReduction)
        zorvada::meterFromBlock(*this, controlId, meterBlock(), static_cast<std::uint32_t>(index.x), index);
}

XModel::DspObjectConfig DA_KelZorvaLimiter::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4001);
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    config.setProperty("Mode", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "mode", 0))));
    zorvada::addChannelBuffers(config, channels);
    if (zorvada::uintProperty(*this, "sidechain", 0) != 0) {
        config.InputBuffers.push_back(static_cast<std::int32_t>(channels));
        config.setProperty("Mode", XModel::Variant(2));
    }
    return config;
}

} // namespace zorva
