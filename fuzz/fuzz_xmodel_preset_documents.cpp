// Preset collection documents and preset values texts, read, written and
// read back: nothing may escape as an exception and what is written must
// read back the same.
#include "Presets/testsupport/ReadPresetDocuments.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return XModel::testsupport::readPresetDocuments(data, size);
}
