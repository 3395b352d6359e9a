#pragma once

#include "Types/Export.h"

#include <json/json.h>

#include <string>

namespace XModel::presetjson {

// Parses one JSON text, comments allowed, nesting bounded by the reader's
// depth limit. False for a text that is not JSON or nests too deep.
XMODEL_API bool parse(const std::string& text, Json::Value& out);
// Compact: no spaces, no line breaks, no final line feed; members in
// ascending byte order of their names.
XMODEL_API std::string writeCompact(const Json::Value& value);

} // namespace XModel::presetjson
