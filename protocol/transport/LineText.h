#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Quintrel {

// Splits a line (routing header already removed) into its command word and
// its JSON body. True when the word carried the reply marker "@", which is
// removed. Without a "{" or "[" the body keeps the value it had, so callers
// can pass a default. The word keeps its case.
QNTL_API bool SplitCommandLine(const std::string& line, std::string& command, std::string& body);
// The same on views into line, which copy nothing: a block's body is most
// of its line. lineFeedFree: the line holds no "\n" (a connection's framer
// cut it at its first), so the body is looked through for a "\r" only.
QNTL_API bool SplitCommandLine(std::string_view line, std::string_view& command, std::string_view& body,
                               bool lineFeedFree = false);
// The same, but the body is left as it stands on the line (cut at a "\n"
// unless lineFeedFree): not cut at a "\r" nor trimmed, so that a long body
// can be looked through for its "\r" in a pass its reader makes anyway.
// BodyBeforeReturn (messages/AsciiCase.h) makes it the body SplitCommandLine
// gives.
QNTL_API bool SplitCommandWord(std::string_view line, std::string_view& command, std::string_view& rest,
                               bool lineFeedFree = false);

// The body of an error reply: one member "error" holding the text as a JSON
// string, escaped so that a quote or a control character in the text cannot
// end the string or the line early.
QNTL_API std::string ErrorReplyObject(const std::string& text);

// The text as the inside of a JSON string.
QNTL_API std::string JsonEscape(const std::string& text);

// The start of a line for a log line: at most 60 bytes and at most the first
// `counted` - 1 (a count that takes in the line break), without the line
// break. The whole line is masked (MaskSecretMembers) before it is cut, so
// that a code whose value runs past the cut does not show its start.
QNTL_API std::string LogPreview(const std::string& line, std::size_t counted);

} // namespace Quintrel
