#include "Composition/PlatformObjectTypes.h"

#include "logic/LogicClasses.h"
#include "processing/ProcessingObjectCreators.h"

namespace XModel {

void registerPlatformObjectTypes(LibContext* context)
{
    registerProcessingObjectCreators(context);
    // The link types take their place here once they exist.
    registerLogicClasses(context);
}

} // namespace XModel
