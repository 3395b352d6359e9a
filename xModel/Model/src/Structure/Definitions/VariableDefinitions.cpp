#include "Structure/Definitions/VariableDefinitions.h"

#include "DeviceAbstraction/DAParameterIndexRecord.h"
#include "Context/LibContext.h"
#include "DeviceAbstraction/DeviceAbstraction.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

#include <cmath>
#include <limits>

namespace XModel {

namespace {

LibContext& contextOf(const StructureMember& member)
{
    return member.requireLibContext();
}

ScriptInterpreter& scriptsOf(const StructureMember& member)
{
    return contextOf(member).scriptInterpreter();
}

// A script's number: a numeric result truncated, else the decimal integer
// at the start of the text after blanks and a sign; 0 without one. Values
// beyond 64 bits saturate, so the range check of the caller sees them.
std::int64_t scriptInteger(ScriptInterpreter& scripts, const std::string& script, const MemberInfo& context)
{
    std::string text;
    double number = 0.0;
    if (scripts.evaluate(script, &context, text, number)) {
        if (std::isnan(number))
            return 0;
        const double t = std::trunc(number);
        if (t > 1e15)
            return std::numeric_limits<std::int32_t>::max() + std::int64_t{1};
        if (t < -1e15)
            return std::numeric_limits<std::int32_t>::min() - std::int64_t{1};
        return static_cast<std::int64_t>(t);
    }
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            break;
    }
    return negative ? -value : value;
}

// What a value script sees while one element is set: IndexX and IndexY of
// the element, then the names of the build.
class IndexScriptVariableContext final : public ScriptVariableContext {
public:
    IndexScriptVariableContext(const ScriptVariableContext& parent, const DAParameterIndex& index)
        : parent_(parent), index_(index)
    {
    }
    bool getVariable(const std::string& name, AnyValue& value) const override
    {
        if (name == "IndexX") {
            value = AnyValue(static_cast<unsigned int>(index_.x));
            return true;
        }
        if (name == "IndexY") {
            value = AnyValue(static_cast<unsigned int>(index_.y));
            return true;
        }
        return parent_.getVariable(name, value);
    }

private:
    const ScriptVariableContext& parent_;
    DAParameterIndex index_;
};

} // namespace

void VariableDefinition::instantiate(MemberBuilder&, MemberInfo& context, bool force) const
{
    if (!evaluateCondition(context, force))
        return;
    std::string text;
    double number = 0.0;
    if (scriptsOf(*this).evaluate(script_, &context, text, number))
        context.setVariable(variableName_, AnyValue(number));
    else
        context.setVariable(variableName_, AnyValue(MString(text)));
}

void VariableDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(variableName_);
    stream.writeString(script_);
}

void VariableDefinition::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(variableName_);
    stream.readString(script_);
}

MDString DAConstraintDefinition::describe(const std::string& variableName, std::int64_t n, std::int64_t g)
{
    if (n < 1 || g < 1 || n > kMaxElements || g > kMaxElements)
        throw XModelException("scripts out of range");
    const std::int64_t count = (n + g - 1) / g;
    std::string enums, residue, offset, segment;
    for (std::int64_t i = 1; i <= count; ++i) {
        if (i > 1) {
            enums += ',';
            residue += ',';
        }
        enums += variableName + std::to_string(i);
        residue += std::to_string(std::min(n - (i - 1) * g, g));
    }
    for (std::int64_t k = 0; k < n; ++k) {
        if (k > 0) {
            offset += ',';
            segment += ',';
        }
        offset += std::to_string(k % g);
        segment += variableName + std::to_string(k / g + 1);
    }
    MDString value;
    value.push_back("Count:" + std::to_string(count));
    value.push_back("Enums:" + enums);
    value.push_back("Enum:   {" + enums + "}");
    value.push_back("Residue:{" + residue + "}");
    value.push_back("Offset: {" + offset + "}");
    value.push_back("Segment:{" + segment + "}");
    return value;
}

void DAConstraintDefinition::instantiate(MemberBuilder&, MemberInfo& context, bool force) const
{
    if (!evaluateCondition(context, force))
        return;
    ScriptInterpreter& scripts = scriptsOf(*this);
    const std::int64_t n = scriptInteger(scripts, numberScript_, context);
    const std::int64_t g = scriptInteger(scripts, constraintScript_, context);
    context.setVariable(variableName_, AnyValue(describe(variableName_, n, g)));
}

void DAConstraintDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(variableName_);
    stream.writeString(numberScript_);
    stream.writeString(constraintScript_);
}

