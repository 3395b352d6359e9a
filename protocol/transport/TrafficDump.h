#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// The line with the values of members that carry codes (verification codes,
// authentication proofs) replaced by "***", so that a traffic dump in the log
// does not hand out the secrets that pass by.
QNTL_API std::string MaskSecretMembers(const std::string& line);

// One dump line: "QDUMP" (width 8), direction "IN"/"OUT" (4), transport
// "TCP"/"TLS"/"UDP" (4), endpoint (22), then the masked data; trimmed.
QNTL_API std::string FormatTrafficDump(bool received, const char* transport, const std::string& endpoint,
                                       const std::string& data);

} // namespace Quintrel
