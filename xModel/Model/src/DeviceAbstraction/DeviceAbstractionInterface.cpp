#include "DeviceAbstraction/DeviceAbstractionInterface.h"

#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DAParameterDefinition.h"
#include "Exceptions/ModelExceptions.h"

namespace XModel {

DeviceAbstractionInterface::DeviceAbstractionInterface(std::string name) : name_(std::move(name)) {}

DeviceAbstractionInterface::~DeviceAbstractionInterface() = default;

void DeviceAbstractionInterface::addInPort(std::uint32_t id, const std::string& name,
                                           const std::string& widthProperty, const std::string& heightProperty,
                                           std::uint32_t flags)
{
    addDefinition(std::make_unique<DAInPortDefinition>(id, name, widthProperty, heightProperty, flags));
}

void DeviceAbstractionInterface::addOutPort(std::uint32_t id, const std::string& name,
                                            const std::string& widthProperty, const std::string& heightProperty,
                                            std::uint32_t flags)
{
    addDefinition(std::make_unique<DAOutPortDefinition>(id, name, widthProperty, heightProperty, flags));
}

namespace {

template <class T>
std::unique_ptr<DAParameterDefinitionBase> plain(std::uint32_t id, const std::string& name, std::uint32_t flags,
                                                 const T& min, const T& max, const T& defaultValue,
                                                 std::uint32_t width, std::uint32_t height,
                                                 const std::string& widthProperty, const std::string& heightProperty)
{
    return std::make_unique<DAParameterDefinition<T>>(id, name, flags, min, max, defaultValue, width, height,
                                                      widthProperty, heightProperty);
}

} // namespace

void DeviceAbstractionInterface::addBoolParameter(std::uint32_t id, const std::string& name, std::uint32_t flags,
                                                  bool min, bool max, bool defaultValue, std::uint32_t width,
                                                  std::uint32_t height, const std::string& widthProperty,
                                                  const std::string& heightProperty)
{
    addDefinition(plain(id, name, flags, min, max, defaultValue, width, height, widthProperty, heightProperty));
}

void DeviceAbstractionInterface::addIntParameter(std::uint32_t id, const std::string& name, std::uint32_t flags,
                                                 int min, int max, int defaultValue, std::uint32_t width,
                                                 std::uint32_t height, const std::string& widthProperty,
                                                 const std::string& heightProperty)
{
    addDefinition(plain(id, name, flags, min, max, defaultValue, width, height, widthProperty, heightProperty));
}

void DeviceAbstractionInterface::addUInt32Parameter(std::uint32_t id, const std::string& name, std::uint32_t flags,
                                                    unsigned min, unsigned max, unsigned defaultValue,
                                                    std::uint32_t width, std::uint32_t height,
                                                    const std::string& widthProperty,
                                                    const std::string& heightProperty)
{
    addDefinition(plain(id, name, flags, min, max, defaultValue, width, height, widthProperty, heightProperty));
}

void DeviceAbstractionInterface::addFloatParameter(std::uint32_t id, const std::string& name, std::uint32_t flags,
                                                   float min, float max, float defaultValue, std::uint32_t width,
                                                   std::uint32_t height, const std::string& widthProperty,
                                                   const std::string& heightProperty)
{
    addDefinition(plain(id, name, flags, min, max, defaultValue, width, height, widthProperty, heightProperty));
}

void DeviceAbstractionInterface::addStringParameter(std::uint32_t id, const std::string& name, std::uint32_t flags,
                                                    const std::string& min, const std::string& max,
                                                    const std::string& defaultValue, std::uint32_t width,
                                                    std::uint32_t height, const std::string& widthProperty,
                                                    const std::string& heightProperty)
{
    addDefinition(plain(id, name, flags, MString(min), MString(max), MString(defaultValue), width, height,
                        widthProperty, heightProperty));
}

void DeviceAbstractionInterface::addDefinition(std::unique_ptr<DAParameterDefinitionBase> definition)
{
    const std::uint32_t id = definition->id;
    if (!definitions_.emplace(id, std::move(definition)).second)
        throw DuplicateDAParameterException(id);
}

void DeviceAbstractionInterface::createParameters(
    const std::function<void(std::unique_ptr<DAParameterBase>)>& add) const
{
    for (const auto& [id, definition] : definitions_)
        add(std::unique_ptr<DAParameterBase>(definition->createParameter()));
}

void DeviceAbstractionInterface::write(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(definitions_.size()));
    stream.writeString(name_);
    for (const auto& [id, definition] : definitions_) {
        stream.writeUInt8(static_cast<std::uint8_t>(definition->getType()));
        definition->write(stream);
    }
    stream.writeValueMap(properties);
}

void DeviceAbstractionInterface::read(ModelStream& stream)
{
    const std::uint32_t count = stream.readUInt32();
    stream.readString(name_);
    // Each definition is made only once its type byte is there, so the
    // count sizes nothing.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t type = stream.readUInt8();
        if (type >= kValueTypeCount)
            throw ModelStreamReadException();
        std::unique_ptr<DAParameterDefinitionBase> definition(
            createDAParameterDefinition(type));
        definition->read(stream);
        addDefinition(std::move(definition));
    }
    ValueMap read;
    stream.readValueMap(read);
    for (auto& [name, value] : read)
        properties.insert_or_assign(name, value);
}

} // namespace XModel