void DAConstraintDefinition::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(variableName_);
    stream.readString(numberScript_);
    stream.readString(constraintScript_);
}

void AllocateDeviceIODefinition::instantiate(MemberBuilder&, MemberInfo& context, bool force) const
{
    if (!evaluateCondition(context, force))
        return;
    context.setVariable(variableName_, AnyValue(MString(contextOf(*this).makeUniqueName(prefix_))));
}

void AllocateDeviceIODefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(prefix_);
    stream.writeString(variableName_);
}

void AllocateDeviceIODefinition::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(prefix_);
    stream.readString(variableName_);
}

void DAParameterValueDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    DeviceAbstraction& da = builder.deviceAbstraction(context.expandName(daName_), context);
    const std::uint32_t id = da.parameterId(parameterName_);
    const DAParameterBase& control = da.getParameter(id);
    LibContext& libContext = contextOf(*this);
    const std::int64_t x0 = index_.x == -1 ? 0 : index_.x;
    const std::int64_t x1 = index_.x == -1 ? control.getWidth() : x0 + 1;
    const std::int64_t y0 = index_.y == -1 ? 0 : index_.y;
    const std::int64_t y1 = index_.y == -1 ? control.getHeight() : y0 + 1;
    for (std::int64_t x = x0; x < x1; ++x)
        for (std::int64_t y = y0; y < y1; ++y)
            applyValue(libContext, da, id, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, context);
}

void DAParameterValueDefinition::applyValue(LibContext& libContext, DeviceAbstraction& da, std::uint32_t id,
                                            const DAParameterIndex& index, const MemberInfo& context) const
{
    if (!isScript_) {
        da.setParameterText(id, valueText_, index);
        return;
    }
    IndexScriptVariableContext variables(context, index);
    std::string text;
    double number = 0.0;
    if (libContext.scriptInterpreter().evaluate(valueText_, &variables, text, number))
        da.setParameterValue(id, number, index);
    else
        da.setParameterText(id, text, index);
}

void DAParameterValueDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(daName_);
    stream.writeString(parameterName_);
    writeIndex(stream, index_);
    stream.writeString(valueText_);
    stream.writeUInt8(isScript_ ? 1 : 0);
}

void DAParameterValueDefinition::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(daName_);
    stream.readString(parameterName_);
    readIndex(stream, index_);
    stream.readString(valueText_);
    isScript_ = stream.readUInt8() != 0;
}

void EnumDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    if (!isScript_) {
        builder.onEnumText(text_, context);
        return;
    }
    std::string result;
    scriptsOf(*this).evaluateString(text_, &context, result);
    std::size_t from = 0;
    for (std::size_t bar = result.find('|'); bar != std::string::npos; bar = result.find('|', from)) {
        builder.onEnumText(result.substr(from, bar - from), context);
        from = bar + 1;
    }
    builder.onEnumText(result.substr(from), context);
}

void EnumDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(text_);
    stream.writeUInt8(isScript_ ? 1 : 0);
}

void EnumDefinition::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(text_);
    isScript_ = stream.readUInt8() != 0;
}

void AttributeValueDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    std::string text;
    double number = 0.0;
    if (scriptsOf(*this).evaluate(script_, &context, text, number))
        builder.onValueNumber(valueName_, number, context);
    else
        builder.onValueText(valueName_, text, context);
}

void AttributeValueDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(valueName_);
    stream.writeString(script_);
}

void AttributeValueDefinition::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(valueName_);
    stream.readString(script_);
}

void ExpandInfoMember::instantiate(MemberBuilder&, MemberInfo& context, bool force) const
{
    if (!evaluateCondition(context, force) || target_ > MemberInfo::IndexY)
        return;
    MemberInfo::IndexValues values = context.indexValues();
    values[target_] = script_.empty() ? value_ : evaluateInt32(script_, context);
    context.setIndexValues(values);
}

void ExpandInfoMember::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeInt32(value_);
    stream.writeUInt32(target_);
    stream.writeString(script_);
}

void ExpandInfoMember::read(ModelStream& stream)
{
    readMember(stream);
    value_ = stream.readInt32();
    target_ = stream.readUInt32();
    stream.readString(script_);
}

void LayoutMarkerDefinition::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & maskBit()) != 0 || !evaluateCondition(context, force))
        return;
    builder.onPortWireEnd(name_, *this, context);
}

void LayoutMarkerDefinition::write(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(name_);
}

void LayoutMarkerDefinition::read(ModelStream& stream)
{
    readMember(stream);
    stream.readString(name_);
}

} // namespace XModel
