/*
 * Announces a device abstraction to the builder before and after instantiating its members, so
 * that the members are built between the two calls. A set mask bit or a failed condition drops the
 * abstraction together with its members.
 */
#include "Structure/Definitions/DeviceAbstractionDefinition.h"

#include "Structure/Object/ModelObject.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

bool DeviceAbstractionDefinition::getVariable(const std::string& name, AnyValue& value) const
{
    if (name == "id") {
        value = AnyValue(static_cast<unsigned int>(id_));
        return true;
    }
    return DefinitionBase::getVariable(name, value);
}

void DeviceAbstractionDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    // Index and name are fixed before the begin call, so the end call names the same abstraction
    // even if the members change what is free next.
    const std::uint32_t index = context.currentObject()->deviceAbstractions().nextFree();
    const std::string name = context.expandName(name_);
    builder.onDeviceAbstraction(true, index, name, *this, context);
    instantiateMembers(builder, context, force);
    builder.onDeviceAbstraction(false, index, name, *this, context);
}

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
