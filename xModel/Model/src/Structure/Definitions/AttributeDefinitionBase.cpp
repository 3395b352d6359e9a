/*
 * Carries the type-independent work of an attribute definition: adding the attribute to an object
 * under construction, and streaming the fields that surround the typed values. Derived classes
 * call the head methods before their values and the law methods after them, and the reading and
 * writing sides must keep the same order and version limit.
 */
#include "Structure/Definitions/AttributeDefinitionBase.h"

#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

AttributeDefinitionBase::AttributeDefinitionBase(LibContext* context) : DefinitionBase(context) {}

AttributeDefinitionBase::~AttributeDefinitionBase() = default;

void AttributeDefinitionBase::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    // A set mask bit switches attributes off. Returning here also skips the members below this
    // definition.
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    // With id 4 and a ParameterID index of 2 the attribute gets id 6. The cast wraps sums above
    // 65535.
    const std::uint16_t id =
        attributeId == kNextFreeId
            ? context.currentObject()->nextFreeAttributeId()
            : static_cast<std::uint16_t>(attributeId + context.indexValues()[MemberInfo::ParameterID]);
    const std::string expanded = context.expandName(name);
    builder.onAttribute(true, id, expanded, *this, context);
    instantiateMembers(builder, context, force);
    builder.onAttribute(false, id, expanded, *this, context);
}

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
    if (stream.getVersion(0) < 15)
        return;
    // The name is stored before the lookup, so it stays set even if find throws.
    stream.readString(controlLawName);
    if (controlLawName.empty())
        return;
    // Without a context the name is kept but the law pointer is left as it was. The pointer refers
    // to the registry's own object.
    if (LibContext* context = getLibContext())
        controlLaw_ = &context->controlLawRegistry().find(controlLawName);
}

} // namespace XModel
