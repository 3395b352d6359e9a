/*
 * Declares the compressor's properties, ports and parameters and turns parameter writes into words
 * of DSP object 4004 by way of the table kCompressorControls. The base class resolves the object's
 * address in initialize(), and until that has happened sendParameter() puts no control word on its
 * way. Readings travel the other way: poll() asks for the meter block and updateMeters() takes the
 * gain reduction out of it. The properties "channels" and "mode" shape both that block and the DSP
 * configuration, so initialize() and configure() have to read them alike.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaCompressor.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace zorva {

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
// Words from one element to the next, equal to the length of the table. The threshold sits at word
// 1, so that of element 1 is at 8 + 1 = 9.
constexpr std::uint32_t kCompressorStride = 8;
// The id lies beyond the table, which covers ids 0 to 7, because this value is read from the
// object and has no control word.
constexpr std::int32_t kCompressorGainReduction = 9;

} // namespace

DA_KelZorvaCompressorInterface::DA_KelZorvaCompressorInterface() : DeviceAbstractionInterface("KelZorvaCompressorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort({.id = 10, .name = "i_in", .widthProperty = "channels"});
    addInPort({.id = 11, .name = "s_in"});
    addOutPort({.id = 12, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_threshold", .min = -80.0f, .max = 20.0f, .defaultValue = -30.0f});
    addFloatParameter({.id = 1, .name = "p_attack_time", .min = 0.00005f, .max = 0.2f, .defaultValue = 0.05f});
    addFloatParameter({.id = 2, .name = "p_release_time", .min = 0.005f, .max = 2.0f, .defaultValue = 0.5f});
    addFloatParameter({.id = 3, .name = "p_ratio", .min = 1.0f, .max = 100.0f, .defaultValue = 3.0f});
    addFloatParameter({.id = 4, .name = "p_knee_width", .min = 0.0f, .max = 100.0f, .defaultValue = 0.0f});
    addFloatParameter({.id = 5, .name = "p_makeup_gain", .min = -20.0f, .max = 20.0f, .defaultValue = 0.0f});
    addBoolParameter({.id = 6, .name = "p_bypass", .min = false, .max = true, .defaultValue = false});
    addBoolParameter({.id = 7, .name = "p_auto_release", .min = false, .max = true, .defaultValue = false});
    addFloatParameter({.id = 9, .name = "p_gain_reduction", .flags = 1, .min = 0.0f, .max = 30.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels"});
}

DA_KelZorvaCompressor::DA_KelZorvaCompressor(ryn::RynHost* host, std::int32_t id, std::string name,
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
    // Any mode other than 0 leaves one word for the whole object: 4 channels take 4 words in mode
    // 0 but just 1 in mode 2. The refill with 0 also drops earlier readings.
    meterBlock().assign(mode != 0 ? 1 : channels, 0.0f);
}

bool DA_KelZorvaCompressor::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                          bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kCompressorControls, control, index,
                             zorvada::StrideX{kCompressorStride});
    // Runs whether or not the address is resolved, and its result is what the caller gets.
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

XModel::DspObjectConfig DA_KelZorvaCompressor::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4004);
    const unsigned channels = zorvada::uintProperty(*this, "channels", 1);
    const unsigned mode = zorvada::uintProperty(*this, "mode", 0);
    config.setProperty("Mode", XModel::Variant(static_cast<int>(mode)));
    zorvada::addChannelBuffers(config, channels);
    // Mode 2 takes one more input buffer, added after those of the channels. Its index equals the
    // channel count, so 2 channels add index 2.
    if (mode == 2)
        config.InputBuffers.push_back(static_cast<std::int32_t>(channels));
    return config;
}

} // namespace zorva
