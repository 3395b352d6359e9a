/*
 * Declares two mixer devices and turns their parameter changes into single-word writes to a DSP
 * object. Both devices share the parameters with ids 0 to 14, one layout of sections and one
 * routine that builds the object's configuration. On initialize the layout reads the counts and
 * works out where each section starts; after that, sendParameter maps an id and element to a word,
 * encodes the held value, writes it and hands the call on to the base. A send that comes before
 * the address is resolved writes nothing. The automatic mixer adds words behind the direct out and
 * also reads one value per channel back.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaMixer.h"

#include "Ryn/ZorvaDA/ZorvaWords.h"

#include <array>

namespace zorva {

namespace {

// The word of each parameter id inside its section's block of one element.
constexpr std::array<std::uint32_t, 16> kMixerWord = {0, 1, 2, 3, 4, 0, 1, 0, 0, 1, 2, 0, 0, 1, 2, 0};
// Equal to kMixerWord for ids 0 to 14, which lets sectionWord use kMixerWord for both devices. Ids
// 15 to 17 are words 0 to 2 of a channel's block, 18 and 19 are words 0 and 1 of the global block,
// and 20 is the single direct-out word. The size also limits which ids the automatic mixer writes.
constexpr std::array<std::uint32_t, 21> kAutoMixerWord = {0, 1, 2, 3, 4, 0, 1, 0, 0, 1, 2,
                                                          0, 0, 1, 2, 0, 1, 2, 0, 1, 0};

// The ids index the word, section and encoding tables directly, so renumbering one means
// reordering those tables too. The number 15 has two names because the devices part after GrpMute:
// a direct-out selector in the mixer, a per-channel gain in the automatic mixer.
enum : std::int32_t {
    InpGain = 0,
    InpMute = 1,
    InpPan = 2,
    InpPolarity = 3,
    InpSolo = 4,
    MainGain = 5,
    MainMute = 6,
    AuxSend = 7,
    AuxPostFade = 8,
    AuxGain = 9,
    AuxMute = 10,
    GrpRoute = 11,
    GrpPostFade = 12,
    GrpGain = 13,
    GrpMute = 14,
    MixerDirectOut = 15,
    GsOffGain = 15,
    GsAuto = 16,
    GsOverride = 17,
    GsSpeed = 18,
    GsSlope = 19,
    AutoDirectOut = 20,
    // Lies past the end of kAutoMixerWord, so sendParameter writes no word for it; its value comes
    // in through updateMeters.
    InpOn = 22,
};

// Ids 0 to 14, the same in both declarations.
void addMixerSections(XModel::DeviceAbstractionInterface& d)
{
    // The width and height properties below use these names, and ZorvaMixerLayout::read counts the
    // same ones; a name changed in one place alone would make elements and words disagree. The
    // values set here mean two strips and no main, aux or group elements.
    d.properties["channels"] = XModel::AnyValue(2u);
    d.properties["stereo"] = XModel::AnyValue(0u);
    d.properties["groups"] = XModel::AnyValue(0u);
    d.properties["auxes"] = XModel::AnyValue(0u);
    d.addFloatParameter({.id = InpGain, .name = "p_inp_gain", .min = -80.0f, .max = 10.0f, .defaultValue = 0.0f,
                         .widthProperty = "channels"});
    d.addBoolParameter({.id = InpMute, .name = "p_inp_mute", .min = false, .max = true, .defaultValue = false,
                        .widthProperty = "channels"});
    d.addFloatParameter({.id = InpPan, .name = "p_inp_pan", .min = -100.0f, .max = 100.0f, .defaultValue = 0.0f,
                         .widthProperty = "channels"});
    d.addBoolParameter({.id = InpPolarity, .name = "p_inp_polarity", .min = false, .max = true, .defaultValue = false,
                        .widthProperty = "channels"});
    d.addBoolParameter({.id = InpSolo, .name = "p_inp_solo", .min = false, .max = true, .defaultValue = false,
                        .widthProperty = "channels"});
    d.addFloatParameter({.id = MainGain, .name = "p_main_gain", .min = -80.0f, .max = 10.0f, .defaultValue = 0.0f,
                         .widthProperty = "stereo"});
    d.addBoolParameter({.id = MainMute, .name = "p_main_mute", .min = false, .max = true, .defaultValue = false,
                        .widthProperty = "stereo"});
    // A grid with the channel along x and the aux along y. sectionWord checks and multiplies in
    // that order, so swapping the two properties would mix up the sends.
    d.addFloatParameter({.id = AuxSend, .name = "p_aux_send", .min = -80.0f, .max = 10.0f, .defaultValue = 0.0f,
                         .widthProperty = "channels", .heightProperty = "auxes"});
    // An unsigned integer and not a bool, so its entry in kEncoding has to be Selector, which asks
    // for the value as unsigned int.
    d.addUInt32Parameter({.id = AuxPostFade, .name = "p_aux_post_fade", .min = 0, .max = 1, .defaultValue = 1,
                          .widthProperty = "auxes"});
    d.addFloatParameter({.id = AuxGain, .name = "p_aux_gain", .min = -80.0f, .max = 10.0f, .defaultValue = 0.0f,
                         .widthProperty = "auxes"});
    d.addBoolParameter({.id = AuxMute, .name = "p_aux_mute", .min = false, .max = true, .defaultValue = false,
                        .widthProperty = "auxes"});
    d.addBoolParameter({.id = GrpRoute, .name = "p_grp_route", .min = false, .max = true, .defaultValue = false,
                        .widthProperty = "channels", .heightProperty = "groups"});
    d.addUInt32Parameter({.id = GrpPostFade, .name = "p_grp_post_fade", .min = 0, .max = 1, .defaultValue = 1,
                          .widthProperty = "groups"});
    d.addFloatParameter({.id = GrpGain, .name = "p_grp_gain", .min = -80.0f, .max = 10.0f, .defaultValue = 0.0f,
                         .widthProperty = "groups"});
    d.addBoolParameter({.id = GrpMute, .name = "p_grp_mute", .min = false, .max = true, .defaultValue = false,
                        .widthProperty = "groups"});
}

// Tests the sign before the cast, which would turn a negative index into a huge unsigned number. A
// count of zero lets no index through, so a section without elements takes no writes.
bool below(std::int32_t index, std::uint32_t count)
{
    return index >= 0 && static_cast<std::uint32_t>(index) < count;
}

// The section of each id 0 to 14: its start, the count its element x must
// stay below, and either the words per element or, for the two grids of
// channel by aux or group, the count along y.
struct MixerSection {
    // Pointers to members, because starts and counts belong to each layout object while the table
    // is a compile-time constant shared by both devices.
    std::uint32_t ZorvaMixerLayout::*start;
    std::uint32_t ZorvaMixerLayout::*across;
    std::uint32_t ZorvaMixerLayout::*down;
    // Zero for the two grids: their step from one channel to the next is the count along y, which
    // is known only after read.
    std::uint32_t stride;
};
using L = ZorvaMixerLayout;
// The strides 5, 2 and 3 here are the same numbers that read multiplies by the counts to find the
// next section, so a word added to a block must be added in both places.
constexpr MixerSection kStrip{&L::inputs, &L::channels, nullptr, 5};
constexpr MixerSection kMain{&L::main, &L::stereo, nullptr, 2};
constexpr MixerSection kAuxSend{&L::auxSends, &L::channels, &L::auxes, 0};
constexpr MixerSection kAuxMaster{&L::auxMasters, &L::auxes, nullptr, 3};
constexpr MixerSection kGroupRoute{&L::groupRouting, &L::channels, &L::groups, 0};
constexpr MixerSection kGroupMaster{&L::groupMasters, &L::groups, nullptr, 3};
// Entries stand in id order: five strip ids, two main, one send, three aux masters, one route and
// three group masters.
constexpr std::array<MixerSection, 15> kMixerSections = {kStrip,     kStrip,     kStrip,      kStrip,      kStrip,
                                                         kMain,      kMain,      kAuxSend,    kAuxMaster,  kAuxMaster,
                                                         kAuxMaster, kGroupRoute, kGroupMaster, kGroupMaster, kGroupMaster};

// How each id's value becomes its word; a switch is a float in the mixer
// and an integer in the automatic mixer.
enum class MixerEncoding { AsHeld, Pan, Switch, Selector, Milliseconds };
// Each entry must fit the type its id was declared with, since writeEncoded asks parameterValue
// for a float, an unsigned int or a bool according to it. The mixer passes Selector itself for its
// id 15 and does not look it up here.
constexpr std::array<MixerEncoding, 21> kEncoding = {
    MixerEncoding::AsHeld,   MixerEncoding::Switch, MixerEncoding::Pan,    MixerEncoding::Switch,   MixerEncoding::Switch,
    MixerEncoding::AsHeld,   MixerEncoding::Switch, MixerEncoding::AsHeld, MixerEncoding::Selector, MixerEncoding::AsHeld,
    MixerEncoding::Switch,   MixerEncoding::Switch, MixerEncoding::Selector, MixerEncoding::AsHeld, MixerEncoding::Switch,
    // 15 to 20: the automatic mixer's; the mixer's 15 is its direct-out selector.
    MixerEncoding::AsHeld,   MixerEncoding::Switch, MixerEncoding::Switch, MixerEncoding::Milliseconds, MixerEncoding::AsHeld,
    MixerEncoding::Selector};

// Reads the value held for the element and writes it as one word. integerSwitches tells the
// devices apart: a mute that is on goes out as 1.0 for the mixer and as the integer 1 for the
// automatic mixer.
void writeEncoded(ryn::DA_OAryn& da, std::uint32_t word, std::int32_t id, MixerEncoding encoding,
                  const XModel::DAParameterIndex& index, bool integerSwitches)
{
    switch (encoding) {
    case MixerEncoding::AsHeld:
        zorvawords::writeFloat(da, word, da.parameterValue<float>(id, index));
        break;
    case MixerEncoding::Pan:
        // Brings the range of -100 to 100 down to -1 to 1; a pan of -50 is written as -0.5.
        zorvawords::writeFloat(da, word, da.parameterValue<float>(id, index) / 100.0f);
        break;
    case MixerEncoding::Milliseconds:
        // Applies to p_gs_speed, whose range of 0.05 to 10 becomes 50 to 10000.
        zorvawords::writeFloat(da, word, da.parameterValue<float>(id, index) * 1000.0f);
        break;
    case MixerEncoding::Selector:
        zorvawords::writeInteger(da, word, da.parameterValue<unsigned int>(id, index));
        break;
    case MixerEncoding::Switch:
        if (integerSwitches)
            zorvawords::writeInteger(da, word, da.parameterValue<bool>(id, index) ? 1u : 0u);
        else
            zorvawords::writeSwitch(da, word, da.parameterValue<bool>(id, index));
        break;
    }
}

// Reads the properties afresh and not layout_, so it does not depend on initialize having run. The
// object has to be built with the same counts that the layout's word addresses assume.
XModel::DspObjectConfig mixerConfig(const XModel::DeviceAbstraction& da, const std::string& instanceName,
                                    bool automatic)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, automatic ? 4013 : 4012);
    const unsigned c = zorvawords::count(da, "channels", 1);
    const unsigned g = zorvawords::count(da, "groups", 0);
    const unsigned a = zorvawords::count(da, "auxes", 0);
    const unsigned s = zorvawords::count(da, "stereo", 0);
    const unsigned d = zorvawords::count(da, "directOut", 0);
    const unsigned p = zorvawords::count(da, "panlaw", 1);
    // The order is positional: auxes, groups, panlaw, then voicebandfilters for the automatic
    // mixer alone, and directOut last. One aux, two groups, a panlaw of 1 and no direct out give
    // 1, 2, 1, 0 for the mixer.
    std::vector<std::uint32_t> vars{a, g, p};
    if (automatic)
        vars.push_back(zorvawords::count(da, "voicebandfilters", 1));
    vars.push_back(d);
    // One less than the number of main outputs: two give 1, one gives 0 and none gives -1. The
    // cast to int comes before the subtraction so that zero does not wrap around.
    config.setProperty("Mode", XModel::Variant(static_cast<int>(s) - 1));
    config.setProperty("AdditionalVars", XModel::Variant(zorvawords::littleEndianWords(vars)));
    // Main, aux and group outputs in one run; the direct outputs after them.
    const unsigned buses = s + a + g;
    // Two main outputs, one aux and one group take buffers 0 to 3; with direct outputs on, three
    // channels then take 4 to 6.
    for (unsigned i = 0; i < buses; ++i)
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
    // directOut works as on or off here: a nonzero value adds one output per channel, whatever the
    // number is.
    if (d != 0)
        for (unsigned i = 0; i < c; ++i)
            config.OutputBuffers.push_back(static_cast<std::int32_t>(buses + i));
    for (unsigned i = 0; i < c; ++i)
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
    return config;
}

} // namespace

// The stored starts serve later sends until the next call. Before the first call the counts are
// zero, and sectionWord finds no word for any element.
void ZorvaMixerLayout::read(const XModel::DeviceAbstraction& da)
{
    channels = zorvawords::count(da, "channels", 1);
    groups = zorvawords::count(da, "groups", 0);
    auxes = zorvawords::count(da, "auxes", 0);
    stereo = zorvawords::count(da, "stereo", 0);
    directOut = zorvawords::count(da, "directOut", 0);
    inputs = 0;
    // Each start is the one before plus that section's length, so these lines must keep their
    // order. Two channels, one main output, one aux and one group give main 10, auxSends 12,
    // auxMasters 14, groupRouting 17, groupMasters 19 and direct 22.
    main = 5 * channels;
    auxSends = main + 2 * stereo;
    auxMasters = auxSends + channels * auxes;
    groupRouting = auxMasters + 3 * auxes;
    groupMasters = groupRouting + channels * groups;
    direct = groupMasters + 3 * groups;
    // The direct-out word is counted even when directOut is zero, so the sections behind it do not
    // move. With direct at 22 and two channels they start at 23 and 29.
    autoPerChannel = direct + 1;
    autoGlobal = autoPerChannel + 3 * channels;
}

// In a plain section the word is the start, plus the stride times x, plus the id's word in the
// block; y plays no part. With main at 10, p_main_mute of output 1 is 10 + 2 * 1 + 1 = 13.
std::optional<std::uint32_t> ZorvaMixerLayout::sectionWord(std::int32_t id, const XModel::DAParameterIndex& e) const
{
    // Protects the table lookup, as kMixerSections ends at GrpMute. Higher ids are placed by the
    // two sendParameter methods.
    if (id < 0 || id > GrpMute)
        return std::nullopt;
    const MixerSection& section = kMixerSections[static_cast<std::size_t>(id)];
    if (!below(e.x, this->*section.across))
        return std::nullopt;
    const auto x = static_cast<std::uint32_t>(e.x);
    if (section.down == nullptr)
        return this->*section.start + section.stride * x + kMixerWord[static_cast<std::size_t>(id)];
    // Stored channel by channel: all sends of channel 0 first.
    if (!below(e.y, this->*section.down))
        return std::nullopt;
    // With three auxes, channel 1 and aux 2 give 3 * 1 + 2, word 5 of the section. Without the
    // check on y, aux 3 of channel 0 would hit the first send of channel 1.
    return this->*section.start + (this->*section.down) * x + static_cast<std::uint32_t>(e.y);
}

DA_KelZorvaMixerInterface::DA_KelZorvaMixerInterface() : DeviceAbstractionInterface("KelZorvaMixerDA")
{
    addMixerSections(*this);
    addUInt32Parameter({.id = MixerDirectOut, .name = "p_direct_out_post_fade", .min = 0, .max = 1, .defaultValue = 1});
    addInPort({.id = 17, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 18, .name = "m_out", .widthProperty = "stereo"});
    addOutPort({.id = 19, .name = "a_out", .widthProperty = "auxes"});
    addOutPort({.id = 20, .name = "g_out", .widthProperty = "groups"});
    addOutPort({.id = 21, .name = "o_out", .widthProperty = "channels"});
}

DA_KelZorvaAutoMixerInterface::DA_KelZorvaAutoMixerInterface() : DeviceAbstractionInterface("KelZorvaAutoMixerDA")
{
    addMixerSections(*this);
    addFloatParameter({.id = GsOffGain, .name = "p_gs_off_gain", .min = -40.0f, .max = 0.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels"});
    addBoolParameter({.id = GsAuto, .name = "p_gs_auto", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels"});
    addBoolParameter({.id = GsOverride, .name = "p_gs_override", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels"});
    // Speed and slope hold for the whole object and have no width, so sendParameter places them
    // from autoGlobal without looking at index.x.
    addFloatParameter({.id = GsSpeed, .name = "p_gs_speed", .min = 0.05f, .max = 10.0f, .defaultValue = 1.0f});
    addFloatParameter({.id = GsSlope, .name = "p_gs_slope", .min = 1.0f, .max = 2.0f, .defaultValue = 2.0f});
    addUInt32Parameter({.id = AutoDirectOut, .name = "p_direct_post_fade", .min = 0, .max = 1, .defaultValue = 1});
    addFloatParameter({.id = InpOn, .name = "p_inp_on", .flags = 1, .min = 0.0f, .max = 1.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels"});
    addInPort({.id = 23, .name = "i_in", .widthProperty = "channels"});
    addInPort({.id = 24, .name = "chain_in", .widthProperty = "masterslave"});
    addInPort({.id = 25, .name = "m_in", .widthProperty = "stereo"});
    addInPort({.id = 26, .name = "threshold_in", .widthProperty = "masterslave"});
    addOutPort({.id = 27, .name = "m_out", .widthProperty = "stereo"});
    addOutPort({.id = 28, .name = "a_out", .widthProperty = "auxes"});
    addOutPort({.id = 29, .name = "g_out", .widthProperty = "groups"});
    addOutPort({.id = 30, .name = "o_out", .widthProperty = "channels"});
    addOutPort({.id = 31, .name = "chain_out", .widthProperty = "masterslave"});
    addOutPort({.id = 32, .name = "threshold_out", .widthProperty = "masterslave"});
}

DA_KelZorvaMixer::DA_KelZorvaMixer(ryn::RynHost* host, std::int32_t id, std::string name,
                                   const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaMixerInterface(), context)
{
}

DA_KelZorvaMixer::~DA_KelZorvaMixer() = default;

void DA_KelZorvaMixer::initialize()
{
    DA_OAryn::initialize();
    layout_.read(*this);
}

// The base call at the end runs in every case, so an id or element that has no word still goes
// through it.
bool DA_KelZorvaMixer::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                     bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && id >= 0 && id < static_cast<std::int32_t>(kMixerWord.size())) {
        // Id 15 belongs to no section and is taken out before sectionWord, which would find
        // nothing for it. Its word exists in the layout at all times but is written only when
        // directOut is set.
        if (id == MixerDirectOut) {
            if (layout_.directOut != 0)
                writeEncoded(*this, layout_.direct, id, MixerEncoding::Selector, index, false);
        } else if (const auto word = layout_.sectionWord(id, index)) {
            writeEncoded(*this, *word, id, kEncoding[static_cast<std::size_t>(id)], index, false);
        }
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaMixer::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    return mixerConfig(*this, instanceName, false);
}

DA_KelZorvaAutoMixer::DA_KelZorvaAutoMixer(ryn::RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaAutoMixerInterface(), context)
{
}

DA_KelZorvaAutoMixer::~DA_KelZorvaAutoMixer() = default;

void DA_KelZorvaAutoMixer::initialize()
{
    DA_OAryn::initialize();
    layout_.read(*this);
    // Gives one zero to each channel and drops the old contents, so values from an earlier layout
    // do not survive a second initialize.
    meterBlock().assign(layout_.channels, 0.0f);
}

bool DA_KelZorvaAutoMixer::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                         bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && id >= 0 && id < static_cast<std::int32_t>(kAutoMixerWord.size())) {
        const std::uint32_t offset = kAutoMixerWord[static_cast<std::size_t>(id)];
        std::optional<std::uint32_t> word;
        // The word stays empty when no branch fits, as with a channel beyond the count or a
        // direct-out selector while directOut is zero, and nothing is written then. For channel 1,
        // p_gs_override goes to autoPerChannel + 3 * 1 + 2.
        if (id <= GrpMute)
            word = layout_.sectionWord(id, index);
        else if (id == AutoDirectOut && layout_.directOut != 0)
            word = layout_.direct;
        else if ((id == GsOffGain || id == GsAuto || id == GsOverride) && below(index.x, layout_.channels))
            word = layout_.autoPerChannel + 3 * static_cast<std::uint32_t>(index.x) + offset;
        else if (id == GsSpeed || id == GsSlope)
            word = layout_.autoGlobal + offset;
        if (word)
            writeEncoded(*this, *word, id, kEncoding[static_cast<std::size_t>(id)], index, true);
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaAutoMixer::poll(std::uint32_t)
{
    pollMeterBlock();
}

// Takes one channel's value from the mirror into p_inp_on. The sign is tested before the cast to
// size_t, and when meterWord yields nothing the parameter keeps its value.
void DA_KelZorvaAutoMixer::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    if (controlId != InpOn || index.x < 0)
        return;
    if (const auto on = zorvawords::meterWord(meterBlock(), static_cast<std::size_t>(index.x)))
        setParameterValue(InpOn, static_cast<double>(*on), index);
}

XModel::DspObjectConfig DA_KelZorvaAutoMixer::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    return mixerConfig(*this, instanceName, true);
}

} // namespace zorva
