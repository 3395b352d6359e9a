#pragma once

#include "Types/Export.h"

#include <json/json.h>

#include <string>
#include <string_view>

namespace XModel::presetjson {

// Parses one JSON text, comments allowed, nesting bounded by the reader's
// depth limit. False for a text that is not JSON or nests too deep.
XMODEL_API bool parse(const std::string& text, Json::Value& out);
// Compact: no spaces, no line breaks, no final line feed; members in
// ascending byte order of their names.
XMODEL_API std::string writeCompact(const Json::Value& value);
// The member of an object by name, or null when it has none; jsoncpp
// refuses the look-up on anything but an object or null.
inline const Json::Value* member(const Json::Value& object, std::string_view name)
{
    return object.find(name.data(), name.data() + name.size());
}

} // namespace XModel::presetjson
