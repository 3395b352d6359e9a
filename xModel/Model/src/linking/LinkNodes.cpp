/*
 * Registers the link node classes by constructing one creator for each; the pointers are dropped
 * because the class registry keeps them.
 */
#include "linking/LinkNodes.h"

#include "Structure/Classes/ClassRegistry.h"

namespace XModel {

void registerLinkTypes(LibContext* context)
{
    new ModelObjectCreator<POLinkObject>(context, POLinkObject::kTypeId);
    new ModelObjectCreator<POLinkParameter>(context, POLinkParameter::kTypeId);
    new ModelObjectCreator<POLinkUnidirectional>(context, POLinkUnidirectional::kTypeId);
}

} // namespace XModel
