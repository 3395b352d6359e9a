#include "Ryn/ZorvaDA/DA_KelZorvaFilters.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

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
constexpr std::uint32_t kIirWordsPerBand = 5;
constexpr unsigned kIirWideSlope = 20;

// By id: frequency, phase, bypass.
constexpr std::array<Control, 3> kPhaseControls = {{
    {Encoding::Float, 0},
    {Encoding::Float, 1},
    {Encoding::FloatFlag, 2},
}};
constexpr std::uint32_t kPhaseWordsPerChannel = 3;

} // namespace

DA_KelZorvaCrossoverInterface::DA_KelZorvaCrossoverInterface() : DeviceAbstractionInterface("KelZorvaCrossoverDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort(9, "i_in", "channels", "", 0);
    addOutPort(10, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_gain", 0, -100.0f, 24.0f, 0.0f, 1, 1, "channels", "");
    addBoolParameter(1, "p_polarity", 0, false, true, false, 1, 1, "channels", "");
    addFloatParameter(2, "p_hp_frequency", 0, 16.0f, 20000.0f, 16.0f, 1, 1, "channels", "");
    addUInt32Parameter(3, "p_hp_slope", 0, 0, 19, 0, 1, 1, "channels", "");
    addBoolParameter(4, "p_hp_bypass", 0, false, true, true, 1, 1, "channels", "");
    addFloatParameter(5, "p_lp_frequency", 0, 16.0f, 20000.0f, 20000.0f, 1, 1, "channels", "");
    addUInt32Parameter(6, "p_lp_slope", 0, 0, 19, 0, 1, 1, "channels", "");
    addBoolParameter(7, "p_lp_bypass", 0, false, true, true, 1, 1, "channels", "");
}

DA_KelZorvaCrossover::DA_KelZorvaCrossover(RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaCrossoverInterface(), context)
{
}

DA_KelZorvaCrossover::~DA_KelZorvaCrossover() = default;

bool DA_KelZorvaCrossover::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                         bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kCrossoverControls, static_cast<std::int32_t>(control.getId()), index,
                             zorvada::StrideX{kCrossoverWordsPerChannel});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaCrossover::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4008);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("NumElements", XModel::Variant(1));
    return config;
}

DA_KelZorvaFirFilterInterface::DA_KelZorvaFirFilterInterface() : DeviceAbstractionInterface("KelZorvaFirFilterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort(5, "i_in", "channels", "", 0);
    addOutPort(6, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_frequency", 0, 20.0f, 20000.0f, 1000.0f, 1, 1, "channels", "");
    addUInt32Parameter(1, "p_type", 0, 0, 1, 0, 1, 1, "channels", "");
    addUInt32Parameter(2, "p_slope", 0, 0, 2, 0, 1, 1, "channels", "");
    addBoolParameter(3, "p_bypass", 0, false, true, true, 1, 1, "channels", "");
}

DA_KelZorvaFirFilter::DA_KelZorvaFirFilter(RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaFirFilterInterface(), context)
{
}

DA_KelZorvaFirFilter::~DA_KelZorvaFirFilter() = default;

bool DA_KelZorvaFirFilter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                         bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && id >= 0 && static_cast<std::size_t>(id) < kFirTypes.size()) {
        XModel::DAParameterBase& p = parameter(id);
        if (p.getType() != kFirTypes[static_cast<std::size_t>(id)])
            throw XModel::BadDAParameterTypeException(static_cast<std::uint32_t>(id));
        (void)p.getAnyValue(index);
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaFirFilter::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 2014);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "taps", 2))));
    return config;
}

DA_KelZorvaIIRFilterInterface::DA_KelZorvaIIRFilterInterface() : DeviceAbstractionInterface("KelZorvaIIRFilterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    properties["bands"] = XModel::AnyValue(1u);
    properties["maxslope"] = XModel::AnyValue(0u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort(6, "i_in", "channels", "", 0);
    addOutPort(7, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_frequency", 0, 20.0f, 20000.0f, 20.0f, 1, 1, "channels", "bands");
    addFloatParameter(1, "p_gain", 0, -128.0f, 20.0f, 0.0f, 1, 1, "channels", "bands");
    addUInt32Parameter(2, "p_slope", 0, 0, 10, 0, 1, 1, "channels", "bands");
    addBoolParameter(3, "p_polarity", 0, false, true, false, 1, 1, "channels", "bands");
    addBoolParameter(4, "p_bypass", 0, false, true, false, 1, 1, "channels", "bands");
}

DA_KelZorvaIIRFilter::DA_KelZorvaIIRFilter(RynHost* host, std::int32_t id, std::string name,
                                           const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaIIRFilterInterface(), context)
{
}

DA_KelZorvaIIRFilter::~DA_KelZorvaIIRFilter() = default;

void DA_KelZorvaIIRFilter::initialize()
{
    bands_ = zorvada::uintProperty(*this, "bands", 1);
    if (zorvada::uintProperty(*this, "maxslope", 0) == 1)
        typedParameter<unsigned int>(static_cast<std::int32_t>(parameterId("p_slope"))).setMax(kIirWideSlope);
    DA_OAryn::initialize();
}

bool DA_KelZorvaIIRFilter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                         bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kIirControls, static_cast<std::int32_t>(control.getId()), index,
                             zorvada::StrideGrid{bands_, kIirWordsPerBand});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaIIRFilter::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4010);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("NumElements", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "bands", 1))));
    config.setProperty("Mode", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "mode", 0))));
    const unsigned maxslope = zorvada::uintProperty(*this, "maxslope", 0);
    config.setProperty("AdditionalVars",
                       XModel::Variant(XModel::Variant::Block{static_cast<unsigned char>(maxslope & 0xFFu), 0, 0, 0}));
    return config;
}

DA_KelZorvaPhaseFilterInterface::DA_KelZorvaPhaseFilterInterface() : DeviceAbstractionInterface("KelZorvaPhaseFilterDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort(4, "i_in", "channels", "", 0);
    addOutPort(5, "o_out", "channels", "", 0);
    addFloatParameter(0, "p_frequency", 0, 20.0f, 20000.0f, 1000.0f, 1, 1, "channels", "");
    addFloatParameter(1, "p_phase", 0, 0.0f, 180.0f, 0.0f, 1, 1, "channels", "");
    addBoolParameter(2, "p_bypass", 0, false, true, true, 1, 1, "channels", "");
}

DA_KelZorvaPhaseFilter::DA_KelZorvaPhaseFilter(RynHost* host, std::int32_t id, std::string name,
                                               const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaPhaseFilterInterface(), context)
{
}

DA_KelZorvaPhaseFilter::~DA_KelZorvaPhaseFilter() = default;

bool DA_KelZorvaPhaseFilter::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                           bool force)
{
    if (isAddressResolved())
        zorvada::sendControl(*this, kPhaseControls, static_cast<std::int32_t>(control.getId()), index,
                             zorvada::StrideX{kPhaseWordsPerChannel});
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaPhaseFilter::configure(const std::string& instanceName, const DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 4009);
    zorvada::addChannelBuffers(config, zorvada::uintProperty(*this, "channels", 1));
    config.setProperty("NumElements", XModel::Variant(1));
    config.setProperty("Mode", XModel::Variant(0));
    return config;
}
