#include "DeviceAbstraction/DeviceAbstraction.h"

#include "DeviceAbstraction/DeviceAbstractionInterface.h"
#include "Exceptions/ModelExceptions.h"

#include <cmath>
#include <limits>

namespace XModel {

namespace {

// A sizing property as a count: 1 when absent, not numeric, below 1 or
// beyond what an element number can hold.
std::uint32_t sizeFromProperty(const ValueMap& properties, const std::string& name)
{
    if (name.empty())
        return 1;
    auto it = properties.find(name);
    if (it == properties.end() || !it->second.isNumeric())
        return 1;
    const double n = it->second.toDouble();
    if (!(n >= 1.0) || n > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return 1;
    return static_cast<std::uint32_t>(n);
}

} // namespace

DeviceAbstraction::DeviceAbstraction(const DeviceAbstractionInterface& interface, std::string typeName,
                                     std::string name)
    : typeName_(std::move(typeName)), name_(std::move(name)), properties_(interface.properties)
{
    interface.createParameters([this](std::unique_ptr<DAParameterBase> parameter) {
        const std::uint32_t id = parameter->getId();
        parameters_[id] = std::move(parameter);
    });
}

DeviceAbstraction::~DeviceAbstraction() = default;

void DeviceAbstraction::sendAllParameters()
{
    active_ = true;
    for (auto& [id, parameter] : parameters_) {
        if (parameter->isReadOnly())
            continue;
        for (std::uint32_t y = 0; y < parameter->getHeight(); ++y)
            for (std::uint32_t x = 0; x < parameter->getWidth(); ++x)
                sendParameter(*parameter, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, true);
    }
}

ModelObject& DeviceAbstraction::parentPO() const
{
    if (parent_ == nullptr)
        throw ParentPoNotSetException();
    return *parent_;
}

void DeviceAbstraction::configure(const ValueMap& properties)
{
    for (const auto& [name, value] : properties)
        setProperty(name, value);
}

void DeviceAbstraction::setProperty(const std::string& name, const AnyValue& value)
{
    properties_[name] = value;
}

void DeviceAbstraction::completeSetup()
{
    for (auto& [id, parameter] : parameters_)
        parameter->setDimensions(sizeFromProperty(properties_, parameter->getWidthProperty()),
                                 sizeFromProperty(properties_, parameter->getHeightProperty()));
}

std::vector<DAParameterBase*> DeviceAbstraction::getParameters(std::uint32_t flagMask) const
{
    std::vector<DAParameterBase*> selected;
    for (const auto& [id, parameter] : parameters_)
        if (flagMask == 0 || (parameter->getFlags() & flagMask) != 0)
            selected.push_back(parameter.get());
    return selected;
}

DAParameterBase& DeviceAbstraction::getParameter(std::uint32_t controlId) const
{
    auto it = parameters_.find(controlId);
    if (it == parameters_.end())
        throw BadDAParameterException(controlId);
    return *it->second;
}

std::uint32_t DeviceAbstraction::parameterId(const std::string& controlName) const
{
    for (const auto& [id, parameter] : parameters_)
        if (parameter->getName() == controlName)
            return id;
    throw BadDAParameterException(controlName);
}

bool DeviceAbstraction::afterSet(DAParameterBase& control, const DAParameterIndex& index, bool changed)
{
    if (enabled_ && active_)
        sendParameter(control, index, changed);
    return changed;
}

bool DeviceAbstraction::setParameterValue(std::uint32_t controlId, const AnyValue& value,
                                          const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    const bool changed = value.getTypeId() == static_cast<int>(control.getType())
                             ? control.setAnyValue(value, index)
                             : (value.isNumeric() ? control.setFromDouble(value.toDouble(), index)
                                                  : control.setFromString(value.toString(), index));
    return afterSet(control, index, changed);
}

bool DeviceAbstraction::setParameterValue(std::uint32_t controlId, double value, const DAParameterIndex& index)
{
    return setParameterNumber(controlId, value, index);
}

bool DeviceAbstraction::setParameterNumber(std::uint32_t controlId, double value, const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    return afterSet(control, index, control.setFromDouble(value, index));
}

bool DeviceAbstraction::setParameterText(std::uint32_t controlId, const std::string& text,
                                         const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    return afterSet(control, index, control.setFromString(text, index));
}

void DeviceAbstraction::onParameterChanged(DAParameterBase& control, const DAParameterIndex& index)
{
    if (!control.isReadOnly())
        return;
    control.markChanged(index);
    flush();
}

bool DeviceAbstraction::onParameterChangedById(std::uint32_t controlId, const DAParameterIndex& index)
{
    DAParameterBase& control = getParameter(controlId);
    control.markChanged(index);
    return sendParameter(control, index, true);
}

bool DeviceAbstraction::sendParameter(DAParameterBase&, const DAParameterIndex&, bool)
{
    return true;
}

void DeviceAbstraction::write(ModelStream& stream) const
{
    stream.writeString(name_);
    stream.writeValueMap(properties_);
    stream.writeUInt32(static_cast<std::uint32_t>(parameters_.size()));
    for (const auto& [id, parameter] : parameters_) {
        stream.writeUInt32(id);
        parameter->write(stream);
    }
}

void DeviceAbstraction::read(ModelStream& stream)
{
    std::string name;
    stream.readString(name);
    ValueMap properties;
    stream.readValueMap(properties);
    const std::uint32_t count = stream.readUInt32();
    if (count > parameters_.size())
        throw ModelStreamReadException();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto it = parameters_.find(stream.readUInt32());
        if (it == parameters_.end())
            throw ModelStreamReadException();
        it->second->read(stream);
    }
    name_ = std::move(name);
    properties_ = std::move(properties);
}

DeviceAbstractionFactory::DeviceAbstractionFactory(Device* device) : device_(device)
{
    // Not through the virtual call: a derived factory is not built yet.
    DeviceAbstractionFactory::registerSystemInterfaces();
}

void DeviceAbstractionFactory::registerSystemInterfaces()
{
    struct System {
        const char* type;
        const char* port;
        bool output;
        const char* setting;
        AnyValue fallback;
    };
    const System systems[] = {
        {"SystemSources", "o_sources", true, "channels", AnyValue(1u)},
        {"SystemSinks", "i_sinks", false, "channels", AnyValue(1u)},
        {"Source", "o_source", true, "path", AnyValue(MString())},
        {"Sink", "i_sink", false, "path", AnyValue(MString())},
    };
    for (const System& s : systems) {
        auto interface = std::make_unique<DeviceAbstractionInterface>(s.type);
        interface->properties[s.setting] = s.fallback;
        const std::string width = std::string(s.setting) == "channels" ? s.setting : "";
        if (s.output)
            interface->addOutPort(1, s.port, width, "", 0);
        else
            interface->addInPort(1, s.port, width, "", 0);
        registerInterface(std::move(interface));
    }
}

DeviceAbstractionFactory::~DeviceAbstractionFactory() = default;

void DeviceAbstractionFactory::registerInterface(std::unique_ptr<DeviceAbstractionInterface> interface,
                                                 Creator creator)
{
    const std::string name = interface->getName();
    interfaces_[name] = Entry{std::move(interface), std::move(creator)};
}

bool DeviceAbstractionFactory::hasInterface(const std::string& typeName) const
{
    return interfaces_.count(typeName) != 0;
}

std::unique_ptr<DeviceAbstraction> DeviceAbstractionFactory::create(const std::string& typeName,
                                                                    const std::string& name) const
{
    auto it = interfaces_.find(typeName);
    if (it == interfaces_.end())
        throw UnknownDeviceAbstractionTypeException(typeName);
    if (it->second.creator)
        return it->second.creator(*it->second.interface, typeName, name);
    return std::make_unique<DeviceAbstraction>(*it->second.interface, typeName, name);
}

std::unique_ptr<DeviceAbstraction> DeviceAbstractionFactory::create(const ValueMap& definitionProperties,
                                                                    std::uint32_t /*bindingIndex*/,
                                                                    const std::string& name,
                                                                    const std::string& typeName,
                                                                    ModelObject* owner,
                                                                    const ValueMap& settingsProperties) const
{
    std::unique_ptr<DeviceAbstraction> da = create(typeName, name);
    da->setParentPO(owner);
    da->configure(definitionProperties);
    da->configure(settingsProperties);
    da->initialize();
    return da;
}

} // namespace XModel
