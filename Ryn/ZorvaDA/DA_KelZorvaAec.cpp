#include "Ryn/ZorvaDA/DA_KelZorvaAec.h"

#include "Ryn/ZorvaDA/ZorvaWords.h"

#include "Ryn/AecVoipDeclarations/DA_KelZorvaAecInterface.h"

#include <array>

namespace zorva {

namespace {

// Control ids 0 to 5 are a channel's words in id order.
constexpr std::array<std::uint32_t, 6> kAecWord = {0, 1, 2, 3, 4, 5};
constexpr std::uint32_t kChannelStride = 6;

enum : std::int32_t {
    Erl = 7,
    Erle = 8,
    Active = 9,
};

} // namespace

DA_KelZorvaAec::DA_KelZorvaAec(ryn::RynHost* host, std::int32_t id, std::string name,
                               const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), zorva::DA_KelZorvaAecInterface(), context)
{
}

DA_KelZorvaAec::~DA_KelZorvaAec() = default;

void DA_KelZorvaAec::initialize()
{
    DA_OAryn::initialize();
    meterBlock().assign(static_cast<std::size_t>(zorvawords::count(*this, "channels", 1)) *
                            static_cast<std::size_t>(metersPerChannel_),
                        0.0f);
}

bool DA_KelZorvaAec::sendParameter(XModel::DAParameterBase& control, const XModel::DAParameterIndex& index,
                                   bool force)
{
    const auto id = static_cast<std::int32_t>(control.getId());
    if (isAddressResolved() && id >= 0 && id < static_cast<std::int32_t>(kAecWord.size())) {
        const float value = parameterValue<float>(id, index);
        ryn::XtpAddress target = address();
        target.offset = 4 * (kAecWord[static_cast<std::size_t>(id)] + kChannelStride * static_cast<std::uint32_t>(index.x));
        (void)sendAecFloats(target, &value, 1);
    }
    return DeviceAbstraction::sendParameter(control, index, force);
}

void DA_KelZorvaAec::poll(std::uint32_t)
{
    pollMeterBlock(ryn::XtpMessageId::AecRead);
}

void DA_KelZorvaAec::updateMeters(std::int32_t controlId, const XModel::DAParameterIndex& index)
{
    if ((controlId != Erl && controlId != Erle && controlId != Active) || index.x < 0)
        return;
    const std::size_t base = static_cast<std::size_t>(metersPerChannel_) * static_cast<std::size_t>(index.x);
    if (controlId == Active) {
        XModel::DAParameter<bool>& active = typedParameter<bool>(Active);
        // A channel that the mirror does not cover keeps what it shows.
        const auto word = zorvawords::meterWord(meterBlock(), base + 2);
        if (!word)
            return;
        // A NaN is not 0.0 either: it counts as active.
        const bool changed = active.setValue(!(*word == 0.0f), index);
        sendParameter(active, index, changed);
        return;
    }
    const std::size_t at = base + (controlId == Erl ? 0 : 1);
    if (const auto word = zorvawords::meterWord(meterBlock(), at))
        setParameterValue(static_cast<std::uint32_t>(controlId), static_cast<double>(*word), index);
}

XModel::DspObjectConfig DA_KelZorvaAec::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 5000);
    const unsigned channels = zorvawords::count(*this, "channels", 1);
    // Each channel's signal and reference, by their indices in the port
    // list: the signal inputs of every channel come first, then the
    // references. Pairs of neighbouring indices would name only signal
    // inputs past one channel and leave every reference unconnected.
    for (unsigned c = 0; c < channels; ++c) {
        config.InputBuffers.push_back(static_cast<std::int32_t>(c));
        config.InputBuffers.push_back(static_cast<std::int32_t>(channels + c));
    }
    for (unsigned i = 0; i < channels; ++i)
        config.OutputBuffers.push_back(static_cast<std::int32_t>(i));
    return config;
}

} // namespace zorva
