/*
 * Describes four equalizers and maps their parameters to words of DSP objects 1002, 1030 and 1031.
 * Each has an interface that declares the parameters, a table that gives the encoding and word for
 * each id, and a device class that joins the two in sendParameter(). The band or element count is
 * cached in the device by both initialize() and configure(), because the word positions of three
 * of the layouts or the size given to the DSP depend on it. Words are written once the address is
 * resolved, while the base class sees every parameter unless an exception comes first.
 */
#include "Ryn/ZorvaDA/DA_KelZorvaEqualizers.h"

#include "Address/LocalObjectAddress.h"
#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"
#include "Structure/Object/ModelObject.h"
#include "ParameterCore/ParameterBase.h"

namespace zorva {

namespace {

using zorvada::Control;
using zorvada::Encoding;

// By id: frequency, gain, quality, type, bypass, width, asymmetry, slope.
constexpr std::array<Control, 8> kBiQuadControls = {{
    {Encoding::Float, 0},
    {Encoding::Float, 1},
    {Encoding::Float, 2},
    {Encoding::UInt, 3},
    {Encoding::IntFlag, 4},
    {Encoding::Float, 5},
    {Encoding::UInt, 6},
    {Encoding::UInt, 7},
}};
// Together with the band count this places a value at (channel * bands + band) * 8 + table word.
// With 4 bands, the gain of channel 1, band 2 is at (1 * 4 + 2) * 8 + 1 = 49.
constexpr std::uint32_t kBiQuadWordsPerBand = 8;

// By id: frequency, gain, quality, type, bypass.
constexpr std::array<Control, 5> kBankControls = {{
    {Encoding::Float, 0},
    {Encoding::Float, 1},
    {Encoding::Float, 2},
    {Encoding::UInt, 3},
    {Encoding::IntFlag, 4},
}};
// Five, as a section here has no width, asymmetry or slope. With 3 elements, the type of set 1,
// element 2 is at (1 * 3 + 2) * 5 + 3 = 28.
constexpr std::uint32_t kBankWordsPerElement = 5;

// By id: master bypass, then per band frequency, gain, quality, type,
// bypass, width, asymmetry, slope.
constexpr std::array<Control, 9> kProControls = {{
    {Encoding::FloatFlag, 0},
    {Encoding::Float, 1},
    {Encoding::Float, 2},
    {Encoding::Float, 3},
    {Encoding::UInt, 4},
    {Encoding::IntFlag, 5},
    {Encoding::Float, 6},
    {Encoding::UInt, 7},
    {Encoding::Float, 8},
}};
// One less than the length of the table, because the master bypass at word 0 is not repeated for
// each band. The table's words 1 to 8 are those of band 0; band 1 has its frequency at 1 + 8 = 9
// and its slope at 8 + 8 = 16.
constexpr std::uint32_t kProWordsPerBand = 8;
// Passed on to the object as it stands; its meaning is the object's.
constexpr float kProSecondVar = 3.0f;

// By id: band gain, bypass, flat, selectivity.
constexpr std::array<Control, 4> kGraphicControls = {{
    {Encoding::Float, 0},
    {Encoding::FloatFlag, 1},
    {Encoding::FloatFlag, 2},
    {Encoding::Float, 3},
}};
// The one graphic control with a word for each band, so sendParameter() has to tell it from the
// other three.
constexpr std::int32_t kGraphicGain = 0;
// The one control whose write also changes other parameters, through flattenBands().
constexpr std::int32_t kGraphicFlat = 2;

// The band count of the three equalizers, read after the address.
std::uint32_t bandsOf(ryn::DA_OAryn& da)
{
    // The fallback of 1 is the same number the interfaces declare for "bands".
    return zorvada::uintProperty(da, "bands", 1);
}

} // namespace

// Each parameter is a grid with the channel as x and the band as y, the order that StrideGrid in
// sendParameter() builds on. Ids 0 to 7 are also the positions in kBiQuadControls, so ids and
// table must change together; the ports take the ids after them.
DA_KelZorvaBiQuadEqualizerInterface::DA_KelZorvaBiQuadEqualizerInterface()
    : DeviceAbstractionInterface("KelZorvaBiQuadEqualizerDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["bands"] = XModel::AnyValue(1u);
    addInPort({.id = 9, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 10, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 1000.0f,
                       .widthProperty = "channels", .heightProperty = "bands"});
    addFloatParameter({.id = 1, .name = "p_gain", .min = -60.0f, .max = 20.0f, .defaultValue = 0.21f,
                       .widthProperty = "channels", .heightProperty = "bands"});
    addFloatParameter({.id = 2, .name = "p_quality", .min = 0.1f, .max = 116.0f, .defaultValue = 0.7f,
                       .widthProperty = "channels", .heightProperty = "bands"});
    addUInt32Parameter({.id = 3, .name = "p_type", .min = 0, .max = 27, .defaultValue = 0, .widthProperty = "channels",
                        .heightProperty = "bands"});
    addBoolParameter({.id = 4, .name = "p_bypass", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "channels", .heightProperty = "bands"});
    addFloatParameter({.id = 5, .name = "p_width", .min = 0.01f, .max = 4.0f, .defaultValue = 1.0f,
                       .widthProperty = "channels", .heightProperty = "bands"});
    addUInt32Parameter({.id = 6, .name = "p_asymmetry", .min = 0, .max = 1, .defaultValue = 0,
                        .widthProperty = "channels", .heightProperty = "bands"});
    // A whole number here, matching the UInt entry in the table; the ProEqualizer declares its
    // slope as a float and encodes it as one.
    addUInt32Parameter({.id = 7, .name = "p_slope", .min = 6, .max = 15, .defaultValue = 6, .widthProperty = "channels",
                        .heightProperty = "bands"});
}

DA_KelZorvaBiQuadEqualizer::DA_KelZorvaBiQuadEqualizer(ryn::RynHost* host, std::int32_t id, std::string name,
                                                       const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaBiQuadEqualizerInterface(), context)
{
}

DA_KelZorvaBiQuadEqualizer::~DA_KelZorvaBiQuadEqualizer() = default;

void DA_KelZorvaBiQuadEqualizer::initialize()
{
    DA_OAryn::initialize();
    // Kept because each write needs it as the row stride. A later change of "bands" does not move
    // the words until this method or configure() runs again.
    bands_ = bandsOf(*this);
}

bool DA_KelZorvaBiQuadEqualizer::sendParameter(XModel::DAParameterBase& control,
                                               const XModel::DAParameterIndex& index, bool force)
{
    // Before the address is known there is no place to write to, so just the base class handles
    // the parameter.
    if (isAddressResolved())
        zorvada::sendControl(*this, kBiQuadControls, control, index,
                             zorvada::StrideGrid{bands_, kBiQuadWordsPerBand});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaBiQuadEqualizer::configure(const std::string& instanceName,
                                                              const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1002);
    // Read again here so that the count given to the DSP and the stride of later writes are the
    // same number, whichever of configure() and initialize() runs first.
    bands_ = bandsOf(*this);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("Mode", XModel::Variant(6));
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(bands_)));
    return config;
}

