/*
 * Sends an attribute definition through a ModelStream, each writer paired with a reader that takes
 * the same fields in the same order. The control law's name travels only from version 15 on.
 */
#include "Structure/AttributeDefinitionBase.h"

#include "Context/LibContext.h"

namespace XModel {

AttributeDefinitionBase::AttributeDefinitionBase(LibContext* context) : DefinitionBase(context) {}

AttributeDefinitionBase::~AttributeDefinitionBase() = default;

void AttributeDefinitionBase::writeHead(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeUInt32(getOrdinal());
    stream.writeUInt16(attributeId);
    stream.writeString(name);
}

void AttributeDefinitionBase::readHead(ModelStream& stream)
{
    readMember(stream);
    setOrdinal(stream.readUInt32());
    attributeId = stream.readUInt16();
    stream.readString(name);
}

void AttributeDefinitionBase::writeLaw(ModelStream& stream) const
{
    if (stream.getVersion(0) >= 15)
        stream.writeString(controlLawName);
}

void AttributeDefinitionBase::readLaw(ModelStream& stream)
{
    // An older stream leaves controlLawName and controlLaw_ as they were. An empty name or a
    // missing context leaves controlLaw_ untouched too.
    if (stream.getVersion(0) < 15)
        return;
    stream.readString(controlLawName);
    if (controlLawName.empty())
        return;
    if (LibContext* context = getLibContext())
        controlLaw_ = &context->controlLawRegistry().find(controlLawName);
}

} // namespace XModel
