#include "Structure/Definitions/ParameterDefinitionBase.h"

#include "Context/LibContext.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Classes/MemberBuilder.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

ParameterDefinitionBase::ParameterDefinitionBase(LibContext* context) : DefinitionBase(context) {}

ParameterDefinitionBase::~ParameterDefinitionBase() = default;

void ParameterDefinitionBase::instantiate(MemberBuilder& builder, MemberInfo& context, bool force) const
{
    if ((context.state().memberMask & kMaskBit) != 0 || !evaluateCondition(context, force))
        return;
    const std::uint16_t index = context.currentObject()->nextFreeParameterIndex();
    // Every parameter of every object built passes here: the alias is read
    // in place rather than copied out.
    static const std::string kAliasProperty = ".name";
    const AnyValue* alias = findOwnProperty(kAliasProperty);
    const std::string aliasText = alias != nullptr ? alias->toString() : std::string();
    const std::string expanded = context.expandName(name);
    builder.onParameter(true, index, expanded, *this, context);
    if (!aliasText.empty())
        builder.onAlias(expanded, aliasText, context);
    instantiateMembers(builder, context, force);
    builder.onParameter(false, index, expanded, *this, context);
}

void ParameterDefinitionBase::expand()
{
    std::string text = name;
    std::string suffix;
    const std::size_t open = text.find('(');
    if (open != std::string::npos) {
        const std::size_t close = text.find(')', open + 1);
        if (close != std::string::npos) {
            suffix = text.substr(open + 1, close - open - 1);
            text.erase(open);
        }
    }
    const std::size_t scope = text.rfind("::");
    if (scope != std::string::npos)
        text.erase(0, scope + 2);
    expandedName = text + suffix;
}

ControlLawBase& ParameterDefinitionBase::resolveControlLaw(LibContext* context, const std::string& lawName) const
{
    return context->controlLawRegistry().find(lawName);
}

void ParameterDefinitionBase::setEnumList(const EnumList& texts)
{
    replaceOwnEnumList(texts);
    hasOwnEnumList_ = true;
}

void ParameterDefinitionBase::replaceOwnEnumList(EnumList texts)
{
    enumList_ = std::make_unique<EnumList>(std::move(texts));
}

} // namespace XModel
