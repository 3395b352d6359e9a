#pragma once

// The link nodes: the three kinds and their registration.

#include "Types/Export.h"
#include "linking/LinkNode.h"
#include "linking/POLinkObject.h"
#include "linking/POLinkParameter.h"
#include "linking/POLinkUnidirectional.h"

namespace XModel {

class LibContext;

// Puts the creators of the three link node classes for class files and
// designs into the context's class registry, which owns them.
XMODEL_API void registerLinkTypes(LibContext* context);

} // namespace XModel
