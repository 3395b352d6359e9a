/*
 * Maps the controls of three signal sources onto parameter words of their DSP objects. Each
 * interface constructor declares the parameters and one output port, all with a width taken from
 * "channels", and the matching device passes that interface to DA_OAryn. When a control is sent,
 * sendParameter checks that the address is resolved and the id has a table entry, works out the
 * word from id and channel, writes the current value as float, switch or integer, and then calls
 * the base class. The configure methods share generatorConfig and differ only in type number and
 * mode. Parameter ids, word tables and strides have to agree.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaGenerators.h"

#include "Ryn/ZorvaDA/ZorvaWords.h"

#include <array>

namespace zorva {

namespace {

// Word of each id inside a channel's group, and the group's length.
constexpr std::array<std::uint32_t, 1> kNoiseWord = {0};
constexpr std::uint32_t kNoiseStride = 1;
// The position in the table is the parameter id declared in the sweep's interface. Renumbering or
// adding a parameter there means changing this table, the stride and the type branches in
// sendParameter together.
constexpr std::array<std::uint32_t, 7> kSweepWord = {0, 1, 2, 3, 4, 5, 6};
constexpr std::uint32_t kSweepStride = 7;
constexpr std::array<std::uint32_t, 3> kToneWord = {0, 1, 2};
constexpr std::uint32_t kToneStride = 3;

// The array is taken only for its length: with three entries, ids 0 to 2 pass. Negative ids are
// refused first, since wordOf turns the id into an unsigned index.
template <std::size_t N>
bool inTable(const std::array<std::uint32_t, N>&, std::int32_t id)
{
    return id >= 0 && id < static_cast<std::int32_t>(N);
}

// The id must have passed inTable, as the lookup is unchecked. index.x is the channel and must not
// be negative, because the cast would wrap it to a huge word number. Sweep id 3 on channel 2 gives
// 3 + 7 * 2 = 17.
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
    // The mode tells apart sources that share a type number: sweep and tone are both 1018, with
    // modes 2 and 0.
    config.setProperty("Mode", XModel::Variant(mode));
    config.OutputBuffers.push_back(0);
    return config;
}

} // namespace

DA_KelZorvaNoiseGeneratorInterface::DA_KelZorvaNoiseGeneratorInterface()
    : DeviceAbstractionInterface("KelZorvaNoiseGeneratorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    // The port's id lies past the end of kNoiseWord, so inTable would not take it for a parameter.
    // The other two interfaces keep their port ids outside their tables as well.
    addOutPort({.id = 2, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_level", .min = -128.0f, .max = 0.0f, .defaultValue = -128.0f,
                       .widthProperty = "channels"});
}

DA_KelZorvaSweepGeneratorInterface::DA_KelZorvaSweepGeneratorInterface()
    : DeviceAbstractionInterface("KelZorvaSweepGeneratorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addOutPort({.id = 8, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_start_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 20.0f,
                       .widthProperty = "channels"});
    addFloatParameter({.id = 1, .name = "p_end_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 20.0f,
                       .widthProperty = "channels"});
    addFloatParameter({.id = 2, .name = "p_time_seconds", .min = 0.1f, .max = 30.0f, .defaultValue = 2.0f,
                       .widthProperty = "channels"});
    // The default is the bottom of the range, so the gain stays at its minimum until someone sets
    // it.
    addFloatParameter({.id = 3, .name = "p_gain", .min = -128.0f, .max = 0.0f, .defaultValue = -128.0f,
                       .widthProperty = "channels"});
    addBoolParameter({.id = 4, .name = "p_bypass", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels"});
    addUInt32Parameter({.id = 5, .name = "p_method", .min = 0, .max = 1, .defaultValue = 0,
                        .widthProperty = "channels"});
    addUInt32Parameter({.id = 6, .name = "p_loop_type", .min = 0, .max = 2, .defaultValue = 0,
                        .widthProperty = "channels"});
}

DA_KelZorvaToneGeneratorInterface::DA_KelZorvaToneGeneratorInterface()
    : DeviceAbstractionInterface("KelZorvaToneGeneratorDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addOutPort({.id = 4, .name = "o_out", .widthProperty = "channels"});
    // Off by default, which sendParameter writes to the object as true because the word has the
    // opposite sense.
    addBoolParameter({.id = 0, .name = "p_enable", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels"});
    addFloatParameter({.id = 1, .name = "p_level", .min = -128.0f, .max = 0.0f, .defaultValue = -128.0f,
                       .widthProperty = "channels"});
    addFloatParameter({.id = 2, .name = "p_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 1000.0f,
                       .widthProperty = "channels"});
}

DA_KelZorvaNoiseGenerator::DA_KelZorvaNoiseGenerator(ryn::RynHost* host, std::int32_t id, std::string name,
                                                     const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaNoiseGeneratorInterface(), context)
{
}

DA_KelZorvaNoiseGenerator::~DA_KelZorvaNoiseGenerator() = default;

// With one word per channel the word number equals the channel, so the level of channel 3 goes to
// word 3.
bool DA_KelZorvaNoiseGenerator::sendParameter(XModel::DAParameterBase& control,
                                              const XModel::DAParameterIndex& index, bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && inTable(kNoiseWord, id))
        zorvawords::writeFloat(*this, wordOf(kNoiseWord, kNoiseStride, id, index), parameterValue<float>(id, index));
    // Reached in every case: a change that arrives before the address is resolved, or with an id
    // outside the table, skips the word but still goes to the base class.
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaNoiseGenerator::configure(const std::string& instanceName,
                                                             const XModel::DspSettings&)
{
    // "noise_type" becomes the object's mode here and has no word in sendParameter, so a new value
    // takes effect only through another configure.
    return generatorConfig(instanceName, 1017, static_cast<int>(zorvawords::count(*this, "noise_type", 0)));
}

DA_KelZorvaSweepGenerator::DA_KelZorvaSweepGenerator(ryn::RynHost* host, std::int32_t id, std::string name,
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
        // The type asked of parameterValue follows the declaration in the interface: bool for id
        // 4, unsigned for ids 5 and 6, float for the rest. A parameter whose type changes there
        // has to move to the matching branch here.
        if (id == 4)
            zorvawords::writeSwitch(*this, word, parameterValue<bool>(id, index));
        else if (id == 5 || id == 6)
            zorvawords::writeInteger(*this, word, parameterValue<unsigned int>(id, index));
        else
            zorvawords::writeFloat(*this, word, parameterValue<float>(id, index));
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaSweepGenerator::configure(const std::string& instanceName,
                                                             const XModel::DspSettings&)
{
    return generatorConfig(instanceName, 1018, 2);
}

DA_KelZorvaToneGenerator::DA_KelZorvaToneGenerator(ryn::RynHost* host, std::int32_t id, std::string name,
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
        // Only this word is inverted: p_enable true writes false, which lifts the silence. Level
        // and frequency go out unchanged as floats.
        if (id == 0)
            zorvawords::writeSwitch(*this, word, !parameterValue<bool>(id, index));
        else
            zorvawords::writeFloat(*this, word, parameterValue<float>(id, index));
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaToneGenerator::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    return generatorConfig(instanceName, 1018, 0);
}

} // namespace zorva
