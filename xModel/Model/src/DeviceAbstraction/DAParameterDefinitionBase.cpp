/*
 * Holds and streams the fields that definitions of all value types share. The typed definition
 * calls write() and read() here first and then handles its own values, so these fields open each
 * definition record.
 */
#include "DeviceAbstraction/DAParameterDefinitionBase.h"

namespace XModel {

DAParameterDefinitionBase::DAParameterDefinitionBase(std::uint32_t id, std::string name, std::uint32_t flags,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::string widthProperty, std::string heightProperty,
                                                     std::uint32_t wireValue)
    : name(std::move(name)), id(id), width(width), height(height), flags(flags),
      widthProperty(std::move(widthProperty)), heightProperty(std::move(heightProperty)), wireValue(wireValue)
{
}

DAParameterDefinitionBase::~DAParameterDefinitionBase() = default;

void DAParameterDefinitionBase::write(ModelStream& stream) const
{
    // Field order is the record format and must match read(). No size is normalised here: a width
    // of 0 is written as 0 and becomes 1 only in the parameter made from it.
    stream.writeUInt32(id);
    stream.writeString(name);
    stream.writeUInt32(width);
    stream.writeUInt32(height);
    stream.writeUInt32(flags);
    stream.writeString(widthProperty);
    stream.writeString(heightProperty);
    stream.writeUInt32(wireValue);
}

void DAParameterDefinitionBase::read(ModelStream& stream)
{
    id = stream.readUInt32();
    stream.readString(name);
    width = stream.readUInt32();
    height = stream.readUInt32();
    flags = stream.readUInt32();
    stream.readString(widthProperty);
    stream.readString(heightProperty);
    wireValue = stream.readUInt32();
}

} // namespace XModel
