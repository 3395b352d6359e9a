#pragma once

#include "Types/Export.h"

#include <cstdint>

namespace XModel {

// One element of a device-abstraction parameter: column x, row y.
struct XMODEL_API DAParameterIndex {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

} // namespace XModel
