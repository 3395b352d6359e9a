// Names from presets, preset documents and file requests given to the
// folder, memory and tree stores and to the preset storages: nothing may be
// made outside the stores' root, whatever links it holds, and nothing but
// the stores' own refusals may be thrown.
#include "Storage/testsupport/UseStoreNames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::useStoreNames(data, size);
}
