#pragma once

#include "messages/QntlExport.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Quintrel {

// Removes the leftovers of writes that never finished (the process was
// killed between creating a temporary file and renaming it): every regular
// file below the folder, at any depth, whose name `ours` accepts. Links are
// neither followed nor removed, and nothing else is touched. Meant for
// start-up, before anything of this process writes there. Gives the number
// of files removed; a folder that cannot be read is skipped.
QNTL_API std::size_t RemoveStaleFiles(const std::string& folder, const std::function<bool(std::string_view)>& ours);

} // namespace Quintrel
