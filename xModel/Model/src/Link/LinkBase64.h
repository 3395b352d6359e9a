#pragma once

#include "Types/Export.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace XModel {

// Base64 of the JSON form of link records: the standard alphabet, "="
// padding, no line breaks.
XMODEL_API std::string base64Encode(const unsigned char* bytes, std::size_t count);

// The length of that text for `count` bytes, and the text written into
// `out`, which holds that many characters (no terminating zero).
constexpr std::size_t base64EncodedLength(std::size_t count) { return (count + 2) / 3 * 4; }
XMODEL_API void base64EncodeInto(char* out, const unsigned char* bytes, std::size_t count);

// Lenient on purpose, as peers rely on it: decoding stops at the first "="
// or at the first character outside the alphabet and ignores the rest; a
// last group of 3 characters gives 2 bytes, of 2 gives 1, of 1 nothing.
XMODEL_API std::string base64Decode(std::string_view text);

// The same into `out`, which holds at least base64DecodedCapacity(text)
// bytes; returns the count written.
constexpr std::size_t base64DecodedCapacity(std::string_view text) { return text.size() / 4 * 3 + 2; }
XMODEL_API std::size_t base64DecodeInto(unsigned char* out, std::string_view text);

} // namespace XModel
