#pragma once

#include "Types/Export.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace XModel {

// Base64 of the JSON form of link records: the standard alphabet, "="
// padding, no line breaks.
XMODEL_API std::string base64Encode(const unsigned char* bytes, std::size_t count);

// Lenient on purpose, as peers rely on it: decoding stops at the first "="
// or at the first character outside the alphabet and ignores the rest; a
// last group of 3 characters gives 2 bytes, of 2 gives 1, of 1 nothing.
XMODEL_API std::string base64Decode(std::string_view text);

} // namespace XModel
