#pragma once

#include "Types/Export.h"

#include <vector>

namespace XModel {

class MemoryStream;
class Wire;

// A wire list as designs, object records and the host read it: a 32-bit
// count, then each wire's source end and target end.
XMODEL_API void writeWireList(MemoryStream& stream, const std::vector<Wire>& wires);

} // namespace XModel
