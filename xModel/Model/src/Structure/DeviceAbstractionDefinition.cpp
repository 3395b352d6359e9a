/*
 * Answers the variable "id" with the definition's number, leaves other names to the base, and
 * stores the definition as a record.
 */
#include "Structure/DeviceAbstractionDefinition.h"

namespace XModel {

bool DeviceAbstractionDefinition::getVariable(const std::string& name, AnyValue& value) const
{
    if (name == "id") {
        value = AnyValue(static_cast<unsigned int>(id_));
        return true;
    }
    return DefinitionBase::getVariable(name, value);
}

// The field order is the record format; read takes the fields in the same order.
void DeviceAbstractionDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeUInt32(id_);
    stream.writeString(name_);
    stream.writeString(typeName_);
}

void DeviceAbstractionDefinition::read(ModelStream& stream)
{
    readMember(stream);
    id_ = stream.readUInt32();
    stream.readString(name_);
    stream.readString(typeName_);
}

} // namespace XModel
