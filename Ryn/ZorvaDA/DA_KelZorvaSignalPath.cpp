/*
 * Declares and drives the small devices of a signal path: router, splitter, mute, volume, delay
 * and delay compensation. Each has an interface that declares its properties, ports and
 * parameters, and a device whose configure names the DSP object and lists its buffers. Router,
 * volume and delay also write to the object: once the address is resolved, sendParameter finds the
 * word through a constant table, writes the held value and passes the call to the base. Splitter
 * and delay compensation have no parameters and act through configure alone. The delay sets its
 * parameter's range before the base initialize runs.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaSignalPath.h"

#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"
#include "Ryn/ZorvaDA/ZorvaWords.h"

#include <array>
#include <bit>

namespace zorva {

namespace {

// Word of each parameter id and the words between two elements.
struct WordTable {
    // Indexed by parameter id. Devices with one parameter use entry 0 alone, and the zeros after
    // it are filler that their sendParameter does not reach.
    std::array<std::uint32_t, 3> word;
    std::uint32_t stride;
};
constexpr WordTable kRouterWords{{0, 0, 0}, 1};
// The first set starts at word 3: set 0 has gain, mute and polarity in words 3, 4 and 5, set 1 in
// 6, 7 and 8.
constexpr WordTable kVolumeWords{{3, 4, 5}, 3};
constexpr WordTable kDelayWords{{0, 0, 0}, 1};

// Steps over whole elements from the id's first word: polarity of set 2 is 5 + 3 * 2 = 11. The id
// must be 0 to 2, since it indexes the array directly; the callers test it before they call.
std::uint32_t wordInTable(const WordTable& table, std::int32_t id, const XModel::DAParameterIndex& index)
{
    return table.word[static_cast<std::size_t>(id)] + table.stride * static_cast<std::uint32_t>(index.x);
}

// Appends the numbers 0 to n - 1 and leaves what is already in the list; an n of zero adds
// nothing. Inputs and outputs are separate lists, so both count from 0.
void addBuffers(std::vector<std::int32_t>& buffers, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        buffers.push_back(static_cast<std::int32_t>(i));
}

} // namespace

DA_KelZorvaRouterInterface::DA_KelZorvaRouterInterface() : DeviceAbstractionInterface("KelZorvaRouterDA")
{
    properties["inputs"] = XModel::AnyValue(2u);
    properties["outputs"] = XModel::AnyValue(1u);
    addInPort({.id = 2, .name = "i_in", .widthProperty = "inputs"});
    addOutPort({.id = 3, .name = "o_out", .widthProperty = "outputs"});
    // One index for each output, not for each input. It is a signed int because -1 is part of the
    // range, and the default of 0 starts all outputs on the same index.
    addIntParameter({.id = 0, .name = "p_input_index", .min = -1, .max = 2147483647, .defaultValue = 0,
                     .widthProperty = "outputs"});
}

// The input port has no width property and stays single; only the outputs grow with the property.
// configure mirrors this with one fixed input buffer.
DA_KelZorvaSplitterInterface::DA_KelZorvaSplitterInterface() : DeviceAbstractionInterface("SplitterDA")
{
    properties["outputs"] = XModel::AnyValue(2u);
    addInPort({.id = 1, .name = "i_in"});
    addOutPort({.id = 2, .name = "o_out", .widthProperty = "outputs"});
}

DA_KelZorvaMuteInterface::DA_KelZorvaMuteInterface() : DeviceAbstractionInterface("KelZorvaMuteDA")
{
    addInPort({.id = 2, .name = "i_in"});
    addOutPort({.id = 3, .name = "o_out"});
    addBoolParameter({.id = 0, .name = "p_mute", .min = false, .max = true, .defaultValue = false});
}

DA_KelZorvaVolumeInterface::DA_KelZorvaVolumeInterface() : DeviceAbstractionInterface("KelZorvaVolumeDA")
{
    // Two independent counts: the ports are as wide as channels, while gain, mute and polarity
    // have one element per set. An index given to sendParameter is therefore a set and not a
    // channel.
    properties["channels"] = XModel::AnyValue(1u);
    properties["sets"] = XModel::AnyValue(1u);
    addInPort({.id = 4, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 5, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_gain", .min = -100.0f, .max = 20.0f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addBoolParameter({.id = 1, .name = "p_mute", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "sets"});
    addBoolParameter({.id = 2, .name = "p_polarity", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "sets"});
}

DA_KelZorvaDelayInterface::DA_KelZorvaDelayInterface() : DeviceAbstractionInterface("KelZorvaDelayDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    // Set as a float, unlike the counts, and read through floatProperty in both initialize and
    // configure.
    properties["maxdelay"] = XModel::AnyValue(1.0f);
    addInPort({.id = 2, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 3, .name = "o_out", .widthProperty = "channels"});
    // The maximum of 1.0 stands only until initialize replaces it with the value of maxdelay.
    addFloatParameter({.id = 0, .name = "p_delay", .min = 0.0f, .max = 1.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels"});
}

DA_KelZorvaDelayCompInterface::DA_KelZorvaDelayCompInterface() : DeviceAbstractionInterface("DelayCompDA")
{
    // A property and not a parameter: the length reaches the object through configure, so a new
    // length needs a new configuration and cannot be sent as a control change.
    properties["samples"] = XModel::AnyValue(1u);
    addInPort({.id = 0, .name = "i_in"});
    addOutPort({.id = 1, .name = "o_out"});
}

// Router.

DA_KelZorvaRouter::DA_KelZorvaRouter(ryn::RynHost* host, std::int32_t id, std::string name,
                                     const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaRouterInterface(), context)
{
}

DA_KelZorvaRouter::~DA_KelZorvaRouter() = default;

bool DA_KelZorvaRouter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                      bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    // Element x goes to word x, one word per output. The cast keeps the bits of the signed value,
    // so 3 is written as 3 and -1 as 0xFFFFFFFF.
    if (isAddressResolved() && id == 0)
        zorvawords::writeInteger(*this, wordInTable(kRouterWords, id, index),
                                 std::bit_cast<std::uint32_t>(parameterValue<int>(id, index)));
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaRouter::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1019);
    // Uses the same property names as the port widths in the interface, so that the object gets
    // one buffer for each port element.
    addBuffers(config.InputBuffers, zorvawords::count(*this, "inputs", 1));
    addBuffers(config.OutputBuffers, zorvawords::count(*this, "outputs", 1));
    return config;
}

// Splitter.

DA_KelZorvaSplitter::DA_KelZorvaSplitter(ryn::RynHost* host, std::int32_t id, std::string name,
                                         const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaSplitterInterface(), context)
{
}

DA_KelZorvaSplitter::~DA_KelZorvaSplitter() = default;

XModel::DspObjectConfig DA_KelZorvaSplitter::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1021);
    // The one input is buffer 0, and the outputs are numbered from 0 in their own list: three
    // outputs give 0, 1 and 2.
    config.InputBuffers.push_back(0);
    addBuffers(config.OutputBuffers, zorvawords::count(*this, "outputs", 1));
    return config;
}

// Mute.

DA_KelZorvaMute::DA_KelZorvaMute(ryn::RynHost* host, std::int32_t id, std::string name,
                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaMuteInterface(), context)
{
}

DA_KelZorvaMute::~DA_KelZorvaMute() = default;

bool DA_KelZorvaMute::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                    bool force)
{
    // The element is checked as the other types check theirs; the object
    // has no word to take it.
    if (isAddressResolved() && control.getId() == 0)
        (void)parameterValue<bool>(0, index);
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaMute::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1016);
    // Neither port has a width property, so there is one buffer each way and no count to read.
    config.InputBuffers.push_back(0);
    config.OutputBuffers.push_back(0);
    return config;
}

// Volume.

DA_KelZorvaVolume::DA_KelZorvaVolume(ryn::RynHost* host, std::int32_t id, std::string name,
                                     const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaVolumeInterface(), context)
{
}

DA_KelZorvaVolume::~DA_KelZorvaVolume() = default;

void DA_KelZorvaVolume::initialize()
{
    DA_OAryn::initialize();
    (void)zorvawords::count(*this, "sets", 1);
}

bool DA_KelZorvaVolume::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                      bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    // The range test covers the table's three entries and keeps any other id from indexing past
    // them. Such an id, or a send before the address is resolved, goes to the base call alone.
    if (isAddressResolved() && id >= 0 && id <= 2) {
        const std::uint32_t word = wordInTable(kVolumeWords, id, index);
        // Gain goes out as the float it is held as, with no conversion. The range test leaves ids
        // 1 and 2 for the other branch, both declared as bools and so read as bool.
        if (id == 0)
            zorvawords::writeFloat(*this, word, parameterValue<float>(id, index));
        else
            zorvawords::writeSwitch(*this, word, parameterValue<bool>(id, index));
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaVolume::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1024);
    config.setProperty("AdditionalVars", XModel::Variant(zorvawords::littleEndianWords({1})));
    // Tells one set from several and does not carry their number: one set gives 0, two or eight
    // sets give 1.
    config.setProperty("Mode", XModel::Variant(zorvawords::count(*this, "sets", 1) > 1 ? 1 : 0));
    config.ControlOutputs.push_back({"", 0});
    // Read once and used for both lists, so the object has as many outputs as inputs. The number
    // of sets has no effect on the buffers.
    const unsigned channels = zorvawords::count(*this, "channels", 1);
    addBuffers(config.InputBuffers, channels);
    addBuffers(config.OutputBuffers, channels);
    return config;
}

// Delay.

DA_KelZorvaDelay::DA_KelZorvaDelay(ryn::RynHost* host, std::int32_t id, std::string name,
                                   const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaDelayInterface(), context)
{
}

DA_KelZorvaDelay::~DA_KelZorvaDelay() = default;

void DA_KelZorvaDelay::initialize()
{
    const float maxDelay = zorvada::floatProperty(*this, "maxdelay", 1.0f);
    // Replaces the declared maximum, looking the parameter up by name. This comes before
    // DA_OAryn::initialize so that the base starts with the final range and not with the declared
    // 1.0.
    typedParameter<float>(static_cast<std::int32_t>(parameterId("p_delay"))).setMax(maxDelay);
    DA_OAryn::initialize();
}

bool DA_KelZorvaDelay::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                     bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    // Unlike the router and the volume, the delay word is written only when force is set; without
    // it the call just goes on to the base. The value is written as held, in the same unit as
    // maxdelay.
    if (isAddressResolved() && force && id == 0)
        zorvawords::writeFloat(*this, wordInTable(kDelayWords, id, index), parameterValue<float>(id, index));
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaDelay::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1006);
    const float maxDelay = zorvada::floatProperty(*this, "maxdelay", 1.0f);
    const unsigned channels = zorvawords::count(*this, "channels", 1);
    // Carries the bit pattern of the float and not a rounded number: 1.0 goes in as 0x3F800000. It
    // comes from the same property as the parameter's maximum in initialize, and the two reads
    // must stay alike or the parameter could allow a delay the object was not configured for.
    config.setProperty("AdditionalVars",
                       XModel::Variant(zorvawords::littleEndianWords({std::bit_cast<std::uint32_t>(maxDelay)})));
    addBuffers(config.InputBuffers, channels);
    addBuffers(config.OutputBuffers, channels);
    return config;
}

// Delay compensation.

DA_KelZorvaDelayComp::DA_KelZorvaDelayComp(ryn::RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaDelayCompInterface(), context)
{
}

DA_KelZorvaDelayComp::~DA_KelZorvaDelayComp() = default;

XModel::DspObjectConfig DA_KelZorvaDelayComp::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1614);
    // The count is unsigned while the property is given as an int, hence the cast. This is the one
    // setting that tells two of these objects apart, as the buffers below are fixed at one in and
    // one out.
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(zorvawords::count(*this, "samples", 1))));
    config.InputBuffers.push_back(0);
    config.OutputBuffers.push_back(0);
    return config;
}

} // namespace zorva
