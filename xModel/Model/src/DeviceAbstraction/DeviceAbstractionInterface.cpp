/*
 * Holds the declaration of one kind of device abstraction, turns it into parameters and moves it
 * through a stream. The typed add methods and read all end in addDefinition, so the rule of one
 * definition per id is kept in a single place. Definitions sit in a map ordered by id, which fixes
 * the order of both the parameters made and the records written, whatever order they were added
 * in.
 */
#include "DeviceAbstraction/DeviceAbstractionInterface.h"

#include "DeviceAbstraction/DAParameter.h"
#include "DeviceAbstraction/DAParameterDefinition.h"
#include "Exceptions/ModelExceptions.h"
#include "Values/ValueMap.h"

namespace XModel {

DeviceAbstractionInterface::DeviceAbstractionInterface(std::string name) : name_(std::move(name)) {}

DeviceAbstractionInterface::~DeviceAbstractionInterface() = default;

void DeviceAbstractionInterface::addInPort(const DAPortDeclaration& d)
{
    // A port declaration has no limits, default or fixed size; the port definition class supplies
    // them.
    addDefinition(std::make_unique<DAInPortDefinition>(d.id, d.name, d.widthProperty, d.heightProperty, d.flags));
}

void DeviceAbstractionInterface::addOutPort(const DAPortDeclaration& d)
{
    addDefinition(std::make_unique<DAOutPortDefinition>(d.id, d.name, d.widthProperty, d.heightProperty, d.flags));
}

namespace {

// T is the stored value type and Limit the type used in the declaration. They differ for texts,
// where std::string limits become MString, hence the explicit conversions. Limits and default are
// passed on unchecked, so a default outside min to max is kept as given.
template <class T, class Limit>
std::unique_ptr<DAParameterDefinitionBase> plain(const DAParameterDeclaration<Limit>& d)
{
    return std::make_unique<DAParameterDefinition<T>>(d.id, d.name, d.flags, T(d.min), T(d.max), T(d.defaultValue),
                                                      d.width, d.height, d.widthProperty, d.heightProperty);
}

} // namespace

void DeviceAbstractionInterface::addBoolParameter(const DAParameterDeclaration<bool>& declaration)
{
    addDefinition(plain<bool>(declaration));
}

void DeviceAbstractionInterface::addIntParameter(const DAParameterDeclaration<int>& declaration)
{
    addDefinition(plain<int>(declaration));
}

void DeviceAbstractionInterface::addUInt32Parameter(const DAParameterDeclaration<unsigned>& declaration)
{
    addDefinition(plain<unsigned>(declaration));
}

void DeviceAbstractionInterface::addFloatParameter(const DAParameterDeclaration<float>& declaration)
{
    addDefinition(plain<float>(declaration));
}

void DeviceAbstractionInterface::addStringParameter(const DAParameterDeclaration<std::string>& declaration)
{
    addDefinition(plain<MString>(declaration));
}

void DeviceAbstractionInterface::addDefinition(std::unique_ptr<DAParameterDefinitionBase> definition)
{
    // Read before the move: a refused emplace may already have taken and destroyed the definition,
    // leaving no id for the exception. The pointer must not be null.
    const std::uint32_t id = definition->id;
    if (!definitions_.emplace(id, std::move(definition)).second)
        throw DuplicateDAParameterException(id);
}

void DeviceAbstractionInterface::createParameters(
    const std::function<void(std::unique_ptr<DAParameterBase>)>& add) const
{
    // Ownership passes to the callback. An empty callback throws std::bad_function_call as soon as
    // there is a definition to hand over.
    for (const auto& [id, definition] : definitions_)
        add(std::unique_ptr<DAParameterBase>(definition->createParameter()));
}

void DeviceAbstractionInterface::write(ModelStream& stream) const
{
    stream.writeUInt32(static_cast<std::uint32_t>(definitions_.size()));
    stream.writeString(name_);
    for (const auto& [id, definition] : definitions_) {
        // The type byte goes ahead of the record because read must know which definition to make
        // before it can read the rest. Any change to this order has to be made in read as well.
        stream.writeUInt8(static_cast<std::uint8_t>(definition->getType()));
        definition->write(stream);
    }
    writeValueMap(stream, properties);
}

void DeviceAbstractionInterface::read(ModelStream& stream)
{
    const std::uint32_t count = stream.readUInt32();
    // The name is replaced straight away, so a later throw leaves the new name and the definitions
    // added so far in place.
    stream.readString(name_);
    // Each definition is made only once its type byte is there, so the
    // count sizes nothing.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t type = stream.readUInt8();
        // Checked first, so createDAParameterDefinition only gets type ids below kValueTypeCount.
        if (type >= kValueTypeCount)
            throw ModelStreamReadException();
        std::unique_ptr<DAParameterDefinitionBase> definition(
            createDAParameterDefinition(type));
        definition->read(stream);
        // Added after its record is read, since the id it is stored under comes from that record.
        addDefinition(std::move(definition));
    }
    // Read into a map of its own, so a failure here leaves the held properties alone. With
    // channels 8 and kept 1 held, reading channels 2 gives channels 2 and kept 1.
    ValueMap read;
    readValueMap(stream, read);
    for (auto& [name, value] : read)
        properties.insert_or_assign(name, value);
}

} // namespace XModel
