#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The text jsoncpp's compact writer (no indentation, no comments, its
// default numbers) makes of a value, written straight into a string. What
// the gateway's messages hold is written here without a stream; a text that
// needs escaping is quoted by the writer itself, and a value this cannot
// write the same way for sure (a string value without a text, nesting
// deeper than any command) is written whole by the writer (this thread's
// own), so the text is the writer's byte for byte.
namespace CompactJson {

// Appends the text of `value` to `out`.
void Append(const Json::Value& value, std::string& out);
// Appends `"name":value`, as the writer writes an object's member.
void AppendMember(std::string_view name, const Json::Value& value, std::string& out);
// Appends `text` as a JSON string.
void AppendString(std::string_view text, std::string& out);
// Whether `text` holds a byte the writer escapes in a string (a control
// byte, one past ASCII, a quote or a backslash).
bool NeedsEscaping(std::string_view text);

// The name of an object's member, as it is stored.
std::string_view MemberName(const Json::Value::const_iterator& member);

} // namespace CompactJson
