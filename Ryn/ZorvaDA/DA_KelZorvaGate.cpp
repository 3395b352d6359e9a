/*
 * Controls a noise gate object and reads back its meters. sendParameter converts each control to
 * one float and writes it, while threshold and manual open share a single word and are mirrored in
 * thresholds_ and manualOpen_. poll requests the meter block; updateMeters later reduces that
 * block to one value over all sets and uses the mirrors to correct the level while a set is forced
 * open. initialize must run first, since it resolves the address and sizes the block and both
 * mirrors.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaGate.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"

#include <array>
#include <limits>
#include <optional>

namespace zorva {

// The names of what the gate builds on, as its functions below use them.
using ryn::RynHost;
using ryn::XtpAddress;
using XModel::DspSettings;

namespace {

// The word of each parameter id: a control's word in the object, a meter's
// place in its set's pair of readable words.
constexpr std::array<std::uint32_t, 11> kWord = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 1};

// These values are the ids declared in the interface constructor and also the positions in kWord,
// so all three have to change together. ManualOpen maps to word 0, the same as Threshold.
enum : std::int32_t {
    Threshold = 0,
    Attack = 1,
    Release = 2,
    Hold = 3,
    Range = 4,
    Ratio = 5,
    Bypass = 6,
    LookAhead = 7,
    ManualOpen = 8,
    BelowThreshold = 9,
    Open = 10,
};

// Equal to the lowest p_threshold, so every signal in the declared range counts as above it. The
// 120.0 in updateMeters is the same number with its sign turned and must follow any change.
constexpr float kForcedOpenThreshold = -120.0f;

// Only grows: new elements are value-initialised, existing ones stay, and a shorter length is
// ignored.
template <class T>
void growTo(std::vector<T>& v, std::size_t n)
{
    if (v.size() < n)
        v.resize(n);
}

} // namespace

// The controls are "sets" wide, but the two meters have no width property: they hold one value for
// the whole gate, which is why updateMeters takes the highest over the sets.
DA_KelZorvaGateInterface::DA_KelZorvaGateInterface() : DeviceAbstractionInterface("KelZorvaGateDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["sets"] = XModel::AnyValue(1u);
    properties["sidechain"] = XModel::AnyValue(0u);
    addInPort({.id = 12, .name = "i_in", .widthProperty = "channels"});
    addInPort({.id = 13, .name = "c_in"});
    addOutPort({.id = 14, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_threshold", .min = -120.0f, .max = 20.0f, .defaultValue = -60.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 1, .name = "p_attack_time", .min = 0.00002f, .max = 1.5f, .defaultValue = 0.02f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 2, .name = "p_release_time", .min = 0.001f, .max = 3.0f, .defaultValue = 0.05f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 3, .name = "p_hold_time", .min = 0.0f, .max = 3.0f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 4, .name = "p_range", .min = 0.0f, .max = 70.0f, .defaultValue = 4.0f,
                       .widthProperty = "sets"});
    addFloatParameter({.id = 5, .name = "p_ratio", .min = 0.0f, .max = 100.0f, .defaultValue = 100.0f,
                       .widthProperty = "sets"});
    addBoolParameter({.id = 6, .name = "p_bypass", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "sets"});
    addFloatParameter({.id = 7, .name = "p_look_ahead_time", .min = 0.0f, .max = 0.1f, .defaultValue = 0.0f,
                       .widthProperty = "sets"});
    addBoolParameter({.id = 8, .name = "p_manual_open", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "sets"});
    addFloatParameter({.id = 9, .name = "p_below_threshold", .flags = 1, .min = -30.0f, .max = 20.0f,
                       .defaultValue = 0.0f});
    addBoolParameter({.id = 10, .name = "p_open", .flags = 1, .min = false, .max = true, .defaultValue = false});
}

DA_KelZorvaGate::DA_KelZorvaGate(RynHost* host, std::int32_t id, std::string name,
                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaGateInterface(), context)
{
}

DA_KelZorvaGate::~DA_KelZorvaGate() = default;

void DA_KelZorvaGate::initialize()
{
    DA_OAryn::initialize();
    const unsigned sets = ryn::typedProperty(*this, "sets", XModel::AnyValue(1u), 5).as<unsigned int>();
    // Two floats per set, the level at 2 * i and the open state at 2 * i + 1. Running initialize
    // again clears this block and both mirrors, until new values are polled and sent.
    meterBlock().assign(2 * static_cast<std::size_t>(sets), 0.0f);
    thresholds_.assign(sets, 0.0f);
    manualOpen_.assign(sets, false);
}

bool DA_KelZorvaGate::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                    bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && id >= 0 && id < static_cast<std::int32_t>(kWord.size())) {
        XtpAddress target = address();
        target.offset = 4 * kWord[static_cast<std::size_t>(id)];
        const auto x = static_cast<std::size_t>(index.x);
        std::optional<float> word;
        switch (id) {
        // Either control rewrites the shared word, so the other one's value is fetched from its
        // stored parameter. With a threshold of -40, switching manual open on writes -120 and
        // switching it off writes -40 again. A threshold moved while the gate is forced open is
        // remembered, but the word stays at -120.
        case Threshold:
        case ManualOpen: {
            // The word joins both controls: the one set is in hand.
            const auto threshold =
                static_cast<float>((id == Threshold ? control : parameter(Threshold)).getAsDouble(index));
            // The index may lie past the sets known at initialize, so the mirror is enlarged
            // before it is written.
            growTo(thresholds_, x + 1);
            thresholds_[x] = threshold;
            const bool open = id == ManualOpen ? elementValue<bool>(control, index)
                                               : typedParameter<bool>(ManualOpen).getValue(index);
            growTo(manualOpen_, x + 1);
            manualOpen_[x] = open;
            word = open ? kForcedOpenThreshold : threshold;
            break;
        }
        case Attack:
        case Release:
        case Hold:
        case LookAhead:
            // Seconds to milliseconds: the default attack of 0.02 goes out as 20.
            word = elementValue<float>(control, index) * 1000.0f;
            break;
        case Range:
        case Ratio:
            word = elementValue<float>(control, index);
            break;
        case Bypass:
            word = elementValue<bool>(control, index) ? 1.0f : 0.0f;
            break;
        // The meters have entries in kWord too, but leave word empty, so nothing is written for
        // them and only the base call below runs.
        default:
            break;
        }
        // A failed write is logged where its answer arrives (sendFloats).
        if (word)
            (void)sendFloats(target, &*word, 1);
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaGate::poll(std::uint32_t)
{
    pollMeterBlock();
}

void DA_KelZorvaGate::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    if (controlId != BelowThreshold && controlId != Open)
        return;
    const std::vector<float>& block = meterBlock();
    const std::uint32_t word = kWord[static_cast<std::size_t>(controlId)];
    // Stays in place if there is no set to read. The level then ends at the parameter's minimum of
    // -30, and the open state is false because this is not 1.0.
    float level = std::numeric_limits<float>::lowest();
    for (std::size_t i = 0; i < manualOpen_.size(); ++i) {
        const std::size_t at = 2 * i + word;
        // growTo can make manualOpen_ longer than the set count while the meter block keeps its
        // size, so the loop stops at the block's end.
        if (at >= block.size())
            break;
        float v = block[at];
        // While forced open, the object measures against -120 instead of the user's threshold, and
        // the difference is taken off. With a threshold of -40, a reading of 75 becomes 75 - 80 =
        // -5. This happens per set, before the maximum is taken.
        if (controlId == BelowThreshold && manualOpen_[i])
            v = v - (thresholds_[i] + 120.0f);
        if (v > level)
            level = v;
    }
    if (controlId == BelowThreshold) {
        setParameterValue(BelowThreshold, static_cast<double>(level), index);
        return;
    }
    XModel::DAParameter<bool>& open = typedParameter<bool>(Open);
    // Open only at exactly 1.0, so one open set is enough as long as no other reads higher. The
    // result of setValue becomes the force argument, and sendParameter writes no word for this id
    // but hands the state to the base class.
    const bool changed = open.setValue(level == 1.0f, index);
    sendParameter(open, index, changed);
}

XModel::DspObjectConfig DA_KelZorvaGate::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4006);
    config.setProperty("NumElements", XModel::Variant(1));
    const unsigned channels = ryn::typedProperty(*this, "channels", XModel::AnyValue(1u), 5).as<unsigned int>();
    for (unsigned i = 0; i < channels; ++i) {
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
    }
    // The property must hold an unsigned value; a signed 1 makes typedProperty throw. Mode
    // receives the number itself, not just on or off.
    const unsigned sidechain = ryn::typedProperty(*this, "sidechain", XModel::AnyValue(0u), 5).as<unsigned int>();
    config.setProperty("Mode", XModel::Variant(static_cast<int>(sidechain)));
    // The sidechain takes the input index after the last channel: with two channels the inputs are
    // 0, 1, 2 and the outputs 0, 1.
    if (sidechain != 0)
        config.InputBuffers.push_back(static_cast<std::int32_t>(channels));
    return config;
}

} // namespace zorva
