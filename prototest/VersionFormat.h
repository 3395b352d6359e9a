#pragma once

#include <optional>
#include <string>

// Whether a device's version text has the form its version class names:
// "velmor.common.version" four numbers joined by dots, "velmor.common.guid"
// a GUID, "velmor.common.string" any text. No answer for a class the check
// does not know. One pass over the text, whatever the device sent.
std::optional<bool> CheckVersionText(const std::string& versionClass, const std::string& text);

// 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12, each group but the
// first optionally after a "-", the whole optionally after a "(" or "{" and
// before a ")" or "}" (each on its own, as devices write them).
bool IsGuidVersionText(const std::string& text);
