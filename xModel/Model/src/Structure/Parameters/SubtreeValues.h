#pragma once

#include "Types/Export.h"

namespace XModel {

class ModelObject;
class ModelObjectSettings;

// Stores the value of every parameter of the object (read as the
// administrator) under its path with the type name "string", then those of
// each child, recursively: what rebuilding the object in place carries
// over.
XMODEL_API void collectParameterValues(ModelObjectSettings& settings, const ModelObject& object);

} // namespace XModel
