#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// Splits a line (routing header already removed) into its command word and
// its JSON body. True when the word carried the reply marker "@", which is
// removed. Without a "{" or "[" the body keeps the value it had, so callers
// can pass a default. The word keeps its case.
QNTL_API bool SplitCommandLine(const std::string& line, std::string& command, std::string& body);

// The body of an error reply: one member "error" holding the text as a JSON
// string, escaped so that a quote or a control character in the text cannot
// end the string or the line early.
QNTL_API std::string ErrorReplyObject(const std::string& text);

// The text as the inside of a JSON string.
QNTL_API std::string JsonEscape(const std::string& text);

} // namespace Quintrel
