#pragma once

#include "messages/MaskSecretMembers.h"
#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// One dump line: "QDUMP" (width 8), direction "IN"/"OUT" (4), transport
// "TCP"/"TLS"/"UDP" (4), endpoint (22), then the masked data; trimmed.
QNTL_API std::string FormatTrafficDump(bool received, const char* transport, const std::string& endpoint,
                                       const std::string& data);

} // namespace Quintrel
