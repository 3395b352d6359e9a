#pragma once

#include "Types/Export.h"

#include <cstdint>

namespace XModel {

class ModelStream;

// One element of a device-abstraction parameter: column x, row y.
struct XMODEL_API DAParameterIndex {
    std::int32_t x = 0;
    std::int32_t y = 0;

    // x, then y, each as the UInt32 of its 32-bit pattern.
    void write(ModelStream& stream) const;
    void read(ModelStream& stream);
};

} // namespace XModel
