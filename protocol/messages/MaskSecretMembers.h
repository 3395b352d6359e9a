#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// The line with the string values of members that carry codes (verification
// codes, authentication proofs, passwords) replaced by "***", so that
// neither a traffic dump nor any other log line hands out the secrets that
// pass by. A member is a quoted name from the list below, compared without
// regard to ASCII case, white space, a ":", white space, and a string value
// whose escapes are a backslash and one character other than a line break;
// the name and the white space stay as written. A value that does not close
// on the line, and a value that is not a string (a null "new" clears the
// code and carries nothing), stay as they are.
// Linear in the length of the line: each byte is looked at a bounded number
// of times, so a line of any length (up to the line cap) costs its length.
QNTL_API std::string MaskSecretMembers(const std::string& line);

} // namespace Quintrel
