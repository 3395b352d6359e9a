#pragma once

#include "messages/QntlExport.h"

#include <string>
#include <string_view>

namespace Quintrel {

// How a log writes what it escapes: the protocol library's log names the
// common controls ("\r", "\n", "\t") and writes the others in lower-case
// hexadecimal ("\x07"); the gateway's log keeps a tab and writes every other
// control in upper-case hexadecimal ("\x0A").
enum class LogEscapeStyle { Named, Hex };

// Appends `text` to `out` as a log line writes it, so that no text from
// outside can end the line, steer the console or read as an escape of its
// own: the backslash is written "\\", each control character as its escape,
// a character that breaks or turns lines or text on a console (U+0085,
// U+2028, U+2029, the controls U+0080 to U+009F, the direction marks and
// overrides such as U+202E) and one that shows nothing (a byte order mark,
// a zero-width space) as "\u2028", and a byte that is no part of a
// UTF-8 character as "\xNN". Every other character stays as it is.
QNTL_API void AppendLogEscaped(std::string& out, std::string_view text, LogEscapeStyle style);

// The text as a log line in that style writes it.
QNTL_API std::string LogEscaped(std::string_view text, LogEscapeStyle style);

// The line written so in the protocol library's style, in place.
QNTL_API void EscapeControlCharacters(std::string& line);

} // namespace Quintrel
