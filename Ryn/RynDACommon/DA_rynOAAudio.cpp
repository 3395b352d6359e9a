#include "Ryn/RynDACommon/DA_rynOAAudio.h"

#include "DeviceAbstraction/SystemInterfaces.h"

namespace ryn {

XModel::DspObjectConfig configFor(const std::string& instanceName, int typeNumber)
{
    XModel::DspObjectConfig config;
    config.InstanceName = instanceName;
    config.TypeId = std::to_string(typeNumber);
    return config;
}

XModel::AnyValue typedProperty(const XModel::DeviceAbstraction& da, const std::string& name,
                               const XModel::AnyValue& fallback, int typeId)
{
    XModel::AnyValue value = da.getProperty(name, fallback);
    if (value.getTypeId() != typeId)
        throw XModel::AnyValueTypeException();
    return value;
}

DA_rynOAAudioInput::DA_rynOAAudioInput(RynHost* host, std::int32_t id, std::string name,
                                       const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), XModel::DA_SourceInterface(), context)
{
}

DA_rynOAAudioInput::~DA_rynOAAudioInput() = default;

XModel::DspObjectConfig DA_rynOAAudioInput::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1001);
    const std::string path =
        ryn::typedProperty(*this, "path", XModel::AnyValue(XModel::MString()), 9).as<XModel::MString>();
    if (path.empty())
        throw XModel::XModelException("Audio input '" + instanceName +
                                      "' requires path information\n[ Ryn/RynDACommon/DA_rynOAAudioInput:31 ] ");
    config.setProperty("Source", path);
    config.OutputBuffers.push_back(0);
    return config;
}

DA_rynOAAudioOutput::DA_rynOAAudioOutput(RynHost* host, std::int32_t id, std::string name,
                                         const XModel::DeviceAbstractionContext* context)
    : DA_OAryn(host, id, std::move(name), XModel::DA_SinkInterface(), context)
{
}

DA_rynOAAudioOutput::~DA_rynOAAudioOutput() = default;

XModel::DspObjectConfig DA_rynOAAudioOutput::configure(const std::string& instanceName, const XModel::DspSettings&)
{
    XModel::DspObjectConfig config = ryn::configFor(instanceName, 1001);
    const unsigned channels = ryn::typedProperty(*this, "channels", XModel::AnyValue(1u), 5).as<unsigned int>();
    const std::string path =
        ryn::typedProperty(*this, "path", XModel::AnyValue(XModel::MString()), 9).as<XModel::MString>();
    if (path.empty())
        throw XModel::XModelException("Audio output '" + instanceName +
                                      "' requires path information\n[ Ryn/RynDACommon/DA_rynOAAudioOutput:33 ] ");
    config.setProperty("Sink", path);
    config.setProperty("Mode", XModel::Variant(1));
    for (unsigned i = 0; i < channels; ++i)
        config.InputBuffers.push_back(static_cast<std::int32_t>(i));
    return config;
}

} // namespace ryn
