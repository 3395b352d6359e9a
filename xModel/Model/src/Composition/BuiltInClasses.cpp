#include "Composition/BuiltInClasses.h"

#include "Composition/PlatformObjectTypes.h"
#include "Structure/LibContext.h"

namespace XModel {

void registerBuiltInClasses(LibContext& context)
{
    // Every device's presets object and logic objects are built by type id.
    registerPlatformObjectTypes(&context);
}

namespace {

// Set while the program starts, before any context is made.
const bool installed = (LibContext::setRootSetup(&registerBuiltInClasses), true);

} // namespace

} // namespace XModel

// Named by the link of every program built on the static library, so that
// the archive member that installs the built-in classes is always linked.
extern "C" const bool xmodel_built_in_classes = XModel::installed;
