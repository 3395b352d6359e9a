#pragma once

#include "Types/DAParameterIndex.h"
#include "Types/Export.h"

namespace XModel {

class ModelStream;

// An element index in the model stream: x, then y, each as the UInt32 of
// its 32-bit pattern.
XMODEL_API void writeIndex(ModelStream& stream, const DAParameterIndex& index);
XMODEL_API void readIndex(ModelStream& stream, DAParameterIndex& index);

} // namespace XModel
