/*
 * Declares the parameters and ports of a gain control and a ducker, and links them to words of
 * their DSP objects. Control values go out through sendParameter, where a table indexed by
 * parameter id describes the words. Readings come back the other way: initialize sizes the meter
 * block, poll refreshes it, and updateMeters turns a word of it into a parameter value. configure
 * describes the DSP object and its buffers from the declared properties.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaAGC.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace zorva {

namespace {

using zorvada::Control;
using zorvada::Encoding;

// By id: bypass, threshold, gain, target, window, attack, release rate,
// limiter threshold, limiter auto, limiter attack, limiter release rate.
// The times are in milliseconds or rates already.
constexpr std::array<Control, 11> kAgcControls = {{
    {Encoding::FloatFlag, 0},
    {Encoding::Float, 1},
    {Encoding::Float, 2},
    {Encoding::Float, 3},
    {Encoding::Float, 4},
    {Encoding::Float, 5},
    {Encoding::Float, 6},
    {Encoding::Float, 7},
    {Encoding::FloatFlag, 8},
    {Encoding::Float, 9},
    {Encoding::Float, 10},
}};
// This id lies past the table's last entry, 10, because the reading is not a control that is
// written.
constexpr std::int32_t kAgcGainReduction = 12;
// Fixed, not taken from the "channels" property: with four channels the block still holds two
// words.
constexpr std::size_t kAgcMeterWords = 2;

// By id: threshold, attenuation, attack, release, hold (seconds as held),
// bypass.
constexpr std::array<Control, 6> kDuckerControls = {{
    {Encoding::Float, 0},
    {Encoding::Float, 1},
    {Encoding::Float, 2},
    {Encoding::Float, 3},
    {Encoding::Float, 4},
    {Encoding::FloatFlag, 5},
}};
constexpr std::int32_t kDuckerGainReduction = 7;

} // namespace

// Ids 0 to 10 have to match the positions in kAgcControls: the two bool parameters, 0 and 8, meet
// its two FloatFlag entries. Changing an id here means moving its table entry too. Ports draw
// their ids from the same numbering, after the parameters.
DA_KelZorvaAGCInterface::DA_KelZorvaAGCInterface() : DeviceAbstractionInterface("KelZorvaAGCDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort({.id = 13, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 14, .name = "o_out", .widthProperty = "channels"});
    addBoolParameter({.id = 0, .name = "p_bypass", .min = false, .max = true, .defaultValue = false});
    addFloatParameter({.id = 1, .name = "p_threshold", .min = -80.0f, .max = 0.0f, .defaultValue = -80.0f});
    addFloatParameter({.id = 2, .name = "p_gain", .min = 0.0f, .max = 20.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 3, .name = "p_target", .min = -80.0f, .max = 0.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 4, .name = "p_window", .min = 0.0f, .max = 20.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 5, .name = "p_attack_ms", .min = 1000.0f, .max = 10000.0f, .defaultValue = 1000.0f});
    addFloatParameter({.id = 6, .name = "p_release_rate", .min = 0.1f, .max = 10.0f, .defaultValue = 10.0f});
    addFloatParameter({.id = 7, .name = "p_limiter_threshold", .min = -80.0f, .max = 0.0f, .defaultValue = 0.0f});
    addBoolParameter({.id = 8, .name = "p_limiter_auto", .min = false, .max = true, .defaultValue = false});
    addFloatParameter({.id = 9, .name = "p_limiter_attack_ms", .min = 0.1f, .max = 200.0f, .defaultValue = 20.0f});
    addFloatParameter({.id = 10, .name = "p_limiter_release_rate", .min = 5.0f, .max = 360.0f, .defaultValue = 100.0f});
    addFloatParameter({.id = 12, .name = "p_gain_reduction", .flags = 1, .min = -30.0f, .max = 20.0f,
                       .defaultValue = 0.0f, .widthProperty = "channels"});
}

DA_KelZorvaAGC::DA_KelZorvaAGC(ryn::RynHost* host, std::int32_t id, std::string name,
                               const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaAGCInterface(), context)
{
}

DA_KelZorvaAGC::~DA_KelZorvaAGC() = default;

void DA_KelZorvaAGC::initialize()
{
    // The base class is set up first, then the block gets its size. Since assign overwrites the
    // whole block, initializing again also puts old readings back to zero.
    DA_OAryn::initialize();
    meterBlock().assign(kAgcMeterWords, 0.0f);
}

bool DA_KelZorvaAGC::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                   bool force)
{
    // An unchanged value that nobody forces is not written again.
    if (isAddressResolved() && force)
        zorvada::sendControl(*this, kAgcControls, control, index, zorvada::StrideX{});
    // Runs whether or not a word was written, so the result is the base's answer and does not tell
    // if the device was reached. The qualified name calls this version directly and passes over
    // any override in between.
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaAGC::poll(std::uint32_t)
{
    pollMeterBlock();
}

void DA_KelZorvaAGC::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    // The index serves twice: its x picks the word in the block, and the whole index names the
    // element that receives it. Channel 1 therefore shows word 1. Other ids are ignored.
    if (controlId == kAgcGainReduction)
        zorvada::meterFromBlock(*this, controlId, meterBlock(), static_cast<std::uint32_t>(index.x), index);
}

XModel::DspObjectConfig DA_KelZorvaAGC::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4014);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    return config;
}

// The order of the input ports matters: i_in takes the first "channels" indices and c_in the one
// after them, which configure relies on. Ids 0 to 5 are positions in kDuckerControls, with the one
// bool parameter at the FloatFlag entry, 5.
DA_KelZorvaDuckerInterface::DA_KelZorvaDuckerInterface() : DeviceAbstractionInterface("KelZorvaDuckerDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["micfeed"] = XModel::AnyValue(1u);
    addInPort({.id = 8, .name = "i_in", .widthProperty = "channels"});
    addInPort({.id = 9, .name = "c_in"});
    addOutPort({.id = 10, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_threshold_db", .min = -128.0f, .max = 20.0f, .defaultValue = -30.0f});
    addFloatParameter({.id = 1, .name = "p_attenuation_db", .min = -128.0f, .max = 0.0f, .defaultValue = -20.0f});
    addFloatParameter({.id = 2, .name = "p_attack_time_s", .min = 0.00002f, .max = 5.0f, .defaultValue = 1.0f});
    addFloatParameter({.id = 3, .name = "p_release_time_s", .min = 0.001f, .max = 10.0f, .defaultValue = 1.0f});
    addFloatParameter({.id = 4, .name = "p_hold_time_s", .min = 0.001f, .max = 10.0f, .defaultValue = 1.0f});
    addBoolParameter({.id = 5, .name = "p_bypass", .min = false, .max = true, .defaultValue = true});
    // Has no width property, unlike the gain control's reading, which is why initialize makes room
    // for a single word.
    addFloatParameter({.id = 7, .name = "p_gain_reduction_db", .flags = 1, .min = 0.0f, .max = 30.0f,
                       .defaultValue = 0.0f});
}

DA_KelZorvaDucker::DA_KelZorvaDucker(ryn::RynHost* host, std::int32_t id, std::string name,
                                     const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaDuckerInterface(), context)
{
}

DA_KelZorvaDucker::~DA_KelZorvaDucker() = default;

void DA_KelZorvaDucker::initialize()
{
    DA_OAryn::initialize();
    meterBlock().assign(1, 0.0f);
}

bool DA_KelZorvaDucker::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                      bool force)
{
    // Unlike the gain control, force is not consulted for the write: with a resolved address, a
    // call for an unchanged value goes to sendControl as well. Force only reaches the base call
    // below.
    if (isAddressResolved())
        zorvada::sendControl(*this, kDuckerControls, control, index, zorvada::StrideX{});
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaDucker::poll(std::uint32_t)
{
    pollMeterBlock();
}

void DA_KelZorvaDucker::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    // The only reading is word 0, so an index with x of 0 is the one that the block covers.
    if (controlId == kDuckerGainReduction)
        zorvada::meterFromBlock(*this, controlId, meterBlock(), static_cast<std::uint32_t>(index.x), index);
}

XModel::DspObjectConfig DA_KelZorvaDucker::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4002);
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    const unsigned micfeed = zorvada::uintProperty(*this, "micfeed", 1);
    zorvada::addChannelBuffers(config, channels);
    // Connects c_in after the channel inputs. With four channels, i_in holds indices 0 to 3 and
    // the value added is 4; adding it before the channel buffers would change the order of the
    // inputs.
    config.InputBuffers.push_back(static_cast<std::int32_t>(channels));
    // The sense is inverted: a "micfeed" of 1, as declared, or any other nonzero value gives Mode
    // 0, and 0 gives Mode 1.
    config.setProperty("Mode", XModel::Variant(micfeed != 0 ? 0 : 1));
    return config;
}

} // namespace zorva
