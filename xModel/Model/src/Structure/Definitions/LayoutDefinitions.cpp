/*
 * Walks the members that describe ports and signal paths and reports them to the builder, and
 * stores and loads them. Ports and layouts bracket their members with a begin and an end call,
 * while wire ends make a single call and do not descend. Apart from the plain condition member, a
 * kind is skipped when its mask bit is set or its condition fails. The describe methods turn a
 * name and an element into message text.
 */
#include "Structure/Definitions/LayoutDefinitions.h"

#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

namespace {

bool masked(const MemberInfo& context, std::uint32_t bit)
{
    return (context.state().memberMask & bit) != 0;
}

std::string elementText(const DAParameterIndex& index, const char* separator)
{
    // With x 2, y 3 and the separator ", " this gives "[2, 3]".
    return "[" + std::to_string(index.x) + separator + std::to_string(index.y) + "]";
}

} // namespace

void IfDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    // No mask bit is tested here, so the mask cannot suppress this member itself; members inside
    // that have a bit still test it themselves.
    if (evaluateCondition(context, force))
        instantiateMembers(builder, context, force);
}

void NamedPortMember::instantiatePort(MemberBuilder& builder, MemberInfo& context, bool force, std::uint32_t maskBit,
                                      PortCallback callback) const
{
    // The mask is tested first, so a masked port does not evaluate its condition at all.
    if (masked(context, maskBit) || !evaluateCondition(context, force))
        return;
    // Expanded once, so that begin and end pass the same name even if the members change the
    // context.
    const std::string name = context.expandName(name_);
    (builder.*callback)(true, name, *this, context);
    instantiateMembers(builder, context, force);
    (builder.*callback)(false, name, *this, context);
}

void NamedPortMember::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(name_);
    stream.writeUInt32(portTypes_);
}

void NamedPortMember::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(name_);
    portTypes_ = stream.readUInt32();
}

void InputDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    instantiatePort(builder, context, force, kMaskBit, &MemberBuilder::onInput);
}

void OutputDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    instantiatePort(builder, context, force, kMaskBit, &MemberBuilder::onOutput);
}

void LayoutDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, kMaskBit) || !evaluateCondition(context, force))
        return;
    builder.onLayout(true, *this, context);
    // The members run between the two calls, so wire ends reach the builder while the layout is
    // open.
    instantiateMembers(builder, context, force);
    builder.onLayout(false, *this, context);
}

void LayoutDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeInt32(type_);
}

void LayoutDefinition::read(ModelStream& stream)
{
    readMember(stream);
    type_ = stream.readInt32();
}

void PortWireEndDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, maskBit()) || !evaluateCondition(context, force))
        return;
    builder.onPortWireEnd(context.expandName(getName()), *this, context);
}

std::string FromInputDefinition::describe(const std::string& name, const DAParameterIndex&) const
{
    return "From input : " + name + " Type : " + std::to_string(getPortTypes());
}

std::string ToOutputDefinition::describe(const std::string& name, const DAParameterIndex&) const
{
    return "To output : " + name + " Type : " + std::to_string(getPortTypes());
}

DAParameterIndex DAWireEndDefinition::elementIndex(const MemberInfo& context) const
{
    DAParameterIndex index;
    // The axes are independent: with only an x script, x comes from the script and y from IndexY.
    index.x = fields_.xScript.empty() ? context.indexValues()[MemberInfo::IndexX]
                                      : evaluateInt32(fields_.xScript, context);
    index.y = fields_.yScript.empty() ? context.indexValues()[MemberInfo::IndexY]
                                      : evaluateInt32(fields_.yScript, context);
    return index;
}

void DAWireEndDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, maskBit()) || !evaluateCondition(context, force))
        return;
    builder.onDAWireEnd(context.expandName(fields_.name), *this, elementIndex(context), context);
}

void DAWireEndDefinition::writeFields(ModelStream& stream, bool inPort, bool outPort) const
{
    writeMember(stream);
    stream.writeString(fields_.name);
    if (inPort)
        stream.writeString(fields_.inPort);
    if (outPort)
        stream.writeString(fields_.outPort);
    // Both names go before both offsets. A kind with one port leaves out the other's name and
    // offset, so its read must pass the same two flags as its write.
    if (inPort)
        stream.writeUInt32(fields_.inPortOffset);
    if (outPort)
        stream.writeUInt32(fields_.outPortOffset);
    if (stream.getVersion(0) > 10) {
        stream.writeString(fields_.xScript);
        stream.writeString(fields_.yScript);
    }
}

void DAWireEndDefinition::readFields(ModelStream& stream, bool inPort, bool outPort)
{
    readMember(stream);
    // The fields are gathered in a local and moved in at the end, so an exception midway leaves
    // fields_ as it was, though readMember has already run. For streams up to version 10 both
    // scripts come out empty, and the element falls back to the index values.
    Fields fields;
    stream.readString(fields.name);
    if (inPort)
        stream.readString(fields.inPort);
    if (outPort)
        stream.readString(fields.outPort);
    if (inPort)
        fields.inPortOffset = stream.readUInt32();
    if (outPort)
        fields.outPortOffset = stream.readUInt32();
    if (stream.getVersion(0) > 10) {
        stream.readString(fields.xScript);
        stream.readString(fields.yScript);
    }
    fields_ = std::move(fields);
}

std::string LayoutDADefinition::describe(const std::string& name, const DAParameterIndex& index) const
{
    // Name "A" with ports "in" and "out" at 1, 2 gives "Via DA : A(in[1, 2]out[1, 2])".
    return "Via DA : " + name + "(" + fields().inPort + elementText(index, ", ") + fields().outPort +
           elementText(index, ", ") + ")";
}

std::string ToDADefinition::describe(const std::string& name, const DAParameterIndex& index) const
{
    return "To DA : " + name + "(" + fields().inPort + elementText(index, ", ") + ")";
}

std::string FromDADefinition::describe(const std::string& name, const DAParameterIndex& index) const
{
    return "From DA : " + name + "(" + fields().outPort + elementText(index, ",") + ")";
}

} // namespace XModel
