/*
 * Connects a level monitor and a simpler economy level to their DSP objects. In the monitor,
 * settings flow out through sendParameter, which writes them into a 17-word block for each set.
 * Readings come back through the meter block: initialize sizes it to one float per channel, poll
 * hands over to pollMeterBlock, and updateMeters turns single entries into level values and LED
 * states. Its configure lists one control output per channel, numbered like the entries of that
 * block. The economy level declares only ports and properties, and its configure picks the kind of
 * output by mode.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaLevel.h"

#include "Ryn/ZorvaDA/ZorvaWords.h"

#include <array>

namespace zorva {

namespace {

// Ids 0 to 16 are the words of one set's block in id order.
constexpr std::array<std::uint32_t, 17> kLevelWord = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Set 1 starts at word 17 and set 2 at word 34, so id 16 of set 1 is word 16 + 17 = 33.
constexpr std::uint32_t kSetStride = 17;

// The first three are settings that need a conversion before they are written. The last three are
// readings, with ids past the end of kLevelWord, so sendParameter writes no word for them.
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
    // Three independent widths: the settings repeat per set, the level and clip readings per
    // channel, and the LEDs have their own count, which starts at zero.
    properties["channels"] = XModel::AnyValue(1u);
    properties["sets"] = XModel::AnyValue(1u);
    properties["leds"] = XModel::AnyValue(0u);
    addInPort({.id = 21, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 22, .name = "o_out", .widthProperty = "channels"});
    // For ids 0 to 16 the id is also the word inside the set's block, so the numbering of these
    // declarations is part of the object's layout and cannot be rearranged freely.
    addFloatParameter({.id = 0, .name = "p_sig_b0", .min = -1e6f, .max = 1e6f, .defaultValue = 1.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 1, .name = "p_sig_b1", .min = -1e6f, .max = 1e6f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 2, .name = "p_sig_b2", .min = -1e6f, .max = 1e6f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 3, .name = "p_sig_a1", .min = -1e6f, .max = 1e6f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 4, .name = "p_sig_a2", .min = -1e6f, .max = 1e6f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 5, .name = "p_lvl_b0", .min = -1e6f, .max = 1e6f, .defaultValue = 4.7745e-05f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 6, .name = "p_lvl_b1", .min = -1e6f, .max = 1e6f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 7, .name = "p_lvl_b2", .min = -1e6f, .max = 1e6f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 8, .name = "p_lvl_a1", .min = -1e6f, .max = 1e6f, .defaultValue = 0.99995f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 9, .name = "p_lvl_a2", .min = -1e6f, .max = 1e6f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addUInt32Parameter({.id = LevelMode, .name = "p_level_mode", .min = 0, .max = 3, .defaultValue = 0,
                        .widthProperty = "sets"});
    addUInt32Parameter({.id = FreqWeighting, .name = "p_freq_weighting", .min = 0, .max = 2, .defaultValue = 2,
                        .widthProperty = "sets"});
    addUInt32Parameter({.id = TimeWeighting, .name = "p_time_weighting", .min = 0, .max = 2, .defaultValue = 1,
                        .widthProperty = "sets"});
    addFloatParameter({.id = 13, .name = "p_leak_db_per_sec", .min = 1.0f, .max = 5000.0f, .defaultValue = 30.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 14, .name = "p_rise_db_per_sec", .min = 1.0f, .max = 1.5e7f, .defaultValue = 1e5f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 15, .name = "p_peak_hold_time", .min = 0.0f, .max = 1.0f, .defaultValue = 0.05f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 16, .name = "p_level_offset", .min = -100.0f, .max = 100.0f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    // A flags value of 1 sets the three readings apart from the settings above, which leave it
    // out.
    addFloatParameter({.id = LevelMeter, .name = "p_level_meter", .flags = 1, .min = -120.0f, .max = 20.0f,
                       .defaultValue = 0.0f, .widthProperty = "channels"});
    addFloatParameter({.id = ClipMeter, .name = "p_clip_meter", .flags = 1, .min = 0.0f, .max = 1.0f,
                       .defaultValue = 0.0f, .widthProperty = "channels"});
    addBoolParameter({.id = Led, .name = "p_led", .flags = 1, .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "leds"});
}

// There are no parameters here, only ports and two properties that configure reads. The output
// names no width property, so unlike the input it does not follow "inputs".
DA_KelZorvaEconomyLevelInterface::DA_KelZorvaEconomyLevelInterface()
    : DeviceAbstractionInterface("KelZorvaEconomyLevelDA")
{
    properties["inputs"] = XModel::AnyValue(1u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort({.id = 1, .name = "i_in", .widthProperty = "inputs"});
    addOutPort({.id = 2, .name = "o_out"});
}

DA_KelZorvaLevelMonitor::DA_KelZorvaLevelMonitor(ryn::RynHost* host, std::int32_t id, std::string name,
                                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaLevelMonitorInterface(), context)
{
}

DA_KelZorvaLevelMonitor::~DA_KelZorvaLevelMonitor() = default;

// An id outside the table gives 0, which is also the correct offset of id 0. The result alone
// cannot tell the two apart, so sendParameter checks the range itself before calling.
std::uint32_t DA_KelZorvaLevelMonitor::wordOffset(std::int32_t id)
{
    return id >= 0 && id < static_cast<std::int32_t>(kLevelWord.size()) ? kLevelWord[static_cast<std::size_t>(id)]
                                                                         : 0;
}

void DA_KelZorvaLevelMonitor::initialize()
{
    DA_OAryn::initialize();
    // The length set here decides which indexes updateMeters can serve. The zero fill means that
    // an LED evaluated before any reading has arrived comes out as off.
    meterBlock().assign(zorvawords::count(*this, "channels", 1), 0.0f);
}

bool DA_KelZorvaLevelMonitor::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                            bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && id >= 0 && id < static_cast<std::int32_t>(kLevelWord.size())) {
        // index.x counts sets here, not channels: id 11 of set 1 goes to word 11 + 17 = 28.
        const std::uint32_t word = wordOffset(id) + kSetStride * static_cast<std::uint32_t>(index.x);
        // These three are declared as unsigned, so they are read as unsigned and then converted,
        // and a choice of 2 goes out as 2.0. Every word of this object is written as a float,
        // unlike the sweep generator's integer words.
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

// Serves one control at one index from the meter block and does no fetching of its own, so the
// values are as recent as the block's last refresh.
void DA_KelZorvaLevelMonitor::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    // The negative check has to come before the casts to size_t below, where -1 would become an
    // enormous index.
    if ((controlId != LevelMeter && controlId != Led) || index.x < 0)
        return;
    if (controlId == Led) {
        XModel::DAParameter<bool>& led = typedParameter<bool>(Led);
        // An LED beyond "channels" has no level to follow.
        const auto level = zorvawords::meterWord(meterBlock(), static_cast<std::size_t>(index.x));
        if (!level)
            return;
        // LED i follows channel i and lights only above zero: a level of exactly 0.0 is off, 0.5
        // is on.
        const bool changed = led.setValue(*level > 0.0f, index);
        // The call is made on every update, and the result of setValue is passed on as force.
        // Since the LED's id lies past the word table, nothing is written to the set's block and
        // the call goes straight on to the base class.
        sendParameter(led, index, changed);
        return;
    }
    // When the block has no entry for this index, the parameter is left alone and keeps its
    // previous value.
    if (const auto level = zorvawords::meterWord(meterBlock(), static_cast<std::size_t>(index.x)))
        setParameterValue(LevelMeter, static_cast<double>(*level), index);
}

XModel::DspObjectConfig DA_KelZorvaLevelMonitor::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1011);
    // The mode only separates a single set from several: a count of 1 gives 0, while 2 or 8 both
    // give 1.
    config.setProperty("Mode", XModel::Variant(zorvawords::count(*this, "sets", 1) > 1 ? 1 : 0));
    const unsigned channels = zorvawords::count(*this, "channels", 1);
    // Channel i uses number i for its input buffer, output buffer and control output. Two channels
    // give 0 and 1 in all three lists, and updateMeters counts on the same numbering when it looks
    // up a channel's level.
    for (unsigned i = 0; i < channels; ++i) {
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
        config.ControlOutputs.push_back({"", static_cast<std::int32_t>(i)});
    }
    return config;
}

DA_KelZorvaEconomyLevel::DA_KelZorvaEconomyLevel(ryn::RynHost* host, std::int32_t id, std::string name,
                                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaEconomyLevelInterface(), context)
{
}

DA_KelZorvaEconomyLevel::~DA_KelZorvaEconomyLevel() = default;

XModel::DspObjectConfig DA_KelZorvaEconomyLevel::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4003);
    const unsigned inputs = zorvawords::count(*this, "inputs", 1);
    const unsigned mode = zorvawords::count(*this, "mode", 0);
    config.setProperty("Mode", XModel::Variant(static_cast<int>(mode)));
    for (unsigned i = 0; i < inputs; ++i)
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
    // The object gets either an audio output or a control output, not both. With three inputs,
    // mode 1 gives input buffers 0 to 2 and output buffer 0; any other mode keeps the same inputs
    // but gives control output 0 instead.
    if (mode == 1)
        config.OutputBuffers.push_back(0);
    else
        config.ControlOutputs.push_back({"", 0});
    return config;
}

} // namespace zorva
