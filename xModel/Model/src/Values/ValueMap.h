#pragma once

#include "Types/Export.h"

#include <map>
#include <string>

namespace XModel {

class AnyValue;
class ModelStream;

// The value-map form of the model stream, which the values it holds define:
// a UInt32 count, then per entry its name as a text and its AnyValue.
// Reading replaces the map whole; a repeated name keeps the value read last.
XMODEL_API void readValueMap(ModelStream& stream, std::map<std::string, AnyValue>& map);
XMODEL_API void writeValueMap(ModelStream& stream, const std::map<std::string, AnyValue>& map);

} // namespace XModel
