#include "Ryn/ZorvaDA/DA_KelZorvaMatrixMixer.h"

#include "Ryn/RynDACommon/DA_rynOAAudio.h"
#include "Ryn/ZorvaDA/DA_KelZorvaWords.h"

namespace zorva {

namespace {

constexpr std::int32_t kMatrixGain = 0;
constexpr std::uint32_t kMatrixGainWord = 0;
constexpr std::uint32_t kMatrixDbMode = 1;

} // namespace

DA_KelZorvaAdderInterface::DA_KelZorvaAdderInterface() : DeviceAbstractionInterface("KelZorvaAdderDA")
{
    properties["channels"] = XModel::AnyValue(1u);
    addInPort({.id = 1, .name = "ia_in", .widthProperty = "channels"});
    addInPort({.id = 2, .name = "ib_in", .widthProperty = "channels"});
    addOutPort({.id = 3, .name = "o_out", .widthProperty = "channels"});
}

DA_KelZorvaAdder::DA_KelZorvaAdder(ryn::RynHost* host, std::int32_t id, std::string name,
                                   const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaAdderInterface(), context)
{
}

DA_KelZorvaAdder::~DA_KelZorvaAdder() = default;

XModel::DspObjectConfig DA_KelZorvaAdder::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1000);
    const unsigned n = zorvada::uintProperty(*this, "channels", 1);
    // "ia_in" then "ib_in".
    for (unsigned i = 0; i < 2 * n; ++i)
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
    for (unsigned i = 0; i < n; ++i)
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
    return config;
}

DA_KelZorvaMatrixMixerInterface::DA_KelZorvaMatrixMixerInterface() : DeviceAbstractionInterface("KelZorvaMatrixMixerDA")
{
    properties["inputs"] = XModel::AnyValue(1u);
    properties["outputs"] = XModel::AnyValue(1u);
    properties["mode"] = XModel::AnyValue(0u);
    addInPort({.id = 2, .name = "i_in", .widthProperty = "inputs"});
    addOutPort({.id = 3, .name = "o_out", .widthProperty = "outputs"});
    addFloatParameter({.id = 0, .name = "p_gain", .min = 0.0f, .max = 1.0f, .defaultValue = 0.0f,
                       .widthProperty = "inputs", .heightProperty = "outputs"});
}

DA_KelZorvaMatrixMixer::DA_KelZorvaMatrixMixer(ryn::RynHost* host, std::int32_t id, std::string name,
                                               const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), DA_KelZorvaMatrixMixerInterface(), context)
{
}

DA_KelZorvaMatrixMixer::~DA_KelZorvaMatrixMixer() = default;

void DA_KelZorvaMatrixMixer::initialize()
{
    DA_OAryn::initialize();
    inputs_ = zorvada::uintProperty(*this, "inputs", 1);
    mode_ = zorvada::uintProperty(*this, "mode", 0);
    if (mode_ == kMatrixDbMode) {
        XModel::DAParameter<float>& gain = typedParameter<float>(static_cast<std::int32_t>(parameterId("p_gain")));
        gain.setMin(-128.0f);
        gain.setMax(0.0f);
        gain.setDefault(-128.0f);
    }
}

bool DA_KelZorvaMatrixMixer::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                           bool force)
{
    // An unchanged crosspoint that nobody forces is not written again.
    if (isAddressResolved() && force && static_cast<std::int32_t>(control.getId()) == kMatrixGain) {
        const float gain = parameterValue<float>(kMatrixGain, index);
        const std::uint32_t word =
            kMatrixGainWord + static_cast<std::uint32_t>(index.y) * inputs_ + static_cast<std::uint32_t>(index.x);
        zorvada::writeWord(*this, word, gain);
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

XModel::DspObjectConfig DA_KelZorvaMatrixMixer::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1014);
    config.setProperty("AdditionalVars", XModel::Variant(XModel::Variant::Block{0, 0, 0, 0}));
    config.setProperty("Mode", XModel::Variant(static_cast<int>(zorvada::uintProperty(*this, "mode", 0))));
    for (unsigned i = 0; i < zorvada::uintProperty(*this, "inputs", 1); ++i)
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
    for (unsigned i = 0; i < zorvada::uintProperty(*this, "outputs", 1); ++i)
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
    return config;
}

} // namespace zorva
