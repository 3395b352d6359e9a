/*
 * Brings a new object to its initialized state from its class description and its settings. The
 * members are instantiated first, as the values that follow are looked up among them by name.
 */
#include "Object/ObjectInitialization.h"

#include "Attributes/AttributeBase.h"
#include "Object/ModelObject.h"
#include "Object/ModelObjectSettings.h"
#include "Parameters/ParameterBase.h"
#include "Structure/MemberInfo.h"
#include "Structure/ModelObjectStructure.h"

namespace XModel {

void applySettingValues(ModelObject& object, const ModelObjectSettings& settings)
{
    for (const auto& [key, entry] : settings.getParameterValues()) {
        AnyValue value;
        std::string typeName;
        // False for an entry that has only single fields set; such an entry is passed over here.
        if (!settings.getParameterValue(key.name, value, typeName))
            continue;
        if (ParameterBase* p = object.findParameter(key.name, true, kAdministratorAddress))
            p->setFromAnyValue(value, kAdministratorAddress, true, false, true);
        else if (AttributeBase* a = object.findAttribute(key.name, true))
            a->setFromText(value.toString());
    }
    for (const auto& [key, value] : settings.getAttributeValues())
        if (AttributeBase* a = object.findAttribute(key.name, true))
            a->setValue(value);
}

void initializeObject(ModelObject& object, MemberInfo& info, const ModelObjectSettings& settings)
{
    for (const auto& [name, value] : settings.getProperties())
        object.setProperty(name, value);
    if (const auto& description = object.getClassDescription()) {
        // The info is shared with the caller, so the settings it carried are put back whether
        // instantiate returns or throws.
        const ModelObjectSettings* outer = info.state().settings;
        info.setSettings(&settings);
        try {
            description->instantiate(object, info);
        } catch (...) {
            info.setSettings(outer);
            throw;
        }
        info.setSettings(outer);
    }
    applySettingValues(object, settings);
    object.applyAccessSettings(settings.getUserRights());
    object.setInitialized(true);
}

// The object's own bindings are made before those of its children, from the top of the tree down.
void createBindingsRecursive(ModelObject& object)
{
    object.createBindings();
    for (ModelObject* child : object.getChildren())
        createBindingsRecursive(*child);
}

} // namespace XModel
