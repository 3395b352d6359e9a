#pragma once

#include "Values/AnyValue.h"

#include <cstdint>
#include <string_view>

namespace XModel {

// The mask of parameter flags named by a filter text of the host's override
// registrations: words separated by "|", each matched whole and
// case-sensitively ("c", "ro", "wo", "lock", "nsub", "nsyn", "nvo", "uni",
// "poll"); other words are ignored. A null text names nothing.
std::uint32_t parseFlagFilter(const char* text);

// Applies the host's answer to an override-get: "true|" and a value text
// puts the text into `value`, keeping its type, and answers true; any other
// answer leaves the value alone and answers false. A null answer is
// refused: false. A value text the type cannot take throws the value's
// exception.
bool applyOverrideGetAnswer(const char* answer, AnyValue& value);

} // namespace XModel
