#pragma once

#include "messages/QntlExport.h"

#include <string>
#include <string_view>

namespace Quintrel {

// The line with the values of members that carry secrets (verification
// codes, authentication proofs, passwords, access tokens, cookies, sessions
// and keys) replaced by "***", so that neither a traffic dump nor any other
// log line hands out the secrets that pass by. A member's name is read as
// JSON reads it ("pass\u0077ord" is "password") and marks a secret when it
// holds one of the words "password", "passwd", "passphrase", "secret",
// "token", "credential", "code", "key", "cookie" or "bearer" anywhere, in
// any ASCII case ("GatewayRegistrationCode", "SasPrimaryKey"), holds "psk",
// "pin", "pins", "pwd", "pass", "auth", "authorization", "session",
// "sessionid", "cred", "creds", "otp" or "totp" as a whole word ("wifi_psk",
// "SimPin", "pass_word", "SessionId": words split at any character other
// than a letter or digit, at case changes and between letters and digits),
// or is "current", "new", "sig" or "signature"; a code that reports an
// outcome ("errorcode", "statuscode" and the like) is none. Its value is
// masked at any depth: a string (escapes are a backslash and one character
// other than a line break), a number, or a whole object or array; the name
// and the white space around the ":" stay as written. A string value that
// does not close on the line, and a literal (a null "new" clears the code
// and carries nothing), stay as they are. An object that names a "path",
// "name", "parameter" or "param" whose last word marks a secret has its
// "value" and "values" members masked, wherever they stand in it:
// set {"path":"/configuration/network/wifi/password","value":"***"}.
// A string with escapes ("{\"password\":\"x\"}", "request was
// {\"pin\":1}", "\u007b...") has its text masked as a line of its own, as
// deep as a line can nest such texts.
// In the same way the user information of a URL ("https://user:pw@host"
// shows as "https://***@host"), the value of a parameter whose whole name
// is one of the names in the source ("?sig=...", "&password=...",
// "SharedAccessKey=...", its name read with its percent escapes), the value
// of a credential header in free text ("Authorization: ***", "Cookie: ***")
// and a bearer token ("Bearer ***") become "***".
// Linear in the length of the line for each level of texts held in strings:
// each byte is looked at a bounded number of times, so a line of any length
// (up to the line cap) costs its length.
QNTL_API std::string MaskSecretMembers(const std::string& line);

// True when the last word of a model path ("/a/b/password", "\\a\\SasToken",
// "/a/code/.") marks its value as a secret, by the rule above; a log line
// that writes such a parameter's value on its own writes "***" instead.
QNTL_API bool IsSecretParameterPath(std::string_view path);

} // namespace Quintrel
