#pragma once

#include "Types/Export.h"

namespace XModel {

class MemberInfo;
class ModelObject;
class ModelObjectSettings;

// Initialises a new object under its parent from its class and the
// settings, then gives the values the settings name to the members of those
// names the object has: a parameter takes its value as a set, an attribute
// its text; attribute values go to the attributes of their names. So an
// object whose class makes its members in code takes its settings too.
XMODEL_API void initializeObject(ModelObject& object, MemberInfo& info, const ModelObjectSettings& settings);

// The values the settings name, as initializeObject applies them.
XMODEL_API void applySettingValues(ModelObject& object, const ModelObjectSettings& settings);

} // namespace XModel
