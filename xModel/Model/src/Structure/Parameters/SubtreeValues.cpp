/*
 * Each object's parameters are stored before the walk descends to its children, and one settings
 * object is filled throughout.
 */
#include "Structure/Parameters/SubtreeValues.h"

#include "Address/LocalObjectAddress.h"
#include "Structure/Object/ModelObject.h"
#include "Structure/Object/ModelObjectSettings.h"
#include "ParameterCore/ParameterBase.h"

namespace XModel {

void collectParameterValues(ModelObjectSettings& settings, const ModelObject& object)
{
    for (ParameterBase* parameter : object.getParameters())
        if (parameter != nullptr)
            settings.setParameterValue(parameter->getPath(),
                                       parameter->getAnyValue(kAdministratorAddress, {}), "string");
    // Null parameters are skipped above, but child pointers are dereferenced directly and must not
    // be null.
    for (const ModelObject* child : object.getChildren())
        collectParameterValues(settings, *child);
}

} // namespace XModel
