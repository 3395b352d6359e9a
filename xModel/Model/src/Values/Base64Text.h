#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace XModel {

// The standard alphabet: "A" to "Z", "a" to "z", "0" to "9", "+", "/".
inline constexpr std::string_view base64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The text form of blocks: standard alphabet, "=" padding, no line breaks.
XMODEL_API std::string encodeBase64(const MBlock& block);

// Decodes groups of four characters up to the text's first zero byte. A line
// break "\r\n" where a group would start is skipped, a padded group ends the
// data, and characters after the last complete group are ignored. A
// character outside the alphabet fails the whole text: false, and `block`
// keeps what it held.
XMODEL_API bool decodeBase64(std::string_view text, MBlock& block);

// The codec over caller buffers. `length` is the input length on entry and
// the output length on return.
//
// Encoding needs (n + 2) / 3 * 4 characters of output for n bytes and writes
// no terminating zero; a length of 0 or less writes nothing. Returns 1.
XMODEL_API int base64Encode(char* output, const unsigned char* input, std::int32_t& length);

// Decoding needs length / 4 * 3 bytes of output. A "\r\n" between groups is
// skipped, one to three characters after the last whole group are ignored,
// and a text shorter than one group decodes to nothing. Returns 0, leaving
// `length` as it was, for a character outside the alphabet, a "=" in the
// first two places of a group or before a non-"=" character, and a padded
// group that is not the last one; `output` may then be partly written.
XMODEL_API int base64Decode(unsigned char* output, const char* input, std::int32_t& length);

} // namespace XModel
