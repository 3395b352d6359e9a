/*
 * Sets up an object from its class and then lays the settings' values over the members it turned
 * out to have. Members are found by name, so initialize must run before the values are applied; a
 * name that matches nothing is passed over silently.
 */
#include "Structure/Classes/ObjectInitialization.h"

#include "Attributes/AttributeBase.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "ParameterCore/ParameterBase.h"
#include "Structure/Classes/MemberInfo.h"

namespace XModel {

void applySettingValues(ModelObject& object, const ModelObjectSettings& settings)
{
    for (const auto& [key, entry] : settings.getParameterValues()) {
        AnyValue value;
        std::string typeName;
        if (!settings.getParameterValue(key.name, value, typeName))
            continue;
        // A parameter hides an attribute of the same name, which is tried only when no parameter
        // is found.
        if (ParameterBase* p = object.findParameter(key.name, true, kAdministratorAddress))
            p->setFromAnyValue(value, kAdministratorAddress, {.notify = true, .withOwnerInactive = true});
        else if (AttributeBase* a = object.findAttribute(key.name, true))
            a->setFromText(value.toString());
    }
    // Runs second, so an attribute named in both lists ends with this value.
    for (const auto& [key, value] : settings.getAttributeValues())
        if (AttributeBase* a = object.findAttribute(key.name, true))
            a->setValue(value);
}

void initializeObject(ModelObject& object, MemberInfo& info, const ModelObjectSettings& settings)
{
    object.initialize(nullptr, info, settings);
    applySettingValues(object, settings);
}

} // namespace XModel
