#pragma once

#include "Types/Export.h"
#include "Variant/Variant.h"

#include <string>
#include <string_view>

namespace XModel {

// Property values as graph files carry them. Numbers are read in base 10 as
// the standard string-to-number functions read them (leading white space,
// an optional sign, characters after the number ignored), in the C locale
// whatever the process's locale is, with their exception types and texts:
// "invalid stol argument" when there is no number, "stol argument out of
// range" beyond the type's range (stoul, stoll, stoull, stof and stod for
// the other types). The ranges are those of the value types, not of long:
// "int32" stops at 32 bits on every platform.
//
// The unsigned types refuse a text that reads as a negative number with
// std::out_of_range "value <text> is out of range for uint32_t" (uint64_t),
// where strtoul would wrap it round.
template <class T>
T fromText(std::string_view text);

template <> XMODEL_API int fromText<int>(std::string_view text);
template <> XMODEL_API unsigned int fromText<unsigned int>(std::string_view text);
template <> XMODEL_API long long fromText<long long>(std::string_view text);
template <> XMODEL_API unsigned long long fromText<unsigned long long>(std::string_view text);
template <> XMODEL_API float fromText<float>(std::string_view text);
template <> XMODEL_API double fromText<double>(std::string_view text);
// "true" and "1" are true, every other text false: "1" is what a true value
// is written as.
template <> XMODEL_API bool fromText<bool>(std::string_view text);
// Base64 up to the first NUL; a CR LF between groups is skipped and a final
// group of fewer than four characters ignored. A character outside the
// alphabet, or misplaced padding, throws std::invalid_argument.
template <> XMODEL_API Variant::Block fromText<Variant::Block>(std::string_view text);

// Standard Base64 with "=" padding and no line breaks: the text of a
// "block" value.
XMODEL_API std::string blockToText(const Variant::Block& bytes);

// "<type name>:<value text>" into a value of that type: the type name ends
// at the first ":" (a text without one is its own type name and value
// text). An unknown type name throws std::invalid_argument "unrecognized
// variant type: <name>"; the value text fails as fromText does.
XMODEL_API Variant variantFromTypedText(std::string_view text);

// The reverse: the value's type name, ":" and its text.
XMODEL_API std::string typedText(const Variant& value);

} // namespace XModel
