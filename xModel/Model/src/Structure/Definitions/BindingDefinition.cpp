/*
 * Turns one binding member into a single onBinding call on the builder, and stores and loads that
 * member. The member mask and the condition can each suppress the call; otherwise both names are
 * expanded against the context and the element is worked out from its index values.
 */
#include "Structure/Definitions/BindingDefinition.h"

#include "DeviceAbstraction/DAParameterIndexRecord.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

void BindingDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    const MemberInfo::IndexValues& index = context.indexValues();
    // The sum is formed in 64 bits and then narrowed: index 3 with offset 2 gives 5.
    const DAParameterIndex element{
        static_cast<std::int32_t>(static_cast<std::int64_t>(index[MemberInfo::IndexX]) + elementIndex_.x),
        static_cast<std::int32_t>(static_cast<std::int64_t>(index[MemberInfo::IndexY]) + elementIndex_.y)};
    builder.onBinding(context.expandName(parameterName_), context.expandName(daName_), element, *this, context);
}

void BindingDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(parameterName_);
    stream.writeString(daName_);
    stream.writeString(daParameterName_);
    stream.writeUInt32(flags_);
    writeIndex(stream, elementIndex_);
    stream.writeString(script_);
    stream.writeString(resolve);
}

void BindingDefinition::read(ModelStream& stream)
{
    // The calls must stay in the order of write, since the fields are told apart by position.
    readMember(stream);
    stream.readString(parameterName_);
    stream.readString(daName_);
    stream.readString(daParameterName_);
    flags_ = stream.readUInt32();
    readIndex(stream, elementIndex_);
    stream.readString(script_);
    stream.readString(resolve);
}

} // namespace XModel
