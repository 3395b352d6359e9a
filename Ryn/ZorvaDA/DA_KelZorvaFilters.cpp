/*
 * Declares four filter abstractions and connects each to its DSP object. Three of them follow one
 * pattern: a constexpr table gives the encoding and word of each parameter id, and sendParameter
 * passes it to zorvada::sendControl with a stride that picks the channel, or the channel and band.
 * The FIR filter only checks value types. In all four, sendParameter ends in the base class call,
 * and configure derives the buffers and settings from the properties alone. The IIR filter also
 * keeps state, the band count, which initialize must set before words are written.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaFilters.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace zorva {

namespace {

using zorvada::Control;
using zorvada::Encoding;

// By id: gain, polarity, high-pass frequency, slope, bypass, low-pass
// frequency, slope, bypass.
constexpr std::array<Control, 8> kCrossoverControls = {{
    {Encoding::Float, 0},
    {Encoding::FloatFlag, 1},
    {Encoding::Float, 2},
    {Encoding::UInt, 3},
    {Encoding::FloatFlag, 4},
    {Encoding::Float, 5},
    {Encoding::UInt, 6},
    {Encoding::FloatFlag, 7},
}};
// The distance in words between the same control of two neighbouring channels; it has to equal the
// number of entries in the table above. The low-pass frequency of channel 2 is word 2 * 8 + 5 =
// 21.
constexpr std::uint32_t kCrossoverWordsPerChannel = 8;

// The value type each FIR control must hold, by id: frequency, type,
// slope, bypass. Nothing is written.
constexpr std::array<unsigned, 4> kFirTypes = {6, 5, 5, 12};

// By id: frequency, gain, slope, polarity, bypass.
constexpr std::array<Control, 5> kIirControls = {{
    {Encoding::Float, 0},
    {Encoding::Float, 1},
    {Encoding::UInt, 2},
    {Encoding::IntFlag, 3},
    {Encoding::IntFlag, 4},
}};
// Bands lie next to each other within a channel, so a word is found at (channel * bands + band) *
// 5 + control. With four bands, the slope of channel 1, band 2 is word (4 + 2) * 5 + 2 = 32.
constexpr std::uint32_t kIirWordsPerBand = 5;
// Replaces the declared p_slope maximum of 10 when the "maxslope" property is 1.
constexpr unsigned kIirWideSlope = 20;

// By id: frequency, phase, bypass.
constexpr std::array<Control, 3> kPhaseControls = {{
    {Encoding::Float, 0},
    {Encoding::Float, 1},
    {Encoding::FloatFlag, 2},
}};
// As with the crossover, this must match the table's length: the bypass of channel 1 is word 1 * 3
// + 2 = 5.
constexpr std::uint32_t kPhaseWordsPerChannel = 3;

} // namespace

// Ids 0 to 7 are positions in kCrossoverControls, and the ports follow from 9, outside the table.
// Both filter halves start bypassed, with their corner frequencies at the outer ends of the range,
// so a new crossover filters nothing until a bypass is released.
DA_KelZorvaCrossoverInterface::DA_KelZorvaCrossoverInterface() : DeviceAbstractionInterface("KelZorvaCrossoverDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort({.id = 9, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 10, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_gain", .min = -100.0f, .max = 24.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels"});
    addBoolParameter({.id = 1, .name = "p_polarity", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels"});
    addFloatParameter({.id = 2, .name = "p_hp_frequency", .min = 16.0f, .max = 20000.0f, .defaultValue = 16.0f,
                       .widthProperty = "channels"});
    addUInt32Parameter({.id = 3, .name = "p_hp_slope", .min = 0, .max = 19, .defaultValue = 0,
                        .widthProperty = "channels"});
    addBoolParameter({.id = 4, .name = "p_hp_bypass", .min = false, .max = true, .defaultValue = true,
                      .widthProperty = "channels"});
    addFloatParameter({.id = 5, .name = "p_lp_frequency", .min = 16.0f, .max = 20000.0f, .defaultValue = 20000.0f,
                       .widthProperty = "channels"});
    addUInt32Parameter({.id = 6, .name = "p_lp_slope", .min = 0, .max = 19, .defaultValue = 0,
                        .widthProperty = "channels"});
    addBoolParameter({.id = 7, .name = "p_lp_bypass", .min = false, .max = true, .defaultValue = true,
                      .widthProperty = "channels"});
}

DA_KelZorvaCrossover::DA_KelZorvaCrossover(ryn::RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaCrossoverInterface(), context)
{
}

DA_KelZorvaCrossover::~DA_KelZorvaCrossover() = default;

bool DA_KelZorvaCrossover::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                         bool force)
{
    // The width of every control here is "channels", so the index's x selects a block of eight
    // words. An unresolved address skips the write but not the base call.
    if (isAddressResolved())
        zorvada::sendControl(*this, kCrossoverControls, control, index,
                             zorvada::StrideX{kCrossoverWordsPerChannel});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaCrossover::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4008);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    // One element whatever the channel count; the number of channels reaches the object only
    // through the buffer lists.
    config.setProperty("NumElements", XModel::Variant(1));
    return config;
}

// Ids 0 to 3 are positions in kFirTypes. A new control or another value type here has to be
// matched there, or sendParameter throws for it or leaves it unchecked.
DA_KelZorvaFirFilterInterface::DA_KelZorvaFirFilterInterface() : DeviceAbstractionInterface("KelZorvaFirFilterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort({.id = 5, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 6, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 1000.0f,
                       .widthProperty = "channels"});
    addUInt32Parameter({.id = 1, .name = "p_type", .min = 0, .max = 1, .defaultValue = 0, .widthProperty = "channels"});
    addUInt32Parameter({.id = 2, .name = "p_slope", .min = 0, .max = 2, .defaultValue = 0,
                        .widthProperty = "channels"});
    addBoolParameter({.id = 3, .name = "p_bypass", .min = false, .max = true, .defaultValue = true,
                      .widthProperty = "channels"});
}

DA_KelZorvaFirFilter::DA_KelZorvaFirFilter(ryn::RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaFirFilterInterface(), context)
{
}

DA_KelZorvaFirFilter::~DA_KelZorvaFirFilter() = default;

// Checks the abstraction's own parameter of the same id, not the control passed in. A mismatch
// throws before the base call, so the base class never sees that change. A matching value is read
// and dropped.
bool DA_KelZorvaFirFilter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                         bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    // The port ids 5 and 6 lie past the four-entry table and go straight to the base call. The
    // sign test comes first because the cast would turn a negative id into a huge index.
    if (isAddressResolved() && id >= 0 && static_cast<std::size_t>(id) < kFirTypes.size()) {
        XModel::DAParameterBase& p = parameter(id);
        if (p.getType() != kFirTypes[static_cast<std::size_t>(id)])
            throw XModel::BadDAParameterTypeException(static_cast<std::uint32_t>(id));
        (void)p.getAnyValue(index);
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaFirFilter::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 2014);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    // Here the element count is the number of taps, with 2 as the fallback, unlike the crossover
    // and the phase filter, which use a fixed 1.
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "taps", 2))));
    return config;
}

// Every control is a grid, "channels" wide and "bands" high, so an index has x for the channel and
// y for the band. The p_slope maximum given here is only the narrow one; initialize may raise it
// once the properties are known.
DA_KelZorvaIIRFilterInterface::DA_KelZorvaIIRFilterInterface() : DeviceAbstractionInterface("KelZorvaIIRFilterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["bands"] = XModel::AnyValue(1u);
    properties["maxslope"] = XModel::AnyValue(0u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort({.id = 6, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 7, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 20.0f,
                       .widthProperty = "channels", .heightProperty = "bands"});
    addFloatParameter({.id = 1, .name = "p_gain", .min = -128.0f, .max = 20.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels", .heightProperty = "bands"});
    addUInt32Parameter({.id = 2, .name = "p_slope", .min = 0, .max = 10, .defaultValue = 0, .widthProperty = "channels",
                        .heightProperty = "bands"});
    addBoolParameter({.id = 3, .name = "p_polarity", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels", .heightProperty = "bands"});
    addBoolParameter({.id = 4, .name = "p_bypass", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels", .heightProperty = "bands"});
}

DA_KelZorvaIIRFilter::DA_KelZorvaIIRFilter(ryn::RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaIIRFilterInterface(), context)
{
}

DA_KelZorvaIIRFilter::~DA_KelZorvaIIRFilter() = default;

// The order matters because sendParameter writes as soon as the address is resolved and takes its
// stride from bands_. With four bands, channel 1, band 0 is word 20; with bands_ still at its
// initial 1 it would land on word 5, which belongs to channel 0, band 1.
void DA_KelZorvaIIRFilter::initialize()
{
    bands_ = zorvada::uintProperty(*this, "bands", 1);
    // Only the exact value 1 widens the range; any other leaves the maximum at 10. The parameter
    // is looked up by name, so this does not depend on its id.
    if (zorvada::uintProperty(*this, "maxslope", 0) == 1)
        typedParameter<unsigned int>(static_cast<std::int32_t>(parameterId("p_slope"))).setMax(kIirWideSlope);
    DA_OAryn::initialize();
}

bool DA_KelZorvaIIRFilter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                         bool force)
{
    // The stride uses the band count stored by initialize, not the current property. A change of
    // "bands" therefore moves the words only after initialize has run again.
    if (isAddressResolved())
        zorvada::sendControl(*this, kIirControls, control, index,
                             zorvada::StrideGrid{bands_, kIirWordsPerBand});
    return DeviceAbstraction::sendParameter(control, index, force);
}

// Works from the properties alone, so it gives the same result before and after initialize. The
// band count becomes the element count, since each band is one filter section.
XModel::DspObjectConfig DA_KelZorvaIIRFilter::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4010);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "bands", 1))));
    config.setProperty("Mode", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "mode", 0))));
    const unsigned maxslope = zorvada::uintProperty(*this, "maxslope", 0);
    // A block of four bytes with the low byte of "maxslope" first: 1 becomes 1, 0, 0, 0. Higher
    // bits are cut off, so 256 would arrive as 0.
    config.setProperty("AdditionalVars",
                       XModel::Variant(XModel::Variant::Block{static_cast<unsigned char>(maxslope & 0xFFu), 0, 0, 0}));
    return config;
}

// Ids 0 to 2 are positions in kPhaseControls, one value per channel. The filter starts bypassed,
// with a phase of 0 at 1000.
DA_KelZorvaPhaseFilterInterface::DA_KelZorvaPhaseFilterInterface() : DeviceAbstractionInterface("KelZorvaPhaseFilterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort({.id = 4, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 5, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 1000.0f,
                       .widthProperty = "channels"});
    addFloatParameter({.id = 1, .name = "p_phase", .min = 0.0f, .max = 180.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels"});
    addBoolParameter({.id = 2, .name = "p_bypass", .min = false, .max = true, .defaultValue = true,
                      .widthProperty = "channels"});
}

DA_KelZorvaPhaseFilter::DA_KelZorvaPhaseFilter(ryn::RynHost* host, std::int32_t id, std::string name,
                                               const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaPhaseFilterInterface(), context)
{
}

DA_KelZorvaPhaseFilter::~DA_KelZorvaPhaseFilter() = default;

bool DA_KelZorvaPhaseFilter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                           bool force)
{
    // The same path as the crossover's, with blocks of three words: the phase of channel 2 is word
    // 2 * 3 + 1 = 7.
    if (isAddressResolved())
        zorvada::sendControl(*this, kPhaseControls, control, index,
                             zorvada::StrideX{kPhaseWordsPerChannel});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaPhaseFilter::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4009);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("NumElements", XModel::Variant(1));
    // Mode is fixed at 0, as this filter declares no mode property; "channels" is the only
    // property that changes the result.
    config.setProperty("Mode", XModel::Variant(0));
    return config;
}

} // namespace zorva