// The parameters are laid out by sets and elements while the ports are as wide as "channels", so
// the two widths can differ: 8 channels with 1 set still have a single row of sections.
DA_KelZorvaBiQuadParameterInterface::DA_KelZorvaBiQuadParameterInterface()
    : DeviceAbstractionInterface("KelZorvaBiQuadParameterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["elements"] = XModel::AnyValue(1u);
    properties["sets"] = XModel::AnyValue(1u);
    addInPort({.id = 6, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 7, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 1000.0f,
                       .widthProperty = "sets", .heightProperty = "elements"});
    addFloatParameter({.id = 1, .name = "p_gain", .min = -18.0f, .max = 18.0f, .defaultValue = 0.0f,
                       .widthProperty = "sets", .heightProperty = "elements"});
    addFloatParameter({.id = 2, .name = "p_quality", .min = 0.1f, .max = 116.0f, .defaultValue = 0.7f,
                       .widthProperty = "sets", .heightProperty = "elements"});
    addUInt32Parameter({.id = 3, .name = "p_type", .min = 0, .max = 15, .defaultValue = 0, .widthProperty = "sets",
                        .heightProperty = "elements"});
    addBoolParameter({.id = 4, .name = "p_bypass", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "sets", .heightProperty = "elements"});
}

DA_KelZorvaBiQuadParameter::DA_KelZorvaBiQuadParameter(ryn::RynHost* host, std::int32_t id, std::string name,
                                                       const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaBiQuadParameterInterface(), context)
{
}

DA_KelZorvaBiQuadParameter::~DA_KelZorvaBiQuadParameter() = default;

