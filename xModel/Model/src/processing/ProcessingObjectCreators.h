#pragma once

#include "Types/Export.h"

namespace XModel {

class LibContext;

// One owned creator per processing-object type id of the platform, into
// the class registry the context reaches.
XMODEL_API void registerProcessingObjectCreators(LibContext* context);

} // namespace XModel
