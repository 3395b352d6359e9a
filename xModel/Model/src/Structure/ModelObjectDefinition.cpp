/*
 * Expands one child-object entry of a class's member tree into builder calls, and moves that entry
 * to and from the model stream. The member mask and the condition decide first whether anything is
 * built; after that the nested members are expanded between a begin and an end call, so the
 * builder knows which members belong to the entry.
 */
#include "Structure/ModelObjectDefinition.h"

#include "Exceptions/ModelExceptions.h"
#include "Structure/MemberBuilder.h"
#include "Structure/MemberInfo.h"

namespace XModel {

void ModelObjectDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    buildObject(builder, context, force);
}

void ModelObjectDefinition::buildObject(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    const std::string name = context.expandName(nameTemplate_);
    // The begin call comes first because the alias refers to the child by its expanded name.
    builder.onObject(true, name, *this, context);
    const std::string alias = getProperty(".name", AnyValue(MString())).toString();
    if (!alias.empty())
        builder.onAlias(name, alias, context);
    instantiateMembers(builder, context, force);
    builder.onObject(false, name, *this, context);
}

void ModelObjectDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(className_);
    stream.writeString(nameTemplate_);
    stream.writeUInt8(0);
}

void ModelObjectDefinition::read(ModelStream& stream)
{
    readMember(stream);
    readObjectFields(stream, false);
}

void ModelObjectDefinition::readObjectFields(ModelStream& stream, bool copyByteAlways)
{
    const std::uint32_t version = stream.getVersion(0);
    stream.readString(className_);
    stream.readString(nameTemplate_);
    // Version 15 has a third string, read and thrown away, and no trailing byte unless
    // copyByteAlways is set; version 16 has both; version 17 has only the byte, which is the
    // layout write() produces.
    if (version < 17) {
        std::string dropped;
        stream.readString(dropped);
    }
    // No class copy is kept, so a record that carries one is refused.
    if ((copyByteAlways || version > 15) && stream.readUInt8() != 0)
        throw ModelStreamReadException();
}

} // namespace XModel
