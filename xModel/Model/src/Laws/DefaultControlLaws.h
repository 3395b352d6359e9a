#pragma once

#include "Laws/ControlLaw.h"
#include "Types/Export.h"

// The law of each value type that a definition without a law of its own
// uses: a plain linear law over the type's range (floats to 3.4e38, doubles
// to 1.7e308, just inside the largest values), without unit words or
// out-values. Each is built on first use, after the empty unit set it
// copies, lives until the library unloads and is never in a registry; after
// it is built it is only read, so any thread may use it.
namespace XModel {

template <class T>
XMODEL_API const ControlLaw<T>& defaultControlLaw();

// The defaults of the float and string types under their own names.
XMODEL_API const ControlLaw<float>& defaultFloatControlLaw();
XMODEL_API const ControlLaw<MString>& defaultStringControlLaw();

} // namespace XModel
