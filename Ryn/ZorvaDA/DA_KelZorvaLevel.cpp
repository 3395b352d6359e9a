#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"

#include "Ryn/ZorvaDA/ZorvaWords.h"

#include <array>

namespace {

// Ids 0 to 16 are the words of one set's block in id order.
constexpr std::array<std::uint32_t, 17> kLevelWord = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint32_t kSetStride = 17;

enum : std::int32_t {
    LevelMode = 10,
    FreqWeighting = 11,
    TimeWeighting = 12,
    LevelMeter = 18,
    ClipMeter = 19,
    Led = 20,
};

} // namespace

DA_KelZorvaLevelMonitorInterface::DA_KelZorvaLevelMonitorInterface()
    : DeviceAbstractionInterface("KelZorvaLevelMonitorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["sets"] = XModel::AnyValue(1u);
    properties["leds"] = XModel::AnyValue(0u);
    addInPort(21, "i_in", "channels", "", 0);
    addOutPort(22, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_sig_b0", 0, -1e6f, 1e6f, 1.0f, 1, 1, "sets", "");
    addFloatParameter(1, "p_sig_b1", 0, -1e6f, 1e6f, 0.0f, 1, 1, "sets", "");
    addFloatParameter(2, "p_sig_b2", 0, -1e6f, 1e6f, 0.0f, 1, 1, "sets", "");
    addFloatParameter(3, "p_sig_a1", 0, -1e6f, 1e6f, 0.0f, 1, 1, "sets", "");
    addFloatParameter(4, "p_sig_a2", 0, -1e6f, 1e6f, 0.0f, 1, 1, "sets", "");
    addFloatParameter(5, "p_lvl_b0", 0, -1e6f, 1e6f, 4.7745e-05f, 1, 1, "sets", "");
    addFloatParameter(6, "p_lvl_b1", 0, -1e6f, 1e6f, 0.0f, 1, 1, "sets", "");
    addFloatParameter(7, "p_lvl_b2", 0, -1e6f, 1e6f, 0.0f, 1, 1, "sets", "");
    addFloatParameter(8, "p_lvl_a1", 0, -1e6f, 1e6f, 0.99995f, 1, 1, "sets", "");
    addFloatParameter(9, "p_lvl_a2", 0, -1e6f, 1e6f, 0.0f, 1, 1, "sets", "");
    addUInt32Parameter(LevelMode, "p_level_mode", 0, 0, 3, 0, 1, 1, "sets", "");
    addUInt32Parameter(FreqWeighting, "p_freq_weighting", 0, 0, 2, 2, 1, 1, "sets", "");
    addUInt32Parameter(TimeWeighting, "p_time_weighting", 0, 0, 2, 1, 1, 1, "sets", "");
    addFloatParameter(13, "p_leak_db_per_sec", 0, 1.0f, 5000.0f, 30.0f, 1, 1, "sets", "");
    addFloatParameter(14, "p_rise_db_per_sec", 0, 1.0f, 1.5e7f, 1e5f, 1, 1, "sets", "");
    addFloatParameter(15, "p_peak_hold_time", 0, 0.0f, 1.0f, 0.05f, 1, 1, "sets", "");
    addFloatParameter(16, "p_level_offset", 0, -100.0f, 100.0f, 0.0f, 1, 1, "sets", "");
    addFloatParameter(LevelMeter, "p_level_meter", 1, -120.0f, 20.0f, 0.0f, 1, 1, "channels", "");
    addFloatParameter(ClipMeter, "p_clip_meter", 1, 0.0f, 1.0f, 0.0f, 1, 1, "channels", "");
    addBoolParameter(Led, "p_led", 1, false, true, false, 1, 1, "leds", "");
}

DA_KelZorvaEconomyLevelInterface::DA_KelZorvaEconomyLevelInterface()
    : DeviceAbstractionInterface("KelZorvaEconomyLevelDA")
{
    properties["inputs"] = XModel::AnyValue(1u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort(1, "i_in", "inputs", "", 0);
    addOutPort(2, "o_out", "", "", 0);
}

DA_KelZorvaLevelMonitor::DA_KelZorvaLevelMonitor(RynHost* host, std::int32_t id, std::string name,
                                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaLevelMonitorInterface(), context)
{
}

DA_KelZorvaLevelMonitor::~DA_KelZorvaLevelMonitor() = default;

std::uint32_t DA_KelZorvaLevelMonitor::wordOffset(std::int32_t id)
{
    return id >= 0 && id < static_cast<std::int32_t>(kLevelWord.size()) ? kLevelWord[static_cast<std::size_t>(id)]
                                                                         : 0;
}

void DA_KelZorvaLevelMonitor::initialize()
{
    DA_OAryn::initialize();
    meterBlock().assign(zorvawords::count(*this, "channels", 1), 0.0f);
}

bool DA_KelZorvaLevelMonitor::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                            bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && id >= 0 && id < static_cast<std::int32_t>(kLevelWord.size())) {
        const std::uint32_t word = wordOffset(id) + kSetStride * static_cast<std::uint32_t>(index.x);
        if (id == LevelMode || id == FreqWeighting || id == TimeWeighting)
            zorvawords::writeFloat(*this, word, static_cast<float>(parameterValue<unsigned int>(id, index)));
        else
            zorvawords::writeFloat(*this, word, parameterValue<float>(id, index));
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaLevelMonitor::poll(std::uint32_t)
{
    pollMeterBlock();
}

void DA_KelZorvaLevelMonitor::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    if ((controlId != LevelMeter && controlId != Led) || index.x < 0)
        return;
    if (controlId == Led) {
        XModel::DAParameter<bool>& led = typedParameter<bool>(Led);
        // An LED beyond "channels" has no level to follow.
        const auto level = zorvawords::meterWord(meterBlock(), static_cast<std::size_t>(index.x));
        if (!level)
            return;
        const bool changed = led.setValue(*level > 0.0f, index);
        sendParameter(led, index, changed);
        return;
    }
    if (const auto level = zorvawords::meterWord(meterBlock(), static_cast<std::size_t>(index.x)))
        setParameterValue(LevelMeter, static_cast<double>(*level), index);
}

XModel::DspObjectConfig DA_KelZorvaLevelMonitor::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1011);
    config.setProperty("Mode", XModel::Variant(zorvawords::count(*this, "sets", 1) > 1 ? 1 : 0));
    const unsigned channels = zorvawords::count(*this, "channels", 1);
    for (unsigned i = 0; i < channels; ++i) {
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
        config.ControlOutputs.push_back({"", static_cast<std::int32_t>(i)});
    }
    return config;
}

DA_KelZorvaEconomyLevel::DA_KelZorvaEconomyLevel(RynHost* host, std::int32_t id, std::string name,
                                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaEconomyLevelInterface(), context)
{
}

DA_KelZorvaEconomyLevel::~DA_KelZorvaEconomyLevel() = default;

XModel::DspObjectConfig DA_KelZorvaEconomyLevel::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4003);
    const unsigned inputs = zorvawords::count(*this, "inputs", 1);
    const unsigned mode = zorvawords::count(*this, "mode", 0);
    config.setProperty("Mode", XModel::Variant(static_cast<int>(mode)));
    for (unsigned i = 0; i < inputs; ++i)
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
    if (mode == 1)
        config.OutputBuffers.push_back(0);
    else
        config.ControlOutputs.push_back({"", 0});
    return config;
}
