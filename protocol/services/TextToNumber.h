#pragma once

#include "messages/QntlExport.h"

#include <cstdint>
#include <string>

namespace Quintrel {

// Decimal text to number for the services' request parameters: leading
// white space is skipped and reading stops at the first character that
// cannot continue the number. 0 when no number can be read: empty text, no
// digits, a value out of range, or a minus sign before an unsigned number
// (which must not wrap round to a huge value).
QNTL_API uint32_t TextToUInt32(const std::string& text);
QNTL_API int64_t TextToInt64(const std::string& text);
QNTL_API uint64_t TextToUInt64(const std::string& text);

} // namespace Quintrel
