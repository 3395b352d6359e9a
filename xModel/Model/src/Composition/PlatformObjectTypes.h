#pragma once

#include "Types/Export.h"

namespace XModel {

class LibContext;

// Every model type of the platform, in order: the processing objects, the
// link types, the logic objects.
XMODEL_API void registerPlatformObjectTypes(LibContext* context);

} // namespace XModel
