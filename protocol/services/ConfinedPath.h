#pragma once

#include "messages/QntlExport.h"

#include <string>

namespace Quintrel {

// Resolves a path a peer sent against the storage root so that it can only
// name something inside the root: the request must be relative, must not
// contain "..", and once the symbolic links of its existing part are
// resolved it must still lie below the root. On success `full` is the path
// to use; false for anything else (including an empty root or request).
// With allowRoot, a request that names the root itself (".") is accepted.
QNTL_API bool ResolveConfinedPath(const std::string& root, const std::string& request, std::string& full,
                                  bool allowRoot = false);

} // namespace Quintrel
