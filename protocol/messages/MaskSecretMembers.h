#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// The line with the string values of members that carry codes (verification
// codes, authentication proofs, passwords, access tokens and keys) replaced
// by "***", so that neither a traffic dump nor any other log line hands out
// the secrets that pass by. A member is a quoted name from the list in the
// source, read as JSON reads it ("pass\u0077ord" is "password") and compared
// without regard to ASCII case, white space, a ":", white space, and a string
// value whose escapes are a backslash and one character other than a line
// break; the name and the white space stay as written. A value that does not
// close on the line, and a value that is not a string (a null "new" clears the
// code and carries nothing), stay as they are.
// In the same way the user information of a URL ("https://user:pw@host"
// shows as "https://***@host") and the value of a parameter with one of those
// names ("?sig=...", "&password=...", "SharedAccessKey=...", its name read
// with its percent escapes) become "***".
// Linear in the length of the line: each byte is looked at a bounded number
// of times, so a line of any length (up to the line cap) costs its length.
QNTL_API std::string MaskSecretMembers(const std::string& line);

} // namespace Quintrel
