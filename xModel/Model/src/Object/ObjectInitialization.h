#pragma once

#include "Types/Export.h"

namespace XModel {

class MemberInfo;
class ModelObject;
class ModelObjectSettings;

// Builds a new object under its parent: the settings' properties it lacks,
// the members of its class description, the values the settings name (a
// parameter of the name takes its value as a set, an attribute of the name
// its text; attribute values go to the attributes of their names), the
// users' rights; then marks it initialized.
XMODEL_API void initializeObject(ModelObject& object, MemberInfo& info, const ModelObjectSettings& settings);

// The values the settings name, as initializeObject applies them.
XMODEL_API void applySettingValues(ModelObject& object, const ModelObjectSettings& settings);

// Makes the declared parameter bindings of the object and of every object
// below it.
XMODEL_API void createBindingsRecursive(ModelObject& object);

} // namespace XModel
