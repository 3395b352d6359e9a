#pragma once

#include "Link/ICMessage.h"
#include "Types/Export.h"

#include <cstddef>
#include <string>

namespace cereal {
class JSONInputArchive;
} // namespace cereal

namespace XModel {

class JsonStringArchive;

// The JSON form of link records, on connections whose id is below zero: one
// pretty-printed object (indent 4) holding the record's fields under their
// key names in declared order, "tag" first. The archives are only declared
// here: their headers redefine the JSON library's assertion handling, which
// must come before any other use of that library in a source file.

// Received text above this size, or nested deeper than this, is refused
// before it is parsed: the parser recurses once per level.
inline constexpr std::size_t kMaxLinkJsonBytes = 4u << 20;
inline constexpr unsigned kMaxLinkJsonNesting = 32;

// The record's JSON text, with no terminating zero. Defined for every kind
// of LinkRecordKinds. A value whose type id is not one of the fifteen throws
// AnyValueTypeException.
template <class Record>
std::string encodeICMessageJson(const Record& record);

// One record from the archive's root object: an empty pointer for an empty
// tag or one that names no kind. Members may come in any order; unknown ones
// are ignored. A member that is missing or of the wrong JSON type throws the
// JSON library's exception.
XMODEL_API ICMessagePtr readICMessage(cereal::JSONInputArchive& archive);

// The same over received bytes, after the size and nesting checks, which
// throw XModelException. Numbers are read correctly rounded here, where the
// archive takes the JSON library's own reading.
XMODEL_API ICMessagePtr decodeICMessageJson(const void* bytes, std::size_t size);

// The value, AnyValue and block objects, written under the name set last on
// the archive (setNextName) or, with none, by position.
XMODEL_API void saveValueWithMembersJson(JsonStringArchive& archive, const ValueWithMembers& value);
XMODEL_API void loadValueWithMembersJson(cereal::JSONInputArchive& archive, ValueWithMembers& value);
XMODEL_API void saveAnyValueJson(JsonStringArchive& archive, const AnyValue& value);
XMODEL_API void loadAnyValueJson(cereal::JSONInputArchive& archive, AnyValue& value);
XMODEL_API void saveBlockJson(JsonStringArchive& archive, const unsigned char* bytes, std::size_t count);
XMODEL_API void loadBlockJson(cereal::JSONInputArchive& archive, MBlock& block);

} // namespace XModel
