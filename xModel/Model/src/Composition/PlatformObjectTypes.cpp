/*
 * Fills a library context with the platform's model types by running three registration calls in a
 * fixed order.
 */
#include "Composition/PlatformObjectTypes.h"

#include "linking/LinkNodes.h"
#include "logic/LogicClasses.h"
#include "processing/ProcessingObjectCreators.h"

namespace XModel {

void registerPlatformObjectTypes(LibContext* context)
{
    registerProcessingObjectCreators(context);
    registerLinkTypes(context);
    registerLogicClasses(context);
}

} // namespace XModel
