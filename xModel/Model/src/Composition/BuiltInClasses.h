#pragma once

#include "Types/Export.h"

namespace XModel {

class LibContext;

// The classes the library implements itself, built by type id: registered in
// every new root context (through LibContext::setRootSetup, once the program
// has started) and by hosts that set up contexts of their own.
XMODEL_API void registerBuiltInClasses(LibContext& context);

} // namespace XModel
