#include "Ryn/ZorvaDA/DA_KelZorvaGenerators.h"

#include "Ryn/ZorvaDA/ZorvaWords.h"

#include <array>

namespace {

// Word of each id inside a channel's group, and the group's length.
constexpr std::array<std::uint32_t, 1> kNoiseWord = {0};
constexpr std::uint32_t kNoiseStride = 1;
constexpr std::array<std::uint32_t, 7> kSweepWord = {0, 1, 2, 3, 4, 5, 6};
constexpr std::uint32_t kSweepStride = 7;
constexpr std::array<std::uint32_t, 3> kToneWord = {0, 1, 2};
constexpr std::uint32_t kToneStride = 3;

template <std::size_t N>
bool inTable(const std::array<std::uint32_t, N>&, std::int32_t id)
{
    return id >= 0 && id < static_cast<std::int32_t>(N);
}

template <std::size_t N>
std::uint32_t wordOf(const std::array<std::uint32_t, N>& table, std::uint32_t stride, std::int32_t id,
                     const XModel::DAParameterIndex& index)
{
    return table[static_cast<std::size_t>(id)] + stride * static_cast<std::uint32_t>(index.x);
}

// One output buffer whatever the channel count, and the object's mode.
XModel::DspObjectConfig generatorConfig(const std::string& instanceName, int typeNumber, int mode)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, typeNumber);
    config.setProperty("Mode", XModel::Variant(mode));
    config.OutputBuffers.push_back(0);
    return config;
}

} // namespace

DA_KelZorvaNoiseGeneratorInterface::DA_KelZorvaNoiseGeneratorInterface()
    : DeviceAbstractionInterface("KelZorvaNoiseGeneratorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addOutPort(2, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_level", 0, -128.0f, 0.0f, -128.0f, 1, 1, "channels", "");
}

DA_KelZorvaSweepGeneratorInterface::DA_KelZorvaSweepGeneratorInterface()
    : DeviceAbstractionInterface("KelZorvaSweepGeneratorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addOutPort(8, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_start_frequency", 0, 20.0f, 20000.0f, 20.0f, 1, 1, "channels", "");
    addFloatParameter(1, "p_end_frequency", 0, 20.0f, 20000.0f, 20.0f, 1, 1, "channels", "");
    addFloatParameter(2, "p_time_seconds", 0, 0.1f, 30.0f, 2.0f, 1, 1, "channels", "");
    addFloatParameter(3, "p_gain", 0, -128.0f, 0.0f, -128.0f, 1, 1, "channels", "");
    addBoolParameter(4, "p_bypass", 0, false, true, false, 1, 1, "channels", "");
    addUInt32Parameter(5, "p_method", 0, 0, 1, 0, 1, 1, "channels", "");
    addUInt32Parameter(6, "p_loop_type", 0, 0, 2, 0, 1, 1, "channels", "");
}

DA_KelZorvaToneGeneratorInterface::DA_KelZorvaToneGeneratorInterface()
    : DeviceAbstractionInterface("KelZorvaToneGeneratorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addOutPort(4, "o_out", "channels", "", 0);
    addBoolParameter(0, "p_enable", 0, false, true, false, 1, 1, "channels", "");
    addFloatParameter(1, "p_level", 0, -128.0f, 0.0f, -128.0f, 1, 1, "channels", "");
    addFloatParameter(2, "p_frequency", 0, 20.0f, 20000.0f, 1000.0f, 1, 1, "channels", "");
}

DA_KelZorvaNoiseGenerator::DA_KelZorvaNoiseGenerator(RynHost* host, std::int32_t id, std::string name,
                                                     const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaNoiseGeneratorInterface(), context)
{
}

DA_KelZorvaNoiseGenerator::~DA_KelZorvaNoiseGenerator() = default;

bool DA_KelZorvaNoiseGenerator::sendParameter(XModel::DAParameterBase& control,
                                              const XModel::DAParameterIndex& index, bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && inTable(kNoiseWord, id))
        zorvawords::writeFloat(*this, wordOf(kNoiseWord, kNoiseStride, id, index), parameterValue<float>(id, index));
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaNoiseGenerator::configure(const std::string& instanceName, const DspSettings&)
{
    return generatorConfig(instanceName, 1017, static_cast<int>(zorvawords::count(*this, "noise_type", 0)));
}

DA_KelZorvaSweepGenerator::DA_KelZorvaSweepGenerator(RynHost* host, std::int32_t id, std::string name,
                                                     const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaSweepGeneratorInterface(), context)
{
}

DA_KelZorvaSweepGenerator::~DA_KelZorvaSweepGenerator() = default;

bool DA_KelZorvaSweepGenerator::sendParameter(XModel::DAParameterBase& control,
                                              const XModel::DAParameterIndex& index, bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && inTable(kSweepWord, id)) {
        const std::uint32_t word = wordOf(kSweepWord, kSweepStride, id, index);
        if (id == 4)
            zorvawords::writeSwitch(*this, word, parameterValue<bool>(id, index));
        else if (id == 5 || id == 6)
            zorvawords::writeInteger(*this, word, parameterValue<unsigned int>(id, index));
        else
            zorvawords::writeFloat(*this, word, parameterValue<float>(id, index));
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaSweepGenerator::configure(const std::string& instanceName, const DspSettings&)
{
    return generatorConfig(instanceName, 1018, 2);
}

DA_KelZorvaToneGenerator::DA_KelZorvaToneGenerator(RynHost* host, std::int32_t id, std::string name,
                                                   const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaToneGeneratorInterface(), context)
{
}

DA_KelZorvaToneGenerator::~DA_KelZorvaToneGenerator() = default;

bool DA_KelZorvaToneGenerator::sendParameter(XModel::DAParameterBase& control,
                                             const XModel::DAParameterIndex& index, bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && inTable(kToneWord, id)) {
        const std::uint32_t word = wordOf(kToneWord, kToneStride, id, index);
        if (id == 0)
            zorvawords::writeSwitch(*this, word, !parameterValue<bool>(id, index));
        else
            zorvawords::writeFloat(*this, word, parameterValue<float>(id, index));
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaToneGenerator::configure(const std::string& instanceName, const DspSettings&)
{
    return generatorConfig(instanceName, 1018, 0);
}
