#include "Structure/Definitions/PropertyInstanceDefinitionBase.h"

#include "Context/LibContext.h"
#include "Exceptions/XModelException.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

PropertyInstanceDefinitionBase::PropertyInstanceDefinitionBase(LibContext* context) : StructureMember(context) {}

PropertyInstanceDefinitionBase::~PropertyInstanceDefinitionBase() = default;

ScriptInterpreter& PropertyInstanceDefinitionBase::scriptManager() const
{
    if (!getLibContext())
        throw XModelException("No script manager for the script of property " + name_);
    return getLibContext()->scriptInterpreter();
}

void PropertyInstanceDefinitionBase::instantiate(PropertyTarget& target, const MemberScope& scope, bool) const
{
    if (scope.memberMask & MemberScope::kSkipPropertyInstances)
        return;
    if (!getCondition().empty() && scriptManager().evaluateNumber(getCondition(), scope.variables, 0.0) == 0.0)
        return;
    target.setInstanceProperty(name_, computeValue(scope), *this);
}

void PropertyInstanceDefinitionBase::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & MemberScope::kSkipPropertyInstances) != 0 || !evaluateCondition(context, force))
        return;
    builder.onPropertyInstance(name_, computeValue(MemberScope{&context, context.state().memberMask}), *this, context);
}

void PropertyInstanceDefinitionBase::setText(bool isScript, const std::string& text)
{
    isScript_ = isScript;
    text_ = text;
    if (isScript && getLibContext())
        getLibContext()->getScriptManager().reportBadExpression(text);
}

void PropertyInstanceDefinitionBase::writeHead(ModelStream& stream) const
{
    writeMember(stream);
    stream.writeString(name_);
    stream.writeUInt8(isScript_ ? 1 : 0);
    stream.writeString(text_);
}

void PropertyInstanceDefinitionBase::readHead(ModelStream& stream)
{
    readMember(stream);
    stream.readString(name_);
    isScript_ = stream.readUInt8() != 0;
    stream.readString(text_);
}

} // namespace XModel
