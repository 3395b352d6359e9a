#pragma once

#include "Types/Export.h"
#include "Types/ValueTypes.h"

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

} // namespace XModel