void DA_KelZorvaBiQuadParameter::initialize()
{
    DA_OAryn::initialize();
    // The row stride for sendParameter(). A wrong count would leave set 0 in place but shift each
    // later set: at 3 elements set 1 starts at word 15, at 4 elements at word 20.
    elements_ = zorvada::uintProperty(*this, "elements", 1);
}

bool DA_KelZorvaBiQuadParameter::sendParameter(XModel::DAParameterBase& control,
                                               const XModel::DAParameterIndex& index, bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kBankControls, control, index,
                             zorvada::StrideGrid{elements_, kBankWordsPerElement});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaBiQuadParameter::configure(const std::string& instanceName,
                                                              const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1002);
    elements_ = zorvada::uintProperty(*this, "elements", 1);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    // The mode follows the number of sets and not that of channels: 1 set gives mode 3, 2 or more
    // give mode 0. A count of 0 also falls under mode 3.
    config.setProperty("Mode", XModel::Variant(zorvada::uintProperty(*this, "sets", 1) < 2 ? 3 : 0));
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(elements_)));
    return config;
}

// The bands run along x, as there is no channel dimension: one set of values serves all channels.
// The master bypass has no width, being a single value for the object.
DA_KelZorvaProEqualizerInterface::DA_KelZorvaProEqualizerInterface()
    : DeviceAbstractionInterface("KelZorvaProEqualizerDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["bands"] = XModel::AnyValue(1u);
    properties["sets"] = XModel::AnyValue(1u);
    properties["crossfade"] = XModel::AnyValue(0.005f);
    addInPort({.id = 10, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 11, .name = "o_out", .widthProperty = "channels"});
    addBoolParameter({.id = 0, .name = "p_master_bypass", .min = false, .max = true, .defaultValue = false});
    addFloatParameter({.id = 1, .name = "p_frequency", .min = 20.0f, .max = 20000.0f, .defaultValue = 1000.0f,
                       .widthProperty = "bands"});
    addFloatParameter({.id = 2, .name = "p_gain", .min = -60.0f, .max = 20.0f, .defaultValue = 0.21f,
                       .widthProperty = "bands"});
    addFloatParameter({.id = 3, .name = "p_quality", .min = 0.1f, .max = 116.0f, .defaultValue = 0.7f,
                       .widthProperty = "bands"});
    addUInt32Parameter({.id = 4, .name = "p_type", .min = 0, .max = 27, .defaultValue = 0, .widthProperty = "bands"});
    addBoolParameter({.id = 5, .name = "p_bypass", .min = false, .max = true, .defaultValue = false,
                      .widthProperty = "bands"});
    addFloatParameter({.id = 6, .name = "p_width", .min = 0.01f, .max = 4.0f, .defaultValue = 1.0f,
                       .widthProperty = "bands"});
    addUInt32Parameter({.id = 7, .name = "p_asymmetry", .min = 0, .max = 1, .defaultValue = 0,
                        .widthProperty = "bands"});
    addFloatParameter({.id = 8, .name = "p_slope", .min = 6.0f, .max = 15.0f, .defaultValue = 6.0f,
                       .widthProperty = "bands"});
}

DA_KelZorvaProEqualizer::DA_KelZorvaProEqualizer(ryn::RynHost* host, std::int32_t id, std::string name,
                                                 const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaProEqualizerInterface(), context)
{
}

DA_KelZorvaProEqualizer::~DA_KelZorvaProEqualizer() = default;

void DA_KelZorvaProEqualizer::initialize()
{
    DA_OAryn::initialize();
    bands_ = bandsOf(*this);
}

bool DA_KelZorvaProEqualizer::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                            bool force)
{
    // The band is the x index, so a plain stride is enough and bands_ plays no part in the
    // position; it is needed for the configuration only.
    if (isAddressResolved())
        zorvada::sendControl(*this, kProControls, control, index,
                             zorvada::StrideX{kProWordsPerBand});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaProEqualizer::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1031);
    bands_ = bandsOf(*this);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("Mode", XModel::Variant(0));
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(bands_)));
    XModel::Variant::Block vars;
    // The property is in seconds and the object takes milliseconds, so the default 0.005 goes out
    // as 5.
    zorvada::appendFloat(vars, zorvada::floatProperty(*this, "crossfade", 0.005f) * 1000.0f);
    // The block holds bare floats without names, so their order counts: the crossfade first, then
    // this value.
    zorvada::appendFloat(vars, kProSecondVar);
    config.setProperty("AdditionalVars", XModel::Variant(vars));
    return config;
}

