#pragma once

#include "Types/Export.h"

namespace XModel {

class LibContext;

// One owned creator per logic type id, into the class registry the context
// reaches; a later registration of a type id replaces its creator.
XMODEL_API void registerLogicClasses(LibContext* context);

} // namespace XModel
