// Host-style path texts resolved by the Quintrel console, the path
// utilities and a base console with any options: nothing may throw but the
// library's own refusals, and every chain must hang together.
#include "Console/testsupport/ResolveEveryPath.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::resolveEveryPath(data, size);
}
