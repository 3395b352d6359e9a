#pragma once

#include "Laws/LawTable.h"

#include <vector>

namespace XModel {

// The 83 built-in laws in registration order: the unit vocabulary that
// class files and definition records name.
const std::vector<LawRow>& builtInLawRows();

} // namespace XModel
