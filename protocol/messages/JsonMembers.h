#pragma once

#include <json/json.h>

#include <cstring>

namespace Quintrel {

// Member of a JSON object by name, or nullptr when it has none. jsoncpp
// refuses the look-up on anything but an object or null.
inline const Json::Value* FindJsonMember(const Json::Value& object, const char* name)
{
    return object.find(name, name + std::strlen(name));
}

// Member of a JSON value by name; null when it is no object or has no such
// member.
inline const Json::Value& JsonMemberOrNull(const Json::Value& object, const char* name)
{
    static const Json::Value null;
    if (!object.isObject())
        return null;
    const Json::Value* value = FindJsonMember(object, name);
    return value != nullptr ? *value : null;
}

// Null, or an array or object without elements.
inline bool IsNullOrEmptyJson(const Json::Value& value)
{
    return value.isNull() || ((value.isArray() || value.isObject()) && value.empty());
}

} // namespace Quintrel
