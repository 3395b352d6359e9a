#pragma once

#include "messages/QntlExport.h"

#include <string>
#include <string_view>

namespace Quintrel {

// An object path and a parameter name joined the way a line writes a
// parameter's path: one "/" between them unless the object path is empty,
// already ends in "/", "\" or ":" (a device prefix), or the name starts
// with a separator. Every "\" becomes "/".
QNTL_API std::string JoinParameterPath(std::string_view objectPath, std::string_view name);
// The same path appended to out.
QNTL_API void AppendParameterPath(std::string& out, std::string_view objectPath, std::string_view name);

} // namespace Quintrel
