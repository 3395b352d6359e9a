/*
 * Puts a type byte before an attribute's record, so that the reader can create the matching
 * Attribute<T> before it fills the fields.
 */
#include "Attributes/AttributeBase.h"

#include "Exceptions/ModelExceptions.h"

#include <memory>

namespace XModel {

AttributeBase::AttributeBase(std::uint16_t id, std::string name) : id_(id), name_(std::move(name)) {}

AttributeBase::~AttributeBase() = default;

void AttributeBase::writeWithType(ModelStream& stream) const
{
    stream.writeUInt8(static_cast<std::uint8_t>(getType()));
    write(stream);
}

AttributeBase* AttributeBase::readWithType(ModelStream& stream)
{
    const std::uint8_t type = stream.readUInt8();
    // Checked before createAttribute, which would throw UnknownTypeException instead.
    if (type >= kValueTypeCount)
        throw ModelStreamReadException();
    // Frees the attribute if read throws; release then hands it to the caller.
    std::unique_ptr<AttributeBase> attribute(createAttribute(type));
    attribute->read(stream);
    return attribute.release();
}

} // namespace XModel
