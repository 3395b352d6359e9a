/*
 * Turns layout definitions into calls on a MemberBuilder and reads and writes them as streams.
 * instantiate first decides whether the definition applies, then either brackets its members
 * between an opening and a closing call or, for a wire end, makes a single call. The describe
 * methods put wire ends into readable text. Each read must take the fields in the order its write
 * puts them, since the stream code shown here writes no field names.
 */
#include "Structure/LayoutDefinitions.h"

#include "Structure/MemberBuilder.h"
#include "Structure/MemberInfo.h"

namespace XModel {

namespace {

// A set bit switches off the kind of definition it stands for. Callers test it before the
// condition, so a masked definition does not have its condition evaluated.
bool masked(const MemberInfo& context, std::uint32_t bit)
{
    return (context.state().memberMask & bit) != 0;
}

std::string elementText(const DAParameterIndex& index, const char* separator)
{
    return "[" + std::to_string(index.x) + separator + std::to_string(index.y) + "]";
}

} // namespace

// Makes no builder call of its own and has no mask bit: the members appear as if they stood
// directly in the surrounding definition.
void IfDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (evaluateCondition(context, force))
        instantiateMembers(builder, context, force);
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

// The early return stands before the opening call, so a skipped input leaves no bracket open. The
// name is expanded once and used for both calls, so they carry the same text.
void InputDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, kMaskBit) || !evaluateCondition(context, force))
        return;
    const std::string name = context.expandName(getName());
    builder.onInput(true, name, *this, context);
    instantiateMembers(builder, context, force);
    builder.onInput(false, name, *this, context);
}

// The same bracket as for an input, reported through onOutput.
void OutputDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, kMaskBit) || !evaluateCondition(context, force))
        return;
    const std::string name = context.expandName(getName());
    builder.onOutput(true, name, *this, context);
    instantiateMembers(builder, context, force);
    builder.onOutput(false, name, *this, context);
}

void LayoutDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, kMaskBit) || !evaluateCondition(context, force))
        return;
    builder.onLayout(true, *this, context);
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

// A wire end is a leaf: there is one call and no instantiateMembers, so no closing call follows.
void FromInputDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, kMaskBit) || !evaluateCondition(context, force))
        return;
    builder.onPortWireEnd(context.expandName(getName()), *this, context);
}

// The index goes unused, since a port's text names no element. Port types are printed as a number:
// name "a" with types 5 gives "From input : a Type : 5".
std::string FromInputDefinition::describe(const std::string& name, const DAParameterIndex&) const
{
    return "From input : " + name + " Type : " + std::to_string(getPortTypes());
}

void ToOutputDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (masked(context, kMaskBit) || !evaluateCondition(context, force))
        return;
    builder.onPortWireEnd(context.expandName(getName()), *this, context);
}

std::string ToOutputDefinition::describe(const std::string& name, const DAParameterIndex&) const
{
    return "To output : " + name + " Type : " + std::to_string(getPortTypes());
}

// Each axis is decided by itself: a script, if there is one, replaces the context's index. With
// IndexX at 3, no x script and a y script giving 0, the result is x 3, y 0.
DAParameterIndex DAWireEndDefinition::elementIndex(const MemberInfo& context) const
{
    DAParameterIndex index;
    index.x = fields_.xScript.empty() ? context.indexValues()[MemberInfo::IndexX]
                                      : evaluateInt32(fields_.xScript, context);
    index.y = fields_.yScript.empty() ? context.indexValues()[MemberInfo::IndexY]
                                      : evaluateInt32(fields_.yScript, context);
    return index;
}

bool DAWireEndDefinition::skipped(const MemberInfo& context, std::uint32_t maskBit, bool force) const
{
    return masked(context, maskBit) || !evaluateCondition(context, force);
}

// Both port names come before both offsets, and a port the caller does not ask for leaves no
// placeholder. readFields must therefore get the same two flags.
void DAWireEndDefinition::writeFields(ModelStream& stream, bool inPort, bool outPort) const
{
    writeMember(stream);
    stream.writeString(fields_.name);
    if (inPort)
        stream.writeString(fields_.inPort);
    if (outPort)
        stream.writeString(fields_.outPort);
    if (inPort)
        stream.writeUInt32(fields_.inPortOffset);
    if (outPort)
        stream.writeUInt32(fields_.outPortOffset);
    // The scripts exist only from version 11 on. Writing to version 10 drops them, and reading
    // version 10 leaves them empty, so elementIndex then falls back on the context's indices.
    if (stream.getVersion(0) > 10) {
        stream.writeString(fields_.xScript);
        stream.writeString(fields_.yScript);
    }
}

void DAWireEndDefinition::readFields(ModelStream& stream, bool inPort, bool outPort)
{
    readMember(stream);
    // Reads into a local and moves it at the end, so fields_ keeps its old values if a read throws
    // halfway.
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

void LayoutDADefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (skipped(context, kMaskBit, force))
        return;
    builder.onDAWireEnd(context.expandName(fields().name), *this, elementIndex(context), context);
}

// One index serves both ports: name "m", ports "in" and "out", x 2 and y 3 give "Via DA : m(in[2,
// 3]out[2, 3])".
std::string LayoutDADefinition::describe(const std::string& name, const DAParameterIndex& index) const
{
    return "Via DA : " + name + "(" + fields().inPort + elementText(index, ", ") + fields().outPort +
           elementText(index, ", ") + ")";
}

void ToDADefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (skipped(context, kMaskBit, force))
        return;
    builder.onDAWireEnd(context.expandName(fields().name), *this, elementIndex(context), context);
}

std::string ToDADefinition::describe(const std::string& name, const DAParameterIndex& index) const
{
    return "To DA : " + name + "(" + fields().inPort + elementText(index, ", ") + ")";
}

void FromDADefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if (skipped(context, kMaskBit, force))
        return;
    builder.onDAWireEnd(context.expandName(fields().name), *this, elementIndex(context), context);
}

// Only the out port is named, and the index has no space after the comma: [2,3] here, [2, 3] in
// the other texts.
std::string FromDADefinition::describe(const std::string& name, const DAParameterIndex& index) const
{
    return "From DA : " + name + "(" + fields().outPort + elementText(index, ",") + ")";
}

} // namespace XModel