// The gain is declared for each channel and band although the object holds one gain a band;
// sendParameter() folds the channels together. Bypass, flat and selectivity are single values.
DA_KelZorvaGraphicEqualizerInterface::DA_KelZorvaGraphicEqualizerInterface()
    : DeviceAbstractionInterface("KelZorvaGraphicEqualizerDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["bands"] = XModel::AnyValue(1u);
    addInPort({.id = 5, .name = "i_in", .widthProperty = "channels"});
    addOutPort({.id = 6, .name = "o_out", .widthProperty = "channels"});
    addFloatParameter({.id = 0, .name = "p_gain", .min = -12.0f, .max = 12.0f, .defaultValue = 0.0f,
                       .widthProperty = "channels", .heightProperty = "bands"});
    // Starts as on, unlike the bypass parameters of the other equalizers here.
    addBoolParameter({.id = 1, .name = "p_bypass", .min = false, .max = true, .defaultValue = true});
    addBoolParameter({.id = 2, .name = "p_flat", .min = false, .max = true, .defaultValue = false});
    addFloatParameter({.id = 3, .name = "p_selectivity", .min = 1.0f, .max = 1.5f, .defaultValue = 1.0f});
}

DA_KelZorvaGraphicEqualizer::DA_KelZorvaGraphicEqualizer(ryn::RynHost* host, std::int32_t id, std::string name,
                                                         const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaGraphicEqualizerInterface(), context)
{
}

DA_KelZorvaGraphicEqualizer::~DA_KelZorvaGraphicEqualizer() = default;

void DA_KelZorvaGraphicEqualizer::initialize()
{
    DA_OAryn::initialize();
    bands_ = bandsOf(*this);
}

bool DA_KelZorvaGraphicEqualizer::sendParameter(XModel::DAParameterBase& control,
                                                const XModel::DAParameterIndex& index, bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved()) {
        // The band gains are shared by the channels: only the band counts.
        zorvada::sendControl(*this, kGraphicControls, control, index,
                             [this, id](std::uint32_t k, const XModel::DAParameterIndex& at) {
                                 // The gains fill words 0 to bands_ - 1 and the single controls,
                                 // numbered from 1, follow them, hence the - 1. With 10 bands,
                                 // bypass is at 10, flat at 11 and selectivity at 12. Since x is
                                 // ignored, band 3 of channel 0 and of channel 1 both go to word
                                 // 3, and the later write stays.
                                 return id == kGraphicGain ? static_cast<std::uint32_t>(at.y) : bands_ + k - 1;
                             });
        // The flat word itself has been handed over by now. Switching flat off leaves the gains as
        // they are; the earlier ones are not kept anywhere here.
        if (id == kGraphicFlat && elementValue<bool>(control, index))
            flattenBands();
    }
    // Not reached when flattenBands() throws, so the base class does not see that write of flat.
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaGraphicEqualizer::flattenBands()
{
    // The pointer form of the cast gives null when the parent is of another type, which the next
    // check turns into the exception.
    auto* po = dynamic_cast<XModel::ModelObject*>(&parentPO());
    if (po == nullptr)
        throw XModel::ParentPoNotSetException();
    // Counts from 1 because the children are named from "Band-1", while the y index of the gain
    // words starts at 0. A count of 0 does nothing.
    for (std::uint32_t i = 1; i <= bands_; ++i) {
        XModel::ModelObject& band = po->findChild("Band-" + std::to_string(i), XModel::kAdministratorAddress);
        XModel::ParameterBase* gain = band.findParameter("Gain", false, XModel::kAdministratorAddress);
        // Goes through the parent's parameter and not straight to the gain words, so the model
        // shows the flat curve too.
        gain->setFromAnyValue(XModel::AnyValue(0.0), XModel::kAdministratorAddress, {.notify = true, .force = true});
    }
}

XModel::DspObjectConfig DA_KelZorvaGraphicEqualizer::configure(const std::string& instanceName,
                                                               const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1030);
    // Besides sizing the object, this count fixes where bypass, flat and selectivity lie, so it
    // has to agree with what sendParameter() uses.
    bands_ = bandsOf(*this);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("Mode", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "mode", 0))));
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(bands_)));
    return config;
}

} // namespace zorva
