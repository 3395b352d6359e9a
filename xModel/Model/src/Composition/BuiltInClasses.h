#pragma once

#include "Types/Export.h"

namespace XModel {

class LibContext;

// The classes the library implements itself, built by type id: registered in
// every new root context (through LibContext::setRootSetup, once the program
// has started) and by hosts that set up contexts of their own.
XMODEL_API void registerBuiltInClasses(LibContext& context);

// Wires the layers above the object model into the layers below, once for
// the program: every root context's class registry and built-in classes,
// every device's facade and the reader the object manager reads designs
// with. Every program built on the library calls it at start-up, before it
// makes any context or device (a root context or a device made before it
// throws ModelLibraryNotSetUpException); calling it again changes nothing.
XMODEL_API void setUpModelLibrary();

} // namespace XModel
